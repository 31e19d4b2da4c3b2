#!/usr/bin/env bash
# The DLL must export exactly plugMain and SetLogCallback, undecorated, and import only DLLs that every
# Windows has: KERNEL32, USER32, GDI32, OPENGL32 and the C runtime (msvcrt or the api-ms-win-crt set).
set -euo pipefail
dump=$(x86_64-w64-mingw32-objdump -p "$1")
exported=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { names = 1; next }
                names && /^[[:space:]]*\[ *[0-9]+\]/ { print $NF; next }
                names && NF == 0 { names = 0 }' <<<"$dump" | sort | tr '\n' ' ')
imported=$(awk '/DLL Name:/ { print toupper($3) }' <<<"$dump" | sort -u)
status=0
if [ "$exported" != "SetLogCallback plugMain " ]; then
  echo "exported symbols: $exported (want exactly plugMain and SetLogCallback)" >&2
  status=1
fi
for dll in $imported; do
  case "$dll" in
    KERNEL32.DLL | USER32.DLL | GDI32.DLL | OPENGL32.DLL | MSVCRT.DLL | API-MS-WIN-CRT-*.DLL) ;;
    *) echo "imports $dll, which a user's Windows may not have" >&2; status=1 ;;
  esac
done
grep -qx OPENGL32.DLL <<<"$imported" || { echo "does not import OPENGL32.DLL" >&2; status=1; }
[ "$status" = 0 ] && echo "exports: $exported; imports: $(tr '\n' ' ' <<<"$imported")"
exit "$status"
