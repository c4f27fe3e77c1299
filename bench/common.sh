# Sourced by the bench scripts: goes to the repository's root, puts the test dependencies in
# place, configures the bench preset in build/bench, and gives bench_build TARGET... to build
# the named targets there (GRAJNIK_JOBS jobs, 2 unless set).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/deps.sh test
build=build/bench
cmake --preset bench >/dev/null

bench_build() {
  cmake --build "$build" --target "$@" -- -j "${GRAJNIK_JOBS:-2}"
}
