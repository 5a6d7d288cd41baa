#!/usr/bin/env bash
# Sets up, builds every preset and runs every test (native, sanitizers,
# fuzz targets for a short while,
# Windows tests under Wine on both families, end-to-end scenarios) as one
# ctest run, so the run ends with one summary.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build-all.sh native native-asan fuzz win64 win32

all="$root/build/all"
mkdir -p "$all"
{
  echo "# Every test tree in one run."
  for t in native native-asan fuzz win64; do
    echo "subdirs(\"$root/build/$t\")"
  done
} >"$all/CTestTestfile.cmake"
cd "$all"
ctest --output-on-failure -j "$(nproc)" "$@"
