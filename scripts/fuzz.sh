#!/usr/bin/env bash
# Builds the libFuzzer targets with the "test" preset (clang, -fsanitize=fuzzer-no-link,address,
# undefined, in build/test) and runs each one for SECONDS (default 60) on a copy of its seed corpus
# fuzz/corpus/<name>/: every seed is run first, then new inputs for the rest of the time.
# Fails when a fuzzer finds a crash, a leak, undefined behaviour or a timeout; the input that did
# it is kept in build/test/findings/<name>/ and its path is printed.
#   bash scripts/fuzz.sh [SECONDS]
# scripts/test.sh runs this for a few seconds per fuzzer; run it for minutes or hours to search.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
build=build/test

if [ "${GRAJNIK_FUZZ_BUILT:-}" != 1 ]; then
  launcher=()
  if command -v ccache >/dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
  cmake --preset test "${launcher[@]}" >/dev/null
  cmake --build "$build" --target grajnik_fuzzers -- -j "${GRAJNIK_JOBS:-$(nproc)}"
fi
mapfile -t names < "$build/fuzzers.txt"
if [ ${#names[@]} -eq 0 ]; then
  echo "No fuzzer was built." >&2
  exit 1
fi

# The RTF fuzzer needs a GUI application; the offscreen platform needs no display.
export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
trap 'rm -rf "$runtime"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt keeps a few process-wide caches alive until exit; they are not leaks of ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp:print_suppressions=0}

failed=()
passed=0
for name in "${names[@]}"; do
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings"
  cp -r "fuzz/corpus/$name/." "$work/"
  seeds=$(find "$work" -type f | wc -l)
  log="$build/fuzz_$name.log"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1)
  if [ -f "fuzz/$name.dict" ]; then options+=(-dict="fuzz/$name.dict"); fi
  if "$build/fuzz/fuzz_$name" "${options[@]}" "$work" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: ${seeds} seeds, ${runs:-?} inputs in ${seconds}s, no finding"
    passed=$((passed + 1))
  else
    echo "FAILED: fuzz_$name; the log is $log; findings:"
    ls -1 "$findings" | sed "s|^|  $findings/|"
    grep -E 'ERROR|runtime error|SUMMARY' "$log" | head -n 5 | sed 's/^/  /' || true
    failed+=("$name")
  fi
done

echo "fuzz: ${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
