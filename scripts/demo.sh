#!/usr/bin/env bash
# Sets up, builds SETUP.EXE and the demo package, and runs SETUP.EXE on it
# under Wine through the automation helper (tools/wauto). Without DISPLAY it
# runs on a virtual display: the helper reports every window SETUP.EXE
# shows, saves its picture and answers it (Cancel, OK or Yes), so the demo
# ends on its own. With DISPLAY set the windows are left to the user. Either
# way the helper prints SETUP.EXE's exit code; this script exits 0 when the
# demo ran, whatever that code was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
bash scripts/build-all.sh native win64

export SETUP_WINE_DIR="$root/build/win64/wine"
demo="$root/build/demo"
pkg="$demo/package"
shots="$demo/screenshots"
rm -rf "$pkg" "$shots"
mkdir -p "$pkg" "$shots"
if [ -x "$root/build/native/tools/pkgtool/pkgtool" ] && [ -f "$root/examples/demo/setup.toml" ]; then
  "$root/build/native/tools/pkgtool/pkgtool" build "$root/examples/demo/setup.toml" "$pkg"
  "$root/build/native/tools/pkgtool/pkgtool" verify "$pkg"
fi
cp "$root/build/win64/src/app/SETUP.EXE" "$pkg/"

# Wine shows the Linux root as drive Z:.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

mode=()
[ -n "${DISPLAY:-}" ] && mode=(--interactive)
echo "== running SETUP.EXE from $pkg"
# --stdio: the helper's report appears as it happens. Wine's services may
# hold this script's output open; stopping the prefix below ends them.
set +e
"$root/scripts/wine-run.sh" --stdio "$root/build/win64/tools/wauto/wauto.exe" demo "${mode[@]}" \
  --shots "$(winpath "$shots")" "$(winpath "$pkg/SETUP.EXE")" </dev/null
rc=$?
set -e
"$root/scripts/wine-run.sh" --stop

for bmp in "$shots"/*.bmp; do
  [ -f "$bmp" ] || continue
  if [ -x /usr/bin/convert ] && /usr/bin/convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null; then
    rm -f "$bmp"
    bmp=${bmp%.bmp}.png
  fi
  echo "== screenshot: $bmp"
done
if [ "$rc" -ne 0 ]; then
  echo "== the demo did not run to its end (automation helper status $rc)" >&2
  exit 1
fi
echo "== demo done"
