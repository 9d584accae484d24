# Shared by the scripts: install missing Debian packages, configure and build.
# shellcheck shell=bash

VTKIT_PACKAGES=(cmake make g++ pkg-config libboost-dev libboost-thread-dev libboost-date-time-dev
  libgtest-dev libgmock-dev libbenchmark-dev iproute2 util-linux libcli11-dev nlohmann-json3-dev libsrtp2-dev)

# What the tests need beyond the build: the outside RTP peer of the command-line program's tests
# (the bad plugins carry its SRTP elements), and man, which renders the program's manual page.
VTKIT_TEST_PACKAGES=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad man-db)

# The API reference (the docs target).
VTKIT_DOCS_PACKAGES=(doxygen)

# The fuzz programs: clang with its libFuzzer and sanitizer runtimes. The ThreadSanitizer tree is
# built by g++ and needs its runtime.
VTKIT_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
VTKIT_TSAN_PACKAGES=(libtsan2)

# ensure_packages PKG...: installs the packages that are missing, with apt-get when root;
# otherwise names them and stops.
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

# vtkit_jobs: how many jobs a build or a test run may start at once: VTKIT_JOBS when set (a
# positive whole number), else one per processor.
vtkit_jobs() {
  local jobs=${VTKIT_JOBS:-$(nproc)}
  if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
    echo "VTKIT_JOBS must be a positive whole number, not '$jobs'" >&2
    return 1
  fi
  echo "$jobs"
}

# build_tree DIR [CMAKE ARGS...]: configures DIR from the source root and builds everything.
build_tree() {
  local dir=$1 jobs
  shift
  jobs=$(vtkit_jobs) &&
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

# build_tree_quietly DIR [CMAKE ARGS...]: build_tree with its output kept in DIR/build.log, shown
# only when the build fails.
build_tree_quietly() {
  local dir=$1
  mkdir -p "$dir"
  echo "Building in $dir (output in $dir/build.log)..."
  if ! build_tree "$@" >"$dir/build.log" 2>&1; then
    cat "$dir/build.log" >&2
    echo "The build failed; its output is above and in $dir/build.log." >&2
    return 1
  fi
}

# in_private_network CMD...: runs CMD in a network namespace of its own with only loopback up, so
# that tests on the fixed ports meet no other process and no name query leaves the machine. Falls
# back to running CMD directly where no namespace can be made.
in_private_network() {
  if unshare -n true 2>/dev/null; then
    unshare -n sh -c 'ip link set lo up && ip route add 224.0.0.0/4 dev lo && exec "$@"' sh "$@"
  else
    echo "(no network namespace available: running on the host's loopback)"
    "$@"
  fi
}
