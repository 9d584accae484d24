#!/usr/bin/env bash
# Runs ctest on one build tree in a private network namespace: ./scripts/ctest.sh BUILD_DIR [ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
dir=$1
shift
in_private_network ctest --test-dir "$dir" -j "$(nproc)" --output-on-failure "$@"
