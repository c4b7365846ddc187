#!/usr/bin/env python3
"""Builds large shrunk and imploded archives for whole-process timing by
repeating every non-empty entry of the test archives (local header and data
copied under a new name, with a fresh central directory).

    python3 bench/make_legacy_archives.py OUTDIR [MiB]

writes OUTDIR/big_shrunk.zip and OUTDIR/big_imploded.zip, each holding about
MiB (default 48) of content."""
import os
import struct
import sys

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
fixtures = os.path.join(root, 'tests', 'data', 'fixtures', 'methods')


def entries(path):
    data = open(path, 'rb').read()
    end = data.rfind(b'PK\x05\x06')
    count, = struct.unpack_from('<H', data, end + 10)
    at, = struct.unpack_from('<I', data, end + 16)
    for _ in range(count):
        (flags, method, time, date, crc, csize, usize, nlen, xlen, clen, off) = struct.unpack_from(
            '<8x4H3I3H8xI', data, at)
        name = data[at + 46:at + 46 + nlen]
        lnlen, lxlen = struct.unpack_from('<2H', data, off + 26)
        start = off + 30 + lnlen + lxlen
        if usize:
            yield dict(name=name, flags=flags & ~8, method=method, time=time, date=date, crc=crc,
                       csize=csize, usize=usize, data=data[start:start + csize])
        at += 46 + nlen + xlen + clen


def build(sources, target, content_bytes):
    items = [e for s in sources for e in entries(os.path.join(fixtures, s))]
    out = bytearray()
    central = bytearray()
    count = content = copy = 0
    while content < content_bytes:
        for e in items:
            name = b'copy%d/' % copy + e['name']
            offset = len(out)
            out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, e['flags'], e['method'], e['time'],
                               e['date'], e['crc'], e['csize'], e['usize'], len(name), 0)
            out += name + e['data']
            central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, e['flags'], e['method'],
                                   e['time'], e['date'], e['crc'], e['csize'], e['usize'],
                                   len(name), 0, 0, 0, 0, 0, offset) + name
            count += 1
            content += e['usize']
        copy += 1
    start = len(out)
    out += central
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(central), start, 0)
    with open(target, 'wb') as f:
        f.write(out)
    print('%s: %d entries, %.1f MiB content' % (target, count, content / 1048576))


outdir = sys.argv[1]
mib = int(sys.argv[2]) if len(sys.argv) > 2 else 48
os.makedirs(outdir, exist_ok=True)
build(['shrunk.zip'], os.path.join(outdir, 'big_shrunk.zip'), mib << 20)
build(['imploded_4k_2trees.zip', 'imploded_4k_3trees.zip', 'imploded_8k_2trees.zip',
       'imploded_8k_3trees.zip'], os.path.join(outdir, 'big_imploded.zip'), mib << 20)
