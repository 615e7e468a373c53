#!/usr/bin/env bash
# A byte that is no UTF-8 typed in front of a key (in one write, as a
# terminal sends them) is dropped on its own and never takes the key with
# it: 80h then Enter at the MHS path prompt, E9h then Z in a short name,
# FFh then F10 on the list.
set -u
usage="usage: stray_bytes_tmux_test.sh PATH-TO-dizeruza PATH-TO-nwsim"
prog=$(realpath "${1:?$usage}")
nwsim=$(realpath "${2:?$usage}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"

# A first installation whose MHS lies where the program does not look: the
# prompt; its list begins with a group without a short name.
make_site fresh "$work/site"
ws=$work/site/workstation.toml
mkdir "$work/site/fs1/sys/MAILER"
mv "$work/site/fs1/sys/MHS" "$work/site/fs1/sys/MAILER/MHS"
start_run 80 25 "$ws"
wait_for "Please type in where MHS is located (for example, FS1\\SYS:MHS):" || { cat "$run/err"; exit 1; }
keys -l 'fs1/sys:mailer'
wait_for "fs1/sys:mailer" || exit 1
keys -H 80 0d
wait_for "47 Users/Groups" || exit 1
keys -H e9 5a
expect_row 6 "║                   MARKETING             Z                                    ║"
keys -H ff 1b 5b 32 31 7e
wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify"
stop_program
check_end 143

finish "stray bytes typed: the keys after them kept"
