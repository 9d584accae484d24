#!/usr/bin/env bash
# Runs ctest on one build tree in a private network namespace: ./scripts/ctest.sh BUILD_DIR [ctest args]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
dir=$1
shift
jobs=$(vtkit_jobs)
in_private_network ctest --test-dir "$dir" -j "$jobs" --output-on-failure "$@"
