#!/usr/bin/env bash
# Drives the terminal probe on a real terminal: a detached tmux session.
# Checks the box characters, the colours, the keys as DOS codes, the cursor,
# the too-small message and redraw on resize, and that every signal end
# restores the terminal and leaves the final screen readable: a stop signal
# through the exit chain with 128 + its number, SIGPIPE ignored, a fault
# signal with its default action once the terminal is back.
#
# TERM inside tmux is tmux-256color: its description has kf22=\E[21;2~,
# which is what tmux sends for S-F10, so curses reports Shift-F10 as F22.
# A second run uses screen-256color, which lacks kf22, to check that the
# raw sequence is recognised all the same.
set -u

probe=$(realpath "${1:?usage: tmux_test.sh PATH-TO-term_probe}")
target=probe
. "$(dirname "$0")/../support/tmux_lib.sh"

# Waits up to the given seconds for the probe to have ended.
wait_end() {
  for _ in $(seq $(($1 * 20))); do
    [ -s "$work/rc" ] && return 0
    sleep 0.05
  done
  return 1
}

# The bytes the probe has read so far (from its terminal, once it runs).
read_count() {
  sed -n 's/^rchar: //p' "/proc/$(cat "$work/pid")/io"
}

# Waits until the probe has read the given number of bytes more than the
# count given: what was typed has reached it.
wait_read() {
  local got
  for _ in $(seq 200); do
    got=$(($(read_count) - $1))
    [ "$got" -ge "$2" ] && return 0
    sleep 0.05
  done
  fail "the probe read $got of the $2 bytes typed"
}

# Starts the probe in a fresh session of the given size, through a wrapper
# that records the terminal modes before and after and the exit code.
start() {
  local cols=$1 rows=$2 t=$3
  tm kill-server >/dev/null 2>&1
  rm -f "$work"/{pid,rc,err,before,after,hook}
  printf 'set -g default-terminal %s\nset -g remain-on-exit on\n' "$t" >"$work/tmux.conf"
  tm -f "$work/tmux.conf" new-session -d -x "$cols" -y "$rows" -s probe \
    "env TERM=$t sh -c 'cd $work; stty -g >before; $probe pid hook 2>err; rc=\$?; stty -g >after; echo \$rc >rc'"
  for _ in $(seq 200); do
    [ -s "$work/pid" ] && return 0
    sleep 0.05
  done
  fail "probe did not start ($t, ${cols}x${rows})"
  cat "$work/err" 2>/dev/null
  return 1
}

# Sends keys one at a time, so that each arrives as its own sequence.
keys() {
  for k in "$@"; do tm send-keys -t probe "$k"; done
}

