#!/usr/bin/env bash
# Builds the inflate fuzzer with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Every engine and platform source is compiled
# into a static library, from which the linker takes what the target needs.
#   fuzz/build.sh            -> fuzz/out/fuzz_inflate
# Run, for example:
#   mkdir -p fuzz/corpus-inflate
#   fuzz/out/fuzz_inflate -max_total_time=600 -jobs=1 fuzz/corpus-inflate fuzz/seeds-inflate
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fuzz/out"
mkdir -p "$out/obj"
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -I"$root")
# Any header newer than an object makes every object stale.
newest_header=$(find "$root/engine" "$root/platform" -name '*.h' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2)
objects=()
while IFS= read -r source; do
  object="$out/obj/$(echo "${source#$root/}" | tr '/' '_').o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] || [ "$newest_header" -nt "$object" ]; then
    clang++ "${flags[@]}" -c "$source" -o "$object"
  fi
  objects+=("$object")
done < <(find "$root/engine" "$root/platform" -name '*.cpp' | sort)
rm -f "$out/libbw_fuzz.a"
ar rcs "$out/libbw_fuzz.a" "${objects[@]}"
clang++ "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/fuzz_inflate.cpp" "$out/libbw_fuzz.a" -lz -o "$out/fuzz_inflate"
echo "built $out/fuzz_inflate"
