#!/usr/bin/env bash
# The program whose output is a pipe nobody reads any more: the write fails,
# SIGPIPE does not kill it, the closed keyboard ends the run through the exit
# chain (exit code 129), and the lost final screen is reported.
set -u
prog=$(realpath "${1:?usage: closed_output_test.sh PATH-TO-dizeruza}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c/TQ"
printf '"Ann","Lee","SYS:MAIL\\1B000001"\r\n' >"$work/c/TQ/TQUSERS.TXT"
cat >"$work/ws.toml" <<TOML
[workstation]
current_drive = "C"
program = 'C:\TQ\DIZERUZA.EXE'
[drives.C]
path = "c"
current_dir = 'TQ'
TOML
# Writes into the pipe until its reader has gone (a write fails), then
# starts the program there with SIGPIPE at its default.
{
  trap '' PIPE
  while printf x 2>/dev/null; do :; done
  trap - PIPE
  NWSIM_WORKSTATION="$work/ws.toml" TERM=xterm exec timeout 20 "$prog" </dev/null 2>"$work/err"
} | true
rc=${PIPESTATUS[0]}
failures=0
[ "$rc" = 129 ] || { echo "FAIL: exit code $rc, expected 129"; failures=1; }
grep -qF "DIZERUZA: the final screen could not be written: Broken pipe" "$work/err" ||
  { echo "FAIL: the lost final screen is not reported:"; cat "$work/err"; failures=1; }
[ "$failures" = 0 ] && echo "closed output: handled"
exit "$failures"
