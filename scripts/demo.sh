#!/usr/bin/env bash
# Builds the library and the command-line program (quietly: the output is shown only when the
# build fails), then makes two calls over 127.0.0.1 that send each other a tone for five seconds and
# prints what each one carried. Arguments go to the loopback mode, e.g.
# ./scripts/demo.sh --seconds 10 --tone 600 --wav-out heard.wav
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
ensure_packages "${VTKIT_PACKAGES[@]}"
build_tree_quietly build
./build/tools/vtkit-call/vtkit-call loopback "$@"
