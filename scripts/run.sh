#!/usr/bin/env bash
# Builds a release of the player, lays out its program folder and starts it.
# The program folder is build/release/grajnik: the executable brzmik, its songs folder utwory/
# and, after the first OK in the options, brzmik.ini.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh run

build=build/release
cmake --preset release >/dev/null
cmake --build "$build" --target brzmik demo_song

program="$root/$build/grajnik"
if [ ! -e "$program/utwory" ]; then
  mkdir -p "$program/utwory"
  cp "$build/demo/"*.wav "$build/demo/"*.txt "$program/utwory/"
fi
echo "Program folder: $program"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program/brzmik"
fi

echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): starting the player under Xvfb for a screenshot."
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
display=":$((90 + RANDOM % 400))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
cleanup() { kill "${player:-}" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$runtime"; }
trap cleanup EXIT
export DISPLAY="$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" "$program/brzmik" &
player=$!
window=""
for _ in $(seq 200); do
  window=$(xdotool search --onlyvisible --name '^Grajnik' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  sleep 0.05
done
sleep 1
shot="$root/$build/screenshot.png"
if [ -n "$window" ]; then
  import -window "$window" "$shot"
else
  import -window root "$shot"
fi
echo "Screenshot of the player's window: $shot"
