#!/usr/bin/env python3
"""Writes single structures with hundreds of real ligands, for bench/ligand_runs.sh.

    python3 bench/make_ligand_fixtures.py OUTDIR [--data DIR] [--copies N] [--inhibitors N]

DIR is the folder of the shipped PDB structures (default: ../shared/data/structures
beside the repository). Written, each a plain fixed-column PDB file:

  semetN.pdb     1a8o (70 residues, its methionines as selenomethionines: MSE HETATM
                 records with SE atoms) copied N times (default 140) on a lattice, copies
                 20 A apart, waters left out: a SeMet crystal's asymmetric units, 4 MSE
                 ligands a copy (560 for 140 copies, 9,800 nodes). Each copy has a chain
                 letter of its own (A..Z, a..z, 0..9); past the 62nd the letters start
                 again with the residue numbers moved on by 1000 each round.
  semetN_met.pdb the same with MET ATOM records and SD atoms in place of MSE and SE: the
                 same protein without ligands, the baseline.
  inhibN.pdb     1hvr (protein, CSO residues) with N copies (default 300) of its 46-atom
                 inhibitor XK2: the bound one and copies turned and moved onto a 10 A
                 lattice around the protein, each atom at least 3.5 A from the protein and
                 from the other copies, those nearest the protein first (chain L, residue
                 numbers from 901 on). A membrane snapshot has as many lipids.

Only the Python standard library is used. The output is the same on every run.
"""

import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixtures import (CHAIN_LETTERS, CellGrid, bounds, output_dir, read_atoms, with_fields,  # noqa: E402
                           write_pdb, xyz)


def lattice_shape(n):
    """The most even a x b x c lattice with at least n places."""
    side = max(1, round(n ** (1.0 / 3.0)))
    for a in range(side, n + 1):
        for b in range(a, n + 1):
            c = -(-n // (a * b))
            if a * b * c >= n:
                return a, b, c
    return n, 1, 1


def semet(data, out, copies, met=False):
    atoms = [a for a in read_atoms(os.path.join(data, "1a8o.pdb")) if a[17:20] != "HOH"]
    if met:
        fixed = []
        for a in atoms:
            if a[17:20] == "MSE":
                a = "ATOM  " + a[6:17] + "MET" + a[20:]
                if a[12:16] == "SE  ":
                    a = a[:12] + " SD " + a[16:76] + " S" + a[78:]
            fixed.append(a)
        atoms = fixed
    lo, hi = bounds(atoms)
    step = tuple(hi[k] - lo[k] + 20.0 for k in range(3))
    shape = lattice_shape(copies)
    lines = []
    serial = 0
    for copy in range(copies):
        i, j, k = copy // (shape[1] * shape[2]), (copy // shape[2]) % shape[1], copy % shape[2]
        letter = CHAIN_LETTERS[copy % len(CHAIN_LETTERS)]
        offset = 1000 * (copy // len(CHAIN_LETTERS))
        for a in atoms:
            serial += 1
            x, y, z = xyz(a)
            lines.append(with_fields(a, serial=serial, chain=letter,
                                     resnum=int(a[22:26]) + offset if offset else None,
                                     pos=(x + i * step[0], y + j * step[1], z + k * step[2])))
    name = "semet%d%s.pdb" % (copies, "_met" if met else "")
    kind = "MET" if met else "MSE"
    write_pdb(os.path.join(out, name), ["1a8o copied %d times, 20 A apart, %s, no waters" % (copies, kind)], lines)
    return name, len(lines)


def rotations():
    """Twelve fixed rotations (about the three axes, by 0, 90, 180, 270 degrees)."""
    out = []
    for axis in range(3):
        for quarter in range(4):
            c, s = [(1, 0), (0, 1), (-1, 0), (0, -1)][quarter]
            m = [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
            u, v = [(1, 2), (0, 2), (0, 1)][axis]
            m[u][u], m[u][v], m[v][u], m[v][v] = c, -s, s, c
            out.append(m)
    return out


def inhibitors(data, out, count):
    atoms = read_atoms(os.path.join(data, "1hvr.pdb"))
    protein = [a for a in atoms if a[17:20] != "XK2" and a[17:20] != "HOH"]
    ligand = [a for a in atoms if a[17:20] == "XK2"]
    pts = [xyz(a) for a in ligand]
    centre = tuple(sum(p[k] for p in pts) / len(pts) for k in range(3))
    rel = [tuple(p[k] - centre[k] for k in range(3)) for p in pts]
    protein_grid = CellGrid([xyz(a) for a in protein], 4.0)
    placed = CellGrid([], 4.0)
    lines = list(protein)
    for p in pts:
        placed.add(p)
    lo, hi = bounds(protein)
    # Lattice points around the protein, nearest its centre first.
    mid = tuple((lo[k] + hi[k]) / 2 for k in range(3))
    spacing, reach = 10.0, 40.0
    points = []
    for i in range(int((hi[0] - lo[0] + 2 * reach) / spacing) + 1):
        for j in range(int((hi[1] - lo[1] + 2 * reach) / spacing) + 1):
            for k in range(int((hi[2] - lo[2] + 2 * reach) / spacing) + 1):
                p = (lo[0] - reach + i * spacing, lo[1] - reach + j * spacing, lo[2] - reach + k * spacing)
                points.append((sum((p[n] - mid[n]) ** 2 for n in range(3)), p))
    points.sort()
    rots = rotations()
    copies = [[with_fields(a, chain="L", resnum=901) for a in ligand]]
    for n, (_, p) in enumerate(points):
        if len(copies) >= count:
            break
        m = rots[n % len(rots)]
        moved = [tuple(p[r] + sum(m[r][c] * q[c] for c in range(3)) for r in range(3)) for q in rel]
        if any(protein_grid.near(q, 3.5) or placed.near(q, 3.5) for q in moved):
            continue
        for q in moved:
            placed.add(q)
        resnum = 901 + len(copies)
        copies.append([with_fields(a, chain="L", resnum=resnum, pos=q) for a, q in zip(ligand, moved)])
    if len(copies) < count:
        sys.exit("make_ligand_fixtures.py: room for only %d inhibitors" % len(copies))
    for c in copies:
        lines.extend(c)
    serial = 0
    numbered = []
    for a in lines:
        serial += 1
        numbered.append(with_fields(a, serial=serial))
    name = "inhib%d.pdb" % count
    write_pdb(os.path.join(out, name), ["1hvr with %d copies of its inhibitor XK2" % count], numbered)
    return name, len(numbered)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Writes structures with many ligands.")
    ap.add_argument("outdir")
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "shared", "data", "structures"))
    ap.add_argument("--copies", type=int, default=140)
    ap.add_argument("--inhibitors", type=int, default=300)
    args = ap.parse_args()
    out = output_dir(args.outdir, "make_ligand_fixtures.py")
    for met in (False, True):
        print("%-18s %d atoms" % semet(args.data, out, args.copies, met))
    print("%-18s %d atoms" % inhibitors(args.data, out, args.inhibitors))


if __name__ == "__main__":
    main()
