#!/usr/bin/env python3
"""Writes the checked-in seeds of the fuzz targets that it makes (see
fuzz/README.md for which seed came from where):

    python3 fuzz/make-seeds.py

writes into fuzz/ beside this script:
  seeds-inflate/   the mode-byte variants (count only, output limit, Adler-32);
                   the first six seeds there were made by hand and are kept
  seeds-decrypt/   settings, password and plain text for fuzz_decrypt
  seeds-archive/   the small test archives of tests/data/fixtures (8 KiB at
                   most), those of tests/data/later, and archives built here
                   with tests/support/zipbuild.py; some of them cut short
                   (truncated_*: the two truncated_descriptors_* seeds were
                   made by hand and are kept) or with a broken directory
  seeds-split/     two-part split sets in fuzz_split's form: the cut byte,
                   then the .z01 part and the .zip part (or a .z01 part alone)
  seeds-unshrink/, seeds-unreduce/, seeds-explode/: through seed-legacy.py,
                   the legacy entries whose data is 5000 bytes at most, and
                   the start of two long shrunk entries
  seeds-ppmd/      the PPMd entries of tests/data/ppmd (their first 6000
                   bytes), in both of fuzz_ppmd's modes
Everything is deterministic: running it again gives the same files."""
import bz2
import lzma
import os
import shutil
import struct
import subprocess
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.join(here, '..')
fixtures = os.path.join(root, 'tests', 'data', 'fixtures')
later = os.path.join(root, 'tests', 'data', 'later')
sys.path.insert(0, os.path.join(root, 'tests', 'support'))
import zipbuild  # noqa: E402


def write(folder, name, data):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    with open(os.path.join(here, folder, name), 'wb') as f:
        f.write(data)


def deflate(data, level=9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def inflate_seeds():
    text = b''.join(b'line %d of a text that repeats a little\n' % i for i in range(300))
    # Mode byte: bit 1 count only, bit 2 limit (1 + (mode >> 4) * 4099), bit 3 Adler-32.
    write('seeds-inflate', 'count_only', bytes([0x02]) + deflate(text))
    write('seeds-inflate', 'adler32', bytes([0x08]) + deflate(text))
    write('seeds-inflate', 'limit_4100', bytes([0x14]) + deflate(text))           # stops inside the text
    write('seeds-inflate', 'limit_above_output', bytes([0xF4]) + deflate(text))   # the limit is never reached
    write('seeds-inflate', 'count_only_limit', bytes([0x16]) + deflate(text))
    write('seeds-inflate', 'limit_1', bytes([0x04]) + deflate(text))                 # stops at once
    write('seeds-inflate', 'stored_past_limit', bytes([0x04]) + deflate(bytes(range(256)) * 3, 0))


def decrypt_seeds():
    # [0] settings: bits 0-4 password length, bit 5 one-byte check, bit 6 a
    # wrong password first, bit 7 read in pieces; then the password, then
    # the plain text: a 12-byte header and the data.
    def seed(password, header, data, bits=0):
        return bytes([len(password) | bits]) + password + header + data

    crc = zlib.crc32(b'hello, hello, hello\n')
    header = bytes(range(1, 11)) + struct.pack('<H', crc >> 16)
    write('seeds-decrypt', 'plain', seed(b'secret', header, b'hello, hello, hello\n'))
    write('seeds-decrypt', 'one_byte_check', seed(b'secret', header, b'hello, hello, hello\n', 0x20))
    write('seeds-decrypt', 'asks_for_it', seed(b'secret', header, b'hello, hello, hello\n', 0x40))
    write('seeds-decrypt', 'in_pieces', seed(b'pw', header, bytes(range(256)), 0x80))
    write('seeds-decrypt', 'empty_password', seed(b'', header, b'data'))
    write('seeds-decrypt', 'eight_bit_password', seed('p\u00e4ssw\u00f6rd'.encode('latin-1'), header, b'x' * 40))
    write('seeds-decrypt', 'header_only', seed(b'secret', header, b''))
    write('seeds-decrypt', 'short_header', seed(b'secret', header[:7], b''))
    write('seeds-decrypt', 'all_bits', seed(b'abc', header, b'0123456789' * 5, 0xE0))


def archive(entries, **rest):
    description = {'entries': entries}
    description.update(rest)
    return zipbuild.build(description)


def small_fixture_packed(archive_path, entry_name):
    """The compressed data and flags of one entry of a fixture archive."""
    data = open(os.path.join(fixtures, archive_path), 'rb').read()
    end = data.rfind(b'PK\x05\x06')
    count, = struct.unpack_from('<H', data, end + 10)
    at, = struct.unpack_from('<I', data, end + 16)
    for _ in range(count):
        (flags, method, crc, csize, usize, nlen, xlen, clen, off) = struct.unpack_from('<8x2H4x3I3H8xI', data, at)
        name = data[at + 46:at + 46 + nlen].decode('latin-1')
        if name == entry_name:
            lnlen, lxlen = struct.unpack_from('<2H', data, off + 26)
            start = off + 30 + lnlen + lxlen
            return flags, method, crc, usize, data[start:start + csize]
        at += 46 + nlen + xlen + clen
    raise SystemExit('%s has no entry %s' % (archive_path, entry_name))


def legacy_entry(name, archive_path, entry_name):
    flags, method, crc, usize, packed = small_fixture_packed(archive_path, entry_name)
    return {'name': name, 'method': method, 'flags': flags, 'packed_hex': packed.hex(), 'crc': crc, 'size': usize}


def extra(header_id, data):
    return (struct.pack('<HH', header_id, len(data)) + data).hex()


def unix_link(name, text):
    return {'name': name, 'text': text, 'version_made_by': 0x031E, 'external_attr': 0o120777 << 16}


def zip_lzma(data):
    """LZMA as ZIP stores it: LZMA library version, properties size, the five
    properties, the raw data (with an end marker)."""
    filters = [{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}]
    raw = lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)
    return b'\x10\x02\x05\x00' + lzma._encode_filter_properties(filters[0]) + raw


