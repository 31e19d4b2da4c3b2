#!/usr/bin/env bash
# Builds the Linux plug-in and the Windows DLL, checks what the DLL exports and imports, and runs the
# Windows test programs under Wine: on an Xvfb display and in a Wine prefix of their own, both removed
# at the end. The Windows build's frame of a photograph is compared with the Linux build's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
scripts/fetch-photos.sh
scripts/build-windows.sh

work=$(mktemp -d /tmp/qz-wine.XXXXXX)
source scripts/wine-session.sh
trap 'wine_session_end; rm -rf "$work"' EXIT

passed=0
failed=0
record() {  # record <name> <status>
  if [ "$2" = 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1" >&2; fi
}

echo "== exports and imports of Qor_Zentrelle.dll"
status=0
tests/check-windows-dll.sh build-windows/Qor_Zentrelle.dll || status=$?
record "exports and imports" "$status"

echo "== the Linux build's frame of the photograph"
reference="$work/linux-photo-frame.png"
LIBGL_ALWAYS_SOFTWARE=1 FX_DEMO_CLOCK=1 build/tests/qz_host_clock_tests --gtest_brief=1 --gtest_filter='PhotoFrame.*'
cp build/test-output/photo-frame.png "$reference"

wine_session_start

run() {  # run <program> [VAR=value ...]
  local program=$1
  shift
  echo "== $program under Wine"
  local log="$work/$program.log" status=0
  (cd build-windows && env "$@" timeout 1200 "$wine" "./$program.exe" --gtest_brief=1) 2>&1 | tr -d '\r' | tee "$log" || status=$?
  # GoogleTest's closing lines: "[  PASSED  ] N tests." and "[  FAILED  ] N tests, listed below:".
  local failures
  passed=$((passed + $(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log" | tail -n 1 | grep . || echo 0)))
  failures=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:$/\1/p' "$log" | tail -n 1 | grep . || echo 0)
  failed=$((failed + failures))
  # A crash or a hang that left no failed test behind still fails the run.
  if [ "$status" != 0 ] && [ "$failures" = 0 ]; then record "$program (exit status $status)" 1; fi
}
run qz_windows_platform_tests
run qz_windows_tests
run qz_windows_clock_tests FX_DEMO_CLOCK=1 QZ_REFERENCE_FRAME="$reference"

echo "windows: $passed passed, $failed failed"
[ "$failed" = 0 ]
