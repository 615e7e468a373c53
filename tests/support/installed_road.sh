# Sourced after tmux_lib.sh by the tests of an installed copy of the
# programs (cmake --install, the Debian package): the demo road walked by
# the copy in BIN alone. Its nwsim and mhsuser report VERSION; its nwsim
# makes a demo site whose MHS tree holds the mhsuser beside it; its
# dizeruza shows the site's list on a real terminal, has F10 refused by the
# address book and then by the duplicate, saves after both are mended,
# running that mhsuser, which registers the mended short names.
installed_road() {
  local bin=$1 version=$2 p v list
  for p in dizeruza nwsim mhsuser; do
    [ -x "$bin/$p" ] || { fail "$bin/$p is not executable"; return 1; }
    v=$("$bin/$p" --version) || fail "$p --version failed"
    [ "$v" = "$p (DIZERUZA) $version" ] || fail "$p --version: [$v]"
  done
  unset NWSIM_MHSUSER
  "$bin/nwsim" demo "$work/site" >"$work/site.log" 2>&1 ||
    { fail "$bin/nwsim did not make the demo site"; cat "$work/site.log"; return 1; }
  cmp -s "$bin/mhsuser" "$work/site/fs1/sys/MHS/EXE/MHSUSER.EXE" ||
    fail "the site's MHSUSER.EXE is not $bin/mhsuser"

  prog=$bin/dizeruza
  start_run 80 25 "$work/site/workstation.toml"
  wait_for "Users/Groups" || { cat "$run/err"; return 1; }
  wait_for "MHS Short Name" || return 1
  fix_and_save || return 1
  check_end 0 30 || return 1
  list=$("$bin/nwsim" netdir "$work/site/workstation.toml" FS1 'SYS:MHS') || fail "$bin/nwsim netdir failed"
  grep -qE '^ *[0-9]+  user  DMILLER1 +"David Miller"  apps TQ,MHS ' <<<"$list" ||
    fail "$bin/mhsuser did not register DMILLER1: $list"
  grep -qE '^ *[0-9]+  user  JSMITH2 +"Jane Smith"  apps TQ,MHS ' <<<"$list" ||
    fail "$bin/mhsuser did not register JSMITH2: $list"
}
