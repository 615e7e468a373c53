#!/usr/bin/env bash
# Runs the program in a detached 80x25 tmux session on a small site of 30
# users and a group, and checks the screen and the key table as a user sees
# them: frame and captions in place, paging, typing, Backspace, Space, the
# refusal to leave an empty short name, and F10 ending with exit code 0.
set -u
prog=$(realpath "${1:?usage: list_editor_tmux_test.sh PATH-TO-dizeruza}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"

# Row number, expected text (whole row, trailing blanks ignored); waits up
# to 10 s for it, since the program may still be busy with earlier keys.
expect_row() {
  local got
  for _ in $(seq 200); do
    got=$(row "$1" | sed 's/ *$//')
    [ "$got" = "$2" ] && return 0
    sleep 0.05
  done
  fail "row $1: got [$got] expected [$2]"
}
expect_cursor() {
  local got
  for _ in $(seq 200); do
    got=$(tm display -p -t tq '#{cursor_x},#{cursor_y}')
    [ "$got" = "$1" ] && return 0
    sleep 0.05
  done
  fail "cursor at $got, expected $1 ($2)"
}
keys() { tm send-keys -t tq "$@"; sleep 0.1; }

# A product directory on FS1\SYS:TQ, where the supervisor is logged in, with
# MHS at the root of SYS and an empty address book.
p=$work/fs1/sys/TQ
mkdir -p "$p" "$work/state" "$work/fs1/sys/MHS/EXE" "$work/fs1/sys/MHS/MAIL/GATES/TQ/PUBLIC"
for i in $(seq -w 1 30); do
  printf '"Ann","User%s","SYS:MAIL\\1B0000%s"\r\n' "$i" "$i"
done > "$p/TQUSERS.TXT"
printf 'MARKETING = ANN USER01;\r\n' > "$p/GROUPS.DEF"
: > "$p/BOOK.IDX"
: > "$p/TQBOOK.TXT"
{ head -c 9 /dev/zero; printf '\014'; head -c 82 /dev/zero; } > "$p/TQBOOK.IDX"
printf 'MHS-Version: 1.51\r\n' > "$work/fs1/sys/MHS/EXE/MHSVER.COM"
make_netdir "$work/fs1/sys/MHS"
printf '[users.SUPERVISOR]\nid = "00000001"\n' > "$work/state/FS1.toml"
cat > "$work/ws.toml" <<TOML
[workstation]
current_drive = "F"
program = 'F:\TQ\DIZERUZA.EXE'
[drives.F]
server = "FS1"
volume = "SYS"
current_dir = 'TQ'
[network]
state_dir = "state"
[servers.FS1]
address = "00000010:000000000001:0451"
volumes = { SYS = "fs1/sys" }
[[connections]]
server = "FS1"
user = "SUPERVISOR"
TOML

tm new-session -d -s tq -x 80 -y 25 \
  "NWSIM_WORKSTATION='$work/ws.toml' TERM=tmux-256color '$prog'; echo \$? > '$work/rc'; sleep 60"
wait_for "Tessimal MHS Configuration" || exit 1

H=$(printf '═%.0s' $(seq 78))
expect_row 1 "╔${H}╗"
expect_row 2 "║                        Tessimal MHS Configuration           31 Users/Groups  ║"
expect_row 3 "║                                                                              ║"
expect_row 4 "║   First Name     Last Name           MHS Short Name       MHS Access         ║"
expect_row 5 "╠${H}╣"
expect_row 6 "║                   MARKETING                                                  ║"
expect_row 7 "║    Ann            User01                AUSER01             Yes              ║"
expect_row 19 "║    Ann            User13                AUSER13             Yes              ║"
expect_row 20 "╠${H}╣"
expect_row 21 "║                    Verify MHS names, edit as necessary                       ║"
expect_row 22 "║   Spacebar   Enable/disable MHS Access      F10   SAVE and Continue          ║"
expect_row 23 "║             (ability to send MHS notes)                                      ║"
expect_row 24 "╚${H}╝"
expect_row 25 ""
# Colours: the frame white on blue, the caption black on grey.
pane_e=$(tm capture-pane -p -e -t tq)
grep -q $'\e\\[97m\e\\[44m╔' <<<"$pane_e" || fail "frame is not white on blue"
grep -q $'\e\\[30m\e\\[47m Spacebar ' <<<"$pane_e" || fail "caption is not black on grey"
expect_cursor 42,5 "after the empty short name of row 6"

# The empty short name of MARKETING cannot be left (the error tones take
# over a second before the next key is read).
keys NPage
sleep 1.3
expect_row 6 "║                   MARKETING                                                  ║"
expect_row 7 "║    Ann            User01                AUSER01             Yes              ║"
keys m k t
expect_row 6 "║                   MARKETING             MKT                                  ║"
expect_cursor 45,5 "after typing MKT"
keys BSpace
expect_row 6 "║                   MARKETING             MK                                   ║"
# Space on a group does nothing; on a user it switches access.
keys Space Down Space
expect_row 6 "║                   MARKETING             MK                                   ║"
expect_row 7 "║    Ann            User01                AUSER01             No               ║"
# Paging over 31 entries.
keys NPage
expect_row 6 "║    Ann            User14                AUSER14             Yes              ║"
expect_row 7 "║    Ann            User15                AUSER15             Yes              ║"
keys End
expect_row 19 "║    Ann            User30                AUSER30             Yes              ║"
expect_cursor 49,18 "after End"
keys Home
expect_row 6 "║                   MARKETING             MK                                   ║"
keys F10
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.05; done
[ "$(cat "$work/rc" 2>/dev/null)" = "0" ] || fail "exit code $(cat "$work/rc" 2>/dev/null), expected 0"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "list editor on a real terminal: all checks passed"
