#!/bin/sh
# Runs fuzz/soak/soak.script in the real engine and prints its resident
# memory every 10 seconds, then the engine's own end-of-run lines, and any
# leak report (a sanitizer build of the engine writes one at exit).
#   fuzz/soak/run_soak.sh <run folder, e.g. build/run> [seconds, default 600]
# Uses DISPLAY when set, else its own Xvfb; audio goes to SDL's disk driver.
set -eu
RUN="$(cd "$1" && pwd)"
SECONDS_TOTAL="${2:-600}"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d /tmp/caldra-soak.XXXXXX)"
mkdir -p "$WORK/data"
cp "$HERE/soak.script" "$WORK/data/soak.script"

XVFB_PID=""
cleanup() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  number=$(( ($$ % 400) + 100 ))
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  export DISPLAY=":$number"
  sleep 2
fi
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$HERE/../../scripts/lsan-suppressions.txt}"
# A sanitizer build: keep Mesa's GL driver loaded until the leak check, as
# scripts/test-sanitize.sh does, so its blocks are told from ours.
PRELOAD=""
if ldd "$RUN/engine" | grep -q libasan; then
  PRELOAD="$(find /usr/lib -name swrast_dri.so 2>/dev/null | head -n 1)"
  [ -n "$PRELOAD" ] && export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

# The engine writes log.txt into the folder it starts in.
cp -r "$RUN/." "$WORK/run"
cd "$WORK/run"
env LD_PRELOAD="$PRELOAD" ./engine -data "$WORK/data" -startup soak -arg "seconds=$SECONDS_TOTAL" >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
ENGINE=$!
echo "soak: engine $ENGINE, $SECONDS_TOTAL s, work folder $WORK"
echo "seconds  rss_kb"
elapsed=0
while kill -0 "$ENGINE" 2>/dev/null; do
  rss="$(sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\) kB/\1/p' "/proc/$ENGINE/status" 2>/dev/null || true)"
  [ -n "$rss" ] && printf '%7d  %s\n' "$elapsed" "$rss"
  sleep 10
  elapsed=$((elapsed + 10))
done
status=0
wait "$ENGINE" || status=$?
echo "soak: engine exited with $status"
grep -E "soak: done|Error" log.txt || true
if grep -q "LeakSanitizer\|AddressSanitizer\|runtime error" "$WORK/stderr.txt"; then
  echo "soak: sanitizer report:"
  cat "$WORK/stderr.txt"
  exit 1
fi
grep -q "soak: done" log.txt || { echo "soak: the script did not finish"; tail -n 20 log.txt; exit 1; }
[ "$status" -eq 0 ] || exit 1
