#!/usr/bin/env python3
"""Writes text network files in which node pairs have many shortest paths of equal length.

    python3 bench/make_path_lattice.py OUTFILE.vgr NX NY NZ [--jitter J] [--cutoff C] [--seed S]

The nodes sit on an NX x NY x NZ cubic lattice of unit spacing, each moved by up to
J (default 0.3) along every axis; two nodes whose lattice cells touch (faces, edges
or corners) are linked when they are closer than C (default 1.15). Most links are
those of the cubic lattice, and a path between two nodes can take its steps along
the axes in many orders, so ties abound: a pair several links apart has tens to
thousands of shortest paths, as in the contact network of a large protein.

Every pair of nodes closer than 2.5 is correlated (0.8 to 0.99 by distance), so the
default path filter accepts every path of three or more nodes; nodes with six or more
links are hubs. The network is connected: the steps of one comb (along x, then y
at x = 0, then z at x = y = 0) are linked whatever their length.

With the defaults (`tarvelix -paths NET.vgr -pairstep 1`, every pair searched):
  12 12 11   1,584 nodes, 32,461,448 accepted paths, mean length 16.6
  24 12 11   3,168 nodes, 415,958,650 accepted paths

Only the Python standard library is used; the output is the same for the same
arguments.
"""

import argparse
import math
import os
import random
import sys

CHAINS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"


def lattice(nx, ny, nz, jitter, cutoff, seed):
    rnd = random.Random(seed)
    cells = [(x, y, z) for z in range(nz) for y in range(ny) for x in range(nx)]
    pts = [(x + rnd.uniform(-jitter, jitter), y + rnd.uniform(-jitter, jitter), z + rnd.uniform(-jitter, jitter))
           for (x, y, z) in cells]
    index = {c: i for i, c in enumerate(cells)}
    links, corr = [], []
    for i, (x, y, z) in enumerate(cells):
        for dx in (-2, -1, 0, 1, 2):
            for dy in (-2, -1, 0, 1, 2):
                for dz in (-2, -1, 0, 1, 2):
                    j = index.get((x + dx, y + dy, z + dz))
                    if j is None or j <= i:
                        continue
                    d = math.dist(pts[i], pts[j])
                    # The steps of one comb (along x, then y at x = 0, then z at
                    # x = y = 0) are always linked, so that the network is connected.
                    comb = (dy, dz) == (0, 0) and dx == 1 or (x, dx, dz) == (0, 0, 0) and dy == 1 or \
                        (x, y, dx, dy) == (0, 0, 0, 0) and dz == 1
                    if max(abs(dx), abs(dy), abs(dz)) == 1 and (d < cutoff or comb):
                        links.append((i, j, d))
                    if d < 2.5:
                        corr.append((i, j, 0.99 - 0.19 * d / 2.5))
    return cells, pts, links, corr


def connected(n, links):
    parent = list(range(n))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for i, j, _ in links:
        parent[find(i)] = find(j)
    return len({find(i) for i in range(n)}) == 1


def main():
    ap = argparse.ArgumentParser(description="Writes a lattice-like text network with many tied shortest paths.")
    ap.add_argument("outfile")
    ap.add_argument("nx", type=int)
    ap.add_argument("ny", type=int)
    ap.add_argument("nz", type=int)
    ap.add_argument("--jitter", type=float, default=0.3)
    ap.add_argument("--cutoff", type=float, default=1.15)
    ap.add_argument("--seed", type=int, default=7)
    a = ap.parse_args()
    if a.nz > len(CHAINS) or a.nx * a.ny > 9999 or min(a.nx, a.ny, a.nz) < 1:
        sys.exit("make_path_lattice.py: at most %d layers of at most 9,999 nodes" % len(CHAINS))
    cells, pts, links, corr = lattice(a.nx, a.ny, a.nz, a.jitter, a.cutoff, a.seed)
    n = len(cells)
    assert connected(n, links)
    ids = ["%s::A%d" % (CHAINS[z], y * a.nx + x + 1) for (x, y, z) in cells]
    degree = [0] * n
    for i, j, _ in links:
        degree[i] += 1
        degree[j] += 1
    name = os.path.splitext(os.path.basename(a.outfile))[0]
    row = lambda *f: "".join("%-15s" % v for v in f).rstrip() + "\n"
    t = ["VGR 3.0\n", "BEG HEADER\n", "AGENT TARVELIX 1.0.8055 - 2022-12-12\n", "DATE 15-12-2026 00:00:00\n",
         "NAME %s\n" % name, "TYPE VGR\n", "MOL %s.pdb\n" % name, "TRJ \n", "NFR 1\n", "SELE /*/*\n", "LAB -\n",
         "Imin 3\n", "NODES %d\n" % n, "NETs %s\n" % name, "PDBs %s.pdb\n" % name, "END HEADER\n", "BEG MAP\n",
         row("#Node", "PDB", "Mol3", "Mol1", "Param", "Chn", "Seg", "Pos", "Atm")]
    for k, (x, y, z) in enumerate(cells):
        t.append(row(ids[k], name + ".pdb", "ALA", "A", "6.25", CHAINS[z], "", y * a.nx + x + 1, "CA"))
    t += ["END MAP\n", "BEG LINKS\n", row("#Node1", "Node2", "Force", "Freq", "Cons")]
    for i, j, d in links:
        t.append(row(ids[i], ids[j], "%.4g" % (3.0 + 9.0 * (a.cutoff - d) / a.cutoff), "100", "100"))
    t += ["END LINKS\n", "BEG HUBS\n", row("#Hub", "Freq", "Cons")]
    for k in range(n):
        t.append(row(ids[k], "100" if degree[k] >= 6 else "0", "100" if degree[k] >= 6 else "0"))
    t += ["END HUBS\n", "BEG CORR\n", row("#Node1", "Node2", "Corr")]
    for i, j, c in corr:
        t.append(row(ids[i], ids[j], "%.4g" % c))
    t += ["END CORR\n", "BEG TRJSTATS\n", "SAMPLING 1\n", "END TRJSTATS\n", "BEG COORD %s.pdb\n" % name]
    # The stored structure: one CA atom a node, 3.8 A a lattice step.
    for k, ((x, y, z), p) in enumerate(zip(cells, pts)):
        t.append("ATOM  %5d  CA  ALA %s%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n"
                 % (k % 99999 + 1, CHAINS[z], y * a.nx + x + 1, 3.8 * p[0], 3.8 * p[1], 3.8 * p[2]))
    t += ["END\n", "END COORD %s.pdb\n" % name]
    tmp = a.outfile + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join(t))
    os.replace(tmp, a.outfile)
    print("%s: %d nodes, %d links, %d correlations" % (a.outfile, n, len(links), len(corr)))


if __name__ == "__main__":
    main()
