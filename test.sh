#!/usr/bin/env bash
# Builds the Release and the sanitizer (AddressSanitizer + UndefinedBehavior-
# Sanitizer) configurations and runs every test in both with ctest, then
# builds the fuzz targets with clang and runs each once over its seeds and
# saved reproducers (fuzz/run-seeds.sh), then builds the Debian package and
# checks it with lintian. Fails on any failure. Installs what it needs with
# apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh
# Build: cmake, ninja-build, g++. Tests: libgtest-dev, zlib1g-dev (zlib is the
# inflate tests' reference), python3 (the test archive builder and the corpus
# checker), zip (split sets), unzip (the peer for encrypted entries), groff-base
# (the manual page check). The Release build also compiles the benchmarks:
# libbenchmark-dev, and libdeflate-dev for the inflate benchmark's second
# reference. The fuzz targets: clang, and libclang-rt-14-dev for libFuzzer and
# the sanitizer runtimes that go with Debian 12's clang 14. The Debian
# package: dpkg-dev (its dependencies) and lintian.
need_packages cmake ninja-build g++ libgtest-dev zlib1g-dev python3 zip unzip \
  groff-base libbenchmark-dev libdeflate-dev clang libclang-rt-14-dev dpkg-dev lintian

jobs="$(nproc 2>/dev/null || echo 2)"

echo "== Release build"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j "$jobs"
echo "== Release tests"
(cd build-release && ctest --output-on-failure -j "$jobs")

echo "== Sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_BENCH=OFF
cmake --build build-asan -j "$jobs"
echo "== Sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

echo "== Fuzz regression"
fuzz/run-seeds.sh

echo "== Debian package"
package="$(scripts/build-deb.sh --lintian | tail -n 1)"
dpkg-deb --info "$package" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg-deb --contents "$package" | grep -E 'usr/bin/brindleway$|brindleway\.1\.gz$'

echo "All tests passed; no fuzz target finds anything in its seeds or reproducers; the package builds without lintian errors."
