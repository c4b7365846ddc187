#!/usr/bin/env bash
# ./test.sh            builds the Release and the sanitizer (AddressSanitizer
#                      + UndefinedBehaviorSanitizer) configurations for Linux
#                      and runs every test in both with ctest, checks the
#                      README's sharding recipe, runs the tests of runs on
#                      several workers under ThreadSanitizer, then builds the
#                      fuzz targets with clang and runs each once over its
#                      seeds and saved reproducers (fuzz/run-seeds.sh), then
#                      builds the Debian package and checks it with lintian.
# ./test.sh --windows  builds the compression libraries from Debian's sources
#                      (scripts/build-windows-libraries.sh, once per build
#                      folder) and the Windows program for i686 (build-win32/,
#                      not run: this kernel runs no 32-bit programs) and x86_64
#                      (build-win64/), and runs the x86_64 unit tests and the
#                      end-to-end test under Wine.
# Fails on any failure. Installs what it needs with apt-get when it is missing.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/need-packages.sh

jobs="$(nproc 2>/dev/null || echo 2)"

if [ "${1:-}" = "--windows" ]; then
  # MinGW-w64 with the posix thread model (GoogleTest needs std::mutex),
  # Wine's 64-bit loader (never wine32: it breaks the 64-bit one), GoogleTest's
  # sources (libgtest-dev), zlib for the inflate tests' reference, Python,
  # zip and unzip for the tests' archives, file for the checks below.
  # dpkg-dev (apt-get source unpacks with it) and make build the compression
  # libraries with the MinGW-w64 C compilers.
  need_packages cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 \
    gcc-mingw-w64-x86-64-posix gcc-mingw-w64-i686-posix dpkg-dev make \
    libgtest-dev libz-mingw-w64-dev python3 zip unzip file

  echo "== Windows i686 build"
  scripts/build-windows-libraries.sh build-win32 i686
  cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/windows-i686.cmake -DBW_TESTS=ON -DBW_BENCH=OFF \
    -DBW_DEPS_PREFIX="$PWD/build-win32/deps"
  # The program, and the one test program whose library check shows that the
  # 32-bit compression libraries link (nothing 32-bit can run here).
  cmake --build build-win32 -j "$jobs" --target brindleway test_extract
  file build-win32/brindleway.exe
  file build-win32/brindleway.exe | grep -q 'PE32 executable (console) Intel 80386' ||
    { echo "build-win32/brindleway.exe is not a 32-bit console program"; exit 1; }

  echo "== Windows x86_64 build"
  scripts/build-windows-libraries.sh build-win64 x86_64
  cmake -S . -B build-win64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x86_64.cmake -DBW_BENCH=OFF \
    -DBW_DEPS_PREFIX="$PWD/build-win64/deps"
  cmake --build build-win64 -j "$jobs"
  file build-win64/brindleway.exe

  . scripts/wine-session.sh
  wine_session_start build-win64
  trap wine_session_stop EXIT
  echo "== Windows x86_64 tests under Wine"
  (cd build-win64 && ctest --output-on-failure -j "$jobs")
  scripts/windows-e2e.sh build-win64/brindleway.exe
  echo "All Windows tests passed."
  exit 0
fi
# Build: cmake, ninja-build, g++, and the libraries of the later methods
# (libbz2-dev, liblzma-dev, libzstd-dev). Tests: libgtest-dev, zlib1g-dev (zlib is the
# inflate tests' reference), python3 (the test archive builder and the corpus
# checker), zip (split sets), unzip (the peer for encrypted entries), groff-base
# (the manual page check). The Release build also compiles the benchmarks:
# libbenchmark-dev, and libdeflate-dev for the inflate benchmark's second
# reference. The fuzz targets: clang, and libclang-rt-14-dev for libFuzzer and
# the sanitizer runtimes that go with Debian 12's clang 14. The Debian
# package: dpkg-dev (its dependencies) and lintian. The README's sharding
# recipe: parallel.
need_packages cmake ninja-build g++ libgtest-dev zlib1g-dev python3 zip unzip \
  libbz2-dev liblzma-dev libzstd-dev groff-base libbenchmark-dev libdeflate-dev clang libclang-rt-14-dev dpkg-dev lintian \
  parallel

echo "== Release build"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j "$jobs"
echo "== Release tests"
(cd build-release && ctest --output-on-failure -j "$jobs")

echo "== Sharding recipe"
scripts/check-sharding-recipe.sh build-release/brindleway

echo "== Sanitizer build"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBW_SANITIZE=ON -DBW_BENCH=OFF
cmake --build build-asan -j "$jobs"
echo "== Sanitizer tests"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs")

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBW_SANITIZE=thread -DBW_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target brindleway test_e2e test_driver
echo "== ThreadSanitizer tests: every run of the program, on several workers"
# A race ends the program (or the test) with status 66, which the tests see.
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1:exitcode=66 tests/test_e2e &&
  TSAN_OPTIONS=halt_on_error=1:exitcode=66 tests/test_driver)

echo "== Fuzz regression"
fuzz/run-seeds.sh

echo "== Debian package"
package="$(scripts/build-deb.sh --lintian | tail -n 1)"
dpkg-deb --info "$package" | grep -E '^ (Package|Version|Architecture|Depends):'
dpkg-deb --contents "$package" | grep -E 'usr/bin/brindleway$|brindleway\.1\.gz$'

echo "All tests passed; no fuzz target finds anything in its seeds or reproducers; the package builds without lintian errors."
