#!/usr/bin/env bash
# Checks the release archives in dist/ (scripts/package.sh) as a VJ gets them: each one unpacked into
# an empty folder, its checksum and contents, and the plug-in file from there loaded as a host loads it.
# Linux: it needs only the system's libraries and no newer C or C++ runtime than its INSTALL.txt
# states, qz-info reads the project's version from it, and its frame of the astronaut photograph equals
# the build tree's plug-in's. Windows: the DLL passes tests/check-windows-dll.sh and loads in qz-info.exe
# under Wine. macOS: the bundle, which nothing here can load, passes tests/check-macos-bundle.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -nE 's/^project\(QorZentrelle VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
linux=Qor_Zentrelle-$version-linux-x86_64
windows=Qor_Zentrelle-$version-windows-x64
macos=Qor_Zentrelle-$version-macos-universal
scripts/fetch-photos.sh
cmake --build build --target Qor_Zentrelle qz-info qz-render -j"$(nproc)"
cmake --build build-windows --target qz-info -j"$(nproc)"

work=$(mktemp -d /tmp/qz-release.XXXXXX)
source scripts/wine-session.sh
trap 'wine_session_end; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*" >&2; failed=$((failed + 1)); }

unpack() {  # unpack <archive> <folder>: checksum, then the archive's files into an empty folder
  (cd dist && sha256sum --quiet -c "$1.sha256") || fail "$1: checksum"
  mkdir "$work/$2"
  (cd "$work/$2" && cmake -E tar xf "$OLDPWD/dist/$1")
}

contents() {  # contents <folder> <plug-in file>...: exactly the plug-in's files, INSTALL.txt and THIRD_PARTY_NOTICES.txt
  local folder=$1 found expected
  shift
  found=$(cd "$work/$folder" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
  expected=$(printf "./$folder/%s\n" INSTALL.txt THIRD_PARTY_NOTICES.txt "$@" | LC_ALL=C sort | tr '\n' ' ')
  [ "$found" = "$expected" ] || fail "$folder holds: $found"
  grep -q "GLEW" "$work/$folder/$folder/THIRD_PARTY_NOTICES.txt" || fail "$folder: no GLEW notice"
}

echo "== $linux.tar.gz"
unpack "$linux.tar.gz" "$linux"
contents "$linux" Qor_Zentrelle.so
so="$work/$linux/$linux/Qor_Zentrelle.so"
tests/check-needed-libraries.sh "$so" || fail "libraries the Linux plug-in needs"
tests/check-symbol-versions.sh "$so" "$work/$linux/$linux/INSTALL.txt" || fail "runtime versions the Linux plug-in needs"
tests/check-exports.sh "$so" || fail "Linux plug-in exports"
export LIBGL_ALWAYS_SOFTWARE=1
build/qz-info "$so" | tee "$work/qz-info.txt" || fail "qz-info on the unpacked Linux plug-in"
grep -qx "Version: *$version" "$work/qz-info.txt" || fail "the Linux plug-in does not report version $version"
build/qz-render build/photos/astronaut.png "$work/unpacked.png" --plugin "$so" --no-progress || fail "qz-render"
build/qz-render build/photos/astronaut.png "$work/built.png" --no-progress || fail "qz-render of the build tree"
if cmp -s "$work/unpacked.png" "$work/built.png"; then
  echo "the unpacked plug-in's frame of the astronaut equals the build tree's"
else
  fail "the unpacked plug-in's frame of the astronaut differs from the build tree's"
fi

echo "== $windows.zip"
unpack "$windows.zip" "$windows"
contents "$windows" Qor_Zentrelle.dll
dll="$work/$windows/$windows/Qor_Zentrelle.dll"
tests/check-windows-dll.sh "$dll" || fail "exports and imports of the unpacked DLL"
wine_session_start
# A full path, so Windows loads this file and not the one beside qz-info.exe.
"$wine" build-windows/qz-info.exe "Z:${dll//\//\\}" 2>&1 | tr -d '\r' | tee "$work/qz-info-windows.txt" \
  || fail "qz-info.exe on the unpacked DLL"
grep -qx "Version: *$version" "$work/qz-info-windows.txt" || fail "the DLL does not report version $version"

echo "== $macos.zip"
unpack "$macos.zip" "$macos"
contents "$macos" Qor_Zentrelle.bundle/Contents/Info.plist Qor_Zentrelle.bundle/Contents/MacOS/Qor_Zentrelle
bundle="$work/$macos/$macos/Qor_Zentrelle.bundle"
[ -x "$bundle/Contents/MacOS/Qor_Zentrelle" ] || fail "the bundle's executable lost its execute permission"
grep -q "libc++abi" "$work/$macos/$macos/THIRD_PARTY_NOTICES.txt" || fail "$macos: no libc++abi notice"
tests/check-macos-bundle.sh "$bundle" "$version" || fail "the unpacked macOS bundle"

[ "$failed" = 0 ] && echo "release archives: all checks passed"
[ "$failed" = 0 ]
