#!/usr/bin/env bash
# Sets up, builds every preset and runs every test (native, sanitizers,
# fuzz targets for a short while,
# Windows tests and end-to-end scenarios under Wine for both architectures:
# the i686 build on both families, the x86_64 build on the NT family) as one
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
  for t in native native-asan fuzz win64 win32; do
    echo "subdirs(\"$root/build/$t\")"
  done
} >"$all/CTestTestfile.cmake"
cd "$all"
status=0
ctest --output-on-failure -j "$(nproc)" "$@" || status=$?
[ "$status" -eq 0 ] && exit 0
[ $# -eq 0 ] || exit "$status"

# Wine itself now and then loses a process on a loaded machine. A test that
# runs under Wine and failed gets one more run on its own; it has to pass
# there, and both results stay in the log. Anything else that failed, or a
# Wine test that fails again, fails the run.
failed=$(cut -d: -f2 Testing/Temporary/LastTestsFailed.log 2>/dev/null || true)
[ -n "$failed" ] || exit "$status"
wine_tests=$(ctest -N -L '^(win|e2e)$' | sed -n 's/^ *Test *#[0-9]*: //p')
for t in $failed; do
  if ! grep -qx -- "$t" <<<"$wine_tests"; then
    exit "$status"
  fi
done
echo
echo "== failed under Wine: $(echo $failed); running them once more"
ctest --output-on-failure --rerun-failed -j "$(nproc)"
