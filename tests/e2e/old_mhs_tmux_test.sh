#!/usr/bin/env bash
# The old-mhs demo site on a real terminal: an MHS older than 1.5 on FS1's
# VOL1, found only through the variable MV of the workstation; the program
# makes TESSIMAL a trustee of that MHS directory at start-up and saves
# there. Without MV it asks where MHS is, and the answer typed leads to the
# refusal of an old MHS without MV, which waits for a key.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site old-mhs

start_run 80 25 "$ws"
wait_for "47 Users/Groups" || { pane; cat "$run/err"; exit 1; }
fix_and_save || exit 1
check_end 0
[ "$(registered | tr '\n' ' ')" = "CHER DMILLER1 JSMITH2 MANN-LEE " ] ||
  fail "registered: $(registered | tr '\n' ' ')"

"$nwsim" files "$site" >"$work/files.after" || fail "nwsim files failed"
expect_lines "$work/files.after" "after the save" \
  "MHS directory FS1\\VOL1:MHS (named by MV)" \
  '  user  DMILLER1  "David Miller"  apps TQ,MHS  value MHS  owner DMILLER' \
  '  DMILLER1  Yes  "David Miller"  mail FS1\SYS:MAIL\1B000033  MHS FS1\VOL1:MHS\MAIL\USERS\DMILLER1\TQ'
grep -q "^  trustee " "$work/files.before" && fail "a trustee of the MHS directory before the run"
grep -qE "^  trustee TESSIMAL  [A-Z]+$" "$work/files.after" || fail "TESSIMAL is no trustee of FS1\\VOL1:MHS"

# Without MV nothing names MHS: the program asks. The answer is typed with
# echo and Backspace; an empty one asks again.
sed -i '/^\[environment\]$/,/^MV = /d' "$ws"
grep -q "^MV" "$ws" && fail "MV is still in the description"
prompt="Please type in where MHS is located (for example, FS1\\SYS:MHS):"
start_run 80 25 "$ws"
wait_for "$prompt" || { cat "$run/err"; exit 1; }
keys Enter
for _ in $(seq 200); do [ "$(pane | grep -cF -- "$prompt")" -ge 2 ] && break; sleep 0.05; done
[ "$(pane | grep -cF -- "$prompt")" -ge 2 ] || fail "an empty answer did not ask again"
keys -l 'fs1/vol2'
wait_for "fs1/vol2" || exit 1
keys BSpace
keys -l '1:'
wait_for "fs1/vol1:" || exit 1
pane | grep -qF "fs1/vol21" && fail "Backspace did not erase the echoed character"
keys Enter
wait_for "***** MHS versions before 1.5 require MV setting." || exit 1
wait_for "--Press any key to continue--" || exit 1
[ -s "$run/rc" ] && fail "ended before a key"
keys q
check_end 1
# What the program left on the screen is printed once the terminal is back.
pane | grep -qF "***** MHS versions before 1.5 require MV setting." || fail "the message is not left on the screen"

finish "the old-mhs site on a real terminal: MV, the trustee, the save; the prompt and the version refusal"
