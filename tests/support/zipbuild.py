#!/usr/bin/env python3
"""Builds a small ZIP archive from a JSON description, byte by byte, so that a
test can make exactly the archive it needs (odd versions, methods, flags,
names, CRC values, encryption, prefixed stubs) without shipping binaries.

Usage: zipbuild.py OUTPUT < description.json

description = {
  "entries": [ENTRY, ...],
  "comment": "text",                 # archive comment (optional)
  "comment_hex": "...",               # archive comment as bytes (instead of "comment")
  "prefix_hex": "4d5a...", "prefix_size": N,   # bytes put in front (stub)
  "adjust_offsets": true,             # offsets count the prefix (default true)
  "no_end_record": false,             # leave out the end record
  "total_entries": N                  # override the end record's counts
}
ENTRY = {
  "name": "a.txt" | "name_hex": "...",
  "text": "..." | "hex": "..." | "random": N (deterministic bytes) | "repeat": ["ab", N],
  "method": 0 | 8 | 9 | any,          # 8 deflates with zlib; other non-zero methods
                                      # need "packed_hex" (the compressed bytes)
  "packed_hex": "...",                # compressed bytes as stored (overrides method coding)
  "crc": N,                           # stored CRC-32 (default: the real one)
  "version_needed": 20, "version_made_by": 0x031E,
  "flags": 0, "external_attr": N, "dos_date": N, "dos_time": N,
  "password": "pw",                   # traditional encryption
  "descriptor": false,                # bit 3: zeros in the local header, data descriptor after the data
                                      # ("unsigned": the descriptor without its signature)
  "lfh_method": N,                    # a local header method that differs from the directory's
  "utf8": false,                      # set bit 11
  "size": N,                          # declared uncompressed size (default: the real one)
  "packed_size": N,                   # declared compressed size (default: the real one)
  "offset": N,                        # the directory's local header offset (default: the real one)
  "central_copies": N,                # the directory entry written N times (default 1)
  "central_disks": [N, ...],          # one directory entry for each, naming that part number
  "extra_hex": "..."                  # the extra field, in the local and the central header
}
"""
import json
import random
import struct
import sys
import zlib


def crc_table():
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        table.append(c)
    return table


CRC = crc_table()


class Cipher:
    def __init__(self, password):
        self.k0, self.k1, self.k2 = 0x12345678, 0x23456789, 0x34567890
        for b in password:
            self.update(b)

    def update(self, p):
        self.k0 = CRC[(self.k0 ^ p) & 0xFF] ^ (self.k0 >> 8)
        self.k1 = ((self.k1 + (self.k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        self.k2 = CRC[(self.k2 ^ (self.k1 >> 24)) & 0xFF] ^ (self.k2 >> 8)

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            t = (self.k2 & 0xFFFF) | 2
            out.append(p ^ (((t * (t ^ 1)) >> 8) & 0xFF))
            self.update(p)
        return bytes(out)


def entry_data(e):
    if "text" in e:
        return e["text"].encode("utf-8")
    if "hex" in e:
        return bytes.fromhex(e["hex"])
    if "random" in e:
        rnd = random.Random(e.get("seed", 1))
        return bytes(rnd.getrandbits(8) for _ in range(e["random"]))
    if "repeat" in e:
        unit, count = e["repeat"]
        return unit.encode("utf-8") * count
    return b""


def entry_name(e):
    if "name_hex" in e:
        return bytes.fromhex(e["name_hex"])
    return e["name"].encode("utf-8")


def build(description):
    out = bytearray()
    if "prefix_hex" in description:
        out += bytes.fromhex(description["prefix_hex"])
    if "prefix_size" in description:
        stub = bytearray(b"MZ") + bytes(max(0, description["prefix_size"] - 2))
        out += stub[: description["prefix_size"]]
    base = 0 if description.get("adjust_offsets", True) else len(out)
    central = bytearray()
    count = 0
    for e in description["entries"]:
        name = entry_name(e)
        data = entry_data(e)
        method = e.get("method", 0)
        crc = zlib.crc32(data) & 0xFFFFFFFF
        if "packed_hex" in e:
            packed = bytes.fromhex(e["packed_hex"])
        elif method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = c.compress(data) + c.flush()
        else:
            packed = data
        stored_crc = e.get("crc", crc)
        flags = e.get("flags", 0)
        if e.get("utf8"):
            flags |= 0x800
        dos_time = e.get("dos_time", 0x6000)
        dos_date = e.get("dos_date", 0x5A21)
        descriptor = e.get("descriptor", False)
        if descriptor:
            flags |= 0x08
        if "password" in e:
            flags |= 0x01
            check = (dos_time >> 8) if descriptor else (stored_crc >> 24)
            rnd = random.Random(len(name) + len(data))
            header = bytes(rnd.getrandbits(8) for _ in range(11)) + bytes([check & 0xFF])
            cipher = Cipher(e["password"].encode("utf-8"))
            packed = cipher.encrypt(header + packed)
        version_needed = e.get("version_needed", 20)
        made_by = e.get("version_made_by", 0x031E)
        external = e.get("external_attr", 0o100644 << 16)
        offset = len(out) - base
        lfh_method = e.get("lfh_method", method)
        size = e.get("size", len(data))
        packed_size = e.get("packed_size", len(packed))
        lfh_crc, lfh_packed, lfh_size = (0, 0, 0) if descriptor else (stored_crc, packed_size, size)
        extra = bytes.fromhex(e.get("extra_hex", ""))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, version_needed, flags, lfh_method, dos_time, dos_date,
                           lfh_crc, lfh_packed, lfh_size, len(name), len(extra))
        out += name + extra + packed
        if descriptor:
            if descriptor != "unsigned":
                out += struct.pack("<I", 0x08074B50)
            out += struct.pack("<III", stored_crc, packed_size, size)
        for disk in e.get("central_disks", [0] * e.get("central_copies", 1)):
            central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, version_needed, flags, method,
                                   dos_time, dos_date, stored_crc, packed_size, size, len(name), len(extra), 0,
                                   disk, 0, external, e.get("offset", offset))
            central += name + extra
            count += 1
    cd_offset = len(out) - base
    out += central
    if not description.get("no_end_record", False):
        comment = (bytes.fromhex(description["comment_hex"]) if "comment_hex" in description
                   else description.get("comment", "").encode("utf-8"))
        total = description.get("total_entries", count)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, total, total, len(central), cd_offset, len(comment))
        out += comment
    return bytes(out)


def main():
    description = json.load(sys.stdin)
    data = build(description)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
