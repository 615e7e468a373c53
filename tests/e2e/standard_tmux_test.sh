#!/usr/bin/env bash
# The standard demo site on a real terminal, as a supervisor goes through
# it: the first screen, editing, F10 refused by the address book and then
# by a duplicate, the save with its progress lines, the files afterwards
# (nwsim files, and the bytes of the files themselves), a second run that
# shows the access flags of the first and registers only what changed, and
# Shift-F10. After every end the terminal is as it was.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site standard
product=$site/fs1/sys/TESSIMAL
gateway=$site/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC

# --- the first screen -------------------------------------------------------
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || { cat "$run/err"; exit 1; }
H=$(printf '═%.0s' $(seq 78))
expect_row 1 "╔${H}╗"
expect_row 2 "║                        Tessimal MHS Configuration           47 Users/Groups  ║"
expect_row 3 "║                                                                              ║"
expect_row 4 "║   First Name     Last Name           MHS Short Name       MHS Access         ║"
expect_row 5 "╠${H}╣"
expect_row 6 "║    Alice          Baker                 ABAKER              Yes              ║"
expect_row 10 "║    Cher                                 CHER                Yes              ║"
expect_row 16 "║    EVERYONE       ON FS1                FS1                                  ║"
# Switched off by the earlier save (TQNETDIR.TAB).
expect_row 17 "║    Frank          Wilson                FWILSON             No               ║"
expect_row 19 "║    Hannah         Schmidt               HSCHMIDT            Yes              ║"
expect_row 20 "╠${H}╣"
expect_row 21 "║                    Verify MHS names, edit as necessary                       ║"
expect_row 22 "║   Spacebar   Enable/disable MHS Access      F10   SAVE and Continue          ║"
expect_row 23 "║             (ability to send MHS notes)                                      ║"
expect_row 24 "╚${H}╝"
expect_row 25 ""
colours=$(pane -e)
grep -q $'\e\\[97m\e\\[44m╔' <<<"$colours" || fail "the frame is not white on blue"
grep -q $'\e\\[30m\e\\[47m Spacebar ' <<<"$colours" || fail "the caption is not black on grey"
expect_cursor 48,5 "after ABAKER"

# --- editing ----------------------------------------------------------------
keys Down Space
expect_row 7 "║    Ann            Lee                   ALEE                No               ║"
keys x
expect_row 7 "║    Ann            Lee                   ALEEX               No               ║"
keys BSpace
expect_row 7 "║    Ann            Lee                   ALEE                No               ║"
# A page down from the second row keeps the row: entry 16 of 47.
keys NPage
expect_row 6 "║    Henry          Taylor                HTAYLOR             Yes              ║"
expect_row 7 "║    Irene          Anderson              IANDERSO            Yes              ║"
expect_cursor 50,6 "after IANDERSO"
keys End
expect_row 19 "║    Zachary        Green                 ZGREEN              Yes              ║"
expect_cursor 48,18 "after ZGREEN"
keys Home
expect_row 6 "║    Alice          Baker                 ABAKER              Yes              ║"

# --- F10 refused twice ------------------------------------------------------
keys F10
wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify" || exit 1
expect_row 6 "║    David          Miller                DMILLER             Yes              ║"
expect_cursor 49,5 "after DMILLER"
[ -s "$run/rc" ] && fail "the program ended at a refused save"
keys 1
expect_row 6 "║    David          Miller                DMILLER1            Yes              ║"
wait_for "Verify MHS names, edit as necessary"  # the next key brings the help back
keys F10
wait_for "ERROR: Duplicate MHS Names Found, Please Resolve Conflict" || exit 1
expect_row 6 "║    Jane           Smith                 JSMITH              Yes              ║"
expect_row 7 "║    John           Smith                 JSMITH              Yes              ║"
expect_cursor 48,5 "after Jane's JSMITH"
keys 2
expect_row 6 "║    Jane           Smith                 JSMITH2             Yes              ║"

# --- the save -----------------------------------------------------------------
keys F10
check_end 0
# Only the new and changed short names; each run's line, the utility's own
# line and its exit code in a row; then the application, the gateway and
# the two steps that follow.
[ "$(registered | tr '\n' ' ')" = "CHER DMILLER1 JSMITH2 MANN-LEE " ] ||
  fail "registered: $(registered | tr '\n' ' ')"
