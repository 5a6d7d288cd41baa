#!/usr/bin/env bash
# Configures and builds every preset: native, native-asan, win64, win32.
# Usage: build-all.sh [PRESET...]   (default: all of them)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native native-asan win64 win32)
for p in "${presets[@]}"; do
  echo "== build $p"
  cmake --preset "$p" >"build-$p.configure.log" 2>&1 || { cat "build-$p.configure.log"; exit 1; }
  rm -f "build-$p.configure.log"
  cmake --build --preset "$p" -- -k 0 | grep -v '^\[' || true
  cmake --build --preset "$p" >/dev/null  # fail here if anything did not build
done
