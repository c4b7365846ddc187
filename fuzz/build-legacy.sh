#!/usr/bin/env bash
# Builds the legacy decoder fuzz targets (fuzz_unshrink, fuzz_unreduce,
# fuzz_explode) with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# into fuzz/out/, and seeds fuzz/corpus-<target>/ from the fixture entries.
#   fuzz/build-legacy.sh            build and seed
#   fuzz/out/fuzz_explode fuzz/corpus-explode -jobs=1 -max_total_time=600
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/out"
mkdir -p "$out"
CXX=${CXX:-clang++}
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$root")
sources=(engine/extract/LegacyDecoder.cpp engine/extract/SlidingWindowStream.cpp engine/crypt/LegacyDecryptor.cpp
         engine/util/FileOps.cpp engine/util/Exceptions.cpp engine/util/Messages.cpp
         platform/Streams.cpp)
[ -f "$root/platform/Host.cpp" ] && sources+=(platform/Host.cpp)
for target in unshrink unreduce explode; do
  echo "building fuzz_$target"
  (cd "$root" && "$CXX" "${flags[@]}" "fuzz/fuzz_$target.cpp" "${sources[@]}" -o "$out/fuzz_$target")
done
python3 "$root/fuzz/seed-legacy.py" "$root"
