#!/bin/sh
# Every fuzz target for 60 seconds (see fuzz/README.md), built in build-fuzz/
# with clang. Fails when any target finds a crash, leak, time-out or
# out-of-memory input; the input is left in build-fuzz/work/findings/.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FUZZ_JOBS="${JOBS:-$(nproc)}" exec "$ROOT/fuzz/run_all.sh" -t 60 -b "$ROOT/build-fuzz" "$@"
