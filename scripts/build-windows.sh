#!/usr/bin/env bash
# Cross-compiles into build-windows/ the targets named on the command line or, without any,
# Qor_Zentrelle.dll (64-bit Windows) and its Windows test programs, installing the MinGW toolchain and
# Debian's GLEW source first where they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-windows.sh
# The toolchain is fixed when the folder is first configured.
toolchain=()
[ -f build-windows/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B build-windows "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build build-windows -j"$(nproc)" "${targets[@]}"
