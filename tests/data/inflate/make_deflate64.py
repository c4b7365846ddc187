#!/usr/bin/env python3
"""Makes the Deflate64 test archives with 7-Zip (7zz): entries whose matches
reach farther back than 32 KiB, long runs, text and noise. Run from this
folder; the archives are committed, so the tests do not need 7zz."""
import os, random, subprocess, tempfile

def inputs():
    rng = random.Random(7)
    words = [b"inflate ", b"window ", b"sixty-four ", b"kilobytes ", b"\r\n", b"deflate ", b"zip "]
    text = b"".join(rng.choice(words) for _ in range(30000))
    # Blocks of noise repeated 40 to 60 KiB apart, with text between them:
    # only distances above 32 KiB find the repeats.
    far = bytearray()
    for i in range(6):
        noise = bytes(rng.getrandbits(8) for _ in range(1500))
        far += noise + text[i * 1000:i * 1000 + 40000 + i * 4000] + noise
    runs = b"A" * 200000 + b"B" + b"A" * 70000
    mixed = bytearray()
    while len(mixed) < 150000:
        if len(mixed) > 70000 and rng.random() < 0.5:
            start = rng.randrange(0, len(mixed) - 66000)
            mixed += mixed[start:start + rng.randrange(100, 3000)]
        else:
            mixed += bytes(rng.getrandbits(1) for _ in range(rng.randrange(10, 200)))
    return {"far.bin": bytes(far), "text.txt": text, "runs.bin": runs, "mixed.bin": bytes(mixed)}

def main():
    with tempfile.TemporaryDirectory() as d:
        for name, data in inputs().items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        for level in (1, 9):
            out = os.path.abspath(f"deflate64_mx{level}.zip")
            if os.path.exists(out):
                os.remove(out)
            subprocess.run(["7zz", "a", "-tzip", "-mm=Deflate64", f"-mx={level}", out] +
                           sorted(inputs().keys()), cwd=d, check=True, stdout=subprocess.DEVNULL)

main()
