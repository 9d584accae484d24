#!/usr/bin/env bash
# Builds a Release tree (build-bench) and runs every benchmark program in it:
# ./scripts/bench.sh [benchmark args, e.g. --benchmark_filter=Pool]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(vtkit_jobs)
ensure_packages "${VTKIT_PACKAGES[@]}"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVTKIT_BUILD_TESTS=OFF -DVTKIT_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench -j "$jobs"
for program in build-bench/bench/*Bench; do
  [ -x "$program" ] || continue
  echo "== $program"
  "$program" "$@"
done
