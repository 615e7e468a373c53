#!/usr/bin/env bash
# cmake --install into a fresh prefix: the programs, the manual pages and
# the documentation land where GNUInstallDirs puts them; the installed
# nwsim reports the project's version and makes a demo site whose MHS tree
# holds the installed mhsuser; the installed program shows the site's list
# on a real terminal and saves on F10, running that mhsuser as its child.
set -u
usage="usage: install_test.sh BUILD-DIR VERSION"
build=$(realpath "${1:?$usage}")
version=${2:?$usage}
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { fail "cmake --install failed"; cat "$work/install.log"; exit 1; }

for f in bin/dizeruza bin/nwsim bin/mhsuser share/man/man1/dizeruza.1 share/man/man1/nwsim.1 \
  share/man/man1/mhsuser.1 share/doc/dizeruza/README.md share/doc/dizeruza/docs/files.md \
  share/doc/dizeruza/docs/messages.md; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for p in dizeruza nwsim mhsuser; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done
[ "$failures" -eq 0 ] || exit 1

v=$("$prefix/bin/nwsim" --version) || fail "installed nwsim --version failed"
[ "$v" = "nwsim (DIZERUZA) $version" ] || fail "nwsim --version: [$v]"
v=$("$prefix/bin/mhsuser" --version) || fail "installed mhsuser --version failed"
[ "$v" = "mhsuser (DIZERUZA) $version" ] || fail "mhsuser --version: [$v]"
v=$("$prefix/bin/dizeruza" --version) || fail "installed dizeruza --version failed"
[ "$v" = "dizeruza (DIZERUZA) $version" ] || fail "dizeruza --version: [$v]"

# The site made by the installed nwsim alone: its MHS tree gets the mhsuser
# installed beside it.
unset NWSIM_MHSUSER
"$prefix/bin/nwsim" demo "$work/site" >"$work/site.log" 2>&1 ||
  { fail "the installed nwsim did not make the demo site"; cat "$work/site.log"; exit 1; }
cmp -s "$prefix/bin/mhsuser" "$work/site/fs1/sys/MHS/EXE/MHSUSER.EXE" ||
  fail "the site's MHSUSER.EXE is not the installed mhsuser"

prog=$prefix/bin/dizeruza
start_run 80 25 "$work/site/workstation.toml"
wait_for "Users/Groups" || { cat "$run/err"; exit 1; }
wait_for "MHS Short Name" || exit 1
# The address book refuses David Miller's default short name, and Jane and
# John Smith share JSMITH: both mended, then F10 saves.
fix_and_save || exit 1
check_end 0 30 || finish
list=$("$prefix/bin/nwsim" netdir "$work/site/workstation.toml" FS1 'SYS:MHS') || fail "installed nwsim netdir failed"
grep -qF 'user  DMILLER1  "David Miller"  apps TQ,MHS' <<<"$list" ||
  fail "the installed mhsuser did not register DMILLER1: $list"

finish "installed in $prefix: version $version; the demo site made, shown and saved by the installed programs"
