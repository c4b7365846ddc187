#!/usr/bin/env python3
"""Seeds fuzz/corpus-{unshrink,unreduce,explode} with the entry data of the
legacy-method test archives, prefixed with the settings bytes the fuzz
targets read (see fuzz/FuzzLegacyCommon.h)."""
import os
import struct
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
fixtures = os.path.join(root, 'tests', 'data', 'fixtures', 'methods')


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
        size = min(usize, 0xFFFFFF)
        head = bytes([settings, size & 0xFF, (size >> 8) & 0xFF, size >> 16, 0])
        folder = os.path.join(root, 'fuzz', 'corpus-' + target)
        os.makedirs(folder, exist_ok=True)
        safe = (name[:-4] + '_' + entry).replace('/', '_')
        with open(os.path.join(folder, 'seed_' + safe), 'wb') as f:
            f.write(head + payload)
