#!/usr/bin/env bash
# The shipped desktop entry and the metainfo, checked by the freedesktop validators.
#   validate_test.sh io.github.grajnik.Grajnik.desktop io.github.grajnik.Grajnik.metainfo.xml
set -euo pipefail
desktop-file-validate "$1"
# No overrides: every warning fails, as a software centre's own check would.
appstreamcli validate --no-net "$2"
# The component is the desktop entry of the same name.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$2")
[ "$(basename "$1")" = "$id.desktop" ] || { echo "the desktop entry $(basename "$1") is not named after the id $id"; exit 1; }
grep -qx "Icon=$id" "$1" || { echo "the desktop entry's icon is not named after the id $id"; exit 1; }
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$2" || { echo "the metainfo launches no $id.desktop"; exit 1; }
grep -q '<summary>.*[ąćęłńóśźż]' "$2" || { echo "the metainfo summary is not Polish"; exit 1; }
echo "desktop entry and metainfo valid"
