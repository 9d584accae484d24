#!/usr/bin/env bash
# Builds the library and the command-line program (quietly: the output is shown only when the
# build fails), then makes two calls over 127.0.0.1 that send each other a tone for five seconds and
# prints what each one carried. Arguments go to the loopback mode, e.g.
# ./scripts/demo.sh --seconds 10 --tone 600 --wav-out heard.wav
# The program runs in the caller's directory, so relative paths in the arguments mean what the
# caller meant; only the build runs in the clone.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/common.sh"
vtkit_jobs >/dev/null
ensure_packages "${VTKIT_PACKAGES[@]}"
(cd "$root" && build_tree_quietly "$root/build")
"$root/build/tools/vtkit-call/vtkit-call" loopback "$@"
