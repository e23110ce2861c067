#!/bin/sh
# One command from a fresh Debian 12 machine to the engine running the
# bundled game: installs the packages, builds, and starts the engine from the
# run layout (build/run). Extra words are passed to the engine, for example
#   scripts/run.sh -arg hello
# Without a display the engine runs on a virtual one (Xvfb); without a sound
# device it plays into SDL's silent driver. Both are said when they happen.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/build.sh"

RUN_DIR="$ROOT/build/run"
cd "$RUN_DIR"

# The engine stops at its audio stage when no output device opens.
if [ -z "${SDL_AUDIODRIVER:-}" ] && [ ! -e /dev/snd ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ] &&
   [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pipewire-0" ]; then
  echo "run: no sound device found; the engine plays into SDL's silent (dummy) audio driver"
  SDL_AUDIODRIVER=dummy
  export SDL_AUDIODRIVER
fi

# Without words of its own the bundled game saves its last frame as
# data/screenshot.png; on a virtual display it also plays itself for 300
# frames (about five seconds) and ends.
SHOT=""
if [ $# -eq 0 ]; then
  SHOT="$RUN_DIR/data/screenshot.png"
  rm -f "$SHOT"
  set -- -arg screenshot=screenshot.png
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    set -- "$@" -arg frames=300
  fi
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting the engine on a virtual display (Xvfb)"
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ./engine "$@" || status=$?
else
  ./engine "$@" || status=$?
fi
echo "run: the engine has ended; its log is $RUN_DIR/log.txt:"
cat "$RUN_DIR/log.txt"
if [ -n "$SHOT" ] && [ -f "$SHOT" ]; then
  echo "run: screenshot of the last frame: $SHOT"
fi
exit $status
