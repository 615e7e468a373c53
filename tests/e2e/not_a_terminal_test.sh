#!/usr/bin/env bash
# Started without a terminal on both standard input and standard output (its
# output a file, a pipe, a pipe nobody reads any more, or its input one),
# the program is refused before it draws or reads anything: one line on
# standard error, exit code 1, not a byte on its output. `--help` and
# `--version`, each the only argument, are answered there all the same,
# without a terminal or a workstation.
set -u
prog=$(realpath "${1:?usage: not_a_terminal_test.sh PATH-TO-dizeruza VERSION}")
version=${2:?usage: not_a_terminal_test.sh PATH-TO-dizeruza VERSION}
command -v script >/dev/null || { echo "SKIP: script (util-linux) is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A site the program would start on, had it a terminal.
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
# A program that did start would wait for keys: the timeout ends it.
export NWSIM_WORKSTATION=$work/ws.toml TERM=xterm RUN="timeout --foreground 10 $prog" WORK=$work
refusal="DIZERUZA: needs a terminal: standard input and output must be a terminal"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Each case: its name, and the command that starts the program with its
# standard error in $WORK/err and whatever it writes to its output or to the
# terminal on the standard output of the command. `script` gives a terminal.
cases=(
  "output a file, input a terminal|script -qec '\$RUN >\"\$WORK/file\" 2>\"\$WORK/err\"; rc=\$?; cat \"\$WORK/file\"; exit \$rc' /dev/null </dev/null"
  "input a file, output a terminal|script -qec '\$RUN </dev/null 2>\"\$WORK/err\"' /dev/null </dev/null"
  "both pipes|echo x | \$RUN 2>\"\$WORK/err\" | cat"
  "the server argument, no terminal|\$RUN FS2 </dev/null 2>\"\$WORK/err\""
  "--version beside another argument|\$RUN --version FS2 </dev/null 2>\"\$WORK/err\""
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  rm -f "$work/err"
  out=$(bash -o pipefail -c "${c#*|}" 2>&1)
  rc=$?
  [ "$rc" = 1 ] || fail "$name: exit code $rc, expected 1"
  [ "$(cat "$work/err" 2>/dev/null)" = "$refusal" ] || fail "$name: standard error [$(cat "$work/err" 2>/dev/null)]"
  [ -z "$out" ] || fail "$name: wrote [$(printf %s "$out" | od -c | head -3)]"
done

# Its output a pipe whose reader has gone, with SIGPIPE at its default (as
# child programs start): still the refusal, not a death by the signal.
{
  trap '' PIPE
  while printf x 2>/dev/null; do :; done
  trap - PIPE
  exec timeout 20 "$prog" </dev/null 2>"$work/err"
} | true
rc=${PIPESTATUS[0]}
[ "$rc" = 1 ] || fail "a closed pipe: exit code $rc, expected 1"
[ "$(cat "$work/err")" = "$refusal" ] || fail "a closed pipe: standard error [$(cat "$work/err")]"

# --help and --version: on the standard output, exit code 0, with neither a
# terminal nor a usable workstation (the description named does not exist).
export NWSIM_WORKSTATION=$work/none.toml TERM=dumb
out=$("$prog" --version </dev/null 2>"$work/err")
rc=$?
[ "$rc" = 0 ] && [ "$out" = "dizeruza (DIZERUZA) $version" ] && [ ! -s "$work/err" ] ||
  fail "--version: exit code $rc, [$out], error [$(cat "$work/err")]"
out=$("$prog" --help </dev/null 2>"$work/err")
rc=$?
[ "$rc" = 0 ] && [ "$(head -2 <<<"$out")" = "usage: dizeruza [SERVER]
       dizeruza --help | --version" ] && [ ! -s "$work/err" ] ||
  fail "--help: exit code $rc, [$out], error [$(cat "$work/err")]"
# A full output is a failure to answer.
"$prog" --version >/dev/full 2>/dev/null && fail "--version into a full device: exit code 0"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "without a terminal: refused; --help and --version answered"
