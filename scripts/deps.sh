#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, when any is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build g++ clang clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n libgl-dev libcli11-dev
  xvfb xauth x11-apps x11-utils xdotool imagemagick openbox
  enca uchardet icu-devtools fortunes-ru hunspell-ru time python3 bc
  g++-mingw-w64-x86-64-posix googletest wine64 wine zip
  desktop-file-utils appstream mandoc bash-completion wixl msitools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
