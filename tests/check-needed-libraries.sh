#!/usr/bin/env bash
# The plug-in may need only what every Linux machine with OpenGL has: the GL dispatch libraries (GL,
# OpenGL, GLX, EGL) and the C and C++ runtimes. GLEW in particular is compiled in.
# Usage: check-needed-libraries.sh <plug-in> [one more library it may need, for an instrumented build]
set -euo pipefail
needed=$(readelf -d "$1" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p')
extra=${2:-}
status=0
for lib in $needed; do
  [ -n "$extra" ] && [ "$lib" = "$extra" ] && continue
  case "$lib" in
    libGL.so.* | libOpenGL.so.* | libGLX.so.* | libEGL.so.* | libstdc++.so.* | libgcc_s.so.* | libm.so.* | \
      libc.so.* | libdl.so.* | libpthread.so.* | ld-linux-*.so.*) ;;
    *) echo "needs $lib, which a VJ's machine may not have" >&2; status=1 ;;
  esac
done
[ "$status" = 0 ] && echo "needs: $(tr '\n' ' ' <<<"$needed")"
exit "$status"
