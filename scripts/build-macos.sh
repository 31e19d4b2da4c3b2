#!/usr/bin/env bash
# Cross-compiles Qor_Zentrelle.bundle for macOS 11.0 or newer into build-macos/: the plug-in for arm64
# (in build-macos/) and x86_64 (in build-macos-x86_64/), joined into one universal file with
# llvm-lipo, beside the bundle's Info.plist. Installs its tools first where they are missing
# (scripts/setup-macos.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-macos.sh
slice() {  # slice <build folder> <zig architecture>: the plug-in file of one architecture
  local toolchain=()
  # The toolchain is fixed when the folder is first configured.
  [ -f "$1/CMakeCache.txt" ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/zig-macos-$2.cmake)
  cmake -S . -B "$1" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$1" -j"$(nproc)" --target Qor_Zentrelle
}
slice build-macos-x86_64 x86_64
slice build-macos aarch64
bundle=build-macos/Qor_Zentrelle.bundle
mkdir -p "$bundle/Contents/MacOS"
llvm-lipo-14 -create build-macos-x86_64/Qor_Zentrelle build-macos/Qor_Zentrelle -output "$bundle/Contents/MacOS/Qor_Zentrelle"
echo "built $bundle"
