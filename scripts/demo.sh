#!/usr/bin/env bash
# Sets up, builds SETUP.EXE and the demo package, and installs the package
# with SETUP.EXE under Wine, in a fresh Wine prefix of its own
# (build/demo/wine), through the automation helper (tools/wauto). Without
# DISPLAY it runs on a virtual display: the helper reports every window
# SETUP.EXE shows, saves its picture into build/demo/screenshots and takes
# the default answer (Next, Finish, OK, Yes), so the demo ends on its own. With
# DISPLAY set the windows are left to the user. Afterwards it prints what
# the installation left on that Windows (files, folders, registry values,
# INI lines, links, the uninstall entry) and SETUP.EXE's exit code. The
# script exits 0 when the demo ran to its end, whatever that code was.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
# The builder (native), the 32-bit runtime and the demo program it carries
# (win32: the package's default architecture), and the 64-bit automation
# helper (win64), which drives the windows and reads back what the run
# left as a 64-bit program (the shell, Windows' list of programs) sees it.
bash scripts/build-all.sh native win32 win64

demo="$root/build/demo"
# A fresh Windows each time: what is shown afterwards is what this one run
# installed.
export SETUP_WINE_DIR="$demo/wine"
if [ -d "$SETUP_WINE_DIR" ]; then
  "$root/scripts/wine-run.sh" --stop || true
  rm -rf "$SETUP_WINE_DIR"
fi
pkg="$demo/package"
shots="$demo/screenshots"
rm -rf "$pkg" "$shots"
mkdir -p "$pkg" "$shots"
# The builder puts the win32 tree's SETUP.EXE and PNUNS20.EXE into the
# package itself (x86, the default), and writes the same package as one
# downloadable file.
one_file="$demo/VelmarDemoSetup.exe"
rm -f "$one_file"
"$root/build/native/tools/pkgtool/pkgtool" build "$root/examples/demo/setup.toml" "$pkg" --single-file "$one_file"
"$root/build/native/tools/pkgtool/pkgtool" verify "$pkg"
echo "== the package as one downloadable installer: $one_file"

# Wine shows the Linux root as drive Z:.
winpath() { local p=$1; printf 'Z:%s' "${p//\//\\}"; }

mode=()
[ -n "${DISPLAY:-}" ] && mode=(--interactive)
echo "== running SETUP.EXE from $pkg"
# --stdio: the helper's report appears as it happens. Wine's services may
# hold this script's output open; stopping the prefix below ends them.
wauto="$root/build/win64/tools/wauto/wauto.exe"
"$root/scripts/wine-run.sh" --start
set +e
"$root/scripts/wine-run.sh" --stdio "$wauto" demo "${mode[@]}" \
  --shots "$(winpath "$shots")" "$(winpath "$pkg/SETUP.EXE")" </dev/null | tee "$demo/run.txt"
rc=${PIPESTATUS[0]}
set -e
setup_rc=$(sed -n 's/^exit code: //p' "$demo/run.txt" | tr -d '\r')
if [ "$rc" -eq 0 ]; then
  WAUTO_EXE="$wauto" SETUP_PKGTOOL="$root/build/native/tools/pkgtool/pkgtool" \
    python3 "$root/scripts/demo_report.py" "$root/examples/demo/setup.toml" "$pkg" || true
fi
"$root/scripts/wine-run.sh" --stop

find "$shots" -maxdepth 1 -name '*.bmp' | sort -V | while IFS= read -r bmp; do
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
echo "== SETUP.EXE exit code: ${setup_rc:-none}"
echo "== demo done"
