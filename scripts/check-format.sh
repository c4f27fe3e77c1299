#!/usr/bin/env bash
# Checks that every C++ source of the project is formatted as .clang-format says; prints the
# places that are not. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t sources < <(find app common platform tests tools bench fuzz -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = --fix ]; then
  clang-format -i "${sources[@]}"
else
  clang-format --dry-run --Werror "${sources[@]}"
fi
