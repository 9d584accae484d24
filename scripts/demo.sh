#!/usr/bin/env bash
# Builds the library and runs the demonstration program.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
ensure_packages "${VTKIT_PACKAGES[@]}"
build_tree build
./build/tools/vtkit-demo "$@"
