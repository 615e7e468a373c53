# Sourced by the tests that drive a program on a real terminal: a private
# tmux server in a fresh work directory that is removed at the end, and the
# helpers to read its screen. Set `target` (the tmux session) first.
# A missing tmux skips the test (exit code 77).
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }

work=$(mktemp -d)
sock=$work/sock
unset TMUX
export LANG=C.UTF-8
unset LC_ALL
tm() { tmux -u -S "$sock" "$@"; }
trap 'tm kill-server >/dev/null 2>&1; rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pane() { tm capture-pane -p -t "$target" "$@"; }
row() { pane | sed -n "${1}p"; }
# Waits up to 10 s for a fixed text on the screen.
wait_for() {
  for _ in $(seq 200); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "never appeared: $1"
  pane
  return 1
}
# An MHS directory's NETDIR.TAB (host HOST1, administrator ADMIN) and its
# lock file MHS.LCK, which a save needs to edit the users' records.
make_netdir() {
  mkdir -p "$1/MAIL/PUBLIC"
  {
    printf '\001'; head -c 45 /dev/zero; printf 'ADMIN'; head -c 67 /dev/zero; printf 'HOST1'; head -c 5 /dev/zero
    printf '\002ADMIN'; head -c 122 /dev/zero
  } > "$1/MAIL/PUBLIC/NETDIR.TAB"
  head -c 1 /dev/zero > "$1/MAIL/PUBLIC/MHS.LCK"
}
