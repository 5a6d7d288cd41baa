# Sourced by the Wine helper scripts: the environment of the project's
# own Wine prefix. Needs SETUP_WINE_DIR (a folder inside a build tree).
: "${SETUP_WINE_DIR:?SETUP_WINE_DIR must name the Wine folder of a build tree}"
# Wine takes only an absolute prefix.
SETUP_WINE_DIR=$(realpath -m "$SETUP_WINE_DIR")
export WINEPREFIX="$SETUP_WINE_DIR/prefix"
export WINEDEBUG=-all
# One 64-bit prefix: 32-bit programs run in it through WOW64, as on
# 64-bit Windows.
export WINEARCH=win64
# No desktop menu entries, no Mono or Gecko install prompts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
WINE64=/usr/lib/wine/wine64
WINE32=/usr/lib/wine/wine
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver

# wine_loader PROGRAM: prints the loader that runs PROGRAM, chosen by the
# machine type of its PE header (i386: wine32's loader; anything else,
# and a file that is no program: wine64). A 32-bit program without wine32
# fails here with a message that says what to install.
wine_loader() {
  local lfanew machine
  lfanew=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  machine=""
  [ -n "$lfanew" ] && machine=$(od -An -tx2 -j$((lfanew + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')
  if [ "$machine" = "014c" ]; then
    if [ ! -x "$WINE32" ]; then
      echo "wine-run.sh: $1 is a 32-bit program and wine32 is not installed (scripts/setup-deps.sh installs it)" >&2
      return 1
    fi
    echo "$WINE32"
  else
    echo "$WINE64"
  fi
}
