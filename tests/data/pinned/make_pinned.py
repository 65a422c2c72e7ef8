#!/usr/bin/python3
"""Reference values of single-structure networks, computed apart from tarvelix.

For one PDB file this script works out, from the written rules of the
network calculation and with MDAnalysis for reading and neighbour search:

  * the normalisation factor of every residue code missing from the built-in
    table (contacts of the molecule with every other molecule within 4.5 A);
  * the node ids, in order of their first kept atom;
  * every link (pair of nodes with at least one atom contact) and its
    interaction strength n * 100 / sqrt(Nf_i * Nf_j), rounded to two decimals;
  * the critical Imin (bisection and 0.01 scan of the largest cluster);
  * the hubs (nodes with more than 3 links at or above Imin), and the nodes
    that the reload of the written file makes hubs through the Imin cluster
    merge;
  * a chosen handful of link strengths.

Usage: make_pinned.py STRUCTURE.pdb OUTPUT.txt [DATA_DIR]

DATA_DIR holds aminoacid_rows.tsv and nfdb_rows.tsv (default: data/ of the
source tree, two levels above this file's folder).
"""

import math
import os
import sys
import warnings

warnings.filterwarnings("ignore")

import numpy as np  # noqa: E402
import MDAnalysis  # noqa: E402
from MDAnalysis.lib.distances import capped_distance, self_capped_distance  # noqa: E402

F32 = np.float32

AMINO = {
    "ALA": "A", "ARG": "R", "ASN": "N", "ASP": "D", "CYS": "C", "GLN": "Q", "GLU": "E",
    "GLY": "G", "HIS": "H", "ILE": "I", "LEU": "L", "LYS": "K", "MET": "M", "PHE": "F",
    "PRO": "P", "SER": "S", "THR": "T", "TRP": "W", "TYR": "Y", "VAL": "V",
}
NUCLEO = {"A": "a", "C": "c", "G": "g", "U": "u", "DA": "a", "DC": "c", "DG": "g", "DT": "t"}
HYDROGEN_SPARED_4201 = {"HE", "HF", "HG", "HO", "HS"}  # by atom name (factor pass)
HYDROGEN_SPARED_5103 = {"HE", "HF", "HG", "HO", "HS"}  # by residue name (network pass)
BACKBONE = {"N", "CA", "C", "O"}

# Neighbour-search radius: wider than any distance that can round to 4.50,
# so that no counting pair is missed; the exact test follows on each pair.
SEARCH = 4.6


def one_letter(resname):
    if resname in AMINO:
        return AMINO[resname]
    if resname in NUCLEO:
        return NUCLEO[resname]
    return "?"


def load_factors(data_dir):
    table = {}
    for name in ("aminoacid_rows.tsv", "nfdb_rows.tsv"):
        with open(os.path.join(data_dir, name)) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 2:
                    continue  # the release line
                table[fields[0]] = F32(float(fields[1]))
    return table


def distance(a, b):
    """Euclidean distance of row pairs as the contact rules define it.

    Differences in single precision, squares and the running sum in double
    with the sum narrowed to single after every coordinate, square root in
    double narrowed to single.
    """
    s = np.zeros(len(a), dtype=F32)
    for k in range(3):
        d = (a[:, k] - b[:, k]).astype(F32)
        s = (s.astype(np.float64) + d.astype(np.float64) ** 2).astype(F32)
    return (s.astype(np.float64) ** 0.5).astype(F32)


def round_two_decimals_distance(d):
    """Distance rounded to two decimals: times 100 in double, halves away from zero."""
    x = d.astype(np.float64) * 100.0
    r = np.floor(x + 0.5)  # all values are positive
    return (r / 100.0).astype(F32)


def round_float_2(v):
    """Two-decimal rounding through the fixed-point text, as the network files keep values."""
    return F32(float("%.2f" % float(v)))


def g6(v):
    """Six significant digits, general notation (the network file's number format)."""
    return "%g" % float(v)


