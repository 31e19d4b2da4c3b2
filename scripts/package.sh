#!/usr/bin/env bash
# Builds the release archives into dist/ through CPack: the Linux plug-in (from build/) as
# Qor_Zentrelle-<version>-linux-x86_64.tar.gz, the Windows DLL (from build-windows/) as
# Qor_Zentrelle-<version>-windows-x64.zip and the macOS bundle (from build-macos/) as
# Qor_Zentrelle-<version>-macos-universal.zip, each with INSTALL.txt, THIRD_PARTY_NOTICES.txt and a
# .sha256.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Every file in the archives carries the commit's time, so the same commit gives the same bytes.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && git rev-parse --git-dir >/dev/null 2>&1; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
  export SOURCE_DATE_EPOCH
fi

scripts/build.sh Qor_Zentrelle
scripts/build-windows.sh Qor_Zentrelle
scripts/build-macos.sh

rm -f dist/Qor_Zentrelle-*
(cd build && cpack)
(cd build-windows && cpack)
(cd build-macos && cpack)
ls -l dist
