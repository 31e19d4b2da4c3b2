#!/usr/bin/env bash
# Unpacks Debian's GLEW source into build-deps/glew, where the Windows build compiles it into the DLL,
# so the DLL needs no GLEW library on the user's machine (run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
glew=build-deps/glew
[ -f "$glew/src/glew.c" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
# Other set-ups may hold the package lock for a while; wait for it rather than fail.
apt_get() { apt-get -o DPkg::Lock::Timeout=900 "$@"; }
command -v dpkg-source >/dev/null || { apt_get update && apt_get install -y --no-install-recommends dpkg-dev; }

# apt-get source needs a deb-src entry. Where the machine has none, add one that mirrors its Debian
# entry (same archive, suites and components), in a file of its own.
has_deb_src() {
  grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! has_deb_src; then
  added=/etc/apt/sources.list.d/qz-debian-src
  # deb822 form: copy the first stanza whose URIs name the Debian archive (not its security archive).
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*\/debian([\/[:space:]]|$)/ && /Types:[^\n]*deb/ && !done {
           sub(/Types:[^\n]*/, "Types: deb-src"); print; done = 1 }' "$f" > "$added.sources"
    if [ -s "$added.sources" ]; then break; fi
    rm -f "$added.sources"
  done
  # One-line form.
  if [ ! -f "$added.sources" ] && [ -f /etc/apt/sources.list ]; then
    grep -E '^[[:space:]]*deb[[:space:]].*/debian/?[[:space:]]' /etc/apt/sources.list \
      | sed -E 's/^([[:space:]]*)deb[[:space:]]/\1deb-src /' > "$added.list" || true
    [ -s "$added.list" ] || rm -f "$added.list"
  fi
  has_deb_src || { echo "fetch-glew: no Debian entry to mirror as a source entry" >&2; exit 1; }
  apt_get update
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod a+rwx "$work"
fetch() { (cd "$work" && apt_get source glew >/dev/null); }
# A machine whose source lists were never fetched needs them first.
fetch || { apt_get update >/dev/null && fetch; }
src=$(find "$work" -maxdepth 1 -type d -name 'glew-*' | head -n 1)
[ -n "$src" ] && [ -f "$src/src/glew.c" ] || { echo "fetch-glew: glew.c not in Debian's GLEW source" >&2; exit 1; }
mkdir -p build-deps
rm -rf "$glew"
mv "$src" "$glew"
