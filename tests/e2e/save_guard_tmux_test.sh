#!/usr/bin/env bash
# A save that nothing can tear, on real terminals and the standard demo site:
# the terminal closed, SIGINT or SIGTERM to the program's process group
# while MHSUSER.EXE is in the middle of its write (the simulated utility is
# held there by its test setting NWSIM_MHSUSER_DELAY_MS): the utility
# finishes, the program says it waits, then ends with 128 + the signal
# through its usual end, and the next save goes through. Then two programs
# on one product directory press F10 together, again and again: one saves,
# the other is refused with nothing changed and saves afterwards; every
# file is whole.
set -u
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
program_args "$@"

# A site's MHS files are whole: NETDIR.TAB whole records (COUNT of them when
# given), no user twice, nothing left beside it in MAIL\PUBLIC.
check_mhs_files() {
  local site=$1 count=${2:-} netdir=$1/fs1/sys/MHS/MAIL/PUBLIC/NETDIR.TAB size dups
  size=$(stat -c %s "$netdir")
  [ $((size % 128)) = 0 ] || fail "NETDIR.TAB of $size bytes"
  [ -z "$count" ] || [ "$size" = $((count * 128)) ] || fail "NETDIR.TAB: $((size / 128)) records, expected $count"
  dups=$("$nwsim" files "$site" | awk '$1 == "user" {print $2}' | sort | uniq -d)
  [ -z "$dups" ] || fail "records twice: $dups"
  [ "$(ls "$site/fs1/sys/MHS/MAIL/PUBLIC" | tr '\n' ' ')" = "MHS.LCK NETDIR.TAB " ] ||
    fail "MAIL\\PUBLIC holds $(ls "$site/fs1/sys/MHS/MAIL/PUBLIC" | tr '\n' ' ')"
}
# The product directory's files after a whole save: the new lines and
# records, and no file but the lock file beside the old ones.
check_product_files() {
  local site=$1 before=$2
  [ "$(grep -c $'\r$' "$site/fs1/sys/TESSIMAL/MHSUSERS.TXT")" = 47 ] || fail "MHSUSERS.TXT has not 47 lines"
  [ "$(stat -c %s "$site/fs1/sys/TESSIMAL/TQNETDIR.TAB")" = $((47 * 256)) ] || fail "TQNETDIR.TAB is not 47 records"
  [ "$(comm -13 "$before" <(ls "$site/fs1/sys/TESSIMAL") | tr '\n' ' ')" = "TQSAVE.LCK " ] ||
    fail "product directory: added $(comm -13 "$before" <(ls "$site/fs1/sys/TESSIMAL") | tr '\n' ' ')"
}

# The simulated MHSUSER.EXE of the site in DIR pauses MS milliseconds in
# the middle of its write (0: none): its test setting in the DOS
# environment of the workstation description.
set_delay() {
  sed -i '/^\[environment\]/,$d' "$1/workstation.toml"
  [ "$2" = 0 ] || printf '[environment]\nNWSIM_MHSUSER_DELAY_MS = "%s"\n' "$2" >>"$1/workstation.toml"
}

