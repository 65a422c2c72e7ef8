#!/usr/bin/env python3
"""Inflates the archive of a binary network file, as a stream.

    python3 bench/inflate_vgr.py [--nodate] FILE        prints "SHA256 BYTES" of the inflated archive
    python3 bench/inflate_vgr.py [--nodate] FILE OUT    writes the inflated archive into OUT

A binary network is the magic "VGR3X" and one zlib stream; any other file (a text
network, a table) is taken as it is, so that the digest of two outputs compares what
they hold whatever their form. The stream is read and inflated a block at a time: an
archive past 4 GiB needs no more memory than a small one. A zlib stream that is damaged,
cut short or followed by other bytes is an error. With --nodate the first date and time
("DD-MM-YYYY HH:MM:SS") in the first 4 KiB, the time a network was made, reads
"00-00-0000 00:00:00": two runs that made the same network then give the same digest.
Only the Python standard library is used.
"""

import hashlib
import re
import sys
import zlib

BLOCK = 1 << 22
MAGIC = b"VGR3X"
HEAD = 4096
DATE = re.compile(rb"\d\d-\d\d-\d{4} \d\d:\d\d:\d\d")


def undated(blocks):
    """The blocks with the first date of their first HEAD bytes blanked out."""
    first = b""
    for block in blocks:
        if first is None:
            yield block
            continue
        first += block
        if len(first) >= HEAD:
            yield DATE.sub(b"00-00-0000 00:00:00", first[:HEAD], count=1) + first[HEAD:]
            first = None
    if first:
        yield DATE.sub(b"00-00-0000 00:00:00", first, count=1)


def chunks(path):
    """The bytes a file holds, inflated when it is a binary network."""
    with open(path, "rb") as f:
        head = f.read(len(MAGIC))
        if head != MAGIC:
            yield head
            while True:
                block = f.read(BLOCK)
                if not block:
                    return
                yield block
        z = zlib.decompressobj()
        while not z.eof:
            block = f.read(BLOCK)
            if not block:
                raise SystemExit("error: %s: the zlib stream is cut short" % path)
            # Bounded output per call: a block that inflates a thousandfold stays small.
            out = z.decompress(block, BLOCK)
            while out:
                yield out
                out = z.decompress(z.unconsumed_tail, BLOCK) if z.unconsumed_tail else b""
        if z.unused_data or f.read(1):
            raise SystemExit("error: %s: bytes after the end of the zlib stream" % path)


def main():
    args = sys.argv[1:]
    nodate = bool(args) and args[0] == "--nodate"
    if nodate:
        args = args[1:]
    if len(args) not in (1, 2):
        raise SystemExit(__doc__)
    blocks = undated(chunks(args[0])) if nodate else chunks(args[0])
    try:
        if len(args) == 2:
            with open(args[1], "wb") as out:
                for block in blocks:
                    out.write(block)
            return
        digest, size = hashlib.sha256(), 0
        for block in blocks:
            digest.update(block)
            size += len(block)
        print(digest.hexdigest(), size)
    except (OSError, zlib.error) as e:
        raise SystemExit("error: %s: %s" % (args[0], e))


if __name__ == "__main__":
    main()
