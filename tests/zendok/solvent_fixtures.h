// Generated structures for the elastic-network tests and benchmarks: a real
// protein with loose chains of waters, with a water box around it, or tiled.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace zdfix {

inline std::vector<std::string> AtomRecords(const std::string& pdb)
{
    std::vector<std::string> out;
    std::istringstream in(pdb);
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("ATOM  ", 0) == 0 || l.rfind("HETATM", 0) == 0) out.push_back(l);
    return out;
}

inline std::array<double, 3> CoordsOf(const std::string& rec)
{
    return {std::stod(rec.substr(30, 8)), std::stod(rec.substr(38, 8)), std::stod(rec.substr(46, 8))};
}

// A water oxygen record; serials wrap at 99999 and residue numbers at 9999,
// as in the snapshots of large simulations.
inline std::string WaterRecord(long serial, char chain, long resSeq, double x, double y, double z)
{
    char b[96];
    std::snprintf(b, sizeof b, "HETATM%5ld  O   HOH %c%4ld    %8.3f%8.3f%8.3f  1.00  0.00           O\n",
                  serial % 100000, chain, resSeq % 10000, x, y, z);
    return b;
}

struct Box {
    std::array<double, 3> lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
};

inline Box BoxOf(const std::vector<std::string>& recs)
{
    Box b;
    for (const auto& r : recs) {
        auto c = CoordsOf(r);
        for (int k = 0; k < 3; ++k) {
            b.lo[static_cast<std::size_t>(k)] = std::min(b.lo[static_cast<std::size_t>(k)], c[static_cast<std::size_t>(k)]);
            b.hi[static_cast<std::size_t>(k)] = std::max(b.hi[static_cast<std::size_t>(k)], c[static_cast<std::size_t>(k)]);
        }
    }
    return b;
}

// The atom records of `pdb` followed by `chains` chains of three waters
// 10 A apart on a line, each chain 40 A from the protein and from the others:
// every chain is a piece of its own in a 15 A elastic network, held by two
// springs, so it adds floppy modes of eigenvalue zero.
inline std::string WithWaterChains(const std::string& pdb, int chains = 12)
{
    std::vector<std::string> recs = AtomRecords(pdb);
    Box b = BoxOf(recs);
    std::string out;
    for (const auto& r : recs) out += r + "\n";
    out += "TER\n";
    long serial = static_cast<long>(recs.size()) + 2, res = 1;
    for (int c = 0; c < chains; ++c)
        for (int w = 0; w < 3; ++w)
            out += WaterRecord(serial++, 'W', res++, b.hi[0] + 40.0 * (c + 1), b.lo[1] + 10.0 * w, b.lo[2]);
    out += "END\n";
    return out;
}

// The atom records of `pdb` with `count` waters on a 3.1 A grid filling a
// box around it (grid points within 2.8 A of a protein atom are skipped),
// the box growing until it holds them.
inline std::string Solvated(const std::string& pdb, long count)
{
    std::vector<std::string> recs = AtomRecords(pdb);
    std::vector<std::array<double, 3>> atoms;
    for (const auto& r : recs) atoms.push_back(CoordsOf(r));
    Box b = BoxOf(recs);
    std::string out;
    for (const auto& r : recs) out += r + "\n";
    out += "TER\n";
    const double step = 3.1;
    std::array<double, 3> centre{};
    for (int k = 0; k < 3; ++k) centre[static_cast<std::size_t>(k)] = 0.5 * (b.lo[static_cast<std::size_t>(k)] + b.hi[static_cast<std::size_t>(k)]);
    double half = 0.5 * std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]}) + 3.0;
    while (std::pow(2 * half / step, 3) < static_cast<double>(count) + static_cast<double>(atoms.size())) half += step;
    const int n = static_cast<int>(std::ceil(2 * half / step));
    long serial = static_cast<long>(recs.size()) + 2, res = 1, placed = 0;
    for (int i = 0; i < n && placed < count; ++i)
        for (int j = 0; j < n && placed < count; ++j)
            for (int k = 0; k < n && placed < count; ++k) {
                std::array<double, 3> p{centre[0] - half + i * step, centre[1] - half + j * step, centre[2] - half + k * step};
                bool clash = false;
                for (const auto& a : atoms) {
                    double d2 = 0;
                    for (int c = 0; c < 3; ++c) d2 += (p[static_cast<std::size_t>(c)] - a[static_cast<std::size_t>(c)]) * (p[static_cast<std::size_t>(c)] - a[static_cast<std::size_t>(c)]);
                    if (d2 < 2.8 * 2.8) {
                        clash = true;
                        break;
                    }
                }
                if (clash) continue;
                out += WaterRecord(serial++, 'W', res++, p[0], p[1], p[2]);
                ++placed;
            }
    out += "END\n";
    return out;
}

// The coordinates of the elastic-network nodes of a generated structure:
// the CA of every residue and the O of every water, in file order.
inline std::vector<float> NodeCoords(const std::string& pdb)
{
    std::vector<float> xyz;
    for (const auto& r : AtomRecords(pdb)) {
        std::string name = r.substr(12, 4);
        if ((name == " CA " && (r[16] == ' ' || r[16] == 'A')) || (name == " O  " && r.substr(17, 3) == "HOH"))
            for (double c : CoordsOf(r)) xyz.push_back(static_cast<float>(c));
    }
    return xyz;
}

// `tiles` copies of the protein's coordinates on a cubic lattice `spacing`
// apart (close enough for the copies to touch in a 15 A network).
inline std::vector<float> Tiled(const std::vector<float>& xyz, int tiles, float spacing)
{
    std::vector<float> out;
    const int side = static_cast<int>(std::ceil(std::cbrt(static_cast<double>(tiles)) - 1e-9));
    for (int t = 0; t < tiles; ++t) {
        const float off[3] = {spacing * static_cast<float>(t % side), spacing * static_cast<float>((t / side) % side),
                              spacing * static_cast<float>(t / (side * side))};
        for (std::size_t k = 0; k < xyz.size(); ++k) out.push_back(xyz[k] + off[k % 3]);
    }
    return out;
}

}  // namespace zdfix
