#!/usr/bin/env bash
# The manual page against the program it describes: every option and every exit status that
# `vtkit-call --help` names appears in the page, and man renders the page without a warning.
#   ManualPageTest.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

help=$("$program" --help)
# The page's text with groff's escaped hyphens as plain ones, and the heads of the entries of its
# OPTIONS section (the line after each .TP).
text=$(sed 's/\\-/-/g' "$page")
entries=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' <<<"$text" | awk '/^\.TP/ { getline; print }')

# Each option line of --help begins with its names ("  -h,--help", "    --seconds N").
options=$(grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/ .*//' | tr ',' '\n' | sort -u)
[ -n "$options" ] || fail "no options found in --help"
missing=()
for option in $options; do
  grep -qE -- "(^|[^a-z-])${option}([^a-z-]|\$)" <<<"$entries" || missing+=("$option")
done
[ ${#missing[@]} -eq 0 ] || fail "options of --help without an entry under OPTIONS in $page: ${missing[*]}"

for command in loopback call; do
  grep -qx "\.B $command" <<<"$text" || fail "command $command has no entry in $page"
done

# "Exit status: 0 done, 1 the call failed, ...": each number has an entry of its own.
statuses=$(grep -o 'Exit status:.*' <<<"$help" | grep -oE '(: |, )[0-9]+ ' | grep -oE '[0-9]+')
[ -n "$statuses" ] || fail "no exit status found in --help"
exit_section=$(sed -n '/^\.SH "EXIT STATUS"/,/^\.SH [^"]*[A-Z]/p' <<<"$text")
for status in $statuses; do
  grep -qx "\.B $status" <<<"$exit_section" || fail "exit status $status has no entry in $page"
done

command -v man >/dev/null || fail "man is not installed (Debian package man-db)"
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about $page: $warnings"
echo "passed: $(wc -w <<<"$options") options and $(wc -w <<<"$statuses") exit statuses are in the page"
