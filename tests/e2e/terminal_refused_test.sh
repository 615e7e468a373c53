#!/usr/bin/env bash
# A terminal without cursor addressing is refused before anything is drawn:
# one line on standard error naming the program once, exit code 1.
set -u
prog=$(realpath "${1:?usage: terminal_refused_test.sh PATH-TO-dizeruza}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c"
printf '[drives.C]\npath = "c"\n' >"$work/ws.toml"
failures=0
for case in "dumb|it cannot move the cursor" "no-such-terminal|it is not known here"; do
  term=${case%%|*}
  NWSIM_WORKSTATION="$work/ws.toml" TERM=$term timeout 20 "$prog" </dev/null >"$work/out" 2>"$work/err"
  rc=$?
  [ "$rc" = 1 ] || { echo "FAIL: TERM=$term: exit code $rc, expected 1"; failures=1; }
  [ "$(cat "$work/err")" = "DIZERUZA: cannot use this terminal (TERM=$term): ${case#*|}" ] ||
    { echo "FAIL: TERM=$term: message [$(cat "$work/err")]"; failures=1; }
  [ -s "$work/out" ] && { echo "FAIL: TERM=$term: wrote to the terminal"; failures=1; }
done
[ "$failures" = 0 ] && echo "unusable terminals: refused"
exit "$failures"
