#!/usr/bin/env bash
# Runs a command on an X display of its own: starts Xvfb on a free display number, points DISPLAY at
# it, and stops it when the command ends, whichever way it ends.
set -euo pipefail
if ! command -v Xvfb >/dev/null; then
  echo "under-xvfb: Xvfb not found (scripts/setup.sh installs the Debian package xvfb)" >&2
  exit 1
fi
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "under-xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
"$@"
