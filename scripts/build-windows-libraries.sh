#!/usr/bin/env bash
# scripts/build-windows-libraries.sh BUILD-DIR i686|x86_64
#
# Builds the compression libraries that the Windows program links (bzip2,
# liblzma from xz-utils, libzstd) as static MinGW-w64 libraries from Debian's
# source packages, pinned to the versions Debian 12 ships, and installs their
# headers and .a files into BUILD-DIR/deps/{include,lib} (the folder that
# CMake is given as BW_DEPS_PREFIX).
#
# The sources come from apt-get source with a deb-src list of its own under
# BUILD-DIR/apt: the machine's apt configuration is not touched. Everything
# downloaded and built stays under BUILD-DIR. When BUILD-DIR/deps already
# holds the libraries of these versions (its stamp file says so), nothing is
# done.
#
# Needs: apt-get, dpkg-dev (dpkg-source unpacks the sources), make, and the
# MinGW-w64 posix C compiler for the architecture.
set -euo pipefail

if [ $# -ne 2 ] || { [ "$2" != i686 ] && [ "$2" != x86_64 ]; }; then
  echo "usage: $0 BUILD-DIR i686|x86_64" >&2
  exit 2
fi

# The source package versions, as Debian 12's main archive has them (the
# first xz-utils of the release, 5.4.1-1, was replaced there by its point
# release update). A pinned version leaves the archive once a later point
# release replaces it; change it here then.
readonly BZIP2_VERSION=1.0.8-5
readonly XZ_VERSION=5.4.1-1+deb12u1
readonly ZSTD_VERSION=1.5.4+dfsg2-5

mkdir -p "$1"
build="$(cd "$1" && pwd)"
arch="$2"
host="$arch-w64-mingw32"
cc="$host-gcc-posix"
ar="$host-ar"
ranlib="$host-ranlib"
deps="$build/deps"
stamp="$deps/versions.stamp"
wanted="$host bzip2=$BZIP2_VERSION xz-utils=$XZ_VERSION libzstd=$ZSTD_VERSION"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] &&
   [ -f "$deps/lib/libbz2.a" ] && [ -f "$deps/lib/liblzma.a" ] && [ -f "$deps/lib/libzstd.a" ] &&
   [ -f "$deps/include/bzlib.h" ] && [ -f "$deps/include/lzma.h" ] && [ -f "$deps/include/zstd.h" ]; then
  echo "Compression libraries for $host already built in $deps"
  exit 0
fi

command -v "$cc" >/dev/null || { echo "$cc not found (gcc-mingw-w64-*-posix)" >&2; exit 1; }

# A fresh start: what a broken earlier run left is not trusted.
rm -rf "$deps" "$build/deps-src"
mkdir -p "$deps/include" "$deps/lib" "$build/deps-src" "$build/apt/lists/partial" "$build/apt/cache/archives/partial"

# The source list of Debian 12, used through apt's options only. Downloads run as the calling user (no sandbox user, who could not
# write into a build folder of root's).
cat > "$build/apt/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
EOF
apt_options=(
  -o "Dir::Etc::sourcelist=$build/apt/sources.list"
  -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$build/apt/lists"
  -o "Dir::Cache=$build/apt/cache"
  -o "APT::Sandbox::User=$(id -un)"
)
echo "== Fetching the sources of bzip2 $BZIP2_VERSION, xz-utils $XZ_VERSION, libzstd $ZSTD_VERSION"
apt-get "${apt_options[@]}" -qq update
(cd "$build/deps-src" &&
  apt-get "${apt_options[@]}" -qq source \
    "bzip2=$BZIP2_VERSION" "xz-utils=$XZ_VERSION" "libzstd=$ZSTD_VERSION" >/dev/null)

# Runs a build step with its output in a log of the build folder: the
# libraries' own compiler warnings are theirs, not this project's. A failing
# step shows the end of its log.
logged() {
  local log="$build/deps-src/$1.log"
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $* (whole log: $log)" >&2
    exit 1
  fi
}

# The folder that dpkg-source unpacked a package into (name-upstreamversion).
source_folder() {
  local found
  found="$(find "$build/deps-src" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1)"
  [ -n "$found" ] || { echo "no unpacked source of $1 in $build/deps-src" >&2; exit 1; }
  echo "$found"
}

echo "== bzip2 for $host"
bzip2_src="$(source_folder bzip2)"
# Only the library's objects: the command-line programs are not wanted.
logged bzip2 make -C "$bzip2_src" -j2 CC="$cc" AR="$ar" RANLIB="$ranlib" CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" libbz2.a
cp "$bzip2_src/bzlib.h" "$deps/include/"
cp "$bzip2_src/libbz2.a" "$deps/lib/"

echo "== liblzma for $host"
xz_src="$(source_folder xz-utils)"
# Windows' own threads, so that the library needs no pthreads library.
(cd "$xz_src" &&
  logged xz-utils ./configure --host="$host" CC="$cc" --prefix="$deps" \
    --enable-static --disable-shared --enable-threads=vista \
    --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo --disable-lzma-links \
    --disable-scripts --disable-doc --disable-nls)
logged xz-utils make -C "$xz_src/src/liblzma" -j2
logged xz-utils make -C "$xz_src/src/liblzma" install

echo "== libzstd for $host"
zstd_src="$(source_folder libzstd)"
logged libzstd make -C "$zstd_src/lib" -j2 CC="$cc" AR="$ar" libzstd.a
cp "$zstd_src/lib/zstd.h" "$zstd_src/lib/zstd_errors.h" "$zstd_src/lib/zdict.h" "$deps/include/"
cp "$zstd_src/lib/libzstd.a" "$deps/lib/"

# Only a complete build is stamped.
echo "$wanted" > "$stamp"
echo "Compression libraries for $host built in $deps"
