#!/usr/bin/env bash
# A save on the demo site, on a real terminal: F10 runs MHSUSER.EXE (the
# simulated MHS's utility) as the program's child, its lines and output show
# on the screen, the program ends with exit 0, and nwsim lists the edited
# NETDIR.TAB. A second run with Shift-F10 registers everyone again without
# a second record for anyone.
set -u
usage="usage: save_tmux_test.sh PATH-TO-dizeruza PATH-TO-nwsim PATH-TO-demo-site"
prog=$(realpath "${1:?$usage}")
nwsim=$(realpath "${2:?$usage}")
site=$(realpath "${3:?$usage}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
"$site" "$nwsim" "$work/site" || { fail "demo-site failed"; exit 1; }

# Starts the program in a new session and waits for its list.
start() {
  rm -f "$work/rc"
  tm kill-session -t tq 2>/dev/null
  tm new-session -d -s tq -x 80 -y 25 \
    "NWSIM_WORKSTATION='$work/site/workstation.toml' TERM=tmux-256color '$prog' 2>'$work/err'; echo \$? > '$work/rc'; sleep 60"
  wait_for "37 Users/Groups" || { cat "$work/err" 2>/dev/null; exit 1; }
}
# Keeps every screen shown until the program has ended (at most 30 s).
record() {
  local n=0
  for _ in $(seq 1500); do
    pane > "$work/screen.$n" 2>/dev/null
    n=$((n + 1))
    [ -s "$work/rc" ] && break
    sleep 0.02
  done
}
netdir() { "$nwsim" netdir "$work/site/workstation.toml" FS2 'SYS:MHS'; }

start
# MARKETING needs a short name; the address book refuses DMILLER.
tm send-keys -t tq M K T F10
wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify" || exit 1
tm send-keys -t tq 1
wait_for "DMILLER1" || exit 1
tm send-keys -t tq F10
record
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = "0" ] || { fail "exit code [$rc], expected 0"; pane; cat "$work/err"; exit 1; }
# The utility's line, its own output and its exit code, one after the other.
found=0
for f in "$work"/screen.*; do
  if grep -A2 -F "Exec: MHSUSER -X01 " "$f" | grep -A1 -F "MHSUSER: user " | grep -q -F "Exit code 0/0"; then
    found=1
    break
  fi
done
[ "$found" = 1 ] || fail "never saw Exec:, the utility's line and its exit code together"

list=$(netdir) || { fail "nwsim netdir failed"; exit 1; }
echo "$list" | grep -q -F 'user  DMILLER1  "David Miller"  apps TQ,MHS' || fail "DMILLER1 not edited: $list"
echo "$list" | grep -q -F 'user  MKT       "MARKETING"  apps TQ,MHS' || fail "MKT not edited"
echo "$list" | grep -q -F 'app   TQ        "The Tessimal"' || fail "the application is not registered"
# ALEE was saved by an earlier run (MHSUSERS.TXT) and is not changed: no
# utility run for it, so it has no record, and the edits after it go on.
echo "$list" | grep -q -F 'user  ALEE ' && fail "ALEE was registered although unchanged"

# Shift-F10 on the next run: everyone again, nobody twice. The group R=D
# still has no short name; it gets one first.
start
tm send-keys -t tq R D S-F10
record
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = "0" ] || { fail "second run: exit code [$rc], expected 0"; pane; exit 1; }
grep -q -F "is registered already" "$work"/screen.* || fail "second run: no 'registered already'"
list=$(netdir)
echo "$list" | grep -q -F 'user  ALEE      "Ann Lee"  apps TQ,MHS' || fail "second run: ALEE not registered"
echo "$list" | grep -q -F 'user  RD       ' || fail "second run: RD not registered"
dups=$(echo "$list" | awk '$2 == "user" {print $3}' | sort | uniq -d)
[ -z "$dups" ] || fail "records twice: $dups"

if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "save on the demo site: the utility's output shown, NETDIR.TAB edited, no record twice"
