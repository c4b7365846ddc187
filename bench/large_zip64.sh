#!/usr/bin/env bash
# Large ZIP64 data, timed against 7zz on the same archives, with peak memory:
#   zeros.zip  one entry of 4.5 GiB of zeros, deflated (the archive stays small)
#   big.zip    five stored entries of 1 GiB of pseudo-random bytes (an archive
#              over 4 GiB, so the last entries' offsets need the ZIP64 field)
# and three archives that must be refused quickly in little memory: an entry
# that declares 1 PiB, a ZIP64 directory that claims 2^40 entries, a locator
# that points at itself. Every output file is checked byte for byte (SHA-256
# against the input). Needs about 20 GB in WORK (default /tmp/bwlarge).
#
#   bench/large_zip64.sh [path/to/brindleway]
#
# It takes the build lock for the timed part, so that no build runs beside it.
set -euo pipefail
program="$(realpath "${1:-build-release/brindleway}")"
work="${WORK:-/tmp/bwlarge}"
mkdir -p "$work/src"
cd "$work"

if [ ! -f zeros.zip ]; then
  python3 - <<'EOF'
import zipfile
chunk = bytes(1 << 20)
with zipfile.ZipFile("zeros.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open("zeros.bin", "w", force_zip64=True) as f:
        for _ in range(4608):  # 4.5 GiB
            f.write(chunk)
EOF
fi
if [ ! -f big.zip ]; then
  for i in 1 2 3 4 5; do
    # A fixed seed: the same bytes on every run.
    # (head ends the pipe early: the cipher's broken pipe is expected.)
    { openssl enc -aes-128-ctr -nosalt -pass pass:"part$i" -pbkdf2 </dev/zero 2>/dev/null || true; } |
      head -c 1073741824 >"src/part$i.bin"
  done
  (cd src && zip -q -0 ../big.zip part1.bin part2.bin part3.bin part4.bin part5.bin)
fi
if [ ! -f bombs/petabyte.zip ]; then
  mkdir -p bombs
  python3 - <<'EOF'
import struct, zlib
def zip64(entries_claimed=None, locator_self=False, declared=None):
    name = b"a.txt"; data = b"tiny"; crc = zlib.crc32(data)
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, 0, 0x5821, crc, len(data), len(data), len(name), 0) + name + data
    field = b""
    usize = len(data)
    if declared is not None:
        field = struct.pack("<HHQQ", 1, 16, declared, len(data)); usize = 0xFFFFFFFF
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x32D, 45, 0, 0, 0, 0x5821, crc,
                          0xFFFFFFFF if declared is not None else len(data), usize, len(name), len(field), 0, 0, 0, 0, 0) + name + field
    cd_off = len(local); rec_off = cd_off + len(central)
    count = entries_claimed if entries_claimed is not None else 1
    rec = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x32D, 45, 0, 0, count, count, len(central), cd_off)
    loc_at = rec_off + len(rec)
    loc = struct.pack("<IIQI", 0x07064B50, 0, loc_at if locator_self else rec_off, 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return local + central + rec + loc + end
open("bombs/petabyte.zip", "wb").write(zip64(declared=1 << 50))
open("bombs/many_entries.zip", "wb").write(zip64(entries_claimed=1 << 40))
open("bombs/locator_self.zip", "wb").write(zip64(locator_self=True))
EOF
fi
ls -l zeros.zip big.zip bombs

# Prints "seconds peak-KiB" of a command. Earlier output is written out to
# the disk first, so that no run pays for the one before it.
measure() {
  sync
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
  cat "$work/time.txt"
}

check() {
  local folder="$1"
  [ "$(head -c 4831838208 /dev/zero | sha256sum | cut -c1-64)" = \
    "$(sha256sum <"$folder/zeros/zeros.bin" | cut -c1-64)" ] || { echo "zeros.bin differs in $folder"; exit 1; }
  for i in 1 2 3 4 5; do
    cmp -s "src/part$i.bin" "$folder/big/part$i.bin" || { echo "part$i.bin differs in $folder"; exit 1; }
  done
}

run_all() {
  for name in zeros big; do
    rm -rf "out-bw" && mkdir -p "out-bw" && cp -l "$name.zip" out-bw/ 2>/dev/null || cp "$name.zip" out-bw/
    echo "brindleway $name: $(measure "$program" out-bw)"
    mv "out-bw/$name" "out-bw-$name"
    rm -rf "out-7z-$name"
    echo "7zz $name: $(measure 7zz x -y -o"out-7z-$name" "$name.zip")"
  done
  for bomb in bombs/*.zip; do
    rm -rf out-bomb && mkdir out-bomb && cp "$bomb" out-bomb/
    echo "brindleway $(basename "$bomb"): $(measure "$program" out-bomb)"
    "$program" out-bomb | tr -d '\r' | grep -A1 EXCEPTION | tail -1
  done
}

flock /tmp/brindleway-build.lock bash -c "$(declare -f measure run_all); work='$work' program='$program'; cd '$work'; run_all"
mkdir -p checked/zeros checked/big
mv out-bw-zeros/zeros.bin checked/zeros/ && mv out-bw-big/*.bin checked/big/
check checked
echo "brindleway output byte-exact"
mkdir -p checked7/zeros checked7/big
mv out-7z-zeros/zeros.bin checked7/zeros/ && mv out-7z-big/*.bin checked7/big/
check checked7
echo "7zz output byte-exact"
rm -rf checked checked7 out-bw out-bw-* out-7z-* out-bomb