def read_structure(path):
    """Atom records in file order: MDAnalysis for the fields, raw columns for the segment.

    MDAnalysis puts the chain identifier in place of a blank segment field
    (columns 73-76); the node ids need the field as written, so it is taken
    from the record lines themselves, which are matched one to one with the
    atoms MDAnalysis read.
    """
    u = MDAnalysis.Universe(path, format="PDB")
    atoms = u.atoms
    raw = []
    with open(path, newline="\n") as f:
        for line in f:
            line = line.rstrip("\n")
            if len(line) > 6 and line[:6] in ("ATOM  ", "HETATM"):
                raw.append(line)
    if len(raw) != len(atoms):
        raise SystemExit("MDAnalysis read %d atoms, the file has %d records" % (len(atoms), len(raw)))
    recs = []
    pos = atoms.positions.astype(F32)
    for i, a in enumerate(atoms):
        line = raw[i]
        alt = line[16] if len(line) > 16 else ""
        if (a.altLoc or " ") != (alt if alt != "" else " "):
            raise SystemExit("alternate location mismatch at record %d" % i)
        if a.name.replace(" ", "") != line[12:16].replace(" ", ""):
            raise SystemExit("atom name mismatch at record %d" % i)
        recs.append({
            "serial": line[6:11].replace(" ", ""),
            "name": a.name.replace(" ", ""),
            "alt": alt,
            "resname": a.resname.replace(" ", ""),
            "chain": a.chainID.replace(" ", ""),
            "resnum": str(a.resid),
            "segment": line[72:76].replace(" ", ""),
            "xyz": pos[i],
        })
        if recs[-1]["resnum"] != line[22:26].replace(" ", ""):
            raise SystemExit("residue number mismatch at record %d" % i)
    models = sum(1 for line in open(path) if line.startswith("MODEL "))
    if models > 1:
        raise SystemExit("several models: this script handles single-model files only")
    return recs


def alt_ok(rec):
    return rec["alt"] in (" ", "A")


def pairs_within(xyz, limit_ok):
    """All index pairs i < j whose exact distance passes limit_ok(d)."""
    pairs, _ = self_capped_distance(xyz, max_cutoff=SEARCH, box=None)
    if len(pairs) == 0:
        return np.zeros((0, 2), dtype=np.int64)
    pairs = np.sort(pairs, axis=1)
    d = distance(xyz[pairs[:, 0]], xyz[pairs[:, 1]])
    return pairs[limit_ok(d)]


def computed_factors(recs, table):
    """Factors of the residue codes that the table lacks, from the structure's own contacts."""
    kept = [r for r in recs if alt_ok(r)
            and not (r["name"].startswith("H") and r["name"] not in HYDROGEN_SPARED_4201)]
    keys = []
    key_of = []
    code_of_key = {}
    for r in kept:
        k = "%s:%s:%s_%s" % (r["chain"], r["segment"], r["resname"], r["resnum"])
        if k not in code_of_key:
            code_of_key[k] = r["resname"]
            keys.append(k)
        key_of.append(k)
    computed = [k for k in keys if code_of_key[k] not in table]
    if not computed:
        return {}, []
    xyz = np.array([r["xyz"] for r in kept], dtype=F32)
    key_index = {k: i for i, k in enumerate(keys)}
    mol = np.array([key_index[k] for k in key_of])
    out = {}
    detail = []
    for k in computed:
        mine = np.nonzero(mol == key_index[k])[0]
        others = np.nonzero(mol != key_index[k])[0]
        pairs, _ = capped_distance(xyz[mine], xyz[others], max_cutoff=SEARCH, box=None)
        if len(pairs):
            d = distance(xyz[mine][pairs[:, 0]], xyz[others][pairs[:, 1]])
            s = int(np.count_nonzero(d <= F32(4.5)))
        else:
            s = 0
        code = code_of_key[k]
        out[code] = max(out.get(code, F32(0)), F32(s))
        detail.append((k, code, s))
    return out, detail


def largest_cluster(links, strengths, node_count, imin):
    parent = {}

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for (a, b), s in zip(links, strengths):
        if not (s >= imin):
            continue
        parent.setdefault(a, a)
        parent.setdefault(b, b)
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[rb] = ra
    sizes = {}
    for x in parent:
        r = find(x)
        sizes[r] = sizes.get(r, 0) + 1
    largest = F32(max(sizes.values()) if sizes else 0)
    return F32(F32(largest / F32(node_count)) * F32(100.0))


