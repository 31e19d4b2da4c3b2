#!/usr/bin/env bash
# Installs what building the Windows DLL and testing it under Wine need on a Debian machine (run as
# root): the MinGW toolchain, Wine, Xvfb, and Debian's GLEW source for the DLL to compile in.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  g++ cmake googletest libstb-dev dpkg-dev
  wine64 xvfb
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Other set-ups may hold the package lock for a while; wait for it rather than fail.
  apt-get -o DPkg::Lock::Timeout=900 update
  apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
fi
scripts/fetch-glew.sh
