#!/usr/bin/env bash
# Puts a few real photographs into build/photos for the tests and the demo. They come from Debian's
# scikit-image data, unpacked from the package without installing it.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=build/photos
[ -f "$dest/astronaut.png" ] && exit 0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod a+rwx "$work"
download() { (cd "$work" && apt-get download python3-skimage >/dev/null); }
# A machine whose package lists were never fetched needs them first.
download || { apt-get update >/dev/null && download; }
dpkg-deb -x "$work"/python3-skimage_*.deb "$work/x"
mkdir -p "$dest"
for name in astronaut.png coffee.png chelsea.png; do
  found=$(find "$work/x" -path "*skimage/data/$name" | head -n 1)
  [ -n "$found" ] && cp "$found" "$dest/"
done
[ -f "$dest/astronaut.png" ] || { echo "fetch-photos: astronaut.png not found in python3-skimage" >&2; exit 1; }
