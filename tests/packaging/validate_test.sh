#!/usr/bin/env bash
# The shipped desktop entry and the metainfo, checked by the freedesktop validators.
#   validate_test.sh grajnik.desktop grajnik.metainfo.xml
set -euo pipefail
desktop-file-validate "$1"
# The program has no internet domain to build a reverse-DNS component id on; that one finding is
# reported as information, every other warning still fails.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$2"
grep -q '<summary>.*[ąćęłńóśźż]' "$2" || { echo "the metainfo summary is not Polish"; exit 1; }
echo "desktop entry and metainfo valid"
