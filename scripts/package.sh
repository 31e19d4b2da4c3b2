#!/usr/bin/env bash
# Builds the release archives into dist/ through CPack: the Linux plug-in (from build/) as
# Qor_Zentrelle-<version>-linux-x86_64.tar.gz and the Windows DLL (from build-windows/) as
# Qor_Zentrelle-<version>-windows-x64.zip, each with INSTALL.txt, THIRD_PARTY_NOTICES.txt and a .sha256.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/setup-windows.sh
# Every file in the archives carries the commit's time, so the same commit gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target Qor_Zentrelle -j"$(nproc)"
# The toolchain is fixed when the folder is first configured.
toolchain=()
[ -f build-windows/CMakeCache.txt ] || toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
cmake -S . -B build-windows "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows --target Qor_Zentrelle -j"$(nproc)"

rm -f dist/Qor_Zentrelle-*
(cd build && cpack)
(cd build-windows && cpack)
ls -l dist
