#!/usr/bin/env bash
# Builds a release of brzmik in build/bench, then measures what playing costs it under a private
# Xvfb and PulseAudio: wake-ups at rest, CPU beside mpg123 on the same MP3, memory while a 500 MB
# WAV plays (bench/playing.py).
#   bash bench/playing.sh [playing.py options, e.g. --seconds 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh test
build=build/bench
cmake --preset bench >/dev/null
cmake --build "$build" --target brzmik -- -j "${GRAJNIK_JOBS:-2}"
exec python3 bench/playing.py --brzmik "$build/grajnik/brzmik" "$@"
