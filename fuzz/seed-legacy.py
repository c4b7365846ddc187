#!/usr/bin/env python3
"""Makes the seeds of the legacy decoder fuzz targets from the shrunk, reduced
and imploded test archives (tests/data/fixtures/methods).

    python3 fuzz/seed-legacy.py [--max-packed N] OUTDIR

writes OUTDIR/seeds-unshrink, OUTDIR/seeds-unreduce and OUTDIR/seeds-explode:
one file per entry of a legacy method, named seed_<archive>_<entry>, holding
the five settings bytes the targets read (see fuzz/FuzzLegacyCommon.h: the
flags with the progress hook on, the method's factor or the implode
dictionary and tree count; the unpacked size) followed by the entry's
compressed data. With --max-packed only the entries whose compressed data
is at most N bytes long: fuzz/make-seeds.py makes the checked-in seeds so.
Without it every legacy entry, for a long run."""
import os
import struct
import sys

fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'fixtures', 'methods')


def entries(path):
    data = open(path, 'rb').read()
    end = data.rfind(b'PK\x05\x06')
    count, = struct.unpack_from('<H', data, end + 10)
    at, = struct.unpack_from('<I', data, end + 16)
    for _ in range(count):
        (flags, method, crc, csize, usize, nlen, xlen, clen, off) = struct.unpack_from(
            '<8x2H4x3I3H8xI', data, at)
        name = data[at + 46:at + 46 + nlen]
        lnlen, lxlen = struct.unpack_from('<2H', data, off + 26)
        start = off + 30 + lnlen + lxlen
        yield name.decode('latin-1'), flags, method, usize, data[start:start + csize]
        at += 46 + nlen + xlen + clen


def main():
    args = sys.argv[1:]
    max_packed = None
    if len(args) == 3 and args[0] == '--max-packed':
        max_packed = int(args[1])
        args = args[2:]
    if len(args) != 1:
        sys.exit('usage: seed-legacy.py [--max-packed N] OUTDIR')
    outdir = args[0]
    written = {}
    for target in ('unshrink', 'unreduce', 'explode'):
        os.makedirs(os.path.join(outdir, 'seeds-' + target), exist_ok=True)
        written[target] = 0
    for name in sorted(os.listdir(fixtures)):
        for entry, flags, method, usize, payload in entries(os.path.join(fixtures, name)):
            if method == 1:
                target, settings = 'unshrink', 1
            elif 2 <= method <= 5:
                target, settings = 'unreduce', 1 | ((method - 2) << 3)
            elif method == 6:
                target, settings = 'explode', 1 | (8 if flags & 2 else 0) | (16 if flags & 4 else 0)
            else:
                continue
            if max_packed is not None and len(payload) > max_packed:
                continue
            size = min(usize, 0xFFFFFF)
            head = bytes([settings, size & 0xFF, (size >> 8) & 0xFF, size >> 16, 0])
            safe = (name[:-4] + '_' + entry).replace('/', '_')
            with open(os.path.join(outdir, 'seeds-' + target, 'seed_' + safe), 'wb') as f:
                f.write(head + payload)
            written[target] += 1
    for target, count in written.items():
        if count == 0:
            sys.exit('no seeds for fuzz_%s: no legacy entries found in %s' % (target, fixtures))


main()
