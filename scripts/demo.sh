#!/usr/bin/env bash
# Sets up, builds SETUP.EXE and the demo package, and runs SETUP.EXE on it
# under Wine (on a virtual display unless DISPLAY is set).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build-all.sh native win64

export SETUP_WINE_DIR="$root/build/win64/wine"
pkg="$root/build/demo/package"
rm -rf "$pkg"
mkdir -p "$pkg"
if [ -x "$root/build/native/tools/pkgtool/pkgtool" ] && [ -f "$root/examples/demo/setup.toml" ]; then
  "$root/build/native/tools/pkgtool/pkgtool" build "$root/examples/demo/setup.toml" "$pkg"
fi
cp "$root/build/win64/src/app/SETUP.EXE" "$pkg/"
echo "== running SETUP.EXE from $pkg"
set +e
if [ -n "${DISPLAY:-}" ]; then
  "$root/scripts/wine-run.sh" "$pkg/SETUP.EXE"
else
  # No display: start the program and report what it shows.
  "$root/scripts/wine-run.sh" --start
  "$root/build/win64/tools/wauto/wauto.exe" >/dev/null 2>&1 || true
  "$root/scripts/wine-run.sh" "$root/build/win64/tools/wauto/wauto.exe" demo "$(winepath_of "$pkg/SETUP.EXE")"
fi
rc=$?
"$root/scripts/wine-run.sh" --stop
echo "== SETUP.EXE exited with $rc"
