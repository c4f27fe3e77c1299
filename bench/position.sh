#!/usr/bin/env bash
# Builds the position benchmark in build/bench, then runs it under a private PulseAudio whose only
# output is a null sink, on a 3-minute WAV and the same song as an MP3 (bench/position.py).
#   bash bench/position.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh test
build=build/bench
cmake --preset bench >/dev/null
cmake --build "$build" --target position_bench -- -j "${GRAJNIK_JOBS:-2}"
exec python3 bench/position.py --bench "$build/bench/position_bench" "$@"
