#!/usr/bin/env bash
# The Debian package of this build, made by cpack into a fresh directory:
# one .deb holding the three programs, their compressed manual pages, the
# documentation with its copyright file and compressed changelog, and
# nothing else, owned by root; control fields naming the package, the
# project's version, this machine's architecture, a maintainer, a section
# and every package that provides a library the programs load; no lintian
# error or warning (when lintian is installed). Unpacked into a temporary
# root, the programs walk the demo road on a real terminal.
set -u
usage="usage: package_test.sh BUILD-DIR VERSION SOURCE-DIR"
build=$(realpath "${1:?$usage}")
version=${2:?$usage}
source=$(realpath "${3:?$usage}")
target=tq
. "$(dirname "$0")/../support/tmux_lib.sh"
. "$(dirname "$0")/../support/installed_road.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh)"; exit 1; }
done

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { fail "cpack failed"; cat "$work/cpack.log"; exit 1; }
arch=$(dpkg --print-architecture)
deb=$work/out/dizeruza_${version}_$arch.deb
debs=$(cd "$work/out" && ls ./*.deb 2>/dev/null)
[ "$debs" = "./dizeruza_${version}_$arch.deb" ] || { fail "packages made: [$debs]"; cat "$work/cpack.log"; exit 1; }

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = dizeruza ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
grep -qE '^[^<>]+ <[^@<> ]+@[^@<> ]+>$' <<<"$(field Maintainer)" || fail "Maintainer: [$(field Maintainer)]"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description without a long part: [$(field Description)]"

# Its files: exactly these (the documentation as in the source tree), each
# owned by root.
dpkg-deb -c "$deb" >"$work/contents" || { fail "dpkg-deb -c failed"; exit 1; }
awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sed 's|^\./||' | sort >"$work/files"
{
  printf 'usr/bin/%s\n' dizeruza nwsim mhsuser
  printf 'usr/share/man/man1/%s.1.gz\n' dizeruza nwsim mhsuser
  printf 'usr/share/doc/dizeruza/%s\n' README.md copyright changelog.gz
  (cd "$source" && ls docs/*.md docs/images/*.svg) | sed 's|^|usr/share/doc/dizeruza/|'
} | sort >"$work/expected"
diff "$work/expected" "$work/files" >"$work/files.diff" || { fail "the package's files (< missing, > extra):"; cat "$work/files.diff"; }
awk '$2 != "root/root" { print }' "$work/contents" | grep . && fail "files not owned by root"
awk '$1 ~ /^-rwx/ { print $6 }' "$work/contents" | sed 's|^\./||' | sort | tr '\n' ' ' | grep -qx 'usr/bin/dizeruza usr/bin/mhsuser usr/bin/nwsim ' ||
  fail "the executables are not the three programs: $(awk '$1 ~ /^-rwx/' "$work/contents")"

# Unpacked: the compressed pages and changelog are whole, the pages render.
root=$work/root
dpkg-deb -x "$deb" "$root" || { fail "dpkg-deb -x failed"; exit 1; }
for gz in "$root"/usr/share/man/man1/*.gz "$root/usr/share/doc/dizeruza/changelog.gz"; do
  gzip -t "$gz" 2>/dev/null || fail "not a whole gzip file: ${gz#"$root"/}"
done
zcat "$root/usr/share/doc/dizeruza/changelog.gz" | head -1 | grep -qxF "dizeruza ($version) unstable; urgency=medium" ||
  fail "the changelog's first line: $(zcat "$root/usr/share/doc/dizeruza/changelog.gz" | head -1)"
if command -v groff >/dev/null; then
  for page in dizeruza nwsim mhsuser; do
    w=$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
    [ -z "$w" ] || fail "$page.1.gz renders with warnings: $w"
  done
fi

# Depends names the package of every library the programs load.
depends=$(field Depends)
for p in dizeruza nwsim mhsuser; do
  ldd "$root/usr/bin/$p" | awk '$3 ~ /^\// { print $3 }'
done | sort -u >"$work/libs"
[ -s "$work/libs" ] || fail "ldd found no libraries"
while read -r lib; do
  owner=$(dpkg -S "$(realpath "$lib")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || owner=$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || { fail "no package provides $lib"; continue; }
  sed 's/ *([^)]*)//g; s/ *|[^,]*//g' <<<"$depends" | tr ',' '\n' | tr -d ' ' | grep -qxF "$owner" || fail "Depends lacks $owner (for $lib): $depends"
done <"$work/libs"

# lintian, where it is installed: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian" 2>&1
  grep -E '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"
  linted="lintian clean"
else
  linted="lintian not installed"
fi
[ "$failures" -eq 0 ] || exit 1

installed_road "$root/usr/bin" "$version"
finish "$(basename "$deb"): $(wc -l <"$work/files") files, depends on $depends; $linted; the unpacked programs walked the demo road"
