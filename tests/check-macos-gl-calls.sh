#!/usr/bin/env bash
# Checks that every GL function the plug-in's own code calls is one of OpenGL 4.1 core, by Khronos'
# registry: the ones it links against and, above all, the ones it reaches through GLEW, which are no
# imports of the plug-in file and which macOS leaves null when it lacks them. Reads the objects of a
# macOS build folder (scripts/build-macos.sh): the undefined references of the plug-in's objects and of
# every layer library but GLEW's. Usage: check-macos-gl-calls.sh [build folder, default build-macos]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-macos}
objects=("$build"/CMakeFiles/Qor_Zentrelle.dir/plugin/*.o)
for library in "$build"/libqz_*.a; do
  [ "$(basename "$library")" = libqz_glew.a ] || objects+=("$library")
done
registry=/usr/share/khronos-api/gl.xml
gl41=$(python3 "$here/gl-core-functions.py" "$registry" 4.1)
# GLEW's pointer to glFoo is __glewFoo (Mach-O adds an underscore to every name).
calls=$(llvm-nm-14 -u "${objects[@]}" 2>/dev/null \
  | sed -nE 's/^___glew([A-Z][A-Za-z0-9]*)$/gl\1/p; s/^_(gl[A-Z][A-Za-z0-9]*)$/\1/p' | LC_ALL=C sort -u)
[ -n "$calls" ] || { echo "FAILED: no GL calls found in the objects of $build" >&2; exit 1; }
failed=0
for name in $calls; do
  grep -qx "$name" <<<"$gl41" || { echo "FAILED: the plug-in calls $name, which is no function of OpenGL 4.1 core" >&2; failed=1; }
done
[ "$failed" = 0 ] && echo "all $(wc -w <<<"$calls") GL functions the plug-in calls are OpenGL 4.1 core"
[ "$failed" = 0 ]
