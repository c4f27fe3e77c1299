#!/usr/bin/env bash
# Builds a release of brzmik in build/bench, then measures what playing costs it under a private
# Xvfb and PulseAudio: wake-ups at rest, CPU beside mpg123 on the same MP3, memory while a 500 MB
# WAV plays (bench/playing.py).
#   bash bench/playing.sh [playing.py options, e.g. --seconds 30]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build brzmik
exec python3 bench/playing.py --brzmik "$build/grajnik/brzmik" "$@"
