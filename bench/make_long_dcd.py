#!/usr/bin/env python3
"""Writes a long CHARMM dcd trajectory made of the frames of a short one.

    python3 bench/make_long_dcd.py IN.dcd OUT.dcd TIMES

The frames of IN.dcd are written TIMES times in turn, their header's frame count
set to match, so that the per-frame work of a trajectory run outweighs the start-up
of its steps (the adenylate kinase trajectory of tests/data holds 98 frames). A
frame repeated keeps its coordinates to the bit: the networks of the copies are
those of the originals. Only native-order files with 32-bit record markers and no
unit cell, like the shipped one, are read. Only the Python standard library is used.
"""

import struct
import sys


def records(data, pos):
    """Yields (start, end) of the Fortran records from pos on."""
    while pos < len(data):
        (n,) = struct.unpack_from("<i", data, pos)
        end = pos + 4 + n + 4
        if end > len(data) or struct.unpack_from("<i", data, end - 4)[0] != n:
            raise SystemExit("error: %s is not a dcd file of 32-bit record markers" % sys.argv[1])
        yield pos, end
        pos = end


def main():
    if len(sys.argv) != 4:
        raise SystemExit("usage: make_long_dcd.py IN.dcd OUT.dcd TIMES")
    data = open(sys.argv[1], "rb").read()
    times = int(sys.argv[3])
    recs = list(records(data, 0))
    head = bytearray(data[recs[0][0]:recs[0][1]])
    if head[4:8] != b"CORD":
        raise SystemExit("error: %s holds no CORD header" % sys.argv[1])
    if struct.unpack_from("<i", head, 4 + 4 + 4 * 10)[0] != 0:
        raise SystemExit("error: %s has a unit cell; not handled here" % sys.argv[1])
    body = recs[3:]  # header, titles, atom count, then three records a frame
    if not body or len(body) % 3 != 0:
        raise SystemExit("error: %s holds %d frame records, not three a frame" % (sys.argv[1], len(body)))
    nset = len(body) // 3  # what the file holds: its header may announce more
    struct.pack_into("<i", head, 8, nset * times)
    with open(sys.argv[2], "wb") as out:
        out.write(head)
        out.write(data[recs[1][0]:recs[2][1]])
        frames = data[body[0][0]:body[-1][1]]
        for _ in range(times):
            out.write(frames)
    print("%s: %d frames" % (sys.argv[2], nset * times))


if __name__ == "__main__":
    main()
