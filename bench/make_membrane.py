#!/usr/bin/env python3
"""Writes a membrane protein in a lipid bilayer, with a jittered trajectory, for timing.

    python3 bench/make_membrane.py [options] OUT_DIR

OUT_DIR/membrane.pdb holds copies of a protein (default: two of the adenylate kinase of
tests/data/trajectory, CHARMM-named with its hydrogens, as chains A, B) standing across a
bilayer of two leaflets around them: POPE and POPG (3 to 1), some cholesterol (CHL1),
TIP3 waters beyond the head groups and SOD/CLA ions beside them, every lipid with the
hydrogens and the atom names of a CHARMM PDB (POPE 125 atoms, POPG 127, CHL1 74) and its
4-letter residue name in columns 18-21, as CHARMM, GROMACS and MDAnalysis write them.
The lipids are built here: an extended head group, glycerol and two acyl chains, turned
at random about the membrane normal on a square lattice (7.4 A apart, 55 A^2 a lipid), the
second leaflet shifted half a step; a lattice place whose lipid would come within 2.5 A
of the protein is passed over. No two atoms of different molecules are closer than
1.2 A (checked before writing). With the default counts, 276 lipids and two protomers,
the system has some 42,000 atoms, like a membrane transporter in a small patch.

OUT_DIR/membrane.dcd holds FRAMES frames (default 100): the system passes through BASES
states (default 5: the structure, and copies of it in which every residue has moved as a
whole by up to DRIFT A, default 2, across the membrane and half that along its normal),
frame k jittering about state k mod BASES, every coordinate moved by a uniform step of up
to AMPLITUDE A (default 0.3). It is a CHARMM dcd of 32-bit record markers and no unit
cell. With --singles K, OUT_DIR/single/membrane_1.pdb ... membrane_K.pdb are K more
copies of the structure, each jittered once with its own steps, for networks of single
structures that differ a little (-cons). --frames 0 writes no trajectory.

Options (defaults in brackets):
    --lipids N       POPE and POPG molecules [276]
    --popg F         fraction of them that are POPG [0.25]
    --chol N         cholesterol molecules, on lattice places among the lipids [10]
    --waters N       TIP3 waters, half above and half below the bilayer [100]
    --ions N         SOD ions, and N/2 CLA beside them [8]
    --protein PDB    the protein [tests/data/trajectory/adk_open.pdb of this repository]
    --copies N       copies of the protein, side by side [2]
    --frames N       trajectory frames [100]
    --bases N        states the frames jitter about [5]
    --drift D        how far a residue moves between states, A [2.0]
    --amplitude A    jitter of the frames and of the single structures, A [0.3]
    --singles K      single jittered structures [0]
    --seed S         seed of every random choice [20261217]

The same options give the same bytes on every run. Only the Python standard library is
used.
"""

import argparse
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_trj_fixtures import write_dcd  # noqa: E402

# Tail geometry: a carbon every 0.95 A down the chain, zigzagging 0.55 A either side of
# its axis (a bond of some 1.45 A); hydrogens 1.0 A off their carbon across the chain.
STEP = 0.95
ZIG = 0.55
SPACING = 7.4
# A lipid turned at random is turned again, up to TRIES times, until it keeps APART from
# its neighbours; then its place is passed over.
TRIES = 24
APART = 1.5
# The upper leaflet's lipids stand this far above the bilayer's middle plane.
LEAFLET = 18.2


def hydrogens(names, parent, top=False):
    """Places the named hydrogens of an atom at parent: two across the chain, a third
    down the chain (or up, for a head group)."""
    x, y, z = parent
    offsets = [(0.0, 1.0, 0.0), (0.0, -1.0, 0.0), (0.0, 0.0, 1.0 if top else -1.0)]
    return [(n, "H", (x + dx, y + dy, z + dz)) for n, (dx, dy, dz) in zip(names, offsets)]


def chain(prefix, first, last, x0, z0, double=None):
    """An acyl chain of carbons prefix+first .. prefix+last from height z0 down, around
    x0; the carbons of `double` (a pair) carry one hydrogen each, the last carbon three."""
    atoms = []
    letters = "RS" if prefix == "C2" else "XY"
    for k in range(first, last + 1):
        x = x0 + (ZIG if k % 2 == 0 else -ZIG)
        z = z0 - STEP * (k - first)
        c = (x, 0.0, z)
        atoms.append(("%s%d" % (prefix, k), "C", c))
        if double and k in double:
            atoms += hydrogens(["H%d1" % k], c)
        elif k == last:
            atoms += hydrogens(["H%d%s" % (k, letters[0]), "H%d%s" % (k, letters[1]), "H%dT" % k], c)
        else:
            atoms += hydrogens(["H%d%s" % (k, letters[0]), "H%d%s" % (k, letters[1])], c)
    return atoms


