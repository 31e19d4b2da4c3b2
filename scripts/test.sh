#!/usr/bin/env bash
# Sets up, builds and runs every test on Mesa's software renderer (no GPU needed).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/fetch-photos.sh
export LIBGL_ALWAYS_SOFTWARE=1
ctest --test-dir build --output-on-failure -j"$(nproc)"
