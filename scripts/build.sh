#!/usr/bin/env bash
# Configures build/ and builds the targets named on the command line there, or, without any, the
# plug-in, its tools and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build build -j"$(nproc)" "${targets[@]}"
