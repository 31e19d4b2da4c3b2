#!/usr/bin/env bash
# Sets up, builds the plug-in and shows what a host sees of it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/fetch-photos.sh
build/qz-info build/Qor_Zentrelle.so
