#!/bin/sh
# The whole CTest suite again, in a build of the runtime, the engine, the
# launcher and the games with AddressSanitizer and UndefinedBehaviorSanitizer
# (leak checking on), in build-sanitize/. Run after scripts/test.sh, which
# installs the packages. Extra words go to ctest; SANITIZE_BUILD names
# another build folder, JOBS the number of build jobs (default: every core).
# Leaks inside system libraries the engine cannot free are suppressed through
# scripts/lsan-suppressions.txt; every other report fails its test. Mesa's
# software GL driver is preloaded: it is otherwise unloaded before the leak
# check, which then cannot tell its blocks from ours.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${SANITIZE_BUILD:-$ROOT/build-sanitize}"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCALDRA_SANITIZE=ON -DCALDRA_PARTS="squirrel;engine;launcher;games"
cmake --build "$BUILD" -j "${JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
PRELOAD=""
DRIVER="$(find /usr/lib -name swrast_dri.so 2>/dev/null | head -n 1)"
if [ -n "$DRIVER" ]; then
  PRELOAD="$DRIVER"
  # The preloaded driver comes before the sanitizer runtime in the load order.
  ASAN_OPTIONS="verify_asan_link_order=0:$ASAN_OPTIONS"
fi
# print_suppressions=0: the summary of suppressed leaks would otherwise end every
# process's standard error, which tests of the engine's own messages compare.
export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan-suppressions.txt:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$BUILD"
if [ -z "${DISPLAY:-}" ]; then
  echo "test-sanitize: no display found; running the tests on a virtual display (Xvfb)"
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env LD_PRELOAD="$PRELOAD" ctest --output-on-failure "$@"
fi
exec env LD_PRELOAD="$PRELOAD" ctest --output-on-failure "$@"
