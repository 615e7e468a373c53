#!/usr/bin/env bash
# The list on the common terminals: the program started under each TERM
# shows, after the same moves and typing, the same screen text and cursor
# as under xterm-256color (tmux shows whatever the program sends, so a
# terminal's padding sent as text, a move it lacks or a wrong scroll shows
# up here), and the terminal is given back as it was.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site standard

# Runs the list under TERM=$1 and keeps the screens at three points in
# $work/$1.{1,2,3}.
walk() {
  term=$1  # the terminal start_run names
  echo "-- TERM=$term"
  start_run 80 25 "$ws"
  wait_for "47 Users/Groups" || { cat "$run/err"; return 1; }
  expect_cursor 48,5 "after ABAKER"
  screen >"$work/$term.1"
  keys Down Space x
  wait_for "ALEEX" || return 1
  keys BSpace
  expect_row 7 "║    Ann            Lee                   ALEE                No               ║"
  keys NPage Down Down
  expect_cursor 48,8 "after the third row of the second page"
  screen >"$work/$term.2"
  keys End 9
  wait_for "ZGREEN9" || return 1
  keys Up Up Space PPage
  expect_cursor 50,16 "a page up from the third row from the end"
  screen >"$work/$term.3"
  stop_program
  check_end 143
}

walk xterm-256color
for t in vt100 vt102 vt220 ansi linux screen tmux-256color rxvt; do
  walk "$t" || continue
  for n in 1 2 3; do
    if ! cmp -s "$work/xterm-256color.$n" "$work/$t.$n"; then
      fail "TERM=$t: screen $n differs from xterm's"
      diff "$work/xterm-256color.$n" "$work/$t.$n" | head -20
    fi
  done
done

finish "the list on every common terminal as on xterm"
