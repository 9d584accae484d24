#!/usr/bin/env bash
# Installs a build tree to a temporary prefix and builds and runs a host against it twice: once
# with pkg-config and once with find_package(VTKIT).
# Usage: run-host-test.sh BUILD_DIR WORK_DIR CXX [SANITIZERS]
set -euo pipefail
build=$1
work=$2
cxx=$3
sanitize=${4:-}
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=(-std=c++17 -Wall -Wextra -Werror)
if [ -n "$sanitize" ]; then
  # A sanitized library needs a sanitized host around it.
  flags+=("-fsanitize=$sanitize" -fno-omit-frame-pointer)
fi

pc=$(find "$prefix" -name vtkit.pc | head -n 1)
[ -n "$pc" ] || { echo "vtkit.pc was not installed" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
read -r -a vtkit_flags <<<"$(pkg-config --cflags --libs vtkit)"
libdir=$(pkg-config --variable=libdir vtkit)

echo "== host built with pkg-config"
"$cxx" "${flags[@]}" -fPIC -shared -fvisibility=hidden "$here/HostPlugin.cpp" -o "$work/libhostplugin.so" \
  "${vtkit_flags[@]}"
"$cxx" "${flags[@]}" -I"$here" "$here/Host.cpp" -o "$work/host-pkgconfig" -L"$work" -lhostplugin "${vtkit_flags[@]}" \
  -Wl,-rpath,"$libdir:$work"
"$work/host-pkgconfig"

echo "== host built with find_package(VTKIT)"
cmake -S "$here/project" -B "$work/project" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/project" >/dev/null
"$work/project/host"