stream_text >"$work/stream.1"
for owner in "CHER CHER" "DMILLER1 DMILLER" "JSMITH2 JASMITH" "MANN-LEE MANNLEE"; do
  set -- $owner
  grep -A2 -xF "Exec: MHSUSER -X01 -U$1 -ATQ -SMHS -O$2 -V" "$work/stream.1" |
    tr '\n' '|' | grep -qF "|MHSUSER: user $1 added|Exit code 0/0|" || fail "the run for $1"
done
grep -A1 -xF "Exec: MHSUSER -X10 -ATQ -SMHS -EThe_Tessimal -C71 -V" "$work/stream.1" |
  grep -qxF "MHSUSER: application TQ registered" || fail "the application's run"
grep -A1 -xF "Exec: MHSUSER -X31 -EThe_Tessimal -HTQ -SMHS -T4 -C70 -V" "$work/stream.1" |
  grep -qxF "MHSUSER: gateway TQ registered" || fail "the gateway's run"
grep -A1 -xF "Writing TQNETDIR.TAB" "$work/stream.1" | tail -1 | grep -qxF "Editing NETDIR.TAB" ||
  fail "no progress lines after the utility's runs"
# The screen is cleared at the end; what is printed then is the report
# (the lines it continues on joined to it).
pane -S - | sed -e :a -e '$!N;s/\n  / /;ta' -e 'P;D' >"$work/report.1"
grep -qF "Tessimal MHS Configuration" "$work/report.1" && fail "the list is left on the screen"
[ -s "$run/err" ] && { fail "standard error:"; cat "$run/err"; }

# --- the files after the save ---------------------------------------------------
"$nwsim" files "$site" >"$work/files.after" || fail "nwsim files failed"
diff "$work/files.before" "$work/files.after" >"$work/files.diff"
sed -n 's/^> //p' "$work/files.diff" >"$work/files.added"
expect_lines "$work/files.added" "added" \
  '  "Cher","","CHER @ HOST1"' \
  '  "David","Miller","DMILLER1 @ HOST1"' \
  '  "Jane","Smith","JSMITH2 @ HOST1"' \
  '  "Mary","Ann-Lee","MANN-LEE @ HOST1"' \
  'MHSUSERS.TXT: 47 lines' \
  '  ALEE      No   "Ann Lee"  mail FS1\SYS:MAIL\1B000010  MHS FS1\SYS:MHS\MAIL\USERS\ALEE\TQ' \
  '  DMILLER1  Yes  "David Miller"  mail FS1\SYS:MAIL\1B000033  MHS FS1\SYS:MHS\MAIL\USERS\DMILLER1\TQ' \
  '  CHER      Yes  "Cher"  mail FS1\SYS:MAIL\1B0000FE  MHS FS1\SYS:MHS\MAIL\USERS\CHER\TQ' \
  'TQNETDIR.TAB: 47 records (short name, MHS access, full name, directories)' \
  '  user  CHER      "Cher"  apps TQ,MHS  value MHS  owner CHER' \
  '  user  DMILLER1  "David Miller"  apps TQ,MHS  value MHS  owner DMILLER' \
  '  user  JSMITH2   "Jane Smith"  apps TQ,MHS  value MHS  owner JASMITH' \
  '  user  MANN-LEE  "Mary Ann-Lee"  apps TQ,MHS  value MHS  owner MANNLEE' \
  'NETDIR.TAB: 53 records'
# Nothing else went: only counts, sizes, ALEE's flag and TQPATH.TXT's time.
while read -r l; do fail "changed: $l"; done < <(
  sed -n 's/^< //p' "$work/files.diff" | grep -vE \
    '^(MHSUSERS.TXT: 43 lines|TQNETDIR.TAB: 43 records.*|NETDIR.TAB: 49 records|  (MHSUSERS.TXT|TQNETDIR.TAB|TQPATH.TXT) .*|  ALEE      Yes .*)$')
# The report names what changed: the short names registered are the
# NETDIR.TAB records that came, the records it edited are those the diff
# shows, the counts those of the files, the gateway files those there.
expect_lines "$work/report.1" "the report" \
  'Saved: 4 short names registered with MHS (CHER, DMILLER1, JSMITH2, MANN-LEE).' \
  'MHSUSERS.TXT 47 entries and TQNETDIR.TAB 47 records rewritten in FS1\SYS:TESSIMAL.' \
  'NETDIR.TAB in FS1\SYS:MHS\MAIL\PUBLIC: 47 user records rewritten, 4 of them changed (CHER, DMILLER1, JSMITH2, MANN-LEE).' \
  'Gateway files written to FS1\SYS:MHS\MAIL\GATES\TQ\PUBLIC (VEVODO.EXE, TR.TQS, TQPATH.TXT).'
