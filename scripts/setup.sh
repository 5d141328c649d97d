#!/usr/bin/env bash
# Installs, on Debian 12, every package Quarnel needs to build, run and test.
# Packages already present are left as they are.
set -euo pipefail

packages=(
  cmake g++ gcc make pkgconf
  qt6-base-dev libqt6svg6 libgl-dev binutils-dev
  clang libclang-rt-14-dev
  binutils python3 python3-pyelftools golang-go
  xvfb xauth xdotool imagemagick x11-utils
  desktop-file-utils appstream dpkg-dev file
  checksec  # the benchmark times quarnel-inspect --dir against it
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
