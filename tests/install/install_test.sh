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
. "$(dirname "$0")/../support/installed_road.sh"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { fail "cmake --install failed"; cat "$work/install.log"; exit 1; }

for f in bin/dizeruza bin/nwsim bin/mhsuser share/man/man1/dizeruza.1 share/man/man1/nwsim.1 \
  share/man/man1/mhsuser.1 share/doc/dizeruza/README.md share/doc/dizeruza/docs/files.md \
  share/doc/dizeruza/docs/messages.md share/doc/dizeruza/copyright; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$failures" -eq 0 ] || exit 1

installed_road "$prefix/bin" "$version"
finish "installed in $prefix: version $version; the demo site made, shown and saved by the installed programs"
