#!/usr/bin/env python3
"""Makes the PPMd archives of this folder with 7-Zip (7zz), the one tool here
that writes method 98, from inputs made here the same way every run.

Each grid archive holds the same four entries (a text, binary data, an empty
file and a one-byte file), packed with one model order from 2 to 16, a
memory size from 1 to 256 MiB and restoration method 0 (start afresh when
the memory is used up) or 1 (cut the model down). The two "full" archives
hold a longer text that uses up a 1 MiB model many times over, once for each
restoration method. 7-Zip stores the time of its run, so the archives differ
from run to run; their content does not.

Run from anywhere: python3 tests/data/ppmd/make_fixtures.py
"""
import os
import random
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (order, memory in MiB, restoration method)
GRID = [
    (2, 1, 0), (3, 256, 1), (4, 2, 0), (5, 7, 1), (6, 16, 0), (7, 1, 1), (8, 64, 0), (9, 128, 1),
    (10, 3, 0), (11, 200, 1), (12, 32, 0), (13, 1, 1), (14, 255, 0), (15, 8, 1), (16, 256, 0), (16, 1, 1),
]


def words(rng, count):
    vocabulary = ["archive", "entry", "folder", "the", "of", "and", "a", "to", "is", "data", "method", "model",
                  "order", "memory", "context", "symbol", "range", "coder", "escape", "frequency", "state",
                  "unpack", "every", "byte", "name", "date", "size", "header", "local", "central", "record"]
    out = []
    for i in range(count):
        w = rng.choice(vocabulary)
        if rng.random() < 0.05:
            w = w.capitalize()
        out.append(w)
        if rng.random() < 0.08:
            out.append(str(rng.randrange(100000)))
        if i % 14 == 13:
            out[-1] += ".\n"
    return " ".join(out).encode()


def binary(rng, size):
    """Structured binary data: records of little-endian numbers, runs, noise."""
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(4)
        if kind == 0:
            base = rng.randrange(1 << 20)
            for i in range(rng.randrange(8, 64)):
                out += struct.pack("<IHH", base + 16 * i, rng.randrange(4), 0x8B48)
        elif kind == 1:
            out += bytes([rng.randrange(256)]) * rng.randrange(4, 200)
        elif kind == 2:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(16, 256)))
        else:
            out += struct.pack("<%dd" % 16, *[rng.random() * 1000 for _ in range(16)])
    return bytes(out[:size])


def pack(archive, names, order, memory, restore, work):
    path = os.path.join(HERE, archive)
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["7zz", "a", "-bso0", "-tzip", "-mm=PPMd", "-mo=%d" % order, "-mmem=%dm" % memory,
                    "-ma=%d" % restore, path] + names, cwd=work, check=True)


def main():
    rng = random.Random(98)
    inputs = {
        "text.txt": words(rng, 2500),
        "binary.bin": binary(rng, 10000),
        "empty.txt": b"",
        "one.txt": b"1",
        "long.txt": words(rng, 16000) + binary(rng, 40000) + words(rng, 12000),
    }
    for name, data in inputs.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
    with tempfile.TemporaryDirectory() as work:
        for name, data in inputs.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        four = ["text.txt", "binary.bin", "empty.txt", "one.txt"]
        for order, memory, restore in GRID:
            pack("o%d_m%d_r%d.zip" % (order, memory, restore), four, order, memory, restore, work)
        for restore in (0, 1):
            pack("full_r%d.zip" % restore, ["long.txt"], 16, 1, restore, work)


if __name__ == "__main__":
    main()
