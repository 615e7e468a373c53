#!/usr/bin/env bash
# The standard demo site started with the server argument FS2 on a real
# terminal: the program logs in on FS2 as TESSIMAL, lists that
# installation's users and groups and saves on the first F10, the address
# book of FS2's own installation giving DMILLER to David Miller of FS2. The
# save writes MHSUSERS.TXT and TQNETDIR.TAB in the current directory.
set -u
target=tqfs2
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site standard

start_run 80 25 "$ws" FS2
wait_for "6 Users/Groups" || { cat "$run/err"; exit 1; }
expect_row 6 "║    David          Miller                DMILLER             Yes              ║"
expect_row 8 "║    Kim            Wong                  KWONG               Yes              ║"
keys F10
check_end 0 || { pane; cat "$run/err"; }
stream_text | grep -qF "Tessimal string" && fail "a run-time error was reported"
stream_text | grep -qxF "Writing TQNETDIR.TAB" || fail "the save did not write TQNETDIR.TAB"
stream_text | grep -qF "ERROR:" && fail "the save was refused"

"$nwsim" files "$site" >"$work/files.after" || fail "nwsim files failed"
expect_lines "$work/files.after" "after the save" \
  "MHSUSERS.TXT: 6 lines" \
  '  "David","Miller","DMILLER @ HOST1"' \
  '  "Kim","Wong","KWONG @ HOST1"' \
  '  KWONG     Yes  "Kim Wong"  mail FS2\SYS:MAIL\2B000017  MHS FS1\SYS:MHS\MAIL\USERS\KWONG\TQ'

finish "the command line's server FS2 on a real terminal: its installation listed and saved"
