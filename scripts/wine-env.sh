# Sourced by the Wine helper scripts: the environment of the project's
# own Wine prefix. Needs SETUP_WINE_DIR (a folder inside a build tree).
: "${SETUP_WINE_DIR:?SETUP_WINE_DIR must name the Wine folder of a build tree}"
export WINEPREFIX="$SETUP_WINE_DIR/prefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No desktop menu entries, no Mono or Gecko install prompts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=/usr/lib/wine/wineserver
