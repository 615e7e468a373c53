#!/usr/bin/env bash
# The demo site as scripts/demo starts it: a fresh copy of demo/ on its
# simulated network loads into the list, and F10 ends the run with exit 0.
set -u
prog=$(realpath "${1:?usage: demo_tmux_test.sh PATH-TO-dizeruza DEMO-DIR}")
demo=$(realpath "${2:?usage: demo_tmux_test.sh PATH-TO-dizeruza DEMO-DIR}")
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
work=$(mktemp -d)
sock=$work/sock
unset TMUX
export LANG=C.UTF-8
unset LC_ALL
tm() { tmux -u -S "$sock" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT
cp -a "$demo" "$work/site"
tm new-session -d -s tq -x 80 -y 25 \
  "NWSIM_WORKSTATION='$work/site/workstation.toml' TERM=tmux-256color '$prog' 2>'$work/err'; echo \$? > '$work/rc'; sleep 60"
for _ in $(seq 200); do tm capture-pane -p -t tq | grep -qF "37 Users/Groups" && break; sleep 0.05; done
if ! tm capture-pane -p -t tq | grep -qF "37 Users/Groups"; then
  echo "FAIL: the demo list did not appear"; tm capture-pane -p -t tq; cat "$work/err" 2>/dev/null; exit 1
fi
# The first entry (the group MARKETING) needs a short name before F10 saves.
tm send-keys -t tq M K T F10
for _ in $(seq 200); do [ -s "$work/rc" ] && break; sleep 0.05; done
rc=$(cat "$work/rc" 2>/dev/null)
[ "$rc" = "0" ] || { echo "FAIL: exit code [$rc], expected 0"; tm capture-pane -p -t tq; exit 1; }
echo "demo site: loaded and ended normally"
