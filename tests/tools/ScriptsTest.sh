#!/usr/bin/env bash
# The project's scripts as a person runs them, each from a copy of the clone whose cmake and ctest
# are stand-ins that only record their arguments, so nothing is built or tested twice:
#   ScriptsTest.sh demo SCRIPTS_DIR PROGRAM  the demo runs the program in the caller's directory
#   ScriptsTest.sh jobs SCRIPTS_DIR          every build and test run takes its job count from VTKIT_JOBS
set -euo pipefail
case_name=$1
scripts=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A clone with the real scripts, and cmake and ctest that append their arguments to $work/log.
clone=$work/clone
mkdir -p "$clone" "$work/bin" "$work/caller"
cp -r "$scripts" "$clone/scripts"
for tool in cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >> "%s/log"\n' "$tool" "$work" >"$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
export PATH=$work/bin:$PATH

# run SCRIPT [ARGS...]: runs a script of the copy from the caller's directory, bounded in time.
run() {
  (cd "$work/caller" && timeout 120 "$clone/scripts/$1" "${@:2}")
}

# The -j values recorded since the log was last cleared, one per line.
recorded_jobs() {
  grep -o -- '-j [^ ]*' "$work/log" | cut -d' ' -f2
}

case $case_name in
demo)
  mkdir -p "$clone/build/tools/vtkit-call"
  ln -s "$3" "$clone/build/tools/vtkit-call/vtkit-call"
  run demo.sh --seconds 0.2 --wav-out heard.wav >"$work/out" || fail "demo.sh failed: $(cat "$work/out")"
  for file in heard.wav heard-b.wav; do
    [ -s "$work/caller/$file" ] || fail "$file is not in the caller's directory"
    [ ! -e "$clone/$file" ] || fail "$file landed in the clone"
  done
  grep -q "cmake --build $clone/build" "$work/log" || fail "demo.sh did not build the clone's tree: $(cat "$work/log")"
  ;;
jobs)
  nproc=$(nproc)
  for script in "test.sh" "ctest.sh build" "bench.sh"; do
    read -r -a command <<<"$script"
    for setting in 3 ""; do
      : >"$work/log"
      VTKIT_JOBS=$setting run "${command[@]}" >/dev/null || fail "$script with VTKIT_JOBS='$setting' failed"
      expected=${setting:-$nproc}
      [ -n "$(recorded_jobs)" ] || fail "$script ran no build or test: $(cat "$work/log")"
      if recorded_jobs | grep -vqx -- "$expected"; then
        fail "$script with VTKIT_JOBS='$setting' ran with -j $(recorded_jobs | tr '\n' ' ')(expected $expected)"
      fi
    done
    for bad in abc 0 -2; do
      : >"$work/log"
      if VTKIT_JOBS=$bad run "${command[@]}" >/dev/null 2>"$work/err"; then
        fail "$script accepted VTKIT_JOBS=$bad"
      fi
      grep -q "VTKIT_JOBS must be a positive whole number" "$work/err" || fail "$script with VTKIT_JOBS=$bad: $(cat "$work/err")"
      [ ! -s "$work/log" ] || fail "$script with VTKIT_JOBS=$bad still ran: $(cat "$work/log")"
    done
  done
  # The demo's build too (its call is the demo case's).
  : >"$work/log"
  mkdir -p "$clone/build/tools/vtkit-call"
  printf '#!/bin/sh\nexit 0\n' >"$clone/build/tools/vtkit-call/vtkit-call"
  chmod +x "$clone/build/tools/vtkit-call/vtkit-call"
  VTKIT_JOBS=3 run demo.sh >/dev/null || fail "demo.sh failed"
  [ "$(recorded_jobs)" = 3 ] || fail "demo.sh ran with -j $(recorded_jobs) (expected 3)"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "passed: $case_name"