def critical_imin(links, strengths, node_count, digits=2):
    power = F32(10.0 ** float(F32(digits)))
    step = F32(F32(1.0) / power)
    lcs = lambda v: largest_cluster(links, strengths, node_count, v)  # noqa: E731
    half = F32(lcs(F32(0.0)) * F32(0.5))
    current = F32(5.0)
    if step < F32(999.999):
        low, high, previous = F32(0.0), F32(10.0), F32(10.0)
        while True:
            size = lcs(current)
            d = F32(abs(F32(previous - current)))
            if size > half:
                previous = current
                low = current
                current = F32(float(F32(high - current)) * 0.5 + float(current))
            else:
                previous = current
                high = current
                current = F32(float(F32(current - low)) * 0.5 + float(low))
            if not (d > step):
                break
    inv = F32(F32(1.0) / step)
    g = F32(F32(np.floor(F32(F32(current * inv) + F32(0.5)))) / inv)
    imin = F32(g - F32(step * F32(3.0)))
    if half > 0:
        while True:
            size = lcs(imin)
            imin = F32(imin + step)
            if not (size > half):
                break
    return F32(F32(imin - step) - step)


def merge_hubs(nodes, links, forces, imin, calc_hubs):
    """Nodes that become hubs on reload through the Imin cluster merge.

    The reload keeps the links at or above Imin and then joins their clusters
    through the strongest links below Imin, one strength level per pass; a node
    that passes 3 links this way, and was no hub before, is marked a hub with
    the reload's minimum frequency (100) and no consensus.
    """
    kept = [l for l, f in zip(links, forces) if f >= imin]
    below = [(l, f) for l, f in zip(links, forces) if f < imin]

    def clusters(work):
        parent = {n: n for n in nodes}

        def find(x):
            while parent[x] != x:
                parent[x] = parent[parent[x]]
                x = parent[x]
            return x

        for a, b in work:
            ra, rb = find(a), find(b)
            if ra != rb:
                parent[rb] = ra
        return {n: find(n) for n in nodes}

    work = list(kept)
    added = []
    while below:
        cl = clusters(work)
        best, cands = F32(0.0), []
        for l, v in below:
            if cl[l[0]] == cl[l[1]]:
                continue
            if v > best:
                best, cands = v, [l]
            elif v == best:
                cands.append(l)
        if not (best > 0):
            break
        added.extend(cands)
        work.extend(cands)
    degree = {n: 0 for n in nodes}
    for a, b in kept + added:
        degree[a] += 1
        degree[b] += 1
    return [n for n in nodes if degree[n] > 3 and n not in calc_hubs], len(added)


def network(recs, table):
    nodes = []
    atoms = {}
    factor = {}
    mol3 = {}
    for r in recs:
        if not alt_ok(r):
            continue
        code = one_letter(r["resname"])
        node = "%s:%s:%s%s" % (r["chain"], r["segment"], code, r["resnum"])
        if r["name"].startswith("H") and r["resname"] not in HYDROGEN_SPARED_5103:
            continue
        if r["name"] in BACKBONE and code != "?" and not (r["name"] == "CA" and r["resname"] == "GLY"):
            continue
        if node not in atoms:
            nodes.append(node)
            atoms[node] = []
            factor[node] = table.get(r["resname"], F32(0.0))
            mol3[node] = r["resname"]
        atoms[node].append(r["xyz"])
    index = {n: i for i, n in enumerate(nodes)}
    owner = np.concatenate([np.full(len(atoms[n]), index[n]) for n in nodes])
    xyz = np.array([p for n in nodes for p in atoms[n]], dtype=F32)

    close = pairs_within(xyz, lambda d: round_two_decimals_distance(d) <= F32(4.5))
    oi, oj = owner[close[:, 0]], owner[close[:, 1]]
    between = oi != oj
    lo = np.minimum(oi[between], oj[between])
    hi = np.maximum(oi[between], oj[between])
    counts = {}
    for a, b in zip(lo.tolist(), hi.tolist()):
        counts[(a, b)] = counts.get((a, b), 0) + 1

    # Links in the order in which the pair loop (i, then every later j) first reaches them.
    links, forces, contacts = [], [], []
    for (a, b) in sorted(counts):
        n = counts[(a, b)]
        root = np.sqrt(F32(factor[nodes[a]] * factor[nodes[b]]))
        strength = F32(F32(F32(n) / root) * F32(100.0))
        links.append(tuple(sorted((nodes[a], nodes[b]))))
        forces.append(round_float_2(strength))
        contacts.append(n)

    imin = critical_imin(links, forces, len(nodes))
    degree = {n: 0 for n in nodes}
    for (a, b), f in zip(links, forces):
        if f >= imin:
            degree[a] += 1
            degree[b] += 1
    hubs = [n for n in nodes if degree[n] > 3]
    extra, merged = merge_hubs(nodes, links, forces, imin, set(hubs))
    return {
        "nodes": nodes, "mol3": mol3, "factor": factor, "links": links, "forces": forces,
        "contacts": contacts, "imin": imin, "hubs": hubs, "merge_hubs": extra, "merged": merged,
        "degree": degree,
    }