check_restored() {
  local want=$1
  if ! wait_end 3; then
    fail "probe still running 3 s after the signal"
    return
  fi
  [ "$(cat "$work/rc")" = "$want" ] || fail "exit code $(cat "$work/rc"), expected $want"
  cmp -s "$work/before" "$work/after" || fail "terminal modes not restored"
  [ "$(tm display -p -t probe '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
  [ -s "$work/err" ] && { fail "probe wrote to stderr:"; cat "$work/err"; }
  grep -qF "hook ran" "$work/hook" 2>/dev/null || fail "the exit chain did not run"
}

# A fault signal ends the probe by its default action (or the sanitizer's
# report), with the terminal given back first.
check_fault_end() {
  if ! wait_end 3; then
    fail "probe still running 3 s after the signal"
    return
  fi
  [ "$(cat "$work/rc")" != 0 ] || fail "exit code 0 after a fault signal"
  cmp -s "$work/before" "$work/after" || fail "terminal modes not restored"
  [ "$(tm display -p -t probe '#{alternate_on}')" = 0 ] || fail "still on the alternate screen"
}

# --- 100x30: drawing, colours, keys, SIGTERM -------------------------------
if start 100 30 "$term"; then
  wait_for "DIZERUZA terminal probe"
  top="╔$(printf '═%.0s' $(seq 78))╗"
  [ "$(row 1)" = "$top" ] || fail "top line of the double frame: $(row 1)"
  [ "$(row 5)" = "╠$(printf '═%.0s' $(seq 78))╣" ] || fail "separator: $(row 5)"
  [ "$(row 24)" = "╚$(printf '═%.0s' $(seq 78))╝" ] || fail "bottom line: $(row 24)"
  row 7 | grep -qF "Single: ┌─┬─┐ │ └─┴─┘" || fail "single-line characters: $(row 7)"
  [ "$(row 26)" = "" ] || fail "drawn beyond row 25: $(row 26)"

  colours=$(pane -e)
  esc=$'\e'
  grep -qF "${esc}[97m${esc}[44m║" <<<"$colours" || fail "1Fh is not bright white on blue"
  grep -qF "${esc}[30m${esc}[47m F10 " <<<"$colours" || fail "70h is not black on light grey"
  grep -qF "${esc}[37m${esc}[44m  Save and continue" <<<"$colours" || fail "17h is not light grey on blue"
  line25=$(sed -n 25p <<<"$colours")
  grep -qF "${esc}[97mwhite on black" <<<"$line25" || fail "0Fh is not bright white"
  grep -qF "${esc}[44m" <<<"$line25" && fail "row 25 is on blue: $line25"

  keys Home NPage F10 S-F10 a B BSpace C-c Enter
  wait_for "Keys: 00 47 00 51 00 44 00 5D 61 42 08 03 0D"
  # The hardware cursor stands right after the key list (column 48, row 6).
  [ "$(tm display -p -t probe '#{cursor_x},#{cursor_y}')" = "47,5" ] ||
    fail "cursor at $(tm display -p -t probe '#{cursor_x},#{cursor_y}'), expected 47,5"
  keys Escape
  # A lone Escape once the escape delay has passed; only then the arrows,
  # which must not be taken as the rest of its sequence.
  wait_for "Keys: 00 47 00 51 00 44 00 5D 61 42 08 03 0D 1B"
  keys Up Down Left Right PPage End IC DC Tab
  wait_for "1B 00 48 00 50 00 4B 00 4D 00 49 00 4F 00 52 00 53 09"
  keys F2 F9 F11 F12 Tab  # F11 and F12 are not PC-XT keys: ignored
  wait_for "00 3C 00 43 09"
  # A byte that is no UTF-8 (a lead byte cut short, a lone continuation
  # byte, a byte never used) is dropped, and the key after it in the same
  # write stays: Z, Enter, F10 (its raw sequence); then a whole é (82h).
  tm send-keys -t probe -H e9 5a
  tm send-keys -t probe -H 80 0d
  tm send-keys -t probe -H ff 1b 5b 32 31 7e
  tm send-keys -t probe -H c3 a9 09
  wait_for "5A 0D 00 44 82 09"

  kill -TERM "$(cat "$work/pid")"
  check_restored 143
  # The final screen is printed plainly once the terminal is back.
  final=$(pane -e -S -40)
  grep -qF "DIZERUZA terminal probe" <<<"$final" || fail "final screen not printed"
  grep -F "Keys:" <<<"$final" | grep -qF "$esc[" && fail "final screen printed with colours"
fi

# --- a description without kf22; a pause ended by SIGINT --------------------
if start 100 30 screen-256color; then
  wait_for "DIZERUZA terminal probe"
  keys S-F10 Home
  wait_for "Keys: 00 5D 00 47"
  keys F1
  wait_for "Sleeping"
  kill -INT "$(cat "$work/pid")"
  check_restored 130  # within 3 s, although the pause lasts 10 s
fi

# --- 60x20: too small, then enlarged; SIGHUP ------------------------------
if start 60 20 "$term"; then
  wait_for "this one has 60x20. Please enlarge it."
  row 1 | grep -qF "DIZERUZA needs a terminal of at least 80 columns and 25" ||
    fail "too-small message: $(row 1)"
  # x, Home and F10 typed blind, as a terminal sends them: dropped, and no
  # crash. The terminal is enlarged only once the probe has read them all.
  typed=$(read_count)
  blind=(78 1b 5b 31 7e 1b 5b 32 31 7e)
  tm send-keys -t probe -H "${blind[@]}"
  wait_read "$typed" ${#blind[@]}
  tm resize-window -t probe -x 100 -y 30
  wait_for "DIZERUZA terminal probe"
  [ "$(row 1)" = "$top" ] || fail "frame after enlarging: $(row 1)"
  pane | grep -qF "Please enlarge" && fail "message left on the enlarged screen"
  keys y
  # The whole key line: y alone, none of the keys typed blind.
  expect_row 6 "║$(printf '%-78s' ' Keys: 79')║"
  tm resize-window -t probe -x 79 -y 30
  wait_for "79x30. Please enlarge it."
  kill -HUP "$(cat "$work/pid")"
  check_restored 129
fi

# --- every other stop signal ends through the exit chain --------------------
for sig in QUIT USR1 USR2 ALRM VTALRM PROF XCPU RTMIN+3; do
  echo "-- SIG$sig"
  if start 100 30 "$term"; then
    wait_for "DIZERUZA terminal probe"
    kill -s "$sig" "$(cat "$work/pid")"
    check_restored $((128 + $(kill -l "$sig")))
  fi
done

# --- SIGPIPE is ignored: the probe goes on ------------------------------------
if start 100 30 "$term"; then
  wait_for "DIZERUZA terminal probe"
  kill -s PIPE "$(cat "$work/pid")"
  keys z
  wait_for "Keys: 7A"
  [ -s "$work/rc" ] && fail "SIGPIPE ended the probe"
  kill -TERM "$(cat "$work/pid")"
  check_restored 143
fi

# --- fault signals put the terminal back and take their default action -------
for sig in SEGV ABRT BUS FPE ILL TRAP SYS; do
  echo "-- SIG$sig"
  if start 100 30 "$term"; then
    wait_for "DIZERUZA terminal probe"
    kill -s "$sig" "$(cat "$work/pid")"
    check_fault_end
  fi
done
# ... and so does a real access fault.
echo "-- a real access fault"
if start 100 30 "$term"; then
  wait_for "DIZERUZA terminal probe"
  keys F3
  check_fault_end
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
