#!/usr/bin/env bash
# The manual pages render without a single warning, carry the project's
# version, and describe what the programs' own usage lists: every nwsim
# command (and no other), every mhsuser switch, every dizeruza option.
set -u
usage="usage: man_pages_test.sh MAN-DIR PATH-TO-nwsim PATH-TO-mhsuser VERSION PATH-TO-dizeruza"
man=${1:?$usage}
nwsim=${2:?$usage}
mhsuser=${3:?$usage}
version=${4:?$usage}
dizeruza=${5:?$usage}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
command -v groff >/dev/null || { echo "FAIL: groff is not installed (scripts/deps.sh)"; exit 1; }

for page in dizeruza nwsim mhsuser; do
  f=$man/$page.1
  [ -f "$f" ] || { fail "no $f"; continue; }
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z "$f" 2>&1)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  head -1 "$f" | grep -qF "\"DIZERUZA $version\"" || fail "$page.1 does not name version $version: $(head -1 "$f")"
done

# The commands of nwsim.1: the first word of each entry's tag (the line after
# a .TP) in its COMMANDS section.
page_commands() {
  sed -n '/^\.SH COMMANDS/,/^\.SH /p' "$man/nwsim.1" |
    awk 'tag && /^\.BI? [a-z]+/ { print $2 } { tag = /^\.TP/ }' | sort
}
# The commands of the usage: indented lines of a command and its arguments.
usage_commands() {
  "$nwsim" --help | sed -n 's/^  \([a-z][a-z]*\) \{1,\}[A-Z].*/\1/p' | sort
}
in_usage=$(usage_commands)
in_page=$(page_commands)
[ -n "$in_usage" ] || fail "nwsim --help lists no commands"
for c in $in_usage; do
  grep -qx "$c" <<<"$in_page" || fail "nwsim $c is in the usage but not in nwsim.1"
done
for c in $in_page; do
  grep -qx "$c" <<<"$in_usage" || fail "nwsim.1 describes $c, which the usage does not list"
done

# Every switch of mhsuser's usage lines is written in mhsuser.1.
switches=$("$mhsuser" --help | grep -E '^(usage:| ) *MHSUSER ' | grep -oE '(^| |\[)-[A-Z][0-9]*' | tr -d ' [' | sort -u)
[ -n "$switches" ] || fail "mhsuser --help lists no switches"
for s in $switches; do
  grep -qF -- "\\$s" "$man/mhsuser.1" || fail "mhsuser.1 does not describe $s"
done

# Every option of dizeruza's usage has its entry in the OPTIONS section of
# dizeruza.1, and its synopsis.
options=$("$dizeruza" --help | grep -E '^(usage:| ) *dizeruza ' | grep -oE -- '--[a-z]+' | sort -u)
[ -n "$options" ] || fail "dizeruza --help lists no options"
for o in $options; do
  o=${o//-/\\-}
  sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man/dizeruza.1" | grep -qxF ".B $o" || fail "dizeruza.1 has no entry for $o"
  sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$man/dizeruza.1" | grep -qF -- "$o" || fail "dizeruza.1's synopsis lacks $o"
done

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "manual pages: clean, version $version, nwsim commands:" $in_usage "; mhsuser switches:" $switches "; dizeruza options:" $options