def choose_links(net):
    """A handful of links that exercise different rules, each chosen by a fixed criterion."""
    links, forces, contacts, mol3 = net["links"], net["forces"], net["contacts"], net["mol3"]
    imin = net["imin"]
    picks = []

    def add(why, i):
        if i is not None and all(i != j for _, j in picks):
            picks.append((why, i))

    order = sorted(range(len(links)), key=lambda i: (-float(forces[i]), links[i]))
    add("strongest link", order[0])
    above = [i for i in order if forces[i] >= imin]
    add("weakest link at or above Imin", above[-1] if above else None)
    below = [i for i in order if forces[i] < imin]
    add("strongest link below Imin", below[0] if below else None)
    add("weakest link", order[-1])
    most = max(range(len(links)), key=lambda i: (contacts[i], -i))
    add("most atom contacts", most)

    def first(pred):
        cand = [i for i in order if pred(i)]
        return cand[0] if cand else None

    def is_ligand(n):
        return n.split(":")[2].startswith("?") and mol3[n] not in ("HOH",)

    add("strongest link of a non-standard residue or ligand",
        first(lambda i: is_ligand(links[i][0]) or is_ligand(links[i][1])))
    add("strongest link of a water", first(lambda i: mol3[links[i][0]] == "HOH" or mol3[links[i][1]] == "HOH"))
    add("strongest link of a glycine", first(lambda i: mol3[links[i][0]] == "GLY" or mol3[links[i][1]] == "GLY"))
    chains = lambda i: (links[i][0].split(":")[0], links[i][1].split(":")[0])  # noqa: E731
    add("strongest link between two chains", first(lambda i: chains(i)[0] != chains(i)[1]))
    add("link of first reached order (first pair of the pair loop)", 0)
    return picks


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    pdb, out = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    data_dir = sys.argv[3] if len(sys.argv) == 4 else os.path.join(here, "..", "..", "..", "data")
    table = load_factors(data_dir)
    recs = read_structure(pdb)
    computed, detail = computed_factors(recs, table)
    table.update(computed)
    net = network(recs, table)

    lines = []
    w = lines.append
    w("# Reference network of %s, made by make_pinned.py with MDAnalysis %s, numpy %s"
      % (os.path.basename(pdb), MDAnalysis.__version__, np.__version__))
    w("# Lines: key, then values separated by one blank. See README.md for the rules followed.")
    w("# link lines: the two nodes (ascending), the strength, and 100 when it is at or above Imin, else 0")
    for key, code, s in detail:
        w("# factor of molecule %s (%s): %d contacts" % (key, code, s))
    for code in sorted(computed):
        w("factor %s %s" % (code, g6(computed[code])))
    w("nodes %d" % len(net["nodes"]))
    for n in net["nodes"]:
        w("node %s" % n)
    w("links %d" % len(net["links"]))
    w("links_at_or_above_imin %d" % sum(1 for f in net["forces"] if f >= net["imin"]))
    w("# Imin as a float to nine significant digits, then as the network file prints it")
    w("imin %.9g %s" % (float(net["imin"]), g6(net["imin"])))
    w("hubs %d" % len(net["hubs"]))
    for h in net["hubs"]:
        w("hub %s %d" % (h, net["degree"][h]))
    w("# hubs that the reload adds through the Imin cluster merge (%d merged links)" % net["merged"])
    w("merge_hubs %d" % len(net["merge_hubs"]))
    for h in net["merge_hubs"]:
        w("merge_hub %s" % h)
    for why, i in choose_links(net):
        a, b = net["links"][i]
        w("# %s: %d contacts, factors %s and %s" % (why, net["contacts"][i], g6(net["factor"][a]), g6(net["factor"][b])))
        kept = 100 if net["forces"][i] >= net["imin"] else 0
        w("link %s %s %s %d" % (a, b, "%.2f" % float(net["forces"][i]), kept))
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
