#!/usr/bin/env bash
# Builds the release program and makes the portable archive
# build/release/package/grajnik-<version>-linux-x86_64.tar.gz: one folder holding brzmik, the songs
# folder utwory/ with the demo song, the icon, the menu entry and the metainfo (named after the
# id io.github.grajnik.Grajnik), CZYTAJ.txt and menu-entry.sh.
#   bash scripts/package.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh run

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake --preset release "${launcher[@]}" >/dev/null
cmake --build build/release -- -j "${GRAJNIK_JOBS:-$(nproc)}"
rm -rf build/release/package
cpack --config build/release/CPackConfig.cmake -B build/release/package >/dev/null
ls -1 "$root"/build/release/package/*.tar.gz
