#!/usr/bin/env bash
# Builds and runs the whole test suite: the release build, then everything again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the engine under ThreadSanitizer, and a short
# libFuzzer run of every fuzz target from its corpus. The ASan build also replays the fuzz corpus.
# After the release tests, the Debian package is built, installed and its program run (as root).
#   scripts/test.sh            everything
#   scripts/test.sh release    one step (format, release, package, asan-ubsan, tsan, fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
setup_start=$SECONDS
bash scripts/setup.sh
bash scripts/check-tools.sh
timings=("$(printf '%-14s %4d s' setup $((SECONDS - setup_start)))")

jobs=$(nproc)
fuzz_seconds=${TARNIX_FUZZ_SECONDS:-30}

build() {
  local preset=$1 start=$SECONDS; shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "$@"
  timings+=("$(printf '  build %-12s %4d s' "$preset" $((SECONDS - start)))")
}

# The test presets carry the output and sanitizer options.
run_ctest() {
  local preset=$1 start=$SECONDS; shift
  ctest --preset "$preset" -j "$jobs" --timeout 900 "$@"
  timings+=("$(printf '  tests %-12s %4d s' "$preset" $((SECONDS - start)))")
}

step() { printf '\n=== %s ===\n' "$*"; }

# Runs one step and notes how long it took, for the summary at the end.
timed() {
  local start=$SECONDS
  "$@"
  timings+=("$(printf '%-14s %4d s' "${1#run_}" $((SECONDS - start)))")
}

run_format() {
  step "clang-format check"
  git ls-files '*.cpp' '*.hpp' '*.h' '*.c' | xargs clang-format --dry-run --Werror
}

run_release() {
  step "release build and tests"
  build release
  # The fuzz corpora are replayed under the sanitizers, where a fault in them shows.
  run_ctest release -LE fuzz-replay
}

run_package() {
  step "Debian package: install and render with the installed program"
  build release
  bash scripts/package-check.sh build/release
}

run_asan() {
  step "ASan + UBSan build and tests"
  build asan-ubsan
  run_ctest asan-ubsan
}

run_tsan() {
  step "TSan build and engine tests"
  # The threads live in the engine, the Parquet source and the C interface: build and run just
  # their tests.
  build tsan --target csv_core_tests tarnix_parquet_tests tarnix_tables_tests tarnix_shown_tests \
    tarnix_null_handle_test
  for dir in csv-core/tests tarnix-parquet/tests tarnix-tables/tests; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
      ctest --test-dir "build/tsan/$dir" --output-on-failure -j "$jobs" --timeout 900
  done
}

run_fuzz() {
  step "libFuzzer, ${fuzz_seconds} s per target"
  build fuzz --target fuzz_all
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    local name work
    name=$(basename "$target")
    # Fuzz into a scratch directory so the committed corpus only changes by hand.
    work=$(mktemp -d)
    "$target" -max_total_time="$fuzz_seconds" -max_len=65536 -print_final_stats=0 \
      "$work" "fuzz/corpus/$name" 2>&1 | tail -n 3
    rm -rf "$work"
  done
}

case "${1:-all}" in
  format) timed run_format ;;
  release) timed run_release ;;
  package) timed run_package ;;
  asan-ubsan) timed run_asan ;;
  tsan) timed run_tsan ;;
  fuzz) timed run_fuzz ;;
  all)
    timed run_format; timed run_release; timed run_package; timed run_asan; timed run_tsan
    timed run_fuzz
    ;;
  *) echo "usage: scripts/test.sh [format|release|package|asan-ubsan|tsan|fuzz|all]" >&2; exit 2 ;;
esac
printf '\ntime per step:\n'
printf '  %s\n' "${timings[@]}"
printf '\nall tests passed\n'
