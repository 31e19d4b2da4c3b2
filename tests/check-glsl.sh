#!/usr/bin/env bash
# Validates every shader the plug-in compiles, caught as it hands them to the driver (qz-shader-texts,
# over a sweep of all its settings), with glslangValidator against the version each states, which must
# be "#version 410 core": OpenGL 4.1 core is all macOS offers, and a Linux or Windows driver can accept
# more than that version allows. Usage: check-glsl.sh [build folder, default build]
# Needs glslang-tools (scripts/setup-macos.sh) and a GL context (Mesa's llvmpipe will do).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-packages.sh glslang-tools
cmake --build "$build" --target Qor_Zentrelle qz-shader-texts -j"$(nproc)"
texts=$(mktemp -d /tmp/qz-glsl.XXXXXX)
trap 'rm -rf "$texts"' EXIT
failed=0
# When the driver refuses a program the texts caught up to there are still checked, to show which it was.
LIBGL_ALWAYS_SOFTWARE=1 "$build/qz-shader-texts" "$build/Qor_Zentrelle.so" "$texts" \
  || { echo "FAILED: qz-shader-texts could not play the plug-in through its settings" >&2; failed=1; }
for shader in "$texts"/*; do
  if [ "$(head -n 1 "$shader")" != "#version 410 core" ]; then
    echo "FAILED: $(basename "$shader") does not begin with #version 410 core:" >&2
    head -n 1 "$shader" >&2
    failed=$((failed + 1))
  elif ! log=$(glslangValidator "$shader" 2>&1); then
    echo "FAILED: $(basename "$shader") is not valid GLSL 4.10 core:" >&2
    echo "$log" | grep -E "ERROR" | head -n 20 >&2
    echo "--- its text:" >&2
    cat -n "$shader" | head -n 400 >&2
    failed=$((failed + 1))
  fi
done
count=$(find "$texts" -type f | wc -l)
[ "$failed" = 0 ] && echo "all $count shaders of the plug-in are valid GLSL 4.10 core"
[ "$failed" = 0 ]
