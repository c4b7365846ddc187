#!/usr/bin/env bash
# Builds the Debian package of the program: a Release build without tests or
# benchmarks in build-deb/, then cpack's DEB generator. Prints the package's
# path on the last line. Needs cmake, ninja-build, g++, gzip and dpkg-dev
# (dpkg-shlibdeps works out the dependencies); with --lintian it also checks
# the package with lintian and fails on any error.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-deb
# Debian's hardening: checked string and memory functions, a stack
# protector, and a read-only relocation table bound at start.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBW_TESTS=OFF -DBW_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro,-z,now" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
package="$(ls "$PWD/$build"/brindleway_*.deb)"
if [ "${1:-}" = "--lintian" ]; then
  # Errors fail the check; warnings and notes are shown.
  lintian --fail-on error --tag-display-limit 0 --display-info "$package" >&2
fi
echo "$package"
