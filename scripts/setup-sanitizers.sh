#!/usr/bin/env bash
# Installs what scripts/test-sanitizers.sh needs beyond scripts/setup.sh (run as root): clang with its
# sanitizer and libFuzzer runtimes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
"$(dirname "$0")"/install-packages.sh clang libclang-rt-14-dev
