#!/usr/bin/env bash
# The fresh demo site (a first installation) on a real terminal: started in
# a terminal smaller than 80x25, then enlarged; the list with the empty
# short names of two groups first, which cannot be left until typed; the
# keys of the editor; the save that registers everyone and writes the
# files a first installation lacks; a second run that registers nobody.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site fresh
gateway=$site/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC

# --- too small a terminal, then enlarged -------------------------------------
start_run 70 20 "$ws"
wait_for "Please enlarge it." || { cat "$run/err"; exit 1; }
pane | tr '\n' ' ' | grep -qF "DIZERUZA needs a terminal of at least 80 columns and 25 rows; this one has 70x20." ||
  fail "too-small message: $(pane)"
keys x  # typed blind: dropped
tm resize-window -t "$target" -x 80 -y 25
wait_for "47 Users/Groups" || exit 1
pane | grep -qF "Please enlarge" && fail "message left on the enlarged screen"

# --- the first screen: the groups without short names first ------------------
expect_row 6 "║                   MARKETING                                                  ║"
expect_row 7 "║                   R=D                                                        ║"
expect_row 8 "║    Alice          Baker                 ABAKER              Yes              ║"
expect_row 18 "║    EVERYONE       ON FS1                FS1                                  ║"
# No TQNETDIR.TAB yet: everyone may send MHS mail.
expect_row 19 "║    Frank          Wilson                FWILSON             Yes              ║"
expect_cursor 42,5 "after MARKETING's empty short name"

# --- editing ----------------------------------------------------------------
# An empty short name cannot be left: Page Down only beeps (the tones take
# over a second), and what is typed next still goes to MARKETING.
keys NPage m
expect_row 6 "║                   MARKETING             M                                    ║"
keys k t BSpace T
expect_row 6 "║                   MARKETING             MKT                                  ║"
expect_cursor 45,5 "after MKT"
# Space on a group does nothing; lower case is stored upper case.
keys Space Down r d
expect_row 6 "║                   MARKETING             MKT                                  ║"
expect_row 7 "║                   R=D                   RD                                   ║"
keys Down Space
expect_row 8 "║    Alice          Baker                 ABAKER              No               ║"
keys Space
expect_row 8 "║    Alice          Baker                 ABAKER              Yes              ║"
# Down and Up; an eighth character is taken, a ninth only clicks.
keys Down Down Down Down Down Down Down
expect_row 15 "║    Dominic        Carter                DCARTER             Yes              ║"
expect_cursor 49,14 "after DCARTER"
keys Up x y
expect_row 14 "║    Cecilia        Nelson                CNELSONX            Yes              ║"
keys BSpace
expect_row 14 "║    Cecilia        Nelson                CNELSON             Yes              ║"

# --- the save of a first installation ----------------------------------------
fix_and_save || exit 1
check_end 0
[ "$(registered | wc -l)" = 47 ] || fail "not everyone registered: $(registered | tr '\n' ' ')"
[ "$(stream_text | grep -c '^MHSUSER: user .* added$')" = 47 ] || fail "not 47 users added"
stream_text | grep -qxF "Editing NETDIR.TAB" || fail "no progress line"

"$nwsim" files "$site" >"$work/files.after" || fail "nwsim files failed"
expect_lines "$work/files.before" "before the save" \
  "MHSUSERS.TXT: none" "TQNETDIR.TAB: none" "TQPATH.TXT: none" "NETDIR.TAB: 2 records"
expect_lines "$work/files.after" "after the save" \
  "MHS directory FS1\\SYS:MHS (at the root of SYS)" \
  "MHSUSERS.TXT: 47 lines" \
  '  "","MARKETING","MKT @ HOST1"' \
  '  "","R=D","RD @ HOST1"' \
  "TQNETDIR.TAB: 47 records (short name, MHS access, full name, directories)" \
  '  MKT       Yes  "MARKETING"  mail -  MHS FS1\SYS:MHS\MAIL\USERS\MKT\TQ' \
  "NETDIR.TAB: 51 records" \
  '  user  MKT       "MARKETING"  apps TQ,MHS  value MHS  owner TESSIMAL' \
  '  app   TQ        "The Tessimal"  code 71  value MHS' \
  "TQPATH.TXT: 1 line" \
  "  FS1\\SYS:TESSIMAL"
[ "$(cat "$gateway/TQPATH.TXT")" = $'FS1\\SYS:TESSIMAL\r' ] || fail "TQPATH.TXT: $(cat -A "$gateway/TQPATH.TXT")"
for f in VEVODO.EXE TR.TQS; do
  grep -qE "^  $f +[0-9]+ bytes  1994-05-02 09:30$" "$work/files.after" || fail "$f not copied with its time"
done
# Every file of the product directory is shareable now, and was not.
sed -n '/^Product directory/,/^MHSUSERS.TXT/p' "$work/files.before" | grep -q shareable &&
  fail "shareable before the save"
while read -r l; do fail "not shareable: $l"; done < <(
  sed -n '/^Product directory/,/^MHSUSERS.TXT/{/bytes/p}' "$work/files.after" | grep -v shareable)

# --- the next run: nothing has changed, nobody is registered -----------------
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || exit 1
expect_row 6 "║    Alice          Baker                 ABAKER              Yes              ║"
keys F10
check_end 0
[ -z "$(registered)" ] || fail "registered again: $(registered | tr '\n' ' ')"
stream_text | grep -qxF "MHSUSER: application TQ registered" || fail "the application is not registered again"

finish "the fresh site on a real terminal: enlarged, edited, saved as a first installation"