[ "$(grep -c '^\(Saved\|MHSUSERS\|NETDIR\|Gateway\|Not \|  \)' "$work/report.1")" = 4 ] ||
  fail "the report has other lines: $(cat "$work/report.1")"
names() { sed -n "s/.*$1 (\([^)]*\)).*/\1/p" "$work/report.1" | tr -d ',' | tr ' ' '\n' | sort | tr '\n' ' '; }
netdir_came=$(sed -n 's/^  user  \([^ ]*\) .*/\1/p' "$work/files.added" | sort | tr '\n' ' ')
netdir_went=$(sed -n 's/^< //p' "$work/files.diff" | sed -n 's/^  user  \([^ ]*\) .*/\1/p' | sort | tr '\n' ' ')
[ "$(names 'registered with MHS')" = "$netdir_came" ] || fail "registered: $(names 'registered with MHS') but came: $netdir_came"
[ "$(names 'of them changed')" = "$netdir_came" ] && [ -z "$netdir_went" ] ||
  fail "edited: $(names 'of them changed'), diff: $netdir_came / $netdir_went"
grep -qxF 'MHSUSERS.TXT: 47 lines' "$work/files.after" || fail "MHSUSERS.TXT's count"
grep -qxF 'TQNETDIR.TAB: 47 records (short name, MHS access, full name, directories)' "$work/files.after" ||
  fail "TQNETDIR.TAB's count"
[ "$(sed -n '/^Gateway directory/,/^TQPATH/{s/^  \([^ ]*\) .*/\1/p}' "$work/files.after" | sort | tr '\n' ' ')" = \
  "$(names 'PUBLIC')" ] || fail "gateway files: $(names 'PUBLIC')"
# The files themselves: DOS lines, the registered installation, the copies.
grep -qF $'"David","Miller","DMILLER1 @ HOST1"\r' "$product/MHSUSERS.TXT" || fail "MHSUSERS.TXT line"
[ "$(grep -c $'\r$' "$product/MHSUSERS.TXT")" = 47 ] || fail "MHSUSERS.TXT has not 47 CR LF lines"
[ "$(stat -c %s "$product/TQNETDIR.TAB")" = $((47 * 256)) ] || fail "TQNETDIR.TAB is not 47 records"
[ "$(cat "$gateway/TQPATH.TXT")" = $'FS1\\SYS:TESSIMAL\r' ] || fail "TQPATH.TXT: $(cat -A "$gateway/TQPATH.TXT")"
for f in VEVODO.EXE TR.TQS; do
  cmp -s "$product/$f" "$gateway/$f" || fail "$f is not the product's"
  grep -qE "^  $f +[0-9]+ bytes  1994-05-02 09:30$" "$work/files.after" || fail "$f lost its time stamp"
done

# --- a second run: the flags back, only the changes registered ----------------
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || exit 1
expect_row 7 "║    Ann            Lee                   ALEE                No               ║"
keys 1
expect_row 6 "║    Alice          Baker                 ABAKER1             Yes              ║"
keys F10
check_end 0
# ABAKER1 is the only change (Mary Ann Lee and Mary Ann-Lee, of one name
# key, each got their own line of MHSUSERS.TXT back).
[ "$(registered | tr '\n' ' ')" = "ABAKER1 " ] || fail "second run registered: $(registered | tr '\n' ' ')"
stream_text | grep -qxF "Saved: 1 short name registered with MHS (ABAKER1)." || fail "second run's report"
"$nwsim" files "$site" | grep -qxF '  user  ABAKER1   "Alice Baker"  apps TQ,MHS  value MHS  owner ABAKER' ||
  fail "ABAKER1 not in NETDIR.TAB"

# --- Shift-F10: everyone again, nobody twice --------------------------------------
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || exit 1
keys S-F10
check_end 0
[ "$(stream_text | grep -c '^Exec: MHSUSER -X01 ')" = 47 ] || fail "Shift-F10 did not register all 47"
[ "$(stream_text | grep -c 'is registered already$')" = 47 ] || fail "Shift-F10 added someone"
stream_text | grep -A1 '^Saved:' | tr '\n' ' ' |
  grep -qE "^Saved: 47 short names registered with MHS \(ABAKER1, ALEE, .* EGARCIA and 37 more\)\. $" ||
  fail "Shift-F10's report: $(stream_text | grep -A1 '^Saved:')"
dups=$("$nwsim" files "$site" | awk '$1 == "user" {print $2}' | sort | uniq -d)
[ -z "$dups" ] || fail "records twice: $dups"

finish "the standard site on a real terminal: the list, the refusals, the save and its files, the runs after"
