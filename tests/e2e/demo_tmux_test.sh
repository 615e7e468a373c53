#!/usr/bin/env bash
# The demo site as scripts/demo starts it: a fresh site laid out by
# scripts/demo-site on its simulated network loads into the list, and F10
# ends the run with exit 0.
set -u
usage="usage: demo_tmux_test.sh PATH-TO-dizeruza PATH-TO-nwsim PATH-TO-demo-site"
prog=$(realpath "${1:?$usage}")
nwsim=$(realpath "${2:?$usage}")
site=$(realpath "${3:?$usage}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
"$site" "$nwsim" "$work/site" || { fail "demo-site failed"; exit 1; }
tm new-session -d -s tq -x 80 -y 25 \
  "NWSIM_WORKSTATION='$work/site/workstation.toml' TERM=tmux-256color '$prog' 2>'$work/err'; echo \$? > '$work/rc'; sleep 60"
wait_for "37 Users/Groups" || { cat "$work/err" 2>/dev/null; exit 1; }
# The first entry (the group MARKETING) needs a short name before F10 saves.
tm send-keys -t tq M K T F10
# The address book gives DMILLER to David Miller of FS3: refused, the cursor
# on that entry in the top row.
wait_for "ERROR: MHS Name Duplicated on another Server, Please Modify" || exit 1
row 6 | grep -q "David          Miller                DMILLER " || fail "row 6 is not David Miller: $(row 6)"
[ "$(tm display -p -t tq '#{cursor_x},#{cursor_y}')" = "49,5" ] || fail "cursor not after DMILLER"
[ -s "$work/rc" ] && fail "the program ended at the refused save"
tm send-keys -t tq 1
wait_for "DMILLER1" || exit 1
tm send-keys -t tq F10
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.05; done
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = "0" ] || { fail "exit code [$rc], expected 0"; pane; exit 1; }
if [ "$failures" -gt 0 ]; then echo "$failures failure(s)"; exit 1; fi
echo "demo site: the refused save, the changed name, and a normal end"
