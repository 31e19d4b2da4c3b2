#!/usr/bin/env bash
# Checks a built Qor_Zentrelle.bundle as a file, since nothing here can load it: Info.plist parses and
# names the executable that is there; that file is universal with exactly an x86_64 and an arm64 slice,
# each a Mach-O dynamic library for macOS 11.0, the arm64 one with a code signature that matches its
# pages; each slice exports plugMain and SetLogCallback and nothing else, links only libSystem and the
# OpenGL framework, and imports from the framework only functions of OpenGL 4.1 core or of CGL, by
# Khronos' registry. Usage: check-macos-bundle.sh <Qor_Zentrelle.bundle> <version>
# Needs llvm-14, libxml2-utils, python3 and khronos-api (scripts/setup-macos.sh).
set -euo pipefail
bundle=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
registry=/usr/share/khronos-api/gl.xml
opengl=/System/Library/Frameworks/OpenGL.framework/Versions/A/OpenGL
libsystem=/usr/lib/libSystem.B.dylib
work=$(mktemp -d /tmp/qz-macos-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=$((failed + 1)); }

plist=$bundle/Contents/Info.plist
value() { xmllint --xpath "string(/plist/dict/key[.='$1']/following-sibling::*[1])" "$plist"; }
if xmllint --noout "$plist"; then
  [ "$(value CFBundlePackageType)" = BNDL ] || fail "Info.plist: package type is not BNDL"
  [ "$(value CFBundleShortVersionString)" = "$version" ] || fail "Info.plist: version is not $version"
  [ "$(value LSMinimumSystemVersion)" = 11.0 ] || fail "Info.plist: minimum system is not 11.0"
  [ -n "$(value CFBundleIdentifier)" ] || fail "Info.plist: no identifier"
  executable=$(value CFBundleExecutable)
else
  fail "Info.plist does not parse"
  executable=
fi
binary=$bundle/Contents/MacOS/$executable
if [ -z "$executable" ] || [ ! -f "$binary" ]; then
  fail "Info.plist names the executable '$executable', which is not in Contents/MacOS"
  binary=$bundle/Contents/MacOS/Qor_Zentrelle
fi
[ -f "$binary" ] || { echo "FAILED: no executable in $bundle" >&2; exit 1; }

archs=$(llvm-lipo-14 -archs "$binary" | xargs -n 1 | LC_ALL=C sort | xargs)
[ "$archs" = "arm64 x86_64" ] || fail "the executable's slices are '$archs', not arm64 and x86_64"
python3 "$here/gl-core-functions.py" "$registry" 4.1 > "$work/gl41.txt"

for arch in x86_64 arm64; do
  slice=$work/$arch
  llvm-lipo-14 -thin "$arch" "$binary" -output "$slice" || { fail "no $arch slice"; continue; }
  llvm-objdump-14 --macho --private-headers "$slice" > "$work/$arch.headers"
  grep -Eq "^ *MH_MAGIC_64 +[A-Z0-9_]+ +[A-Z0-9_]+ +0x[0-9a-f]+ +DYLIB " "$work/$arch.headers" \
    || fail "$arch: not a Mach-O dynamic library"
  awk '/cmd LC_BUILD_VERSION/ { b = 1 } b && /platform/ { p = $2 } b && /minos/ { print p, $2; exit }' \
    "$work/$arch.headers" | grep -qx "macos 11.0" || fail "$arch: not built for macOS with minimum system 11.0"
  if [ "$arch" = arm64 ]; then
    python3 "$here/check-code-signature.py" "$slice" || fail "arm64: code signature"
  fi
  exports=$(llvm-objdump-14 --macho --exports-trie "$slice" | awk '/^0x/ { print $2 }' | LC_ALL=C sort | tr '\n' ' ')
  [ "$exports" = "_SetLogCallback _plugMain " ] || fail "$arch exports: $exports"
  libraries=$(awk '/cmd LC_LOAD(_WEAK|_UPWARD)?_DYLIB|cmd LC_REEXPORT_DYLIB/ { d = 1 } d && /name/ { print $2; d = 0 }' \
    "$work/$arch.headers" | LC_ALL=C sort | tr '\n' ' ')
  [ "$libraries" = "$opengl $libsystem " ] || fail "$arch links: $libraries"
  # Every import with the library it comes from; a symbol looked up in a flat namespace has none.
  llvm-nm-14 -m -u "$slice" > "$work/$arch.imports"
  others=$(grep -Ev '\(from (libSystem|OpenGL)\)$' "$work/$arch.imports" || true)
  [ -z "$others" ] || fail "$arch imports from elsewhere: $others"
  sed -nE 's/.* external _([A-Za-z0-9_]+) \(from OpenGL\)$/\1/p' "$work/$arch.imports" > "$work/$arch.gl"
  [ -s "$work/$arch.gl" ] || fail "$arch imports nothing from OpenGL"
  while read -r name; do
    case $name in
      CGL*) ;;
      *) grep -qx "$name" "$work/gl41.txt" || fail "$arch imports $name, which is no function of OpenGL 4.1 core" ;;
    esac
  done < "$work/$arch.gl"
done

[ "$failed" = 0 ] && echo "$bundle: all checks passed"
[ "$failed" = 0 ]
