#!/usr/bin/env bash
# Builds Grajnik and runs every test: the test suite, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzzer for a bounded time.
# Set GRAJNIK_QUICK=1 to run the plain suite only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh test

werror=OFF
if [ "${CI:-}" = true ]; then werror=ON; fi
jobs=$(nproc)

echo "== Test suite"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRAJNIK_WERROR=$werror >/dev/null
cmake --build build/test
ctest --test-dir build/test --output-on-failure -j "$jobs"

if [ "${GRAJNIK_QUICK:-}" = 1 ]; then exit 0; fi

echo "== Test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGRAJNIK_WERROR=$werror \
  -DGRAJNIK_SANITIZE=address,undefined >/dev/null
cmake --build build/asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -E '^e2e\.'

if [ -f fuzz/CMakeLists.txt ]; then
  echo "== Fuzzers"
  bash scripts/fuzz.sh "${GRAJNIK_FUZZ_SECONDS:-60}"
fi
