#!/usr/bin/env python3
"""Writes the large structures that bench/calc_runs.sh times, into a directory of its own.

    python3 bench/make_fixtures.py OUTDIR [--data DIR]

DIR is the folder of the shipped PDB structures (default: ../shared/data/structures
beside the repository). Five files are written, each a plain fixed-column PDB file:

  tiled27.pdb     1hvr (protein, its CSO residues and the XK2 inhibitor) copied 27 times
                  on a 3x3x3 lattice, copies kept apart by 12 A; each copy's two chains get
                  chain letters of their own (A..Z, a..z, 0..9), so every node id is
                  distinct. 27 x 1,890 = 51,030 atoms.
  solvated.pdb    1hvr with 11,000 waters named HOH (atoms O, H1, H2; chain W, segment
                  WAT) on a 3.1 A grid around the protein, no oxygen within 2.6 A of a
                  protein atom. Residue numbers run 1..9999 and then start again at 1, as
                  MD writers do when a system has more than 9,999 residues.
  tiled96.pdb     1hvr copied 96 times on a 4x4x6 lattice, copies 20 A apart (about
                  19,000 nodes); past the 62nd chain the chain letters start again with the
                  residue numbers moved on by 1000 each round. 96 x 1,890 = 181,440 atoms.
  waterrich.pdb   4e43 (HIV-1 protease, several small ligands, alternate locations, 188
                  crystal waters) with the waters of its symmetry mates that lie within
                  15 A of its atoms added (602 waters in all), so that waters outnumber
                  the residues three to one, as in a high-resolution, water-rich crystal
                  entry. Water copies closer than 2.2 A to an atom already placed are left out.

Only the Python standard library is used. The output is the same on every run.
"""

import argparse
import math
import os
import sys

CHAIN_LETTERS = ("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                 "abcdefghijklmnopqrstuvwxyz"
                 "0123456789")


def read_atoms(path):
    """Returns the ATOM/HETATM lines of the first model, as 80-column texts."""
    atoms = []
    with open(path) as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if line.startswith(("ATOM  ", "HETATM")):
                atoms.append(line.rstrip("\n").ljust(80))
    return atoms


def xyz(line):
    return float(line[30:38]), float(line[38:46]), float(line[46:54])


def with_fields(line, serial=None, chain=None, resnum=None, pos=None, segment=None):
    """The record with the given fields replaced, every other column kept as it was."""
    if serial is not None:
        line = line[:6] + "%5d" % (serial % 100000) + line[11:]
    if chain is not None:
        line = line[:21] + chain + line[22:]
    if resnum is not None:
        line = line[:22] + "%4d" % resnum + line[26:]
    if pos is not None:
        line = line[:30] + "%8.3f%8.3f%8.3f" % pos + line[54:]
    if segment is not None:
        line = line[:72] + "%-4s" % segment + line[76:]
    return line


def record(kind, serial, name, resname, chain, resnum, pos, segment, element):
    # Atom names of one to three characters start in column 14, as the PDB format has it.
    aname = (" " + name) if len(name) < 4 else name
    return "%-6s%5d %-4s %3s %1s%4d    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s  " % (
        kind, serial % 100000, aname, resname, chain, resnum,
        pos[0], pos[1], pos[2], 1.0, 0.0, segment, element)


def write_pdb(path, remarks, lines):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        for r in remarks:
            f.write(("REMARK   1 " + r).ljust(80) + "\n")
        prev_chain = None
        for line in lines:
            chain = line[21]
            if prev_chain is not None and chain != prev_chain:
                f.write("TER".ljust(80) + "\n")
            prev_chain = chain
            f.write(line + "\n")
        f.write("TER".ljust(80) + "\n")
        f.write("END".ljust(80) + "\n")
    os.replace(tmp, path)


def bounds(atoms):
    pts = [xyz(a) for a in atoms]
    lo = tuple(min(p[k] for p in pts) for k in range(3))
    hi = tuple(max(p[k] for p in pts) for k in range(3))
    return lo, hi


