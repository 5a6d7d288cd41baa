#!/usr/bin/env python3
"""Writes a benchmark payload tree, the same bytes on every run.

    payload.py OUT FILES MIN MAX FOLDERS

FILES files of MIN to MAX bytes spread over FOLDERS nested folders (at most
five deep) under OUT. Content: 64 KiB blocks (or whole small files) either
random or cut from a pool of text-like runs, half and half, so that a
package of it compresses a bit. The seed depends on FILES only, so every
benchmark that asks for the same payload gets the same bytes.
"""
import os
import random
import sys

out, count, low, high, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(20041 + count)
words = [b"setup ", b"archive ", b"group ", b"NORMAL ", b"entry ", b"data ", b"\r\n", b"folder ", b"file "]
pool = bytearray()
while len(pool) < 1 << 20:
    pool += rng.choice(words) if rng.random() < 0.8 else str(rng.randrange(10**6)).encode() + b" "
pool = bytes(pool)


def content(size):
    parts = []
    while size > 0:
        n = min(size, 65536)
        if rng.random() < 0.5:
            parts.append(rng.randbytes(n))
        else:
            at = rng.randrange(len(pool) - n)
            parts.append(pool[at:at + n])
        size -= n
    return b"".join(parts)


tree = [("", 0)]
for i in range(folders):
    parent, depth = rng.choice([t for t in tree if t[1] < 4])
    tree.append((os.path.join(parent, "dir%02d" % i), depth + 1))
for path, _ in tree:
    os.makedirs(os.path.join(out, path), exist_ok=True)
for i in range(count):
    folder = rng.choice(tree)[0]
    with open(os.path.join(out, folder, "file%04d.bin" % i), "wb") as f:
        f.write(content(rng.randint(low, high)))
