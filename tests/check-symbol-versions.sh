#!/usr/bin/env bash
# The plug-in may need no newer symbol version than its install page states, so that every system the
# page calls new enough loads it. The page names the newest version of each family after "Newest symbol
# versions it may need:" (GLIBC_2.34, ...) and the glibc release in words; a needed version of a family
# the page does not name fails too.
# Usage: check-symbol-versions.sh <plug-in> <INSTALL.txt>
set -euo pipefail
page=$(tr '\r\n' '  ' <"$2")
stated=$(sed -nE 's/.*Newest symbol versions it may need:(( +[A-Z]+_[0-9]+(\.[0-9]+)*,?)+).*/\1/p' <<<"$page" |
  grep -oE '[A-Z]+_[0-9.]*[0-9]' || true)
[ -n "$stated" ] || { echo "$2 states no symbol versions" >&2; exit 1; }
needed=$(objdump -p "$1" | awk '/^Version References:/ { on = 1; next } on && NF == 0 { on = 0 } on && $1 ~ /^0x/ { print $4 }' |
  sort -uV)
status=0
for version in $needed; do
  family=${version%%_*}
  limit=$(grep -E "^${family}_" <<<"$stated" || true)
  if [ -z "$limit" ]; then
    echo "needs $version; $2 states no ${family}_ version" >&2
    status=1
  elif [ "$(printf '%s\n' "$version" "$limit" | sort -V | tail -n 1)" != "$limit" ]; then
    echo "needs $version, newer than $limit that $2 states" >&2
    status=1
  fi
done
glibc=$(sed -nE 's/^GLIBC_//p' <<<"$stated")
if [ -n "$glibc" ] && ! grep -qF "glibc $glibc or newer" <<<"$page"; then
  echo "$2 states GLIBC_$glibc but not \"glibc $glibc or newer\"" >&2
  status=1
fi
[ "$status" = 0 ] && echo "needs at most:" $stated
exit "$status"