def glycerol_and_tails():
    """Phosphate, glycerol and the palmitoyl (sn-1) and oleoyl (sn-2) chains, shared by
    POPE and POPG; z = 0 is the glycerol, the tails run down."""
    a = [("P", "P", (0.0, 0.0, 4.2)), ("O13", "O", (-1.3, 0.6, 4.6)), ("O14", "O", (0.2, -1.4, 4.6)),
         ("O11", "O", (0.6, 0.0, 3.0)), ("C1", "C", (0.0, 0.0, 1.8))]
    a += hydrogens(["HA", "HB"], (0.0, 0.0, 1.8))
    a += [("C2", "C", (0.7, 0.0, 0.6))]
    a += hydrogens(["HS"], (0.7, 0.0, 0.6))
    a += [("O21", "O", (-0.6, 0.0, 0.1)), ("C21", "C", (-1.8, 0.0, -0.2)), ("O22", "O", (-1.8, 1.2, 0.2))]
    a += chain("C2", 2, 18, -2.2, -1.4, double=(9, 10))
    a += [("C3", "C", (1.9, 0.0, 1.0))]
    a += hydrogens(["HX", "HY"], (1.9, 0.0, 1.0))
    a += [("O31", "O", (2.2, 0.0, -0.2)), ("C31", "C", (2.6, 0.0, -1.4)), ("O32", "O", (3.5, 0.8, -1.1))]
    a += chain("C3", 2, 16, 2.2, -2.6)
    return a


def pope():
    a = [("N", "N", (0.0, 0.0, 9.0))]
    a += hydrogens(["HN1", "HN2", "HN3"], (0.0, 0.0, 9.0), top=True)
    a += [("C12", "C", (0.6, 0.0, 7.8))]
    a += hydrogens(["H12A", "H12B"], (0.6, 0.0, 7.8))
    a += [("C11", "C", (0.0, 0.0, 6.6))]
    a += hydrogens(["H11A", "H11B"], (0.0, 0.0, 6.6))
    a += [("O12", "O", (0.6, 0.0, 5.4))]
    return a + glycerol_and_tails()


def popg():
    a = [("OC3", "O", (0.0, 0.0, 11.4)), ("HO3", "H", (0.0, 0.0, 12.4))]
    a += [("C13", "C", (0.6, 0.0, 10.2))]
    a += hydrogens(["H13A", "H13B"], (0.6, 0.0, 10.2))
    a += [("C12", "C", (0.0, 0.0, 9.0)), ("H12A", "H", (0.0, 1.0, 9.0)),
          ("OC2", "O", (-1.3, -0.3, 9.3)), ("HO2", "H", (-1.6, -0.3, 10.2))]
    a += [("C11", "C", (0.6, 0.0, 7.8))]
    a += hydrogens(["H11A", "H11B"], (0.6, 0.0, 7.8))
    a += [("O12", "O", (0.0, 0.0, 6.6))]
    # One heavy atom more than POPE's head: all of it one step down, onto the phosphate.
    a = [(n, e, (x, y, z - 1.2)) for n, e, (x, y, z) in a]
    return a + glycerol_and_tails()


# Cholesterol's heavy atoms from the hydroxyl down, and the hydrogens of each.
CHL1_HEAVY = [("O3", ["H3'"]), ("C3", ["H3"]), ("C2", ["H2A", "H2B"]), ("C4", ["H4A", "H4B"]),
              ("C1", ["H1A", "H1B"]), ("C5", []), ("C10", []), ("C6", ["H6"]), ("C19", ["H19A", "H19B", "H19C"]),
              ("C7", ["H7A", "H7B"]), ("C9", ["H9"]), ("C8", ["H8"]), ("C11", ["H11A", "H11B"]),
              ("C14", ["H14"]), ("C12", ["H12A", "H12B"]), ("C13", []), ("C15", ["H15A", "H15B"]),
              ("C18", ["H18A", "H18B", "H18C"]), ("C16", ["H16A", "H16B"]), ("C17", ["H17"]),
              ("C20", ["H20"]), ("C21", ["H21A", "H21B", "H21C"]), ("C22", ["H22A", "H22B"]),
              ("C23", ["H23A", "H23B"]), ("C24", ["H24A", "H24B"]), ("C25", ["H25"]),
              ("C26", ["H26A", "H26B", "H26C"]), ("C27", ["H27A", "H27B", "H27C"])]


