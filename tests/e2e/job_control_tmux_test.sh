#!/usr/bin/env bash
# Stopped and continued, the program leaves the terminal in its normal
# modes on its normal screen while stopped, and draws its whole screen
# again when it is continued: under an interactive shell (a stop signal and
# fg, an uncatchable stop and fg, a stop, bg and then fg), and hammered with
# hundreds of stops and continues during saves, which must all end well
# with the same files as a save left alone.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

demo_site standard

# Waits (10 s) for a process to be in the state given (T: stopped), or gone.
wait_state() {
  local state
  for _ in $(seq 200); do
    [ -r "/proc/$1/stat" ] || return 1
    state=$(sed 's/.*) \(.\).*/\1/' "/proc/$1/stat" 2>/dev/null)
    [ "$state" = "$2" ] && return 0
    sleep 0.05
  done
  return 1
}
# Waits until the file exists.
wait_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.05
  done
  fail "no $1"
  return 1
}

# --- under an interactive shell ------------------------------------------------
a=$work/shell
mkdir -p "$a"
printf 'set -g default-terminal %s\n' "$term" >"$work/tmux.conf"
tm -f "$work/tmux.conf" new-session -d -s "$target" -x 80 -y 25 \
  "cd '$a'; env PS1='PROMPT\$ ' TERM=$term bash --norc --noprofile -i"
wait_for 'PROMPT$' || exit 1
keys "stty -g >before; NWSIM_WORKSTATION='$ws' '$prog'" Enter
wait_for "47 Users/Groups" || exit 1
keys Down x
wait_for "ALEEX" || exit 1
screen >"$work/list"
pid=$(pgrep -P "$(tm display -p -t "$target" '#{pane_pid}')")
[ -n "$pid" ] || { fail "no program under the shell"; exit 1; }

# Checks that the shell has the terminal, in its modes, on the normal
# screen (not after a SIGSTOP, which nobody can catch); then brings the
# program back and waits for its whole screen.
stopped_then_fg() {
  local what=$1
  wait_for "$2" || return 1
  if [ "$what" != SIGSTOP ]; then
    [ "$(tm display -p -t "$target" '#{alternate_on}')" = 0 ] || fail "$what: still on the alternate screen"
    rm -f "$a/during"
    keys "clear; stty -g >during" Enter
    wait_file "$a/during" || return 1
    cmp -s "$a/before" "$a/during" || fail "$what: the terminal is not in its normal modes while stopped"
  fi
  keys "fg" Enter
  local got
  for _ in $(seq 200); do
    got=$(screen)
    [ "$got" = "$(cat "$work/list")" ] && return 0
    sleep 0.05
  done
  fail "$what: the screen is not drawn again after fg"
  echo "$got"
}

echo "-- SIGTSTP, fg"
kill -TSTP "$pid"
stopped_then_fg "SIGTSTP" "Stopped"
keys y
wait_for "ALEEXY" || fail "no keys after fg"
keys BSpace
wait_for "ALEEX " || fail "no keys after fg"

echo "-- SIGSTOP, fg"
kill -STOP "$pid"
stopped_then_fg "SIGSTOP" "Stopped"

echo "-- SIGTSTP, bg, fg"
kill -TSTP "$pid"
wait_for "Stopped" || exit 1
keys "clear; bg" Enter
# In the background it stops again rather than take the terminal.
sleep 0.5
wait_state "$pid" T || fail "running in the background"
stopped_then_fg "bg" "PROMPT"

kill -TERM "$pid"
wait_for 'PROMPT$' || exit 1
keys "echo rc=\$?; stty -g >after" Enter
wait_for "rc=143" || fail "not ended by SIGTERM with 143"
wait_file "$a/after" && { cmp -s "$a/before" "$a/after" || fail "terminal modes not restored"; }

# --- hundreds of stops during saves ---------------------------------------------
# The program as the terminal's foreground job in a process group of its
# own under a parent that does not take the terminal back when it stops,
# so that a plain SIGCONT lets it go on.
wrapper=$work/foreground
cat >"$wrapper" <<WRAP
#!/usr/bin/env perl
use POSIX;
\$SIG{TTOU} = 'IGNORE';
my \$pid = fork();
if (\$pid == 0) {
  setpgid(0, 0);
  tcsetpgrp(0, getpgrp());
  \$SIG{TTOU} = 'DEFAULT';
  exec('$prog', @ARGV) or exit 127;
}
setpgid(\$pid, \$pid);
waitpid(\$pid, 0);
my \$status = \$?;
tcsetpgrp(0, getpgrp());
exit(\$status & 127 ? 128 + (\$status & 127) : \$status >> 8);
WRAP
chmod +x "$wrapper"
real_prog=$prog
prog=$wrapper

# A save left alone: what the files then are (but for the times of the day).
files() { "$nwsim" files "$site" | grep -vE '^  TQPATH.TXT '; }
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || exit 1
fix_and_save
check_end 0
start_run 80 25 "$ws"
wait_for "47 Users/Groups" || exit 1
keys S-F10
check_end 0
files >"$work/files.calm"

stops=0
saves=0
want=${TQ_JOB_STOPS:-300}
while [ "$stops" -lt "$want" ] && [ "$saves" -lt 20 ]; do
  saves=$((saves + 1))
  start_run 80 25 "$ws"
  wait_for "47 Users/Groups" || exit 1
  pid=$(pgrep -P "$(pgrep -P "$(tm display -p -t "$target" '#{pane_pid}')")")
  tty=$(tm display -p -t "$target" '#{pane_tty}')
  keys S-F10
  # Stop, wait until stopped, look at the terminal's modes now and then,
  # continue after a random few milliseconds; until the program has ended
  # or the stops still wanted are made. A build whose redraw on continuing
  # takes longer than those milliseconds (a sanitizer build) gets almost
  # nothing else done, so the save is then left to end by itself.
  read -r n bad < <(perl -e '
    my ($pid, $tty, $want, $rc, $quota) = @ARGV;
    my ($n, $bad) = (0, 0);
    sub state { open(my $f, "<", "/proc/$pid/stat") or return ""; my $s = <$f>; $s =~ /\) (.)/; $1 }
    while (!-s $rc && $n < $quota) {
      kill("TSTP", $pid) or last;
      my $tries = 0;
      select(undef, undef, undef, 0.0002) while state() ne "T" && state() ne "" && ++$tries < 20000;
      last if state() ne "T";
      ++$n;
      if ($n % 25 == 1) {
        my $modes = `stty -g -F $tty`;
        ++$bad if $modes ne $want;
      }
      kill("CONT", $pid);
      select(undef, undef, undef, rand(0.003));
    }
    print "$n $bad\n";' "$pid" "$tty" "$(cat "$run/before")"$'\n' "$run/rc" "$((want - stops))")
  [ "$bad" = 0 ] || fail "save $saves: $bad of the stops looked at not in the normal modes"
  check_end 0 || break
  files >"$work/files.$saves"
  diff "$work/files.calm" "$work/files.$saves" >/dev/null || fail "save $saves with $n stops: other files"
  echo "save $saves: $n stops"
  stops=$((stops + n))
done
[ "$stops" -ge "$want" ] || fail "only $stops stops during $saves saves"
prog=$real_prog

finish "stopped and continued: the terminal given back, the screen drawn again, $stops stops during $saves saves"