class CellGrid:
    """Points hashed into cubic cells, to ask "is any point within r of here" quickly."""

    def __init__(self, points, cell):
        self.cell = cell
        self.cells = {}
        for p in points:
            self.cells.setdefault(self.key(p), []).append(p)

    def key(self, p):
        return tuple(int(math.floor(c / self.cell)) for c in p)

    def add(self, p):
        self.cells.setdefault(self.key(p), []).append(p)

    def near(self, p, r):
        r2 = r * r
        kx, ky, kz = self.key(p)
        n = int(math.ceil(r / self.cell))
        for dx in range(-n, n + 1):
            for dy in range(-n, n + 1):
                for dz in range(-n, n + 1):
                    for q in self.cells.get((kx + dx, ky + dy, kz + dz), ()):
                        if ((p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2
                                + (p[2] - q[2]) ** 2) < r2:
                            return True
        return False


def tiled(data, out, gap=12.0, name="tiled27.pdb", shape=(3, 3, 3)):
    atoms = read_atoms(os.path.join(data, "1hvr.pdb"))
    chains = sorted({a[21] for a in atoms}, key=lambda c: [a[21] for a in atoms].index(c))
    lo, hi = bounds(atoms)
    step = tuple(hi[k] - lo[k] + gap for k in range(3))
    lines = []
    serial = 0
    copy = 0
    for i in range(shape[0]):
        for j in range(shape[1]):
            for k in range(shape[2]):
                shift = (i * step[0], j * step[1], k * step[2])
                # Past the last chain letter the letters start again, with the
                # residue numbers moved on by 1000 each round.
                rename = {c: (CHAIN_LETTERS[(copy * len(chains) + n) % len(CHAIN_LETTERS)],
                              1000 * ((copy * len(chains) + n) // len(CHAIN_LETTERS)))
                          for n, c in enumerate(chains)}
                # Keep each chain's records together so every chain forms one block.
                for c in chains:
                    for a in atoms:
                        if a[21] != c:
                            continue
                        serial += 1
                        x, y, z = xyz(a)
                        letter, offset = rename[c]
                        lines.append(with_fields(a, serial=serial, chain=letter,
                                                 resnum=int(a[22:26]) + offset if offset else None,
                                                 pos=(x + shift[0], y + shift[1], z + shift[2])))
                copy += 1
    write_pdb(os.path.join(out, name),
              ["1hvr tiled %dx%dx%d with %.1f A gaps, %d atoms" % (shape + (gap, len(lines)))], lines)
    return len(lines)


def water_hydrogens(o):
    # TIP3P geometry: O-H 0.9572 A, H-O-H 104.52 degrees, all molecules oriented alike.
    half = math.radians(104.52) / 2.0
    d = 0.9572
    h1 = (o[0] + d * math.sin(half), o[1] + d * math.cos(half), o[2])
    h2 = (o[0] - d * math.sin(half), o[1] + d * math.cos(half), o[2])
    return h1, h2


def solvated(data, out, nwater=11000, spacing=3.1, exclude=2.6, resname="HOH"):
    atoms = read_atoms(os.path.join(data, "1hvr.pdb"))
    protein = [xyz(a) for a in atoms]
    grid = CellGrid(protein, exclude)
    lo, hi = bounds(atoms)
    # Grow a box around the protein until it holds enough free grid points, then keep
    # the points nearest the protein's box: a solvent shell of even thickness.
    margin = 6.0
    while True:
        n = [int(math.ceil((hi[k] - lo[k] + 2 * margin) / spacing)) + 1 for k in range(3)]
        free = []
        for i in range(n[0]):
            for j in range(n[1]):
                for k in range(n[2]):
                    p = (lo[0] - margin + i * spacing,
                         lo[1] - margin + j * spacing,
                         lo[2] - margin + k * spacing)
                    if not grid.near(p, exclude):
                        free.append(p)
        if len(free) >= nwater:
            break
        margin += 2.0

    def outside(p):
        return math.sqrt(sum(max(lo[k] - p[k], 0.0, p[k] - hi[k]) ** 2 for k in range(3)))

    free.sort(key=lambda p: (round(outside(p), 6), p))
    waters = sorted(free[:nwater])
    lines = list(atoms)
    serial = len(atoms)
    for w, o in enumerate(waters):
        resnum = w % 9999 + 1
        h1, h2 = water_hydrogens(o)
        for name, pos, el in (("O", o, "O"), ("H1", h1, "H"), ("H2", h2, "H")):
            serial += 1
            lines.append(record("HETATM", serial, name, resname, "W", resnum, pos, "WAT", el))
    write_pdb(os.path.join(out, "solvated.pdb"),
              ["1hvr with %d %s waters on a %.1f A grid, %d atoms"
               % (nwater, resname, spacing, len(lines))], lines)
    return len(lines)


def symmetry_ops_p21212():
    # Fractional-coordinate operators of space group P 21 21 2.
    return [
        lambda f: (f[0], f[1], f[2]),
        lambda f: (-f[0], -f[1], f[2]),
        lambda f: (0.5 - f[0], 0.5 + f[1], -f[2]),
        lambda f: (0.5 + f[0], 0.5 - f[1], -f[2]),
    ]


def waterrich(data, out, reach=15.0, clash=2.2):
    path = os.path.join(data, "4e43.pdb")
    with open(path) as f:
        cryst = next(l for l in f if l.startswith("CRYST1"))
    a, b, c = float(cryst[6:15]), float(cryst[15:24]), float(cryst[24:33])
    if cryst[55:66].strip() != "P 21 21 2":
        sys.exit("4e43.pdb: unexpected space group " + cryst[55:66].strip())
    atoms = read_atoms(path)
    waters = [l for l in atoms if l[17:20] == "HOH"]
    solute = [xyz(l) for l in atoms if l[17:20] != "HOH"]
    near_solute = CellGrid(solute, reach)
    taken = CellGrid([xyz(l) for l in atoms], clash)
    added = []
    for op in symmetry_ops_p21212():
        for tx in (-1, 0, 1):
            for ty in (-1, 0, 1):
                for tz in (-1, 0, 1):
                    for w in waters:
                        x, y, z = xyz(w)
                        f = op((x / a, y / b, z / c))
                        p = ((f[0] + tx) * a, (f[1] + ty) * b, (f[2] + tz) * c)
                        if not near_solute.near(p, reach) or taken.near(p, clash):
                            continue
                        taken.add(p)
                        added.append((w, p))
    # The added waters go after the deposited ones, numbered on from the last of them.
    last = max(int(w[22:26]) for w in waters)
    lines = list(atoms)
    serial = int(atoms[-1][6:11])
    for n, (w, p) in enumerate(added):
        serial += 1
        lines.append(with_fields(w, serial=serial, resnum=last + 1 + n, pos=p))
    write_pdb(os.path.join(out, "waterrich.pdb"),
              ["4e43 with %d crystal waters and %d from symmetry mates, %d atoms"
               % (len(waters), len(added), len(lines))], lines)
    return len(waters) + len(added), len(lines)


def output_dir(path, script):
    """The fixture directory, made if need be; never inside the repository."""
    repo = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    out = os.path.realpath(path)
    if out == repo or out.startswith(repo + os.sep):
        sys.exit("%s: write the fixtures outside the repository" % script)
    os.makedirs(out, exist_ok=True)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Writes the large benchmark structures.")
    ap.add_argument("outdir")
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "data", "structures"))
    args = ap.parse_args()
    out = output_dir(args.outdir, "make_fixtures.py")
    print("tiled27.pdb    %d atoms" % tiled(args.data, out))
    # Copies 6 A apart: no contacts between them, but one elastic network.
    print("tiled27j.pdb   %d atoms" % tiled(args.data, out, gap=6.0, name="tiled27j.pdb"))
    print("solvated.pdb   %d atoms" % solvated(args.data, out))
    # About 19,000 nodes, far apart: the memory of the correlation table.
    print("tiled96.pdb    %d atoms" % tiled(args.data, out, gap=20.0, name="tiled96.pdb", shape=(4, 4, 6)))
    nw, na = waterrich(args.data, out)
    print("waterrich.pdb  %d atoms, %d waters" % (na, nw))


if __name__ == "__main__":
    main()
