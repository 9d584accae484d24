#!/usr/bin/env bash
# Builds the library three times (plain; AddressSanitizer + UndefinedBehaviorSanitizer;
# ThreadSanitizer) and runs every test in each build (in the plain build also a 30-second soak),
# checks the plain build as an outsider uses it (examples against the installed package, API
# reference), then a short run of every fuzz program (./scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
jobs=$(vtkit_jobs)
ensure_packages "${VTKIT_PACKAGES[@]}" "${VTKIT_TEST_PACKAGES[@]}" "${VTKIT_TSAN_PACKAGES[@]}" \
  "${VTKIT_FUZZ_PACKAGES[@]}" "${VTKIT_DOCS_PACKAGES[@]}"

# timed NAME CMD...: runs CMD and says how long it took (the parts of a CI run).
timed() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  echo "-- $name: $((SECONDS - start)) s"
}

# run_suite DIR: every test of the tree, in the private network namespace.
run_suite() {
  echo "== tests in $1"
  in_private_network ctest --test-dir "$1" -j "$jobs" --output-on-failure
}

# check_as_outsider DIR: installs the tree to DIR/outsider/prefix, builds the examples against
# that prefix as a host's own project (find_package(VTKIT), warnings as errors), runs those that
# need no outside peer, renders the installed manual page, and builds the API reference, which
# fails on any Doxygen warning.
check_as_outsider() {
  local tree=$1 work
  work=$(realpath "$tree")/outsider
  rm -rf "$work"
  mkdir -p "$work"
  cmake --install "$tree" --prefix "$work/prefix" >/dev/null
  cmake -S examples -B "$work/examples" -DCMAKE_PREFIX_PATH="$work/prefix" \
    "-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror" >"$work/examples.log"
  cmake --build "$work/examples" -j "$jobs" >>"$work/examples.log"
  in_private_network ctest --test-dir "$work/examples" --output-on-failure --no-tests=error
  # The manual page comes with the program (a tree without the tools installs neither).
  if [ -x "$work/prefix/bin/vtkit-call" ]; then
    man --warnings -l "$work/prefix/share/man/man1/vtkit-call.1" >/dev/null
  fi
  cmake --build "$tree" --target docs
}

# Plain tree: everything, benchmarks included (they must build); its suite includes the soak.
timed "plain build" build_tree build
timed "plain tests" run_suite build
timed "examples and docs" check_as_outsider build

# AddressSanitizer + UndefinedBehaviorSanitizer. Built without optimisation: it then compiles in
# less than half the time it takes at -O2, which would dominate the run on a small machine. The
# sanitizers check as much at -O0, and the plain tree covers the optimised code.
timed "asan build" build_tree build-asan -DVTKIT_SANITIZE=address,undefined -DVTKIT_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O0 -g -DNDEBUG"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  timed "asan tests" run_suite build-asan

# ThreadSanitizer, at -O1 (its instrumented code is slow without optimisation). A
# report ends the test that made it (halt_on_error); ctest prints the report with the failure.
timed "tsan build" build_tree build-tsan -DVTKIT_SANITIZE=thread -DVTKIT_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timed "tsan tests" run_suite build-tsan

# Every fuzz program over its seed corpus, then 20 s of fuzzing each.
timed "fuzz" ./scripts/fuzz.sh 20
