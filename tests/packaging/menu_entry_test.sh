#!/usr/bin/env bash
# The menu entry for a user whose home is a temporary folder: installed for a program folder given
# as the argument and for the folder the script sits in (an unpacked archive), the entry is valid,
# its Exec line starts that folder's brzmik even with spaces, quotes and Polish letters in the
# path, the icon is in place; --remove takes both away; a folder without brzmik installs nothing.
#   menu_entry_test.sh PATH/TO/menu-entry.sh
set -euo pipefail
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
unset XDG_DATA_HOME
id=io.github.grajnik.Grajnik
entry="$home/.local/share/applications/$id.desktop"
icon="$home/.local/share/icons/hicolor/scalable/apps/$id.svg"
# What earlier versions installed, under the name before the reverse-DNS id.
old_entry="$home/.local/share/applications/grajnik.desktop"
old_icon="$home/.local/share/icons/hicolor/scalable/apps/grajnik.svg"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A stand-in program that records that it was started and from where.
make_program() {
  mkdir -p "$1"
  printf '#!/bin/sh\nprintf "%%s" "$0" > "%s/started"\n' "$home" >"$1/brzmik"
  chmod 755 "$1/brzmik"
}

# Runs the entry's Exec line the way a menu does: the string value's escapes first, then the
# quoted arguments, whose escapes are those of a shell's double quotes; %% is a plain %.
launch() {
  local line value
  line=$(grep '^Exec=' "$entry")
  value=$(printf '%s' "${line#Exec=}" | sed -e 's/\\\\/\\/g' -e 's/%%/%/g')
  rm -f "$home/started"
  eval "set -- $value"
  "$@"
}

check_installed() {
  local case_name=$1 folder=$2
  [ -f "$entry" ] || { fail "$case_name: no $entry"; return; }
  desktop-file-validate "$entry" || fail "$case_name: desktop-file-validate rejects the installed entry"
  cmp -s "$icon" "$(dirname "$script")/../resources/icons/grajnik.svg" || fail "$case_name: the icon is not grajnik.svg"
  grep -qx 'Categories=AudioVideo;Audio;Player;' "$entry" || fail "$case_name: categories"
  grep -qx "Icon=$id" "$entry" || fail "$case_name: icon name"
  grep -qx "StartupWMClass=brzmik" "$entry" || fail "$case_name: the window class the entry names"
  [ ! -e "$old_entry" ] && [ ! -e "$old_icon" ] || fail "$case_name: the entry under the earlier name is still there"
  launch
  if [ "$(cat "$home/started" 2>/dev/null)" != "$folder/brzmik" ]; then
    fail "$case_name: Exec started '$(cat "$home/started" 2>/dev/null)', expected '$folder/brzmik'"
  fi
}

check_removed() {
  local case_name=$1
  bash "$script" --remove >/dev/null
  [ ! -e "$entry" ] || fail "$case_name: --remove left $entry"
  [ ! -e "$icon" ] || fail "$case_name: --remove left $icon"
}

# Given as the argument, over an entry installed by an earlier version.
given="$home/Moje programy/Grajnik \"ż\" \$x 100%"
make_program "$given"
mkdir -p "$(dirname "$old_entry")" "$(dirname "$old_icon")"
touch "$old_entry" "$old_icon"
said=$(bash "$script" "$given")
check_installed argument "$given"
# What the script says, it says in Polish: each line of it, for installing and removing.
said+=$'\n'$(bash "$script" --remove)
expected=$(printf '%s\n' "Skrót w menu: $entry (uruchamia $given/brzmik)" "Ikona: $icon" "Usunięto: $entry" \
  "Usunięto: $icon")
[ "$said" = "$expected" ] || fail "the script said: $said"
check_removed argument

# The script beside brzmik, with its own copies of the entry and icon, run without an argument.
beside="$home/rozpakowany/grajnik-0"
make_program "$beside"
cp "$script" "$beside/menu-entry.sh"
cp "$(dirname "$script")/../packaging/$id.desktop" "$beside/"
cp "$(dirname "$script")/../resources/icons/grajnik.svg" "$beside/$id.svg"
(cd "$home" && bash "$beside/menu-entry.sh" >/dev/null)
check_installed beside "$beside"
check_removed beside

# A folder without the program: an error, and nothing installed.
mkdir -p "$home/pusty"
if complaint=$(bash "$script" "$home/pusty" 2>&1); then fail "a folder without brzmik was accepted"; fi
[ "$complaint" = "menu-entry.sh: w katalogu $home/pusty nie ma programu brzmik; podaj katalog programu jako argument." ] ||
  fail "for a folder without brzmik the script said: $complaint"
[ ! -e "$entry" ] && [ ! -e "$icon" ] || fail "a folder without brzmik still installed files"

if [ $failures -ne 0 ]; then
  echo "menu entry: $failures failed"
  exit 1
fi
echo "menu entry: installed, started and removed for both folders"
