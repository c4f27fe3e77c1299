#!/usr/bin/env bash
# Builds a release of brzmik and floor_window in build/bench, then times their start-up under a
# private Xvfb with 0, 10,000 and 100,000 songs and prints the table (bench/startup.py).
#   bash bench/startup.sh [startup.py options, e.g. --runs 7]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build brzmik floor_window
exec python3 bench/startup.py --brzmik "$build/grajnik/brzmik" --floor "$build/bench/floor_window" "$@"
