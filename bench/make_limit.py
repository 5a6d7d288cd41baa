#!/usr/bin/env python3
"""Appends a payload folder to bench's limit installer (limit_installer.cpp
has the layout): make_limit.py PROGRAM PAYLOAD OUT. The stream is deflated
at zlib's default level, as SETUP.DA_ is."""

import os
import struct
import sys
import zlib


def records(root: str):
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        relative = os.path.relpath(folder, root)
        if relative != ".":
            name = relative.replace(os.sep, "\\").encode("utf-16-le")
            yield struct.pack("<II", 1, len(name) // 2) + name
        for f in sorted(files):
            path = os.path.join(folder, f)
            rel = os.path.relpath(path, root).replace(os.sep, "\\").encode("utf-16-le")
            yield struct.pack("<II", 2, len(rel) // 2) + rel + struct.pack("<Q", os.path.getsize(path))
            with open(path, "rb") as source:
                while piece := source.read(1 << 20):
                    yield piece


def main() -> None:
    program, payload, out = sys.argv[1:]
    with open(program, "rb") as p:
        head = p.read()
    deflate = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION)
    length = 0
    with open(out + ".new", "wb") as o:
        o.write(head)
        for record in records(payload):
            chunk = deflate.compress(record)
            o.write(chunk)
            length += len(chunk)
        chunk = deflate.flush()
        o.write(chunk)
        length += len(chunk)
        o.write(struct.pack("<QQ", len(head), length) + b"PNLIMIT1")
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
