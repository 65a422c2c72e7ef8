#!/usr/bin/env python3
"""Writes structures with short jittered trajectories, for timing the trajectory road.

    python3 bench/make_trj_fixtures.py jitter IN.pdb OUT FRAMES [AMPLITUDE]
    python3 bench/make_trj_fixtures.py ligands IN.pdb OUT COUNT FRAMES [AMPLITUDE]

jitter:  OUT.pdb holds the atom records of IN.pdb's first model whose alternate location
         is blank or "A" (waters and ligands included), OUT.dcd FRAMES copies of them, every
         coordinate moved by a uniform step of up to AMPLITUDE A (default 0.3) in each frame.
ligands: the same for the protein of IN.pdb (its waters left out) and COUNT ethanol
         molecules (EOH, residue numbers from 2001 on, chain L) placed around it: on a
         4.5 A grid, each carbon between 3.5 and 7 A from the nearest protein atom, so
         that most of them make contacts, none within 4 A of another. A membrane system
         with hundreds of lipids has as many real ligands.

The steps come from a fixed seed: the output is the same on every run. The dcd is a
CHARMM file of 32-bit record markers and no unit cell, as the trajectory road reads.
Only the Python standard library is used.
"""

import math
import random
import struct
import sys


def atom_lines(path, waters=True):
    out = []
    with open(path) as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if not line.startswith(("ATOM  ", "HETATM")):
                continue
            line = line.rstrip("\n").ljust(80)
            if line[16] not in " A":
                continue
            if not waters and line[17:20] == "HOH":
                continue
            out.append(line)
    return out


def xyz(line):
    return float(line[30:38]), float(line[38:46]), float(line[46:54])


def write_pdb(path, lines):
    with open(path, "w") as f:
        for n, line in enumerate(lines):
            f.write(line[:6] + "%5d" % ((n + 1) % 100000) + line[11:] + "\n")
        f.write("END".ljust(80) + "\n")


def write_dcd(path, coords, frames, amplitude, seed=20261216, bases=None):
    """Frame f is a jittered copy of bases[f % len(bases)] (default: of coords alone)."""
    rng = random.Random(seed)
    bases = bases or [coords]
    n = len(coords)
    head = struct.pack("<i4s", 84, b"CORD")
    icntrl = [frames, 1, 1] + [0] * 17
    icntrl[19] = 24
    head += struct.pack("<9i", *icntrl[:9]) + struct.pack("<f", 1.0) + struct.pack("<10i", *icntrl[10:])
    head += struct.pack("<i", 84)
    title = b"* jittered copies of one structure".ljust(80)
    head += struct.pack("<ii", 84, 1) + title + struct.pack("<i", 84)
    head += struct.pack("<iii", 4, n, 4)
    with open(path, "wb") as f:
        f.write(head)
        for frame in range(frames):
            moved = [[c + rng.uniform(-amplitude, amplitude) for c in p] for p in bases[frame % len(bases)]]
            for k in range(3):
                f.write(struct.pack("<i", 4 * n))
                f.write(struct.pack("<%df" % n, *[p[k] for p in moved]))
                f.write(struct.pack("<i", 4 * n))


def ethanols(protein, count, spacing=4.5, near=3.5, far=7.0, apart=4.0):
    pts = [xyz(l) for l in protein]
    lo = [min(p[k] for p in pts) - far for k in range(3)]
    hi = [max(p[k] for p in pts) + far for k in range(3)]
    cell = far
    grid = {}
    for p in pts:
        grid.setdefault(tuple(int(math.floor(p[k] / cell)) for k in range(3)), []).append(p)

    def nearest(q):
        c = [int(math.floor(q[k] / cell)) for k in range(3)]
        best = float("inf")
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for p in grid.get((c[0] + dx, c[1] + dy, c[2] + dz), ()):
                        best = min(best, math.dist(p, q))
        return best

    placed = []
    steps = [int((hi[k] - lo[k]) / spacing) + 1 for k in range(3)]
    for i in range(steps[0]):
        for j in range(steps[1]):
            for k in range(steps[2]):
                q = (lo[0] + i * spacing, lo[1] + j * spacing, lo[2] + k * spacing)
                d = nearest(q)
                if near <= d <= far and all(math.dist(q, r) >= apart for r in placed):
                    placed.append(q)
    if len(placed) < count:
        sys.exit("only %d places for ligands around the protein" % len(placed))
    # Every k-th place, so that the ligands go all round the protein.
    stride = len(placed) / count
    chosen = [placed[int(n * stride)] for n in range(count)]
    lines = []
    for n, (x, y, z) in enumerate(chosen):
        for name, element, (dx, dy, dz) in (("C1", "C", (0.0, 0.0, 0.0)), ("C2", "C", (1.52, 0.0, 0.0)),
                                            ("O", "O", (2.05, 1.33, 0.0))):
            lines.append("%-6s%5d %-4s %3s %1s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s  " % (
                "HETATM", 0, " " + name, "EOH", "L", 2001 + n, x + dx, y + dy, z + dz, 1.0, 0.0, "", element))
    return lines


def main():
    if len(sys.argv) >= 5 and sys.argv[1] == "jitter":
        lines = atom_lines(sys.argv[2])
        frames = int(sys.argv[4])
        amplitude = float(sys.argv[5]) if len(sys.argv) > 5 else 0.3
    elif len(sys.argv) >= 6 and sys.argv[1] == "ligands":
        lines = atom_lines(sys.argv[2], waters=False)
        lines += ethanols(lines, int(sys.argv[4]))
        frames = int(sys.argv[5])
        amplitude = float(sys.argv[6]) if len(sys.argv) > 6 else 0.3
    else:
        sys.exit(__doc__)
    out = sys.argv[3]
    write_pdb(out + ".pdb", lines)
    write_dcd(out + ".dcd", [xyz(l) for l in lines], frames, amplitude)
    waters = len({l[17:27] for l in lines if l[17:20] == "HOH"})
    print("%s.pdb: %d atoms, %d waters; %s.dcd: %d frames" % (out, len(lines), waters, out, frames))


if __name__ == "__main__":
    main()
