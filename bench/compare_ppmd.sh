#!/usr/bin/env bash
# Times the extraction of PPMd entries (method 98) by the program against
# 7-Zip (7zz x) on the same archive, both writing the whole output to files:
#
#     bench/compare_ppmd.sh [PROGRAM] [RUNS]
#
# PROGRAM defaults to build-release/brindleway, RUNS to 5. Two archives of one
# entry each, packed by 7zz: 32 MiB of mixed text (words and numbers) with
# 7-Zip's PPMd defaults (order 8, 16 MiB, restart when full), and 32 MiB of
# text and structured binary data with order 16, 64 MiB and cut-off when
# full. The work folder, /tmp/bw-ppmd-bench, is kept between calls so that
# the data is made once. Each pair of runs goes program, 7zz, program, 7zz
# ... and the medians of the wall-clock seconds are printed with their ratio
# (program / 7zz). Needs python3 and 7zz. Run it only while nothing else
# builds, fuzzes or runs tests on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bench="$PWD/bench"
program="$(realpath "${1:-build-release/brindleway}")"
runs="${2:-5}"
work=/tmp/bw-ppmd-bench
mkdir -p "$work"
cd "$work"

if [ ! -f mixed.bin ]; then
  python3 - <<'PY'
import random, struct
rnd = random.Random(1)
words = [("".join(rnd.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rnd.randint(2, 10))))
         for _ in range(5000)]
def text(size):
    out, total, line = [], 0, 0
    while total < size:
        t = "%08d %s %d\n" % (line, " ".join(rnd.choice(words) for _ in range(rnd.randint(3, 14))),
                              rnd.randint(0, 1 << 20))
        out.append(t)
        total += len(t)
        line += 1
    return "".join(out).encode()[:size]
def binary(size):
    out = bytearray()
    while len(out) < size:
        base = rnd.randrange(1 << 20)
        for i in range(rnd.randrange(8, 64)):
            out += struct.pack("<IHH", base + 16 * i, rnd.randrange(4), 0x8B48)
        out += bytes(rnd.randrange(256) for _ in range(rnd.randrange(16, 64)))
    return bytes(out[:size])
open("text.txt", "wb").write(text(32 << 20))
open("mixed.bin", "wb").write(text(16 << 20) + binary(16 << 20))
PY
fi

mkdir -p text mixed
[ -f text/text.zip ] || 7zz a -bso0 -tzip -mm=PPMd text/text.zip text.txt
[ -f mixed/mixed.zip ] || 7zz a -bso0 -tzip -mm=PPMd -mo=16 -mmem=64m -ma=1 mixed/mixed.zip mixed.bin

. "$bench/timing.sh"

printf '%-8s %12s %12s %8s\n' archive program_s 7zz_s ratio
for pair in "text text.txt" "mixed mixed.bin"; do
  set -- $pair
  name=$1 file=$2
  ours=() theirs=()
  for _ in $(seq "$runs"); do
    ours+=("$(seconds "$program" "$work/$name")")
    theirs+=("$(seconds 7zz x -y -bso0 -o"$work/7zz-out" "$name/$name.zip")")
  done
  cmp -s "$name/$name/$file" "$file" || { echo "$name: the program's output differs"; exit 1; }
  cmp -s "7zz-out/$file" "$file" || { echo "$name: 7zz's output differs"; exit 1; }
  a=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-8s %12.3f %12.3f %8.2f\n' "$name" "$a" "$b" "$(echo "$a / $b" | bc -l)"
done
