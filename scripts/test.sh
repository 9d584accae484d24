#!/usr/bin/env bash
# Builds the library twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(vtkit_jobs)
ensure_packages "${VTKIT_PACKAGES[@]}" "${VTKIT_TEST_PACKAGES[@]}"

build_tree build
# The sanitized tree is built without optimisation: it then compiles in less than half the time
# it takes at -O2, which would dominate the run on a small machine. The sanitizers check as much at
# -O0, and the plain tree covers the optimised code.
build_tree build-asan -DVTKIT_SANITIZE=address,undefined "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g -DNDEBUG"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for dir in build build-asan; do
  echo "== tests in $dir"
  in_private_network ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done