def later_methods_seeds():
    """Entries of each later method, whole, cut short and encrypted, and the
    methods refused by name."""
    text = b''.join(b'later line %d, %s\n' % (i, b'xyz' * (i % 5)) for i in range(150))
    zstd_packed = small_packed(os.path.join(later, 'zstd_cli.zip'), 'later.txt')
    zstd_text = open(os.path.join(later, 'later.txt'), 'rb').read()
    packed = [('bzip2.txt', 12, 0, text, bz2.compress(text, 9)),
              ('lzma.txt', 14, 2, text, zip_lzma(text)),
              ('xz.txt', 95, 0, text, lzma.compress(text, format=lzma.FORMAT_XZ, preset=1)),
              ('zstd.txt', 93, 0, zstd_text, zstd_packed)]

    def entry(name, method, flags, data, bytes_, **rest):
        e = {'name': name, 'method': method, 'flags': flags, 'hex': data.hex(), 'packed_hex': bytes_.hex(),
             'version_needed': 63}
        e.update(rest)
        return e
    write('seeds-archive', 'later_methods.zip', archive([entry(*p) for p in packed]))
    write('seeds-archive', 'later_methods_cut.zip', archive(
        [entry(n, m, f, d, b[:len(b) // 2]) for n, m, f, d, b in packed] +
        [entry('zstd_as_20.txt', 20, 0, zstd_text, zstd_packed, version_needed=20)]))
    write('seeds-archive', 'later_methods_encrypted.zip', archive(
        [entry(n, m, f, d, b, password='pw') for n, m, f, d, b in packed[:2]] +
        [entry('xz_descriptor.txt', 95, 0, text, packed[2][4], password='pw', descriptor=True)]))
    write('seeds-archive', 'later_methods_refused.zip', archive([
        {'name': 'aes.txt', 'method': 99, 'text': 'aes', 'packed_hex': '00' * 16, 'flags': 1, 'version_needed': 51,
         'extra_hex': extra(0x9901, struct.pack('<H2sBH', 2, b'AE', 3, 8))},
        {'name': 'wavpack.txt', 'method': 97, 'text': 'wavpack', 'packed_hex': '0700', 'version_needed': 63},
        {'name': 'unnamed.txt', 'method': 200, 'text': 'x', 'packed_hex': '00'},
        {'name': 'tokenized.txt', 'method': 7, 'text': 'x', 'packed_hex': '00'},
        {'name': 'ok.txt', 'text': 'ok'},
    ]))


def small_packed(path, entry_name):
    """The packed bytes of one entry of a small archive."""
    data = open(path, 'rb').read()
    at = data.find(b'PK\x03\x04')
    while at >= 0:
        csize, = struct.unpack_from('<I', data, at + 18)
        nlen, xlen = struct.unpack_from('<2H', data, at + 26)
        if data[at + 30:at + 30 + nlen].decode('latin-1') == entry_name:
            start = at + 30 + nlen + xlen
            return data[start:start + csize]
        at = data.find(b'PK\x03\x04', at + 30)
    raise SystemExit('%s has no entry %s' % (path, entry_name))


def archive_seeds():
    # The small test archives, unchanged.
    for folder in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            full = os.path.join(path, name)
            if name.endswith('.zip') and 0 < os.path.getsize(full) <= 8192:
                shutil.copyfile(full, os.path.join(here, 'seeds-archive', 'fixture_%s_%s' % (folder, name)))

    # The archives of the tools that write the later methods, unchanged.
    for name in sorted(os.listdir(later)):
        if name.endswith('.zip'):
            shutil.copyfile(os.path.join(later, name), os.path.join(here, 'seeds-archive', 'later_%s' % name))
    later_methods_seeds()

    # Squares in a row repeat only short runs of digits: deflate data with
    # no match of 258 bytes (the one length Deflate64 codes otherwise)
    # decodes the same as Deflate64.
    squares = b','.join(b'%d' % (i * i) for i in range(300))
    write('seeds-archive', 'methods_small.zip', archive([
        {'name': 'stored.txt', 'text': 'stored'},
        {'name': 'deflated.txt', 'method': 8, 'repeat': ['abc', 200]},
        {'name': 'deflate64.txt', 'method': 9, 'text': squares.decode(), 'packed_hex': deflate(squares).hex()},
        legacy_entry('shrunk.bin', 'methods/shrunk.zip', 'runs.bin'),
        legacy_entry('reduced.bin', 'methods/reduced_2.zip', 'runs.bin'),
        legacy_entry('imploded.bin', 'methods/imploded_8k_3trees.zip', 'runs.bin'),
    ]))
    write('seeds-archive', 'links.zip', archive([
        {'name': 'dir/', 'version_made_by': 0x031E, 'external_attr': (0o040755 << 16) | 0x10},
        {'name': 'dir/file.txt', 'text': 'in dir'},
        unix_link('dir/up.lnk', '../dir/file.txt'),
        unix_link('escape.lnk', '../../outside'),
        unix_link('abs.lnk', '/etc'),
        unix_link('through', 'dir'),
        {'name': 'through/file.txt', 'text': 'through a link'},
    ]))
    # Links whose own names hold '.' and empty segments, which must not let
    # their text climb higher, and one named like a nested archive.
    write('seeds-archive', 'link_names.zip', archive([
        {'name': 'target.txt', 'text': 'kept'},
        unix_link('././up2', '../../link/victim.txt'),
        unix_link('a//b/up3', '../../../x'),
        unix_link('.\\.\\up4', '../x'),
        unix_link('./c/.//ok', '../target.txt'),
        unix_link('././n.zip', '../../link/o.zip'),
        unix_link('same.zip', 'inner.zip'),
        {'name': 'inner.zip', 'hex': archive([{'name': 'i.txt', 'text': 'i'}]).hex()},
        {'name': 'c//d.txt', 'text': 'empty segment'},
    ]))
    write('seeds-archive', 'unsafe_names.zip', archive([
        {'name': '../up.txt', 'text': 'up'},
        {'name': '..\\back.txt', 'text': 'back'},
        {'name': '/abs.txt', 'text': 'abs'},
        {'name': 'C:/drive.txt', 'text': 'drive'},
        {'name': 'a//b.txt', 'text': 'doubled'},
        {'name_hex': '6e756c00782e747874', 'text': 'nul'},
        {'name': 'ctl\x1b[31m.txt', 'text': 'escape'},
        {'name': '', 'text': 'empty name'},
        {'name': 'ok.txt', 'text': 'ok'},
    ]))
    write('seeds-archive', 'sizes.zip', archive([
        {'name': 'declares_less.txt', 'text': 'ten bytes!', 'size': 4},
        {'name': 'declares_more.txt', 'method': 8, 'text': 'ten bytes!', 'size': 40},
        {'name': 'bad_crc.txt', 'text': 'data', 'crc': 1},
        {'name': 'descriptor.txt', 'method': 8, 'text': 'after the data', 'descriptor': True},
        {'name': 'unsigned_descriptor.txt', 'text': 'after the data, no signature', 'descriptor': 'unsigned'},
        {'name': 'same.txt', 'text': 'first'},
        {'name': 'same.txt', 'text': 'second, longer'},
        {'name': 'twice.txt', 'text': 'one entry, two directory records', 'central_copies': 2},
    ]))
    write('seeds-archive', 'files_and_folders.zip', archive([
        {'name': 'x', 'text': 'a file first'},
        {'name': 'x/', 'external_attr': 0x10},
        {'name': 'y/', 'external_attr': 0x10},
        {'name': 'y', 'text': 'a file over a folder'},
        {'name': 'dos_folder', 'version_made_by': 0x0014, 'external_attr': 0x10},
        {'name': './dot/./name.txt', 'text': 'dots'},
    ]))
    unicode_name = 'u\u00f1i.txt'.encode('utf-8')
    unicode_path = struct.pack('<B I', 1, zlib.crc32(b'plain_name.txt'))[:5] + unicode_name
    ntfs = struct.pack('<I HH', 0, 1, 24) + bytes(24)
    write('seeds-archive', 'extras.zip', archive([
        # Extended time stamp, Unicode path, NTFS times, a Zip64 record that
        # holds the sizes, a name with the UTF-8 flag.
        {'name': 'time.txt', 'text': 'time', 'extra_hex': extra(0x5455, b'\x01' + struct.pack('<I', 100000000))},
        {'name': 'plain_name.txt', 'text': 'unicode', 'extra_hex': extra(0x7075, unicode_path)},
        {'name': 'ntfs.txt', 'text': 'ntfs', 'extra_hex': extra(0x000A, ntfs)},
        {'name': 'zip64.txt', 'text': 'zip64', 'version_needed': 45, 'size': 0xFFFFFFFF, 'packed_size': 0xFFFFFFFF,
         'extra_hex': extra(0x0001, struct.pack('<QQ', 5, 5))},
        {'name': 'zip64_v20.txt', 'text': 'zip64', 'size': 0xFFFFFFFF, 'packed_size': 0xFFFFFFFF,
         'extra_hex': extra(0x0001, struct.pack('<QQ', 5, 5))},
        {'name': 'utf8_\u00e9.txt', 'text': 'utf8', 'utf8': True},
    ]))
    write('seeds-archive', 'encrypted.zip', archive([
        {'name': 'locked.txt', 'text': 'secret text', 'password': 'pw'},
        {'name': 'locked_deflated.txt', 'method': 8, 'repeat': ['secret ', 30], 'password': 'pw',
         'descriptor': True},
        {'name': 'open.txt', 'text': 'open'},
    ]))
    inner = archive([{'name': 'inner.txt', 'text': 'inside'}])
    innermost = archive([{'name': 'deep.txt', 'text': 'deep'}])
    write('seeds-archive', 'nested.zip', archive([
        {'name': 'inner.zip', 'hex': inner.hex()},
        {'name': 'sub/deeper.zip', 'hex': archive([{'name': 'more.zip', 'hex': innermost.hex()}]).hex()},
        {'name': 'inner/inner.txt', 'text': 'the nested target folder exists already'},
        {'name': 'self.zip', 'hex': 'PK\x05\x06'.encode().hex() + '00' * 18},
    ]))
    # One entry named again by directory records that claim other parts of
    # an archive that has one.
    write('seeds-archive', 'disk_numbers.zip', archive([
        {'name': 'bomb.txt', 'method': 8, 'repeat': ['a', 65536], 'central_disks': [0, 1, 2, 65534]},
        {'name': 'next.txt', 'text': 'after it'},
    ]))
    write('seeds-archive', 'one_part_marker.zip', b'PK00' + archive([{'name': 'a.txt', 'text': 'a'}]))
    write('seeds-archive', 'prefixed.zip', archive([{'name': 'a.txt', 'text': 'after a stub'}], prefix_size=64))
    write('seeds-archive', 'comment.zip', archive([{'name': 'a.txt', 'text': 'a'}],
                                                  comment='PK\x05\x06 inside a comment'))


def split_set(entries, cut_at, comment=b'', copy_on_disk=None):
    """One logical archive split in two at byte cut_at of the whole (the split
    marker counts): offsets and disk numbers as a split set has them. With
    copy_on_disk, each directory record is followed by a copy that names
    that disk."""
    body = bytearray(b'PK\x07\x08')
    central = bytearray()
    for name, data, method in entries:
        packed = deflate(data) if method == 8 else data
        crc = zlib.crc32(data)
        at = len(body)
        disk, offset = (0, at) if at < cut_at else (1, at - cut_at)
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0x6000, 0x5A21, crc, len(packed), len(data),
                            len(name), 0) + name + packed
        for record_disk in [disk] + ([] if copy_on_disk is None else [copy_on_disk]):
            central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x031E, 20, 0, method, 0x6000, 0x5A21, crc,
                                   len(packed), len(data), len(name), 0, 0, record_disk, 0, 0o100644 << 16,
                                   offset) + name
    cd_at = len(body)
    cd_disk, cd_offset = (0, cd_at) if cd_at < cut_at else (1, cd_at - cut_at)
    records = len(entries) * (1 if copy_on_disk is None else 2)
    whole = bytes(body + central) + struct.pack('<IHHHHIIH', 0x06054B50, 1, cd_disk, records, records,
                                                  len(central), cd_offset, len(comment)) + comment
    return whole[:cut_at], whole[cut_at:]


def split_seed(entries, cut_at, copy_on_disk=None):
    """fuzz_split's form: a cut byte that puts the cut exactly at cut_at,
    found by lengthening the archive comment."""
    for pad in range(0, 1024):
        first, second = split_set(entries, cut_at, b'.' * pad, copy_on_disk)
        rest = len(first) + len(second)
        for b in range(256):
            if rest * b // 255 == len(first):
                return bytes([b]) + first + second
    raise SystemExit('no cut byte found')


def split_seeds():
    text = b''.join(b'split line %d\n' % i for i in range(120))
    entries = [(b'first.txt', text, 0), (b'second.txt', text, 8), (b'third.bin', bytes(range(200)), 0)]
    header = 30 + len(b'first.txt')
    write('seeds-split', 'data_spans_parts', split_seed(entries, 4 + header + 500))
    write('seeds-split', 'records_on_other_disks', split_seed(entries, 4 + header + 500, copy_on_disk=1))
    write('seeds-split', 'cut_between_entries', split_seed(entries, 4 + header + len(text)))
    write('seeds-split', 'cut_in_a_header', split_seed(entries, 4 + header + len(text) + 10))
    whole = sum(30 + len(n) + len(d if m == 0 else deflate(d)) for n, d, m in entries) + 4
    write('seeds-split', 'directory_spans_parts', split_seed(entries, whole + 20))
    write('seeds-split', 'one_entry', split_seed([(b'only.txt', b'only' * 100, 8)], 100))
    nested = archive([{'name': 'inner.txt', 'text': 'inside a split set'}])
    write('seeds-split', 'nested_archive', split_seed([(b'inner.zip', nested, 0), (b'b.txt', b'b' * 300, 0)], 60))
    # Sets that lost their end: the last part cut short (its length chosen
    # so that a cut byte falls exactly between the parts), and missing.
    first, second = split_set(entries, 4 + header + 500, b'')
    for length in range(len(second) // 2, len(second)):
        byte = next((b for b in range(255) if (len(first) + length) * b // 255 == len(first)), None)
        if byte is not None:
            write('seeds-split', 'last_part_cut', bytes([byte]) + first + second[:length])
            break
    write('seeds-split', 'last_part_missing', b'\xff' + first)


def legacy_seeds():
    subprocess.run([sys.executable, os.path.join(here, 'seed-legacy.py'), '--max-packed', '5000', here], check=True)
    # The shrunk entries are either tiny or long: the first 4000 bytes of
    # two long ones, which grow the code table to its full width and clear
    # it, with the unpacked size of the whole entry (the decoder stops where
    # the data ends).
    for entry in ('text.txt', 'forced_clears.txt'):
        _, _, _, usize, packed = small_fixture_packed('methods/shrunk.zip', entry)
        size = min(usize, 0xFFFFFF)
        head = bytes([1, size & 0xFF, (size >> 8) & 0xFF, size >> 16, 0])
        write('seeds-unshrink', 'start_of_shrunk_' + entry, head + packed[:4000])


def ppmd_seeds():
    """fuzz_ppmd's form: mode, memory, unpacked size (2 bytes), data. Each
    entry is read once with its own parameters and once, as data for the
    target's small models, with the parameters taken off."""
    ppmd = os.path.join(root, 'tests', 'data', 'ppmd')
    for archive_name in ('o2_m1_r0.zip', 'o5_m7_r1.zip', 'o8_m64_r0.zip', 'o16_m1_r1.zip', 'full_r1.zip'):
        entries = ('long.txt',) if archive_name.startswith('full') else ('text.txt', 'binary.bin')
        for entry in entries:
            packed = small_packed(os.path.join(ppmd, archive_name), entry)[:6000]
            stem = archive_name[:-4] + '_' + entry.split('.')[0]
            size = 0xFFFF
            write('seeds-ppmd', stem, bytes([0x80, 0, size & 0xFF, size >> 8]) + packed)
            parameters, = struct.unpack_from('<H', packed)
            order = (parameters & 15) + 1
            mode = (order - 2) | ((parameters >> 12) & 1) << 4
            write('seeds-ppmd', stem + '_small_model', bytes([mode, 12, size & 0xFF, size >> 8]) + packed[2:])


def zip64_archive(entries, prefix=b'', locator_offset=None, total=None, saturate=True):
    """Stored entries with ZIP64 end records; an entry's 'field' puts its
    sizes ('sizes') or sizes and offset ('all') in the ZIP64 extra field;
    'streamed' writes it as a pipe does (zero sizes in a local ZIP64 field,
    a descriptor with 8-byte sizes after the data)."""
    import zlib
    body, offsets = b'', []
    for e in entries:
        name, data, kind = e['name'].encode(), e['text'].encode(), e.get('field', '')
        crc = zlib.crc32(data)
        offsets.append(len(body))
        if kind == 'streamed':
            field = struct.pack('<HHQQ', 1, 16, 0, 0)
            body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 8, 0, 0, 0x5821, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                                len(name), len(field)) + name + field + data
            body += struct.pack('<IIQQ', 0x08074B50, crc, len(data), len(data))
        else:
            body += struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, 0, 0, 0x5821, crc, len(data), len(data),
                                len(name), 0) + name + data
    directory = b''
    for e, offset in zip(entries, offsets):
        name, data, kind = e['name'].encode(), e['text'].encode(), e.get('field', '')
        values = []
        if kind in ('sizes', 'all'):
            values += [len(data), len(data)]
        if kind == 'all':
            values.append(offset)
        field = struct.pack('<HH', 1, 8 * len(values)) + b''.join(struct.pack('<Q', v) for v in values) if values else b''
        full = kind in ('sizes', 'all')
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 0x032D, 45, 0, 0, 0, 0x5821, zlib.crc32(data),
                                 0xFFFFFFFF if full else len(data), 0xFFFFFFFF if full else len(data), len(name),
                                 len(field), 0, 0, 0, 0o100644 << 16,
                                 0xFFFFFFFF if kind == 'all' else offset) + name + field
    count = len(entries) if total is None else total
    record_at = len(body) + len(directory)
    record = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 0x032D, 45, 0, 0, count, count, len(directory), len(body))
    if locator_offset == 'self':
        locator_offset = len(prefix) + record_at + len(record)
    locator = struct.pack('<IIQI', 0x07064B50, 0, record_at if locator_offset is None else locator_offset, 1)
    if saturate:
        end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(directory), len(body), 0)
    return prefix + body + directory + record + locator + end


