#!/usr/bin/env bash
# Builds the timed-text benchmark and a release of brzmik in build/bench, then runs them under a
# private Xvfb and PulseAudio whose only output is a null sink (bench/timed_lines.py): a timed
# text's line changes against the sound at the sink, for a 10-minute WAV and the same song as an
# MP3, and what a timed text costs while it plays, beside mpg123.
#   bash bench/timed_lines.sh [--plain SECONDS] [--seconds SECONDS] [--songs wav,mp3] [--no-cost]
# (--plain 560 plays the 10-minute song through before its pause and seeks)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_build timed_lines_bench brzmik
exec python3 bench/timed_lines.py --bench "$build/bench/timed_lines_bench" --brzmik "$build/grajnik/brzmik" "$@"
