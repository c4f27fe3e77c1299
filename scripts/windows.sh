#!/usr/bin/env bash
# Cross-builds Grajnik for Windows x86_64 with MinGW-w64 and makes the portable zip
# build/windows/grajnik-<version>-windows-x86_64.zip; with --test, then runs the tests under
# Wine (the suite's tests that are not about Linux, the Windows file tests and the end-to-end
# run of the zip's program). The last line of a --test run sums up: "N passed, N failed".
#   GRAJNIK_WINDOWS_PREFIX  the cross prefix (Qt, SDL2, libsndfile built for Windows): a folder
#                           or its packed tarball. Without it, ../shared/windows/ beside the
#                           repository is looked in, and failing that the prefix is built from
#                           Debian's sources with packaging/windows/build-toolchain.sh (about
#                           half an hour on two cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
run_tests=0
[ "${1:-}" = --test ] && run_tests=1
bash scripts/deps.sh windows

jobs=${GRAJNIK_JOBS:-$(nproc)}
out=build/windows
cache=build/windows-prefix
mkdir -p "$cache"

prefix_source=${GRAJNIK_WINDOWS_PREFIX:-}
if [ -z "$prefix_source" ]; then
  for candidate in "$root/../shared/windows" "$root/../../shared/windows"; do
    if [ -f "$candidate/mingw64-prefix.tar.xz" ]; then
      prefix_source=$(cd "$candidate" && pwd)/mingw64-prefix.tar.xz
      break
    fi
  done
fi
if [ -n "$prefix_source" ] && [ -d "$prefix_source" ]; then
  prefix=$(cd "$prefix_source" && pwd)
  [ -d "$prefix/prefix/lib" ] && prefix=$prefix/prefix
elif [ -n "$prefix_source" ]; then
  # Unpacked once per tarball.
  stamp="$(stat -c '%s %Y' "$prefix_source") $prefix_source"
  if [ "$(cat "$cache/unpacked" 2>/dev/null)" != "$stamp" ]; then
    echo "== Unpacking the cross prefix $prefix_source"
    rm -rf "$cache/prefix"
    tar -C "$cache" -xJf "$prefix_source"
    echo "$stamp" >"$cache/unpacked"
  fi
  prefix=$root/$cache/prefix
else
  echo "== No ready cross prefix: building it from Debian's sources"
  mkdir -p "$cache/toolchain"
  cp packaging/windows/build-toolchain.sh packaging/windows/mingw64.cmake "$cache/toolchain/"
  JOBS=$jobs WINTC=$root/$cache/toolchain bash "$cache/toolchain/build-toolchain.sh"
  prefix=$root/$cache/toolchain/prefix
fi
export WINTC_PREFIX=$prefix
export GRAJNIK_WINE_DIR=$root/$out/wine

echo "== Cross build against $prefix"
configure=(-G Ninja -S . -B "$out" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw64.cmake"
  "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/env;WINTC_PREFIX=$prefix;GRAJNIK_WINE_DIR=$GRAJNIK_WINE_DIR;$root/packaging/windows/wine-run.sh"
  -DPKG_CONFIG_ARGN=--define-prefix -DGRAJNIK_WERROR=ON -DGRAJNIK_TESTS=ON)
if command -v ccache >/dev/null 2>&1; then configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake "${configure[@]}" >/dev/null
cmake --build "$out" -- -j "$jobs"

echo "== The portable folder and its zip"
version=$(sed -n 's/^project(Grajnik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=grajnik-$version-windows-x86_64
dist=$out/dist/$name
rm -rf "$out/dist"
# Qt's own folders (its plugins and its Polish catalogue) in one hidden folder, qt\, named by
# qt.conf: the options offer the program folder's plain sub-folders as songs folders, and Qt's
# are none of them.
runtime=qt
mkdir -p "$dist/utwory" "$dist/$runtime/translations"
PLUGINS=$dist/$runtime WINTC=$root/packaging/windows bash packaging/windows/deploy.sh "$dist" "$out/grajnik/brzmik.exe" >/dev/null
# The sound libraries are loaded at run time, so no import names them: they come by name, with
# what they import in turn.
WINTC=$root/packaging/windows bash packaging/windows/deploy.sh "$dist" "$prefix/bin/SDL2.dll" "$prefix/bin/libsndfile-1.dll" >/dev/null
# Qt's own dialog buttons in Polish: the catalogue of the build machine's Qt, of the same version.
cp /usr/share/qt6/translations/qtbase_pl.qm "$dist/$runtime/translations/"
printf '[Paths]\r\nPlugins = %s\r\nTranslations = %s/translations\r\n' "$runtime" "$runtime" >"$dist/qt.conf"
cp "$out"/demo/*.wav "$out"/demo/*.txt "$dist/utwory/"
# Notepad wants CR LF.
sed 's/$/\r/' packaging/CZYTAJ.txt >"$dist/CZYTAJ.txt"
rm -f "$out/$name.zip"
# Made as a Windows archiver makes it, so that an extractor on Windows keeps qt\ hidden.
python3 packaging/windows/zip_folder.py "$out/$name.zip" "$dist" "$runtime"
echo "$out/$name.zip: $(du -k "$out/$name.zip" | cut -f1) KB"

[ $run_tests = 1 ] || exit 0
echo "== Tests under Wine"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
GRAJNIK_WINDOWS_ZIP=$root/$out/$name.zip ctest --test-dir "$out" --output-on-failure -j "$jobs" 2>&1 | tee "$log" || status=1
read -r failed total < <(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
if [ -z "${total:-}" ]; then
  echo "The Windows tests did not run to the end."
  exit 1
fi
echo "$((total - failed)) passed, $failed failed"
exit $status
