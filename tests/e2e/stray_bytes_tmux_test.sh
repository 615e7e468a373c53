#!/usr/bin/env bash
# A byte that is no UTF-8 typed in front of a key (in one write, as a
# terminal sends them) is dropped on its own and never takes the key with
# it: 80h then Enter at the MHS path prompt, E9h then Z in a short name,
# FFh then F10 on the list.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

# A first installation whose MHS lies where the program does not look: the
# prompt; its list begins with a group without a short name.
start_at_mhs_prompt "$work/site"
keys -H 80 0d
wait_for "47 Users/Groups" || exit 1
keys -H e9 5a
expect_row 6 "║                   MARKETING             Z                                    ║"
keys -H ff 1b 5b 32 31 7e
wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify"
stop_program
check_end 143

finish "stray bytes typed: the keys after them kept"
