#!/usr/bin/env bash
# The plug-in must export exactly plugMain and SetLogCallback.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exported" != "SetLogCallback plugMain " ]; then
  echo "exported symbols: $exported" >&2
  exit 1
fi
