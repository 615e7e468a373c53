# Sourced by the tests that drive a program on a real terminal: a private
# tmux server in a fresh work directory that is removed at the end, and the
# helpers to start the program, read its screen, wait for what is expected
# and check how it ended. Set `target` (the tmux session) first; the run
# helpers also need `prog` (the program) and, for sites, `nwsim`
# (program_args sets both from the arguments of a script).
# A missing tmux skips the test (exit code 77).
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }

work=$(mktemp -d)
sock=$work/sock
unset TMUX
export LANG=C.UTF-8
unset LC_ALL
tm() { tmux -u -S "$sock" "$@"; }
# TQ_E2E_KEEP=1 keeps the work directory for a look afterwards.
trap 'tm kill-server >/dev/null 2>&1; if [ -n "${TQ_E2E_KEEP:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# The end of a test script: its verdict and exit code.
finish() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "$1"
  exit 0
}
# The two arguments of a script that runs the program on sites: the
# program ($prog) and nwsim ($nwsim), as absolute paths.
program_args() {
  [ -n "${1:-}" ] && [ -n "${2:-}" ] || { echo "usage: ${0##*/} PATH-TO-dizeruza PATH-TO-nwsim" >&2; exit 2; }
  prog=$(realpath "$1") && nwsim=$(realpath "$2") || exit 2
}
pane() { tm capture-pane -p -t "$target" "$@"; }
# The screen's text and the cursor, as one text.
screen() {
  pane
  echo "cursor $(tm display -p -t "$target" '#{cursor_x},#{cursor_y}')"
}
row() { pane | sed -n "${1}p"; }
# Waits (10 s, or the seconds given) for a fixed text on the screen.
wait_for() {
  local tries=$(((${2:-10}) * 20))
  for _ in $(seq "$tries"); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "never appeared: $1"
  pane
  return 1
}
# Waits for a whole screen row (trailing blanks ignored).
expect_row() {
  local got
  for _ in $(seq 200); do
    got=$(row "$1" | sed 's/ *$//')
    [ "$got" = "$2" ] && return 0
    sleep 0.05
  done
  fail "row $1: got [$got] expected [$2]"
}
# Waits for the cursor at "x,y" (0-based, as tmux counts).
expect_cursor() {
  local got
  for _ in $(seq 200); do
    got=$(tm display -p -t "$target" '#{cursor_x},#{cursor_y}')
    [ "$got" = "$1" ] && return 0
    sleep 0.05
  done
  fail "cursor at $got, expected $1 ($2)"
}
keys() { tm send-keys -t "$target" "$@"; }

# A demo site of a layout in DIR (nwsim demo).
make_site() {
  "$nwsim" demo "$2" --layout "$1" >/dev/null || { fail "nwsim demo $1 failed"; exit 1; }
}
# The demo site of a layout as the site of the test: $site, its workstation
# description $ws, and what nwsim files shows of it in $work/files.before.
demo_site() {
  site=$work/site
  make_site "$1" "$site"
  ws=$site/workstation.toml
  "$nwsim" files "$site" >"$work/files.before" || fail "nwsim files failed"
}
# A first installation in DIR whose MHS lies where the program does not
# look (FS1\SYS:MAILER\MHS), its description in $ws; the program started
# on it and at the prompt for where MHS is, the answer typed, not entered.
start_at_mhs_prompt() {
  make_site fresh "$1"
  ws=$1/workstation.toml
  mkdir "$1/fs1/sys/MAILER"
  mv "$1/fs1/sys/MHS" "$1/fs1/sys/MAILER/MHS"
  start_run 80 25 "$ws"
  wait_for "Please type in where MHS is located (for example, FS1\\SYS:MHS):" || { cat "$run/err"; exit 1; }
  keys -l 'fs1/sys:mailer'
  wait_for "fs1/sys:mailer" || exit 1
}
# Each LINE is a whole line of FILE; WHAT names FILE in a failure.
expect_lines() {
  local file=$1 what=$2 line
  shift 2
  for line in "$@"; do
    grep -qxF -- "$line" "$file" || fail "$what: not $line"
  done
}

# The terminal the program is started on: one whose description has the
# Shift-F10 that tmux sends.
term=tmux-256color
infocmp -1 "$term" 2>/dev/null | grep -q 'kf22=' || term=xterm-256color

