#!/bin/sh
# Installs the packages, then configures and builds everything into build/.
# The run layout ends up in build/run/.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja
cmake --build "$ROOT/build" -j "$(nproc)"
