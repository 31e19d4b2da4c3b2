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
wine=/usr/lib/wine/wine64
xvfb_pid=
cleanup() {
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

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

# A display number nobody uses: no lock file and no socket.
display=
for n in $(seq 71 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "test-windows: no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
[ -e "/tmp/.X11-unix/X$display" ] || { cat "$work/xvfb.log" >&2; echo "test-windows: Xvfb did not start" >&2; exit 1; }

export DISPLAY=":$display" WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes its ANSI code page from the locale; the platform tests expect the Western European one.
export LC_ALL=C.UTF-8
echo "== Wine prefix"
start=$SECONDS
"$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
echo "wineboot took $((SECONDS - start)) s"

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