# Starts the program in a fresh session of COLS x ROWS on the workstation
# description WS, with the further arguments as its own: a new tmux server
# with that one session, $target. Each run has its directory $run with:
# before and after (the terminal's modes around the program), rc (its exit
# code, written last), err (its standard error) and stream (every byte it
# sent to the terminal, recorded from before its start, so that even what
# stood on the screen only for a moment can be checked). The pane stays
# when the program has ended: what it printed then is on the screen.
# run_prelude, when set, is a line the shell runs before the program.
runs=0
start_run() {
  tm kill-server >/dev/null 2>&1
  printf 'set -g remain-on-exit on\nset -g default-terminal %s\n' "$term" >"$work/tmux.conf"
  start_session "$target" "$@"
}
# As start_run, in a further session SESSION of the server a start_run
# started, leaving the sessions there as they are.
start_session() {
  local session=$1 cols=$2 rows=$3 ws=$4 args=""
  shift 4
  for a in "$@"; do args="$args '$a'"; done
  runs=$((runs + 1))
  run=$work/run.$runs
  mkdir -p "$run"
  cat >"$run/cmd" <<EOF
cd '$run'
while [ ! -e piped ]; do sleep 0.01; done
stty -g >before
${run_prelude:-}
NWSIM_WORKSTATION='$ws' TERM=$term '$prog'$args 2>err
echo \$? >rc.part
stty -g >after
mv rc.part rc
EOF
  tm -f "$work/tmux.conf" new-session -d -s "$session" -x "$cols" -y "$rows" "bash '$run/cmd'"
  tm pipe-pane -t "$session" -o "cat >>'$run/stream'"
  : >"$run/piped"
}
# Waits (20 s, or the seconds given) for the program's end; its exit code.
wait_end() {
  local tries=$(((${1:-20}) * 20))
  for _ in $(seq "$tries"); do
    [ -s "$run/rc" ] && { cat "$run/rc"; return 0; }
    sleep 0.05
  done
  echo "still running"
  return 1
}
# Ends the running program with a stop signal (TERM).
stop_program() {
  local pid
  pid=$(pgrep -P "$(tm display -p -t "$target" '#{pane_pid}')")
  [ -n "$pid" ] || { fail "no program to stop"; return 1; }
  kill -TERM "$pid"
}
# The program has ended (within the seconds given, default as wait_end's)
# with the exit code given and the terminal is as it was before: the same
# modes, the normal screen (not the alternate one). Fails (1) when any of
# these does not hold.
check_end() {
  local rc before=$failures
  rc=$(wait_end "${2:-20}") || { fail "the program did not end"; pane; return 1; }
  [ "$rc" = "$1" ] || { fail "exit code $rc, expected $1"; cat "$run/err"; }
  cmp -s "$run/before" "$run/after" || fail "terminal modes not restored"
  [ "$(tm display -p -t "$target" '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ "$failures" = "$before" ]
}
# What the program sent to the terminal, as text: each control sequence
# and each control character starts a new line; blank lines and trailing
# blanks are dropped.
stream_text() {
  perl -pe 's/\e\[[0-9;?]*[ -\/]*[@-~]/\n/g; s/\e[()][0-9A-Za-z]/\n/g; s/\e[0-9=>@-_]/\n/g;
            s/[\x00-\x09\x0b-\x1f]/\n/g' "$run/stream" | sed 's/ *$//' | grep -v '^$'
}
# The short names of the MHSUSER -X01 runs of the last run, one a line.
registered() { stream_text | sed -n 's/^Exec: MHSUSER -X01 -U\([^ ]*\) .*/\1/p' | sort -u; }
# On a demo site's list: F10 is refused by the address book (DMILLER), then
# by the duplicate (JSMITH, Jane's first); both fixed (fix_names), F10
# saves (fix_and_save).
fix_names() {
  keys F10
  wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify" || return 1
  keys 1
  wait_for "DMILLER1" || return 1
  keys F10
  wait_for "ERROR: Duplicate MHS Names Found, Please Resolve Conflict" || return 1
  keys 2
  wait_for "JSMITH2" || return 1
}
fix_and_save() {
  fix_names || return 1
  keys F10
}
