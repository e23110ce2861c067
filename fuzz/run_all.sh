#!/bin/sh
# Builds every fuzz target and runs each for a given time on its corpus.
#   fuzz/run_all.sh [-t seconds] [-b build folder] [-w work folder] [target ...]
# Defaults: 60 seconds each, build-fuzz/ under the source root, <build>/work,
# every target. Corpora grow in <work>/corpus/<target> (seeded by
# make_seeds.sh on every run), findings land in <work>/findings/<target>/,
# logs in <work>/logs/. Prints executions, executions per second and corpus size
# per target; exits 1 when a target is missing, or when any target found a
# crash, leak, time-out or out-of-memory input (unless FINDINGS_FATAL=0, which
# reports findings without failing).
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH=60
BUILD="$ROOT/build-fuzz"
WORK=""
while getopts t:b:w: option; do
  case "$option" in
    t) SECONDS_EACH="$OPTARG" ;;
    b) BUILD="$OPTARG" ;;
    w) WORK="$OPTARG" ;;
    *) echo "usage: $0 [-t seconds] [-b build folder] [-w work folder] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
WORK="${WORK:-$BUILD/work}"

ALL="compile_fuzzer read_closure_fuzzer load_object_fuzzer reentry_fuzzer zstream_fuzzer fs_resolve_fuzzer image_fuzzer font_fuzzer sound_decode_fuzzer"
TARGETS="${*:-$ALL}"

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCALDRA_FUZZ=ON -DCALDRA_SANITIZE=ON -DCALDRA_PARTS="squirrel;engine;fuzz"
fi
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "${FUZZ_JOBS:-2}" --target sq $TARGETS

mkdir -p "$WORK/corpus" "$WORK/findings" "$WORK/logs"
SEEDS="$WORK/seeds"
rm -rf "$SEEDS"
"$ROOT/fuzz/make_seeds.sh" "$SEEDS" "$BUILD/squirrel/sq" >/dev/null

found=0
missing=0
printf '%-22s %8s %10s %9s %7s %s\n' target seconds execs exec/s corpus result
for target in $TARGETS; do
  program="$(find "$BUILD" -name "$target" -type f -perm -u+x | head -n 1)"
  if [ -z "$program" ]; then
    echo "run_all: $target was not built" >&2
    missing=1
    continue
  fi
  corpus="$WORK/corpus/$target"
  findings="$WORK/findings/$target"
  log="$WORK/logs/$target.log"
  mkdir -p "$corpus" "$findings"
  cp -n "$SEEDS/$target"/* "$corpus"/ 2>/dev/null || true

  options="-max_len=4096 -timeout=10 -rss_limit_mb=2048"
  asan="${ASAN_OPTIONS:-}"
  case "$target" in
    compile_fuzzer) options="$options -dict=$ROOT/fuzz/squirrel.dict" ;;
    load_object_fuzzer) options="$options -dict=$ROOT/fuzz/load_object.dict" ;;
    # SDL has no frame pointers: the slow unwinder reaches the SDL_image frame
    # that lsan-fuzz.supp names.
    # A decoder that stops reading but never returns is a hang: one image
    # of at most 16 KiB decodes in well under a second.
    image_fuzzer) options="-max_len=16384 -timeout=3 -rss_limit_mb=2048"; asan="fast_unwind_on_malloc=0${asan:+:$asan}" ;;
    # A font of at most 4 KiB is measured in well under a second.
    font_fuzzer) options="-max_len=4096 -timeout=3 -rss_limit_mb=2048" ;;
    # libsndfile keeps Vorbis state it never frees on some refused Ogg data
    # (fuzz/CMakeLists.txt): leaks are not checked there.
    sound_decode_fuzzer) options="-max_len=16384 -timeout=10 -rss_limit_mb=2048"; asan="detect_leaks=0${asan:+:$asan}" ;;
  esac
  status=0
  # shellcheck disable=SC2086
  ASAN_OPTIONS="$asan" LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan-fuzz.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" "$program" $options -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1 || status=$?
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  size="$(find "$corpus" -type f | wc -l)"
  if [ "$status" -eq 0 ]; then
    result="ok"
  else
    result="FOUND (exit $status): $(ls "$findings" | tr '\n' ' ')see $log"
    found=1
  fi
  printf '%-22s %8s %10s %9s %7s %s\n' "$target" "$SECONDS_EACH" "${execs:-?}" "${rate:-?}" "$size" "$result"
done
[ "$missing" -eq 0 ] || exit 1
if [ "$found" -ne 0 ] && [ "${FINDINGS_FATAL:-1}" = 0 ]; then
  echo "run_all: findings above are kept in $WORK/findings/; each becomes a regression test"
  exit 0
fi
exit "$found"
