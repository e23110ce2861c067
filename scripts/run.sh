#!/bin/sh
# One command from a fresh Debian 12 machine to the engine running the
# bundled game: installs the packages, builds, and starts the engine from the
# run layout (build/run). Extra words are passed to the engine, for example
#   scripts/run.sh -arg hello
# Without a display the engine runs on a virtual one (Xvfb).
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/build.sh"

RUN_DIR="$ROOT/build/run"
cd "$RUN_DIR"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the engine on a virtual display (Xvfb)"
  xvfb-run -a -s "-screen 0 1280x1024x24" ./engine "$@" || status=$?
else
  ./engine "$@" || status=$?
fi
echo "run: the engine has ended; its log is $RUN_DIR/log.txt:"
cat "$RUN_DIR/log.txt"
exit $status
