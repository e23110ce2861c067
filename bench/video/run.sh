#!/bin/sh
# Runs the sprite benchmark as a game script in the real engine
# (sprites.script) and on the native video device (video_bench), and prints
# both tables, then the same workload in LOVE when it is installed (love/).
# For a comparison that holds on a busy machine, use compare.py.
# Uses a private Xvfb when DISPLAY is not set.
#   bench/video/run.sh [build directory]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
engine=$build/run/engine
[ -x "$engine" ] || { echo "no engine at $engine (build it first)" >&2; exit 1; }

xvfb=
if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:97
  sleep 1
fi
work=$(mktemp -d)
cleanup() { [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
echo "== sprites.script in the engine"
(cd "$work" && "$engine" -data "$here" -startup sprites >/dev/null 2>&1 || true)
sed -n 's/^Debug  : Script output: //p' "$work/log.txt"
grep '^Error' "$work/log.txt" || true

if [ -x "$build/bench/video/video_bench" ]; then
  echo
  echo "== video_bench (native, batched and one begin/end per call)"
  "$build/bench/video/video_bench"
fi

# The same workload in another 2D engine on the same renderer, when installed.
if command -v love >/dev/null 2>&1; then
  echo
  echo "== the same workload in LOVE (love/)"
  love "$here/love" 2>/dev/null || true
fi