def chl1():
    """A ladder of two columns 1.4 A apart, 0.7 A a rung, from the hydroxyl (z = 4.6)
    down to the end of the side chain."""
    a = []
    for i, (name, hs) in enumerate(CHL1_HEAVY):
        side = 0.7 if i % 2 == 0 else -0.7
        p = (side, 0.0, 4.6 - 0.7 * i)
        a.append((name, name[0], p))
        offsets = [(0.0, 1.0, 0.0), (0.0, -1.0, 0.0), (side / 0.7, 0.0, 0.0)]
        a += [(h, "H", (p[0] + dx, p[1] + dy, p[2] + dz)) for h, (dx, dy, dz) in zip(hs, offsets)]
    return a


MOLECULES = {"POPE": pope(), "POPG": popg(), "CHL1": chl1()}


def place(template, x, y, z, angle, flip):
    """The template turned by angle about z, turned upside down if flip, moved to x, y, z."""
    c, s = math.cos(angle), math.sin(angle)
    out = []
    for n, e, (px, py, pz) in template:
        if flip:
            py, pz = -py, -pz
        out.append((n, e, (x + c * px - s * py, y + s * px + c * py, z + pz)))
    return out


class Cells:
    """The atoms placed so far, in cubes of `size`, to find near ones quickly."""

    def __init__(self, size):
        self.size = size
        self.cells = {}

    def key(self, p):
        return tuple(int(math.floor(v / self.size)) for v in p)

    def add(self, p, owner):
        self.cells.setdefault(self.key(p), []).append((p, owner))

    def clear(self, p, protein, other):
        """True when p is `protein` away from the protein and `other` from the rest."""
        k = self.key(p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for q, o in self.cells.get((k[0] + dx, k[1] + dy, k[2] + dz), ()):
                        if math.dist(p, q) < (protein if o[0] == "P" else other):
                            return False
        return True

    def nearest(self, p, owner=None):
        """The distance from p to the nearest atom of another owner (within one cube)."""
        k = self.key(p)
        best = float("inf")
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for q, o in self.cells.get((k[0] + dx, k[1] + dy, k[2] + dz), ()):
                        if o != owner:
                            best = min(best, math.dist(p, q))
        return best


def protein_atoms(path, copies):
    lines = []
    with open(path) as f:
        for line in f:
            if line.startswith("ENDMDL"):
                break
            if line.startswith(("ATOM  ", "HETATM")) and line[16] in " A":
                lines.append(line.rstrip("\n").ljust(80))
    if not lines:
        sys.exit("error: %s holds no atom records" % path)
    pts = [(float(l[30:38]), float(l[38:46]), float(l[46:54])) for l in lines]
    centre = [sum(p[k] for p in pts) / len(pts) for k in range(3)]
    width = max(p[0] for p in pts) - min(p[0] for p in pts)
    out = []
    for c in range(copies):
        shift = (c - (copies - 1) / 2.0) * (width + 3.0)
        chain_id = "ABCDEFGHJKL"[c % 11]
        for line, p in zip(lines, pts):
            name = line[12:16]
            element = line[76:78].strip() or name.strip()[0]
            out.append({"record": line[:6], "name": name, "alt": " ", "res": line[17:21].strip(),
                        "chain": chain_id, "resseq": int(line[22:26]), "icode": line[26],
                        "xyz": (p[0] - centre[0] + shift, p[1] - centre[1], p[2] - centre[2]),
                        "seg": "PRO" + chain_id, "element": element})
    return out


def lattice(n, offset):
    """Lattice places in growing squares about the middle, nearest first."""
    r = int(math.ceil(math.sqrt(n))) + 2
    pts = []
    for i in range(-r, r + 1):
        for j in range(-r, r + 1):
            x, y = i * SPACING + offset, j * SPACING + offset
            pts.append((max(abs(x), abs(y)), math.hypot(x, y), x, y))
    pts.sort()
    return [(x, y) for _, _, x, y in pts]


def membrane(prot, args, rng):
    cells = Cells(4.0)
    for k, a in enumerate(prot):
        cells.add(a["xyz"], ("P", a["chain"]))
    n_pg = int(round(args.lipids * args.popg))
    kinds = ["POPG"] * n_pg + ["POPE"] * (args.lipids - n_pg) + ["CHL1"] * args.chol
    rng.shuffle(kinds)
    upper = (len(kinds) + 1) // 2
    placed = []  # (kind, atoms)
    for leaflet, todo in ((0, kinds[:upper]), (1, kinds[upper:])):
        flip = leaflet == 1
        z = -LEAFLET if flip else LEAFLET
        places = iter(lattice(len(todo) * 4 + 64, SPACING / 2 if flip else 0.0))
        for kind in todo:
            while True:
                try:
                    x, y = next(places)
                except StopIteration:
                    sys.exit("error: no room for %d molecules in a leaflet" % len(todo))
                atoms = None
                for _ in range(TRIES):
                    atoms = place(MOLECULES[kind], x + rng.uniform(-0.3, 0.3), y + rng.uniform(-0.3, 0.3),
                                  z + rng.uniform(-0.3, 0.3), rng.uniform(0, 2 * math.pi), flip)
                    if all(cells.clear(p, 2.5, APART) for _, _, p in atoms):
                        break
                    atoms = None
                if atoms:
                    break
            owner = ("M", len(placed))
            for _, _, p in atoms:
                cells.add(p, owner)
            placed.append((kind, atoms))
    return placed, cells


def solvent(cells, count, height, spacing, rng, clearance):
    """Places in two slabs at +-height, on a lattice of `spacing`, clear of every atom
    placed by `clearance`, nearest the middle first."""
    out = []
    r = int(math.ceil(math.sqrt(count))) + 4
    for sign in (1, -1):
        grid = sorted(((max(abs(i), abs(j)), math.hypot(i, j), i, j) for i in range(-r * 3, r * 3 + 1)
                       for j in range(-r * 3, r * 3 + 1)))
        want = (count + 1) // 2 if sign == 1 else count // 2
        got = 0
        for _, _, i, j in grid:
            if got == want:
                break
            p = (i * spacing + rng.uniform(-0.2, 0.2), j * spacing + rng.uniform(-0.2, 0.2),
                 sign * height + rng.uniform(-0.2, 0.2))
            if cells.nearest(p) >= clearance:
                out.append(p)
                got += 1
    return out


def pdb_line(serial, a):
    name = a["name"]
    if len(name) < 4:
        name = " " + name.ljust(3)
    x, y, z = a["xyz"]
    return "%-6s%5d %4s%1s%-4s%1s%4d%1s   %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s%2s" % (
        a["record"], serial % 100000, name, a["alt"], a["res"], a["chain"], a["resseq"] % 10000,
        a["icode"], x, y, z, 1.0, 0.0, a["seg"], a["element"].rjust(2))


def system(args):
    rng = random.Random(args.seed)
    atoms = protein_atoms(args.protein, args.copies)
    placed, cells = membrane(atoms, args, rng)
    for r, (kind, mol) in enumerate(placed):
        for n, e, p in mol:
            atoms.append({"record": "ATOM  ", "name": n, "alt": " ", "res": kind, "chain": "M",
                          "resseq": r + 1, "icode": " ", "xyz": p, "seg": "MEMB", "element": e})
    head = LEAFLET + 11.0
    for r, o in enumerate(solvent(cells, args.waters, head, 3.2, rng, 3.0)):
        owner = ("W", r)
        for n, e, d in (("OH2", "O", (0.0, 0.0, 0.0)), ("H1", "H", (0.76, 0.59, 0.0)), ("H2", "H", (-0.76, 0.59, 0.0))):
            p = (o[0] + d[0], o[1] + d[1], o[2] + d[2])
            atoms.append({"record": "ATOM  ", "name": n, "alt": " ", "res": "TIP3", "chain": "W",
                          "resseq": r + 1, "icode": " ", "xyz": p, "seg": "SOLV", "element": e})
            cells.add(p, owner)
    ions = ["SOD"] * args.ions + ["CLA"] * (args.ions // 2)
    # One layer beyond the waters, in touch with them: an ion that touches nothing has a
    # normalisation factor of 0.
    for r, p in enumerate(solvent(cells, len(ions), head + 3.2, 5.0, rng, 2.8)):
        atoms.append({"record": "ATOM  ", "name": ions[r], "alt": " ", "res": ions[r], "chain": "I",
                      "resseq": r + 1, "icode": " ", "xyz": p, "seg": "IONS",
                      "element": "NA" if ions[r] == "SOD" else "CL"})
        cells.add(p, ("I", r))
    return atoms


def closest_apart(atoms):
    """The smallest distance between atoms of different residues."""
    cells = Cells(2.0)
    for a in atoms:
        cells.add(a["xyz"], (a["chain"], a["resseq"]))
    return min(cells.nearest(a["xyz"], (a["chain"], a["resseq"])) for a in atoms)


def write_pdb(path, atoms, coords, title):
    with open(path, "w") as f:
        f.write("REMARK   %s\n" % title)
        lo = [min(p[k] for p in coords) for k in range(3)]
        hi = [max(p[k] for p in coords) for k in range(3)]
        f.write("CRYST1%9.3f%9.3f%9.3f%7.2f%7.2f%7.2f P 1           1\n" % (
            hi[0] - lo[0] + 10, hi[1] - lo[1] + 10, hi[2] - lo[2] + 10, 90.0, 90.0, 90.0))
        for n, (a, p) in enumerate(zip(atoms, coords)):
            f.write(pdb_line(n + 1, dict(a, xyz=p)) + "\n")
        f.write("END\n")


def drifted(atoms, coords, args):
    """The structure and BASES - 1 copies of it in which every residue has moved as a
    whole by up to DRIFT A across the membrane plane and half that along its normal:
    the states a trajectory passes through, which its frames jitter about."""
    out = [coords]
    for k in range(1, args.bases):
        rng = random.Random(args.seed * 7919 + k)
        shifts = {}
        moved = []
        for a, p in zip(atoms, coords):
            key = (a["chain"], a["resseq"])
            if key not in shifts:
                d = args.drift
                shifts[key] = (rng.uniform(-d, d), rng.uniform(-d, d), rng.uniform(-d / 2, d / 2))
            s = shifts[key]
            moved.append((p[0] + s[0], p[1] + s[1], p[2] + s[2]))
        out.append(moved)
    return out


def main():
    ap = argparse.ArgumentParser(usage=__doc__)
    ap.add_argument("out")
    ap.add_argument("--lipids", type=int, default=276)
    ap.add_argument("--popg", type=float, default=0.25)
    ap.add_argument("--chol", type=int, default=10)
    ap.add_argument("--waters", type=int, default=100)
    ap.add_argument("--ions", type=int, default=8)
    ap.add_argument("--protein", default=os.path.join(HERE, "..", "tests", "data", "trajectory", "adk_open.pdb"))
    ap.add_argument("--copies", type=int, default=2)
    ap.add_argument("--frames", type=int, default=100)
    ap.add_argument("--amplitude", type=float, default=0.3)
    ap.add_argument("--bases", type=int, default=5)
    ap.add_argument("--drift", type=float, default=2.0)
    ap.add_argument("--singles", type=int, default=0)
    ap.add_argument("--seed", type=int, default=20261217)
    args = ap.parse_args()
    if min(args.lipids, args.chol, args.waters, args.ions, args.frames, args.singles) < 0 or \
            min(args.copies, args.bases) < 1:
        sys.exit("error: counts must not be negative, and one copy of the protein and one base at least")
    if not 0.0 <= args.popg <= 1.0:
        sys.exit("error: --popg must lie between 0 and 1")
    atoms = system(args)
    gap = closest_apart(atoms)
    if gap < 1.2:
        sys.exit("error: atoms of different molecules %.2f A apart" % gap)
    os.makedirs(args.out, exist_ok=True)
    coords = [a["xyz"] for a in atoms]
    title = "MEMBRANE PATCH: %d COPIES OF %s IN %d LIPIDS" % (
        args.copies, os.path.basename(args.protein).upper(), args.lipids + args.chol)
    write_pdb(os.path.join(args.out, "membrane.pdb"), atoms, coords, title)
    if args.frames:
        write_dcd(os.path.join(args.out, "membrane.dcd"), coords, args.frames, args.amplitude, seed=args.seed,
                  bases=drifted(atoms, coords, args))
    if args.singles:
        os.makedirs(os.path.join(args.out, "single"), exist_ok=True)
        for k in range(args.singles):
            rng = random.Random(args.seed * 1000 + k + 1)
            moved = [tuple(c + rng.uniform(-args.amplitude, args.amplitude) for c in p) for p in coords]
            write_pdb(os.path.join(args.out, "single", "membrane_%d.pdb" % (k + 1)), atoms, moved,
                      title + " (JITTERED %d)" % (k + 1))
    residues = {}
    for a in atoms:
        residues.setdefault(a["res"], set()).add((a["chain"], a["resseq"]))
    counts = ", ".join("%s %d" % (k, len(v)) for k, v in sorted(residues.items()) if len(k) == 4 or k in ("SOD", "CLA"))
    print("%s: %d atoms (%s), molecules at least %.2f A apart; %d frames, %d single structures" % (
        os.path.join(args.out, "membrane.pdb"), len(atoms), counts, gap, args.frames, args.singles))


if __name__ == "__main__":
    main()
