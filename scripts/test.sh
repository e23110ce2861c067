#!/bin/sh
# One command from a fresh Debian 12 machine to every test: installs the
# packages, builds, and runs the whole CTest suite. Graphics tests need a
# display; without one the suite runs on a virtual display (Xvfb).
# Tests run one at a time: they share that one display, and the input tests
# move its pointer and send it keys. Extra words go to ctest (e.g. -R Log).
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/build.sh"

cd "$ROOT/build"
# -noreset: an X server that resets when its last client leaves refuses the
# next connection for a moment, and tests reopen the display one after another.
if [ -z "${DISPLAY:-}" ]; then
  echo "test: no display found; running the tests on a virtual display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure "$@"
fi
exec ctest --output-on-failure "$@"
