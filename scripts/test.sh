#!/usr/bin/env bash
# Builds Grajnik once with the "test" preset (clang, AddressSanitizer and UndefinedBehaviorSanitizer,
# libFuzzer coverage) and runs everything on that build: the whole test suite, including the
# end-to-end tests of the real program and of the portable archive under Xvfb, then each fuzzer
# for a short run over its seed corpus (GRAJNIK_FUZZ_SECONDS, default 10; scripts/fuzz.sh SECONDS
# fuzzes longer; GRAJNIK_QUICK=1 leaves the fuzzers out). The last line sums up: "N passed, N failed".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh test

build=build/test
configure=(--preset test)
if [ "${CI:-}" = true ]; then configure+=(-DGRAJNIK_WERROR=ON); fi
# A compiler cache only where one is installed; the build needs none.
if command -v ccache >/dev/null 2>&1; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== Build (preset test: clang, address, undefined, fuzzer coverage)"
cmake "${configure[@]}" >/dev/null
cmake --build "$build" -- -j "${GRAJNIK_JOBS:-$(nproc)}"

# Leaks are the fuzzers' business (with Qt's own process-wide caches suppressed); the suite
# stops at the first error of either sanitizer.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== Test suite"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
suite=0
if ! ctest --test-dir "$build" --output-on-failure -j "$(nproc)" 2>&1 | tee "$log"; then suite=1; fi

fuzz=0
if [ "${GRAJNIK_QUICK:-}" = 1 ]; then
  echo "fuzz: 0 passed, 0 failed (GRAJNIK_QUICK=1: not run)" | tee -a "$log"
else
  echo "== Fuzzers, ${GRAJNIK_FUZZ_SECONDS:-10} s each over their seed corpora"
  if ! GRAJNIK_FUZZ_BUILT=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    bash scripts/fuzz.sh "${GRAJNIK_FUZZ_SECONDS:-10}" 2>&1 | tee -a "$log"; then
    fuzz=1
  fi
fi

# "N% tests passed, F tests failed out of T" and "fuzz: P passed, F failed".
read -r tests_failed tests_total < <(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' "$log" | tail -n 1)
read -r fuzz_passed fuzz_failed < <(sed -n 's/^fuzz: \([0-9]*\) passed, \([0-9]*\) failed.*/\1 \2/p' "$log" | tail -n 1)
if [ -z "${tests_total:-}" ] || [ -z "${fuzz_passed:-}" ]; then
  echo "The suite or the fuzzers did not run to the end."
  exit 1
fi
echo "== Summary: test suite $((tests_total - tests_failed))/$tests_total, fuzzers $fuzz_passed/$((fuzz_passed + fuzz_failed))"
echo "$((tests_total - tests_failed + fuzz_passed)) passed, $((tests_failed + fuzz_failed)) failed"
[ $suite -eq 0 ] && [ $fuzz -eq 0 ]
