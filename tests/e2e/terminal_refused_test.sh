#!/usr/bin/env bash
# A terminal without cursor addressing is refused before anything is drawn:
# one line on standard error naming the program once, exit code 1. Run on a
# terminal (`script` makes one), since without one the start is refused
# before the terminal's type is looked at.
set -u
prog=$(realpath "${1:?usage: terminal_refused_test.sh PATH-TO-dizeruza}")
command -v script >/dev/null || { echo "SKIP: script (util-linux) is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
printf '[drives.C]\npath = "c"\n' >"$work/ws.toml"
failures=0
for case in "dumb|it cannot move the cursor" "no-such-terminal|it is not known here"; do
  term=${case%%|*}
  NWSIM_WORKSTATION="$work/ws.toml" TERM=$term PROG=$prog ERR=$work/err \
    script -qec 'timeout --foreground 20 "$PROG" 2>"$ERR"' /dev/null </dev/null >"$work/out"
  rc=$?
  [ "$rc" = 1 ] || { echo "FAIL: TERM=$term: exit code $rc, expected 1"; failures=1; }
  [ "$(cat "$work/err")" = "DIZERUZA: cannot use this terminal (TERM=$term): ${case#*|}" ] ||
    { echo "FAIL: TERM=$term: message [$(cat "$work/err")]"; failures=1; }
  [ -s "$work/out" ] && { echo "FAIL: TERM=$term: wrote to the terminal"; failures=1; }
done
[ "$failures" = 0 ] && echo "unusable terminals: refused"
exit "$failures"
