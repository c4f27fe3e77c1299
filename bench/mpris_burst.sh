#!/usr/bin/env bash
# Builds a release of brzmik and the MPRIS client in build/bench, then sends 2,000 Play and Stop
# calls in turn over a private session bus to brzmik under a private Xvfb and PulseAudio
# (bench/mpris_burst.py): the reply times, then whether the window answers and the song is heard.
#   bash bench/mpris_burst.sh [--calls N]
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build brzmik mpris_burst
exec dbus-run-session -- python3 bench/mpris_burst.py --brzmik "$build/grajnik/brzmik" --client "$build/bench/mpris_burst" "$@"
