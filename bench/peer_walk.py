#!/usr/bin/env python3
"""peer_walk.py FOLDER: a folder run in the Decode direction done in Python, a peer for the benchmarks.

Lists the whole tree under FOLDER with os.walk first, then, for every file whose extension in any
case is bmp, tga, txt or dat and whose name is not prefixed with "!", reads it whole, negates its
bytes with bytes.translate and writes them beside it as "!name". It writes each output directly,
with no temporary file and no checks, the plainest script that does the job.
"""
import os
import sys

NEGATED = bytes((256 - b) & 0xFF for b in range(256))
ACCEPTED = {"bmp", "tga", "txt", "dat"}


def wanted(name: str) -> bool:
    if name.startswith("!") and len(name) > 1:
        return False
    dot = name.rfind(".")
    return dot >= 0 and name[dot + 1:].lower() in ACCEPTED


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: peer_walk.py FOLDER", file=sys.stderr)
        return 2
    files = [(folder, name) for folder, _, names in os.walk(sys.argv[1]) for name in names if wanted(name)]
    for folder, name in files:
        with open(os.path.join(folder, name), "rb") as source:
            data = source.read()
        if not data:
            continue
        with open(os.path.join(folder, "!" + name), "wb") as output:
            output.write(data.translate(NEGATED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
