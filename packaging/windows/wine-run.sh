#!/usr/bin/env bash
# Runs a Windows program under Wine, as the cross build's tests and build steps do
# (CMAKE_CROSSCOMPILING_EMULATOR): a Wine prefix of the build's own, its home and temporary
# folders in the build too, nothing of Wine's menus, Mono or Gecko, and the cross prefix's DLLs
# on the search path so that a test runs straight from the build folder.
#   GRAJNIK_WINE_DIR  where the Wine prefix and its home live (default: beside this build)
#   WINTC_PREFIX      the cross prefix (its bin/ holds Qt's, SDL's and libsndfile's DLLs)
set -euo pipefail
state=${GRAJNIK_WINE_DIR:?GRAJNIK_WINE_DIR names the folder for the Wine prefix}
mkdir -p "$state/home" "$state/tmp"
export WINEPREFIX=$state/prefix
export HOME=$state/home XDG_CONFIG_HOME=$state/home/.config XDG_DATA_HOME=$state/home/.local/share
export XDG_CACHE_HOME=$state/home/.cache TMPDIR=$state/tmp
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
export WINEARCH=win64
# Windows finds a program's DLLs beside it or on the PATH; Wine takes WINEPATH for the PATH.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
export WINEPATH="$(winepath_dirs=""; for d in "${WINTC_PREFIX:?}/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib; do
  winepath_dirs+="Z:${d//\//\\};"; done; echo "$winepath_dirs")"
export QT_PLUGIN_PATH="Z:${WINTC_PREFIX//\//\\}\\plugins"
wine=/usr/lib/wine/wine64
command -v wine64 >/dev/null 2>&1 && wine=$(command -v wine64)
# The fonts every Windows has, in the prefix's registry (once for each version of the file).
fonts_reg=$(cd "$(dirname "$0")" && pwd)/wine-fonts.reg
fonts_stamp=$(cksum <"$fonts_reg")
if [ ! -f "$WINEPREFIX/system.reg" ] || [ "$(cat "$state/fonts.stamp" 2>/dev/null)" != "$fonts_stamp" ]; then
  # The first start makes the prefix; one at a time, however many tests start together.
  exec 9>"$state/prefix.lock"
  flock 9
  [ -f "$WINEPREFIX/system.reg" ] || { "$wine" wineboot -i >/dev/null 2>&1 || true; /usr/lib/wine/wineserver -w || true; }
  if [ "$(cat "$state/fonts.stamp" 2>/dev/null)" != "$fonts_stamp" ]; then
    "$wine" regedit /S "Z:${fonts_reg//\//\\}" >/dev/null 2>&1
    echo "$fonts_stamp" >"$state/fonts.stamp"
  fi
  flock -u 9
fi
exec "$wine" "$@"
