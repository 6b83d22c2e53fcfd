#!/usr/bin/env python3
"""peer_translate.py SRC DST: the 1 GiB toggle done in Python, a peer for the benchmarks.

Reads SRC whole, negates every byte with bytes.translate and writes the result to DST.
"""
import sys

NEGATED = bytes((256 - b) & 0xFF for b in range(256))


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: peer_translate.py SRC DST", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    with open(sys.argv[2], "wb") as output:
        output.write(data.translate(NEGATED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
