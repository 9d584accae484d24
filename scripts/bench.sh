#!/usr/bin/env bash
# Builds a Release tree (build-bench) and runs every benchmark program in it, in a network namespace
# of its own with only loopback up (the call benchmarks bind many ports from 4588 upwards):
# ./scripts/bench.sh [benchmark args, e.g. --benchmark_filter=Pool] [-- CallFigures args]
# The Google Benchmark programs get the arguments before "--"; CallFigures (latency, idle and load
# of started calls) gets those after it, by default a short run of every figure.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(vtkit_jobs)
ensure_packages "${VTKIT_PACKAGES[@]}"

benchmark_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  benchmark_args+=("$1")
  shift
done
[ $# -gt 0 ] && shift
figure_args=("$@")

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DVTKIT_BUILD_TESTS=OFF -DVTKIT_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench -j "$jobs"
for program in build-bench/bench/*Bench; do
  [ -x "$program" ] || continue
  echo "== $program"
  in_private_network "$program" ${benchmark_args[@]+"${benchmark_args[@]}"}
done
figures=build-bench/bench/CallFigures
if [ -x "$figures" ]; then
  echo "== $figures"
  in_private_network "$figures" ${figure_args[@]+"${figure_args[@]}"}
fi
