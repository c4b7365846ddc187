#!/usr/bin/env python3
"""Writes the traditionally encrypted test archives that Info-ZIP zip cannot
make: entries without a data descriptor (check bytes from the CRC-32), one
encrypted with the empty password and one with a password of 8-bit bytes.
The cipher below is written from the ZIP application note; the archives made
by Info-ZIP zip -P beside these cross-check it.

Run from this folder: python3 make_vectors.py"""
import struct
import zlib

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


def crc_step(b, crc):
    return CRC_TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)


class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for b in password:
            self.update(b)

    def update(self, p):
        k0, k1, k2 = self.k
        k0 = crc_step(p, k0)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = crc_step(k1 >> 24, k2)
        self.k = [k0, k1, k2]

    def stream_byte(self):
        t = (self.k[2] & 0xFFFF) | 2
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def encrypt(self, data):
        out = bytearray()
        for p in data:
            out.append(p ^ self.stream_byte())
            self.update(p)
        return bytes(out)


def archive(name, content, password, header_head):
    crc = zlib.crc32(content)
    header = bytes(header_head) + bytes([(crc >> 16) & 0xFF, crc >> 24])
    data = Keys(password).encrypt(header + content)
    dos_time, dos_date = 0x6000, 0x5A21
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 1, 0, dos_time, dos_date, crc,
                        len(data), len(content), len(name), 0) + name + data
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 1, 0, dos_time, dos_date,
                          crc, len(data), len(content), len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


CONTENT = b'The quick brown fox jumps over the lazy dog.\n'
with open('crc_empty_password.zip', 'wb') as f:
    f.write(archive(b'fox.txt', CONTENT, b'', range(1, 11)))
with open('crc_8bit_password.zip', 'wb') as f:
    f.write(archive(b'fox.txt', CONTENT, 'pässwörd'.encode('cp1252'), range(20, 30)))