def zip64_seeds():
    # Archives that tools write with ZIP64 records, and ones built here.
    data = os.path.join(here, '..', 'tests', 'data', 'zip64')
    for name in sorted(os.listdir(data)):
        if name.endswith('.zip'):
            shutil.copyfile(os.path.join(data, name), os.path.join(here, 'seeds-archive', 'zip64_' + name))
    two = [{'name': 'a.txt', 'text': 'alpha'}, {'name': 'dir/b.txt', 'text': 'bravo' * 20}]
    for kind in ('', 'sizes', 'all', 'streamed'):
        write('seeds-archive', 'zip64_field_%s.zip' % (kind or 'none'),
              zip64_archive([dict(e, field=kind) for e in two]))
    write('seeds-archive', 'zip64_prefixed.zip', zip64_archive([dict(e, field='all') for e in two], prefix=b'MZ' + bytes(62)))
    write('seeds-archive', 'zip64_real_end.zip', zip64_archive(two, saturate=False))
    write('seeds-archive', 'zip64_locator_self.zip', zip64_archive(two, locator_offset='self'))
    write('seeds-archive', 'zip64_many_claimed.zip', zip64_archive(two, total=1 << 40))


def truncated_seeds():
    """Archives cut short at a share of their length (per cent)."""
    for source, percent in (('files_and_folders.zip', 50), ('files_and_folders.zip', 90), ('extras.zip', 70),
                            ('encrypted.zip', 60), ('sizes.zip', 60)):
        data = open(os.path.join(here, 'seeds-archive', source), 'rb').read()
        write('seeds-archive', 'truncated_%s_%d.zip' % (source[:-4], percent), data[:len(data) * percent // 100])
    data = open(os.path.join(fixtures, 'bad', 'bad_crc.zip'), 'rb').read()
    write('seeds-archive', 'truncated_fixture_bad_bad_crc_80.zip', data[:len(data) * 80 // 100])
    # A whole archive whose first directory record is broken: read by its
    # local headers as well.
    data = bytearray(open(os.path.join(here, 'seeds-archive', 'files_and_folders.zip'), 'rb').read())
    data[data.find(b'PK\x01\x02') + 3] = 3
    write('seeds-archive', 'damaged_directory_files_and_folders.zip', bytes(data))


def main():
    kept = {}
    for name in os.listdir(os.path.join(here, 'seeds-archive')):
        if name.startswith('truncated_descriptors_'):
            kept[name] = open(os.path.join(here, 'seeds-archive', name), 'rb').read()
    for folder in ('seeds-decrypt', 'seeds-archive', 'seeds-split', 'seeds-unshrink', 'seeds-unreduce',
                   'seeds-explode', 'seeds-ppmd'):
        shutil.rmtree(os.path.join(here, folder), ignore_errors=True)
        os.makedirs(os.path.join(here, folder))
    inflate_seeds()
    decrypt_seeds()
    archive_seeds()
    for name, data in kept.items():
        write('seeds-archive', name, data)
    truncated_seeds()
    zip64_seeds()
    split_seeds()
    legacy_seeds()
    ppmd_seeds()


main()
