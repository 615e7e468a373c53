#!/usr/bin/env bash
# On a real terminal: with MHS in none of the places the program looks, it
# asks where MHS is; the answer is typed with echo and Backspace, an empty
# answer asks again, and the answer found leads to the list.
set -u
prog=$(realpath "${1:?usage: mhs_prompt_tmux_test.sh PATH-TO-dizeruza}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"

p=$work/fs1/sys/TQ
mkdir -p "$p" "$work/state" "$work/fs1/vol1/MAILER/MHS/EXE" "$work/fs1/vol1/MAILER/MHS/MAIL/GATES/TQ/PUBLIC"
printf '"Ann","Lee","SYS:MAIL\\1B000010"\r\n' > "$p/TQUSERS.TXT"
: > "$p/BOOK.IDX"
: > "$p/TQBOOK.TXT"
{ head -c 9 /dev/zero; printf '\014'; head -c 82 /dev/zero; } > "$p/TQBOOK.IDX"
printf 'MHS-Version: 1.51\r\n' > "$work/fs1/vol1/MAILER/MHS/EXE/MHSVER.COM"
make_netdir "$work/fs1/vol1/MAILER/MHS"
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
volumes = { SYS = "fs1/sys", VOL1 = "fs1/vol1" }
[[connections]]
server = "FS1"
user = "SUPERVISOR"
TOML

tm new-session -d -s tq -x 80 -y 25 \
  "NWSIM_WORKSTATION='$work/ws.toml' TERM=tmux-256color '$prog'; echo \$? > '$work/rc'; sleep 60"
prompt="Please type in where MHS is located (for example, FS1\\SYS:MHS):"
wait_for "$prompt" || exit 1
tm send-keys -t tq Enter
for _ in $(seq 200); do [ "$(pane | grep -cF -- "$prompt")" -ge 2 ] && break; sleep 0.05; done
[ "$(pane | grep -cF -- "$prompt")" -ge 2 ] || fail "an empty answer did not ask again"
tm send-keys -t tq 'fs1/vol1:mailx'
wait_for "fs1/vol1:mailx" || exit 1
tm send-keys -t tq BSpace
tm send-keys -t tq 'er'
wait_for "fs1/vol1:mailer" || exit 1
pane | grep -q "mailxer" && fail "Backspace did not erase the echoed character"
tm send-keys -t tq Enter
wait_for "1 Users/Groups" || exit 1
tm send-keys -t tq F10
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.05; done
[ "$(cat "$work/rc" 2>/dev/null)" = "0" ] || fail "exit code $(cat "$work/rc" 2>/dev/null), expected 0"
if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "the MHS prompt on a real terminal: all checks passed"
