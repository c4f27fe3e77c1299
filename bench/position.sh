#!/usr/bin/env bash
# Builds the position benchmark in build/bench, then runs it under a private PulseAudio whose only
# output is a null sink, on a 3-minute WAV and the same song as an MP3 (bench/position.py).
#   bash bench/position.sh
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build position_bench
exec python3 bench/position.py --bench "$build/bench/position_bench" "$@"
