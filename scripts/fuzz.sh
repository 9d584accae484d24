#!/usr/bin/env bash
# Builds the fuzz programs (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs each one over its seed corpus (fuzz/corpus/NAME), then for SECONDS of fuzzing
# (default 60): ./scripts/fuzz.sh [SECONDS]
# Inputs found on the way are kept in build-fuzz/corpus/NAME. The run fails at the first program
# that finds a fault and names the input that reproduces it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

# Long enough for the largest datagram a session can take in (5120 bytes) and some past it.
VTKIT_FUZZ_MAX_LEN=6000

# build_fuzz_tree DIR: configures and builds only the library and the fuzz programs, with clang.
build_fuzz_tree() {
  CC=clang CXX=clang++ build_tree "$1" -DVTKIT_BUILD_FUZZ=ON -DVTKIT_SANITIZE=address,undefined \
    -DVTKIT_BUILD_TESTS=OFF -DVTKIT_BUILD_BENCH=OFF -DVTKIT_BUILD_TOOLS=OFF -DVTKIT_BUILD_EXAMPLES=OFF
}

# report_reproducer PROGRAM LOG: prints the end of the run's log and the saved failing input.
report_reproducer() {
  local program=$1 log=$2 input
  tail -n 40 "$log" >&2
  input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  echo "FAILED: $program found a fault (log: $log)" >&2
  [ -n "$input" ] && echo "Reproduce with: $program $input" >&2
  return 1
}

# run_fuzz_target PROGRAM SECONDS: the seed corpus once, then SECONDS of fuzzing.
run_fuzz_target() {
  local program=$1 seconds=$2 name dir seeds work artifacts log
  name=${program##*/fuzz_}
  dir=$(dirname "$(dirname "$program")")
  seeds=fuzz/corpus/$name
  work=$dir/corpus/$name
  artifacts=$dir/artifacts/$name
  log=$dir/fuzz-$name.log
  mkdir -p "$seeds" "$work" "$artifacts"
  local options=(-max_len=$VTKIT_FUZZ_MAX_LEN -timeout=10 -artifact_prefix="$artifacts/")
  echo "== $name: $(find "$seeds" -type f | wc -l) seeds, then ${seconds} s"
  "$program" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1 || report_reproducer "$program" "$log"
  "$program" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 "$work" "$seeds" >"$log" 2>&1 ||
    report_reproducer "$program" "$log"
  sed -n 's/^stat::number_of_executed_units: *\(.*\)/   \1 inputs, no fault/p' "$log"
}

seconds=${1:-60}
ensure_packages "${VTKIT_PACKAGES[@]}" "${VTKIT_FUZZ_PACKAGES[@]}"
echo "Building the fuzz programs in build-fuzz..."
mkdir -p build-fuzz
build_fuzz_tree build-fuzz >build-fuzz/build.log 2>&1 || { cat build-fuzz/build.log >&2; exit 1; }
for program in build-fuzz/fuzz/fuzz_*; do
  if [ -x "$program" ]; then
    run_fuzz_target "$program" "$seconds"
  fi
done
