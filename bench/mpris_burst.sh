#!/usr/bin/env bash
# Builds a release of brzmik and the MPRIS client in build/bench, then sends 2,000 Play and Stop
# calls in turn over a private session bus to brzmik under a private Xvfb and PulseAudio
# (bench/mpris_burst.py): the reply times, then whether the window answers and the song is heard.
#   bash bench/mpris_burst.sh [--calls N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh test
build=build/bench
cmake --preset bench >/dev/null
cmake --build "$build" --target brzmik mpris_burst -- -j "${GRAJNIK_JOBS:-2}"
exec dbus-run-session -- python3 bench/mpris_burst.py --brzmik "$build/grajnik/brzmik" --client "$build/bench/mpris_burst" "$@"
