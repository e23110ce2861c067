#!/bin/sh
# Every fuzz target for 60 seconds (see fuzz/README.md), built in build-fuzz/
# with clang. A target that does not build fails the run. What a minute of
# fuzzing finds is reported, with the input left in build-fuzz/work/findings/,
# but does not fail CI: whether a short run finds something new is luck, and
# each finding becomes a regression test of the normal suite, which does gate.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
FINDINGS_FATAL="${FINDINGS_FATAL:-0}" FUZZ_JOBS="${JOBS:-$(nproc)}" \
  exec "$ROOT/fuzz/run_all.sh" -t 60 -b "$ROOT/build-fuzz" "$@"
