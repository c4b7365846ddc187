#!/usr/bin/env bash
# Builds the fuzz targets (build-fuzz, clang) and runs each one once over its
# checked-in seeds, the inputs of long runs kept for their coverage, and the
# saved reproducers, without fuzzing: any crash, hang,
# sanitizer report or failed check fails the script. Installs clang and its
# runtime libraries (libFuzzer and the sanitizers) with apt-get when missing.
# Takes a few minutes, most of it the build.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh
need_packages clang libclang-rt-14-dev cmake ninja-build zlib1g-dev python3

jobs="$(nproc 2>/dev/null || echo 2)"
echo "== Fuzz target build"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBW_FUZZ=ON -DBW_TESTS=OFF -DBW_BENCH=OFF
cmake --build build-fuzz -j "$jobs"

echo "== Fuzz targets over their seeds and reproducers"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
passed=0
failed=0
for target in inflate unshrink unreduce explode decrypt ppmd archive split; do
  inputs=(fuzz/seeds-$target fuzz/coverage-$target fuzz/reproducers/$target)
  count=$(find "${inputs[@]}" -type f ! -name .gitkeep | wc -l)
  # -runs=0 runs every input once and stops; a time-out of 30 s per input
  # counts as a finding.
  if build-fuzz/fuzz/fuzz_$target -runs=0 -timeout=30 "${inputs[@]}" >"build-fuzz/fuzz/seeds-$target.log" 2>&1; then
    echo "fuzz_$target: $count inputs, no finding"
    passed=$((passed + 1))
  else
    echo "fuzz_$target: FAILED over $count inputs; the end of build-fuzz/fuzz/seeds-$target.log:"
    tail -n 40 "build-fuzz/fuzz/seeds-$target.log"
    failed=$((failed + 1))
  fi
done
echo "Fuzz regression: $passed targets without a finding, $failed with one."
[ "$failed" -eq 0 ]
