#!/usr/bin/env bash
# The remote-mhs demo site on a real terminal: MHS on FS2 (NetWare 2.15),
# where the supervisor has no login; the program logs in there as TESSIMAL
# with the password of PW.TQS (not the default one) and saves, the utility
# naming TESSIMAL as every user's owner. With a password that neither
# PW.TQS nor the default gives, the program reports the path it cannot
# reach and asks for another; a stop signal then ends it cleanly.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site remote-mhs

start_run 80 25 "$ws"
wait_for "47 Users/Groups" || { pane; cat "$run/err"; exit 1; }
# No notice of insufficient rights: there was no login on FS2 to replace.
stream_text | grep -qF "insufficient" && fail "a rights notice was shown"
fix_and_save || exit 1
check_end 0
[ "$(registered | tr '\n' ' ')" = "CHER DMILLER1 JSMITH2 MANN-LEE " ] ||
  fail "registered: $(registered | tr '\n' ' ')"
[ "$(stream_text | grep '^Exec: MHSUSER -X01 ' | grep -vc ' -OTESSIMAL -V$')" = 0 ] ||
  fail "an owner other than TESSIMAL"
stream_text | grep -qxF "MHSUSER: user DMILLER1 added" || fail "the utility did not add DMILLER1 on FS2"

"$nwsim" files "$site" >"$work/files.after" || fail "nwsim files failed"
expect_lines "$work/files.after" "after the save" \
  "MHS directory FS2\\SYS:MHS (named by MHSPATH.TXT)" \
  '  user  DMILLER1  "David Miller"  apps TQ,MHS  value MHS  owner TESSIMAL' \
  '  user  JSMITH2   "Jane Smith"  apps TQ,MHS  value MHS  owner TESSIMAL' \
  '  DMILLER1  Yes  "David Miller"  mail FS1\SYS:MAIL\1B000033  MHS FS2\SYS:MHS\MAIL\USERS\DMILLER1\TQ' \
  "  FS1\\SYS:TESSIMAL"
grep -qF "DMILLER1" "$work/files.before" && fail "DMILLER1 before the save"
cmp -s "$site/fs1/sys/TESSIMAL/TR.TQS" "$site/fs2/sys/MHS/MAIL/GATES/TQ/PUBLIC/TR.TQS" ||
  fail "TR.TQS not in FS2's gateway directory"

# TESSIMAL's password on FS2 is neither PW.TQS's nor the default.
printf 'WRONG\n' | "$nwsim" passwd "$ws" FS2 TESSIMAL >/dev/null || fail "nwsim passwd failed"
start_run 80 25 "$ws"
wait_for "Could not access path FS2\\SYS:MHS." || exit 1
wait_for "Please type in where MHS is located (for example, FS1\\SYS:MHS):" || exit 1
pane | grep -qF "insufficient rights.  Please ensure that you have run" || fail "the possible causes are missing"
stop_program
check_end 143

finish "the remote-mhs site on a real terminal: the TESSIMAL login, the save on FS2, a refused login"
