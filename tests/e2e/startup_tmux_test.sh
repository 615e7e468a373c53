#!/usr/bin/env bash
# Start-up roads on a real terminal, on demo sites changed for them: a
# workstation logged in as someone other than SUPERVISOR is refused with the
# message on two lines, a key wait and exit code 1; a site whose MHS lies
# where the program does not look gets the prompt, and the answer typed
# leads to the list.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

# --- not SUPERVISOR -----------------------------------------------------------
make_site standard "$work/standard"
ws=$work/standard/workstation.toml
sed -i 's/^user = "SUPERVISOR"$/user = "ALEE"/' "$ws"
grep -qx 'user = "ALEE"' "$ws" || fail "the connection was not changed"
start_run 80 25 "$ws"
wait_for "--Press any key to continue--" || { cat "$run/err"; exit 1; }
expect_row 1 "***** You must be logged in as SUPERVISOR on FS1"
expect_row 2 "in order to run this program."
expect_row 3 "--Press any key to continue--"
[ -s "$run/rc" ] && fail "ended before a key"
keys Space
check_end 1
pane | grep -qxF "in order to run this program." || fail "the message is not left on the screen"

# --- MHS elsewhere: the prompt, answered ----------------------------------------
start_at_mhs_prompt "$work/fresh"
keys Enter
wait_for "47 Users/Groups" || exit 1
# Ended by a stop signal: the exit chain runs and the terminal comes back.
stop_program
check_end 143
"$nwsim" files "$work/fresh" | grep -qxF "MHS: not found (the program asks where it is)" ||
  fail "nwsim files found an MHS"

finish "start-up on a real terminal: not SUPERVISOR refused, the MHS prompt answered"
