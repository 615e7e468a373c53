#!/usr/bin/env bash
# The pictures of docs/images are the program's screens on the demo road:
# drawn again on a fresh demo site, each must be the committed file, byte
# for byte, and no committed picture may be left that is not drawn.
#   screens_test.sh PATH-TO-tq_doc_screens PATH-TO-nwsim IMAGES-DIR [--update]
# --update writes the pictures drawn into IMAGES-DIR instead.
set -u
usage="usage: screens_test.sh PATH-TO-tq_doc_screens PATH-TO-nwsim IMAGES-DIR [--update]"
screens=${1:?$usage}
nwsim=${2:?$usage}
images=${3:?$usage}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$nwsim" demo "$work/site" >"$work/site.log" 2>&1 || { echo "FAIL: nwsim demo failed"; cat "$work/site.log"; exit 1; }
mkdir "$work/drawn"
"$screens" "$(realpath "$work/site/workstation.toml")" "$work/drawn" || { echo "FAIL: the screens were not drawn"; exit 1; }
if [ "${4:-}" = --update ]; then
  mkdir -p "$images" && cp "$work/drawn"/*.svg "$images"/ && echo "written:" "$images"/*.svg
  exit
fi
failures=0
for f in "$work/drawn"/*.svg; do
  name=$(basename "$f")
  if [ ! -f "$images/$name" ]; then
    echo "FAIL: docs/images/$name is missing"
    failures=$((failures + 1))
  elif ! cmp -s "$f" "$images/$name"; then
    echo "FAIL: docs/images/$name is no longer what the program shows:"
    diff "$images/$name" "$f" | head -20
    failures=$((failures + 1))
  fi
done
for f in "$images"/*.svg; do
  [ -f "$work/drawn/$(basename "$f")" ] || { echo "FAIL: docs/images/$(basename "$f") is not drawn any more"; failures=$((failures + 1)); }
done
if [ "$failures" -gt 0 ]; then
  echo "$failures picture(s) out of date; draw them again with"
  echo "  $0 $screens $nwsim $images --update"
  exit 1
fi
echo "pictures up to date:" $(cd "$images" && ls ./*.svg | sed 's|^\./||')
