#!/usr/bin/env bash
# Times the extraction of one large entry of each later method (bzip2, LZMA,
# xz, Zstandard) against the command-line tool of the same library on the
# same packed data, both writing the whole output to a file:
#
#     bench/compare_later_methods.sh [PROGRAM] [RUNS]
#
# PROGRAM defaults to build-release/brindleway, RUNS to 5. The data is 64 MiB
# of mixed text made here (the same every time); the work folder is
# /tmp/bw-later-bench, kept between calls so that the data is made once.
# Each pair of runs goes program, tool, program, tool ... and the medians of
# the wall-clock seconds are printed with their ratio (program / tool).
# Needs python3, bzip2, xz and zstd. Run it only while nothing else builds,
# fuzzes or runs tests on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/bench"
program="$(realpath "${1:-build-release/brindleway}")"
runs="${2:-5}"
work=/tmp/bw-later-bench
mkdir -p "$work"
cd "$work"

if [ ! -f data.txt ]; then
  python3 - <<'PY'
import random
rnd = random.Random(1)
words = [("".join(rnd.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rnd.randint(2, 10))))
         for _ in range(5000)]
out = open("data.txt", "w")
size = 0
line = 0
while size < 64 << 20:
    text = "%08d %s %d\n" % (line, " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 14))),
                              rnd.randint(0, 1 << 20))
    out.write(text)
    size += len(text)
    line += 1
out.close()
PY
  truncate -s $((64 << 20)) data.txt
fi

# The packed data of each method, and the archive of one entry around it.
[ -f data.bz2 ] || bzip2 -9 -c data.txt > data.bz2
[ -f data.xz ] || xz -6 -c data.txt > data.xz
[ -f data.lzma ] || xz --format=lzma -6 -c data.txt > data.lzma
[ -f data.zst ] || zstd -q -3 -c data.txt > data.zst
make_zip() {  # folder method packed-file zip-data-prefix
  mkdir -p "$1"
  [ -f "$1/$1.zip" ] || python3 - "$1/$1.zip" "$2" "$3" "$4" <<'PY'
import struct, sys, zlib
out, method, packed_file, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
data = open("data.txt", "rb").read()
packed = open(packed_file, "rb").read()
flags = 0
if kind == "lzma":
    # A .lzma file: 5 property bytes, the 8-byte size, the raw data with an
    # end marker. ZIP keeps the properties behind its own 4-byte header.
    packed = b"\x10\x02\x05\x00" + packed[:5] + packed[13:]
    flags = 2
crc = zlib.crc32(data)
name = b"data.txt"
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 63, flags, method, 0, 0x5A21, crc, len(packed), len(data),
                    len(name), 0) + name
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x031E, 63, flags, method, 0, 0x5A21, crc, len(packed),
                      len(data), len(name), 0, 0, 0, 0, 0o100644 << 16, 0) + name
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
with open(out, "wb") as f:
    f.write(local + packed + central + end)
PY
}
make_zip bzip2 12 data.bz2 plain
make_zip lzma 14 data.lzma lzma
make_zip xz 95 data.xz plain
make_zip zstd 93 data.zst plain

. "$bench/timing.sh"

printf '%-10s %12s %12s %8s\n' method program_s tool_s ratio
for pair in "bzip2 bzip2 data.bz2" "lzma xz data.lzma" "xz xz data.xz" "zstd zstd data.zst"; do
  set -- $pair
  method=$1 tool=$2 packed=$3
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$(seconds "$program" "$work/$method")")
    theirs+=("$(seconds sh -c "$tool -d -c $packed > tool.out")")
  done
  cmp -s "$method/$method/data.txt" data.txt || { echo "$method: the program's output differs"; exit 1; }
  cmp -s tool.out data.txt || { echo "$tool: output differs"; exit 1; }
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-10s %12.3f %12.3f %8.2f\n' "$method" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
