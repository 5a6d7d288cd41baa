#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's own prefix, with the
# loader its machine type needs (32-bit programs through WOW64).
#
#   wine-run.sh [--win98] PROGRAM.exe [ARGS...]
#   wine-run.sh --stdio PROGRAM.exe [ARGS...]
#   wine-run.sh --start     create the prefix and start Xvfb and the wineserver
#   wine-run.sh --stop      stop the prefix's wineserver and Xvfb
#
# The prefix is created once (wineboot takes several seconds); a lock makes
# two tests that start together wait for the one that creates it. --win98
# makes Wine report Windows 98 to this program's file name. The program's
# output goes to a file first, because Wine's background services keep an
# inherited pipe open after the program has ended. --stdio leaves the
# program's standard handles as given, for a helper that talks over pipes;
# its caller must wait for the process, never for the end of its output.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ -z "${SETUP_WINE_DIR:-}" ]; then
  echo "wine-run.sh: SETUP_WINE_DIR is not set" >&2
  exit 2
fi
. "$here/wine-env.sh"
mkdir -p "$SETUP_WINE_DIR"
lock="$SETUP_WINE_DIR/lock"

reg_add() { # key name type data (prefix must exist)
  "$WINE64" reg add "$1" /v "$2" /t "$3" /d "$4" /f >/dev/null 2>&1 9>&-
}

start_display() {
  # One Xvfb per build tree, shared by all tests, unless a display is given.
  if [ -n "${DISPLAY:-}" ] && [ ! -f "$SETUP_WINE_DIR/xvfb.display" ]; then
    return 0
  fi
  if [ -f "$SETUP_WINE_DIR/xvfb.pid" ] && kill -0 "$(cat "$SETUP_WINE_DIR/xvfb.pid")" 2>/dev/null; then
    return 0
  fi
  exec {dfd}>"$SETUP_WINE_DIR/xvfb.display.new"
  Xvfb -displayfd "$dfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 9>&- &
  local pid=$!
  exec {dfd}>&-
  local i
  for i in $(seq 1 100); do
    [ -s "$SETUP_WINE_DIR/xvfb.display.new" ] && break
    sleep 0.05
  done
  if ! [ -s "$SETUP_WINE_DIR/xvfb.display.new" ]; then
    echo "wine-run.sh: Xvfb did not start" >&2
    return 1
  fi
  echo "$pid" >"$SETUP_WINE_DIR/xvfb.pid"
  echo ":$(tr -d '\n' <"$SETUP_WINE_DIR/xvfb.display.new")" >"$SETUP_WINE_DIR/xvfb.display"
}

ensure_ready() {
  (
    flock 9
    start_display || exit 1
    [ -f "$SETUP_WINE_DIR/xvfb.display" ] && export DISPLAY=$(cat "$SETUP_WINE_DIR/xvfb.display")
    if [ ! -f "$SETUP_WINE_DIR/prefix.ready" ]; then
      rm -rf "$WINEPREFIX"
      "$WINESERVER" -p >/dev/null 2>&1 9>&-
      "$WINE64" wineboot -i >"$SETUP_WINE_DIR/wineboot.log" 2>&1 9>&-
      # No window manager: never wait for a window to be hidden.
      reg_add 'HKCU\Software\Wine\X11 Driver' Managed REG_SZ N
      # A crash ends the process instead of waiting on a dialog.
      reg_add 'HKCU\Software\Wine\WineDbg' ShowCrashDialog REG_DWORD 0
      "$WINESERVER" -w 9>&-
      touch "$SETUP_WINE_DIR/prefix.ready"
    fi
    # Keep the server up between tests: each cold start costs a second.
    "$WINESERVER" -p >/dev/null 2>&1 9>&-
    exit 0
  ) 9>"$lock"
}

case "${1:-}" in
  --start)
    ensure_ready
    exit $?
    ;;
  --stop)
    "$WINESERVER" -k >/dev/null 2>&1
    if [ -f "$SETUP_WINE_DIR/xvfb.pid" ]; then
      kill "$(cat "$SETUP_WINE_DIR/xvfb.pid")" 2>/dev/null
      rm -f "$SETUP_WINE_DIR/xvfb.pid" "$SETUP_WINE_DIR/xvfb.display"
    fi
    exit 0
    ;;
esac

win98=0
stdio=0
case "${1:-}" in
  --win98) win98=1; shift ;;
  --stdio) stdio=1; shift ;;
esac
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh [--win98 | --stdio] PROGRAM.exe [ARGS...]" >&2
  exit 2
fi

ensure_ready </dev/null || exit 1
[ -f "$SETUP_WINE_DIR/xvfb.display" ] && export DISPLAY=$(cat "$SETUP_WINE_DIR/xvfb.display")

prog=$1
shift
loader=$(wine_loader "$prog") || exit 1
if [ "$win98" = 1 ]; then
  name=$(basename "$prog")
  stamp="$SETUP_WINE_DIR/win98.$name"
  if [ ! -f "$stamp" ]; then
    (
      flock 9
      if [ ! -f "$stamp" ]; then
        reg_add "HKCU\\Software\\Wine\\AppDefaults\\$name" Version REG_SZ win98 && touch "$stamp"
      fi
    ) 9>"$lock"
  fi
fi

if [ "$stdio" = 1 ]; then
  exec "$loader" "$prog" "$@"
fi

out=$(mktemp "$SETUP_WINE_DIR/out.XXXXXX")
"$loader" "$prog" "$@" >"$out" 2>&1 </dev/null
rc=$?
cat "$out"
rm -f "$out"
exit $rc
