#!/usr/bin/env bash
# Installs what building, testing and rendering need on a fresh Debian machine (run as root).
set -euo pipefail
packages=(
  build-essential cmake
  libglew-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
  googletest libgtest-dev
  libstb-dev
  ffmpeg
  # qz-live: its window and panel (Debian ships ImGui with a pkg-config file only), and an X server of
  # its own for its tests
  libglfw3-dev libimgui-dev pkg-config libglx-mesa0 xvfb
)
"$(dirname "$0")"/install-packages.sh "${packages[@]}"
