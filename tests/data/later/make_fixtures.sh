#!/usr/bin/env bash
# Makes the archives of this folder: one small text, packed by the tools that
# write the later methods (Python's zipfile, 7-Zip, and the xz and zstd
# command-line tools whose data the repository's test archive builder
# wraps). Run from anywhere; needs python3, 7zz, xz and zstd. 7-Zip stores
# the time of its run, so the 7zz archives differ from run to run; their
# content does not.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../support/zipbuild.py"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'PY'
lines = []
for i in range(60):
    lines.append("%02d: the later methods write this line, and a few words more: %s\n" % (i, "abcdefghij"[i % 10] * (i % 7)))
open("later.txt", "w").write("".join(lines))
import zipfile
for name, method in (("python_bzip2.zip", zipfile.ZIP_BZIP2), ("python_lzma.zip", zipfile.ZIP_LZMA)):
    with zipfile.ZipFile(name, "w", method) as z:
        z.write("later.txt")
PY
7zz a -bso0 -tzip -mm=LZMA 7zz_lzma.zip later.txt
7zz a -bso0 -tzip -mm=BZip2 7zz_bzip2.zip later.txt
7zz a -bso0 -tzip -mm=xz 7zz_xz.zip later.txt
7zz a -bso0 -tzip -mm=PPMd 7zz_ppmd.zip later.txt
7zz a -bso0 -tzip -mem=AES256 -psecret 7zz_aes.zip later.txt
xz -9 -c later.txt > later.xz
zstd -q -19 -c later.txt > later.zst
# The builder's description: one entry of method 95 or 93 whose packed bytes
# are what the tool wrote.
wrap() {
  python3 -c '
import json, sys
entry = {"name": "later.txt", "text": open("later.txt").read(), "method": int(sys.argv[1]),
         "version_needed": 63, "packed_hex": open(sys.argv[2], "rb").read().hex()}
print(json.dumps({"entries": [entry]}))' "$2" "$3" | python3 "$build" "$1"
}
wrap xz_cli.zip 95 later.xz
wrap zstd_cli.zip 93 later.zst
cp later.txt ./*.zip "$here/"
