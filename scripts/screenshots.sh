#!/usr/bin/env bash
# Re-makes the README's pictures docs/main-window.png, docs/options-window.png and
# docs/timed-text.png: builds the release program, lays out its program folder with `cmake
# --install`, starts it under a private Xvfb with the openbox window manager, plays the demo song
# and photographs the main window (song listed, playing, its text shown), then the options window,
# then a song with a timed text a moment into it (its line sung marked). Run it again when the
# windows change.
#   bash scripts/screenshots.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh screenshots

launcher=()
if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake --preset release "${launcher[@]}" >/dev/null
cmake --build build/release --target brzmik demo_song -- -j "${GRAJNIK_JOBS:-$(nproc)}"

scratch=$(mktemp -d)
processes=()
cleanup() {
  for pid in "${processes[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cmake --install build/release --prefix "$scratch/grajnik" >/dev/null
# Settings that show the list beside the song text (the first-run layout gives the list a tenth
# of the height, too little to show a row).
{
  printf '%s\r\n' ';--== Plik konfiguracyjny ==--' ';' '--- Katalog z utworami ---' 'WybierzKatalog=utwory' '' \
    '--- Okno z tekstem utworu ---' 'CzcionkaWTP=Times New Roman' 'RozmiarWTP=12' 'KolorTla=8421631' 'KolorCzcionki=0' '' \
    '--- Lista utworów ---' 'ListaUtworowPrawaStrona=T' 'ListaUtworowSzerWys=45'
} | iconv -f UTF-8 -t CP1250 >"$scratch/grajnik/brzmik.ini"

mkdir -m 700 "$scratch/runtime"
export XDG_RUNTIME_DIR="$scratch/runtime" HOME="$scratch" LANG=C.UTF-8 LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
# GRAJNIK_DISPLAY picks the display number (":71"); by default Xvfb takes the first free one.
if [ -n "${GRAJNIK_DISPLAY:-}" ]; then
  Xvfb "$GRAJNIK_DISPLAY" -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$scratch/xvfb.log" &
  processes+=($!)
  export DISPLAY=$GRAJNIK_DISPLAY
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
else
  exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>"$scratch/xvfb.log")
  processes+=($!)
  read -r -t 20 number <&3 || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$number"
fi
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start:" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
openbox >"$scratch/openbox.log" 2>&1 &
processes+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

wait_window() { # title pattern -> window id
  local id=""
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "no window titled $1 appeared" >&2
  return 1
}

# The window with the frame openbox draws around it, cut out of the screen: the client's place
# (xwininfo) widened by the frame's extents (left, right, top, bottom).
photograph() {
  local id=$1 out=$2 info x y w h left right top bottom
  info=$(xwininfo -id "$id")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  IFS=', ' read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= *//')
  import -window root -crop "$((w + left + right))x$((h + top + bottom))+$((x - left))+$((y - top))" +repage -depth 8 "$out"
  echo "Made $out"
}

"$scratch/grajnik/brzmik" >"$scratch/brzmik.log" 2>&1 &
processes+=($!)
main=$(wait_window '^Grajnik')
sleep 1
xdotool windowsize --sync "$main" 900 460
sleep 0.5
xdotool windowactivate --sync "$main"
# The list has the focus and its first row is the demo song: Enter plays it and shows its text.
xdotool key Return
sleep 1.5
mkdir -p docs
photograph "$main" docs/main-window.png

xdotool key F10
sleep 0.5
xdotool key c
options=$(wait_window '^Opcje$')
sleep 1
photograph "$options" docs/options-window.png
xdotool key Escape
sleep 0.5

# Then a second song, the demo's tune again, with a timed text (stamps, word stamps on one line).
cp "$scratch/grajnik/utwory/Wesoła nuta.wav" "$scratch/grajnik/utwory/Zegar.wav"
printf '%s\r\n' '[ti:Zegar]' '[ar:Grajnik]' \
  '[00:00.40]Tik-tak, zegar w kuchni śpiewa,' \
  '[00:00.90]wskazówka biegnie, wiatr zawiewa,' \
  '[00:01.40]<00:01.40>a <00:01.80>każda <00:02.40>sekunda <00:03.00>w takt' \
  '[00:03.60]wraca do nas, tik i tak.' \
  '[00:04.60]Tik-tak, a w oknie świta,' \
  '[00:05.60]zegar liczy, nie pyta.' >"$scratch/grajnik/utwory/Zegar.txt"

# The list made anew (the first command of the menu) shows it; found by its name's first
# letters, Enter plays it; the picture is taken while its third line is sung, two of its words
# so far.
xdotool windowactivate --sync "$main"
xdotool key F10
sleep 0.5
xdotool key Return
sleep 0.5
xdotool key x x Escape
xdotool type --delay 80 zeg
xdotool key Return
sleep 2.1
photograph "$main" docs/timed-text.png
