#!/usr/bin/env bash
# Puts Grajnik into the current user's menu of programs, or takes it out again.
#   menu-entry.sh [PROGRAM_FOLDER]   installs io.github.grajnik.Grajnik.desktop (starting
#                                    PROGRAM_FOLDER/brzmik) and its icon; run it again after
#                                    moving the folder
#   menu-entry.sh --remove           removes both
# PROGRAM_FOLDER defaults to this script's own folder when brzmik is beside it (an unpacked
# archive), else to build/release/grajnik of the repository the script belongs to.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
id=io.github.grajnik.Grajnik
entry="$data/applications/$id.desktop"
icon="$data/icons/hicolor/scalable/apps/$id.svg"
# Earlier versions named the entry and the icon grajnik: they go, or the menu shows two.
old=("$data/applications/grajnik.desktop" "$data/icons/hicolor/scalable/apps/grajnik.svg")

refresh_menu() {
  # Menus re-read the folder by themselves; the cache only makes it quicker where it is used.
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" 2>/dev/null || true
  fi
}

if [ "${1:-}" = --remove ]; then
  rm -f "$entry" "$icon" "${old[@]}"
  refresh_menu
  echo "Usunięto: $entry"
  echo "Usunięto: $icon"
  exit 0
fi

if [ $# -gt 0 ]; then
  folder=$1
elif [ -x "$here/brzmik" ]; then
  folder=$here
else
  folder="$here/../build/release/grajnik"
fi
if [ ! -f "$folder/brzmik" ] || [ ! -x "$folder/brzmik" ]; then
  echo "menu-entry.sh: w katalogu $folder nie ma programu brzmik; podaj katalog programu jako argument." >&2
  exit 1
fi
folder=$(cd "$folder" && pwd)

# The folder of an unpacked archive carries its own copies; a build folder takes them from the
# repository.
template="$folder/$id.desktop"
[ -f "$template" ] || template="$here/../packaging/$id.desktop"
picture="$folder/$id.svg"
[ -f "$picture" ] || picture="$here/../resources/icons/grajnik.svg"

# A desktop entry's Exec takes the program in double quotes with \ " ` $ escaped, and % doubled;
# the whole value is then a string value, whose own escape doubles every backslash.
string_value() { printf '%s' "$1" | sed -e 's/\\/\\\\/g'; }
program="$folder/brzmik"
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')
exec_line="Exec=$(string_value "\"$quoted\"")"
tryexec_line="TryExec=$(string_value "$program")"

mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
made=$(mktemp "$entry.XXXXXX")
trap 'rm -f "$made"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf '%s\n%s\n' "$tryexec_line" "$exec_line" ;;
    TryExec=*) ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$template" >"$made"
chmod 644 "$made"
mv "$made" "$entry"
trap - EXIT
install -m 644 "$picture" "$icon"
rm -f "${old[@]}"
refresh_menu
echo "Skrót w menu: $entry (uruchamia $program)"
echo "Ikona: $icon"
