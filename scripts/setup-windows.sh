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
"$(dirname "$0")"/install-packages.sh "${packages[@]}"
scripts/fetch-glew.sh