# --- a signal while MHSUSER.EXE writes ---------------------------------------
# The shell around the program lives on (a trap), to write its exit code.
# A closed terminal hangs up the shell that leads its session, and the
# system then sends SIGHUP to the foreground process group: the program
# runs under a second shell there, which lives on to write the exit code.
real_prog=$prog
cat >"$work/hup_wrapper" <<EOF
#!/usr/bin/env bash
trap : HUP
'$real_prog' "\$@"
echo \$? >hup_rc
EOF
chmod +x "$work/hup_wrapper"
for case in "HUP 129" "INT 130" "TERM 143"; do
  set -- $case
  sig=$1 code=$2
  site=$work/site.$sig
  make_site standard "$site"
  ws=$site/workstation.toml
  set_delay "$site" 1500
  if [ "$sig" = HUP ]; then
    prog=$work/hup_wrapper
  else
    run_prelude="trap : INT TERM"
  fi
  start_run 80 25 "$ws"
  prog=$real_prog
  wait_for "47 Users/Groups" || exit 1
  fix_names || exit 1
  keys F10
  wait_for "Exec: MHSUSER -X01 -UCHER " || exit 1
  pgrp=$(ps -o tpgid= -p "$(tm display -p -t "$target" '#{pane_pid}')" | tr -d ' ')
  if [ "$sig" = HUP ]; then
    # The terminal closed: it hangs up, and the shell it ran sends SIGHUP
    # to its job.
    tm kill-server
    kill -s HUP -- "-$pgrp"
    for _ in $(seq 400); do
      [ -s "$run/hup_rc" ] && break
      sleep 0.05
    done
    echo "$(cat "$run/hup_rc" 2>/dev/null)" >"$run/rc"
  else
    # As a terminal sends them: to the whole foreground process group.
    kill -s "$sig" -- "-$pgrp"
  fi
  rc=$(wait_end 20) || { fail "$sig: the program did not end"; continue; }
  [ "$rc" = "$code" ] || fail "$sig: exit code $rc, expected $code"
  if [ "$sig" != HUP ]; then
    check_end "$code" || fail "$sig: the end"
    stream_text >"$work/stream.$sig"
    grep -qxF "Waiting for MHSUSER to finish before ending..." "$work/stream.$sig" || fail "$sig: no waiting line"
    grep -qxF "MHSUSER: user CHER added" "$work/stream.$sig" || fail "$sig: the utility's run did not end well"
    grep -qF "Exec: MHSUSER -X01 -UDMILLER1" "$work/stream.$sig" && fail "$sig: the save went on after the stop"
    # CHER was registered, but the save did not complete: no report.
    grep -qF "Saved:" "$work/stream.$sig" && fail "$sig: a save report after a stopped save"
  fi
  # The utility finished its write: CHER's record, every record whole.
  "$nwsim" files "$site" >"$work/files.$sig" || fail "$sig: nwsim files"
  grep -qE '^  user  CHER  ' "$work/files.$sig" || fail "$sig: no record for CHER"
  check_mhs_files "$site" 50
  [ "$(grep -c $'\r$' "$site/fs1/sys/TESSIMAL/MHSUSERS.TXT")" = 43 ] || fail "$sig: MHSUSERS.TXT was written"
  # Nothing is left locked: the next save goes through.
  set_delay "$site" 0
  run_prelude=""
  start_run 80 25 "$ws"
  wait_for "47 Users/Groups" || exit 1
  fix_and_save || exit 1
  check_end 0 || fail "$sig: the save after"
  stream_text | grep -qxF "Saved: 4 short names registered with MHS (CHER, DMILLER1, JSMITH2, MANN-LEE)." ||
    fail "$sig: the save after has no report"
  check_mhs_files "$site" 53
done

# --- two programs press F10 together ------------------------------------------
# Rounds with the utility held longer and shorter in its write, so that the
# second F10 meets the first save at different steps.
for delay in 200 50 200 50; do
  site=$work/site.together
  rm -rf "$site"
  make_site standard "$site"
  set_delay "$site" "$delay"
  ws=$site/workstation.toml
  ls "$site/fs1/sys/TESSIMAL" >"$work/product.before"
  target=a
  start_run 80 25 "$ws"
  run_a=$run
  wait_for "47 Users/Groups" || exit 1
  fix_names || exit 1
  start_session b 80 25 "$ws"
  busy="ERROR: Another Save Running in this Product Directory, F10 Later"
  run_b=$run
  target=b
  wait_for "47 Users/Groups" || exit 1
  fix_names || exit 1
  # Both at once, in one command of the terminal server.
  tm send-keys -t a F10 \; send-keys -t b F10
  loser=""
  for _ in $(seq 200); do
    tm capture-pane -p -t a | grep -qF "$busy" && loser=a
    tm capture-pane -p -t b | grep -qF "$busy" && loser=${loser}b
    [ -n "$loser" ] && break
    sleep 0.05
  done
  case $loser in
    a) winner=b; run_w=$run_b; run_l=$run_a ;;
    b) winner=a; run_w=$run_a; run_l=$run_b ;;
    *) fail "$delay: refused: [$loser]"; tm capture-pane -p -t a; tm capture-pane -p -t b; continue ;;
  esac
  # The refused program changed nothing: its screen shows no run.
  grep -qF "Exec: MHSUSER" "$run_l/stream" && fail "$delay: the refused program ran MHSUSER"
  target=$winner run=$run_w
  check_end 0 30 || fail "$delay: the first save"
  [ -s "$run_l/rc" ] && fail "$delay: the refused program ended"
  # Once the first has ended, F10 again saves.
  target=$loser run=$run_l
  keys F10
  check_end 0 30 || fail "$delay: the second save"
  check_mhs_files "$site" 53
  check_product_files "$site" "$work/product.before"
  [ -s "$run_w/err" ] && fail "$delay: standard error: $(cat "$run_w/err")"
  tm kill-server >/dev/null 2>&1
done

finish "a save on a real terminal: the utility survives its parent's signals, and saves run one at a time"
