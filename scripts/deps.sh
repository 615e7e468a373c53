#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
# clang with its sanitizer and libFuzzer runtimes builds the fuzz targets.
packages=(cmake make g++ pkg-config libncurses-dev libtomlplusplus-dev libgtest-dev libgmock-dev libbenchmark-dev tmux
          clang libclang-rt-dev
          # groff checks that the manual pages render cleanly.
          groff-base
          # pgrep finds the program under its terminal for the tests that signal it.
          procps
          # dpkg-shlibdeps gives the Debian package its Depends (cmake --build
          # BUILD --target package). lintian, which the package's test runs
          # where it is installed, is left out: it brings some 150 packages.
          dpkg-dev
          # The terminfo descriptions of the common terminals the terminal tests
          # draw on (xterm, screen, tmux, linux, rxvt, ansi, vt100, vt102, vt220).
          ncurses-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
