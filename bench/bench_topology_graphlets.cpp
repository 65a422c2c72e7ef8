// The graphlet degree distributions (all 73 orbits) and the clique lists of
// three to six nodes on the links of real protein networks: 1hvr tiled 27
// times on a 3x3x3 lattice (about 5,000 residues) and adenylate kinase (the
// adk structure of the shipped trajectory). The same work done by the
// literal loops of the test reference (full ordered tuples, a set of ids per
// tuple, linear list searches, node-list loops) runs on a 500-node cut of the
// tiled network, once, for the ratio.
//
// Links: residue pairs (waters and hydrogens left out, sequence neighbours on
// one chain left out) with at least kMinPairs heavy-atom pairs within 4.5 A,
// found on a cell grid (kMinPairs 1 gives a mean degree of about 7); a sparse
// variant keeps pairs of at least kSparseMinPairs atom pairs. Nodes, links and
// the mean degree are reported as counters.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "topology/cliques.h"
#include "topology/graphlets.h"
#include "topology/shared.h"
#include "util/linkkey.h"

#include "../tests/topology/reference.cpp"

namespace {

constexpr double kCutoff = 4.5;
constexpr int kMinPairs = 1;
// A sparse cut of the same tiled structure, about one link per node, the
// density of a protein network cut at Imin.
constexpr int kSparseMinPairs = 8;

struct Atom {
    double x, y, z;
    int residue;
};

struct Structure {
    std::vector<std::string> residues;  // node ids
    std::vector<std::pair<std::string, int>> chainPos;  // chain and number, for sequence neighbours
    std::vector<Atom> atoms;
};

bool IsHydrogen(const std::string& name)
{
    for (char c : name)
        if (c != ' ' && !(c >= '0' && c <= '9')) return c == 'H';
    return false;
}

// Heavy atoms of the first model, one residue per chain, number and insertion code.
Structure ReadStructure(const std::string& path)
{
    Structure s;
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line)) {
        if (line.rfind("ENDMDL", 0) == 0) break;
        if (line.rfind("ATOM  ", 0) != 0 && line.rfind("HETATM", 0) != 0) continue;
        if (line.size() < 54) continue;
        std::string name = line.substr(12, 4), resName = line.substr(17, 3);
        if (IsHydrogen(name) || resName == "HOH" || resName == "TIP") continue;
        std::string chain = line.substr(21, 1) == " " && line.size() >= 76 ? line.substr(72, 4) : line.substr(21, 1);
        std::string key = chain + ":" + line.substr(22, 5);
        if (key != last) {
            s.residues.push_back(key);
            s.chainPos.emplace_back(chain, std::stoi(line.substr(22, 4)));
            last = key;
        }
        s.atoms.push_back({std::stod(line.substr(30, 8)), std::stod(line.substr(38, 8)), std::stod(line.substr(46, 8)),
                           static_cast<int>(s.residues.size()) - 1});
    }
    return s;
}

// The structure copied on an n x n x n lattice, each copy 12 A beyond the extent of the last.
Structure Tile(const Structure& one, int n)
{
    std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
    for (const Atom& a : one.atoms) {
        lo = {std::min(lo[0], a.x), std::min(lo[1], a.y), std::min(lo[2], a.z)};
        hi = {std::max(hi[0], a.x), std::max(hi[1], a.y), std::max(hi[2], a.z)};
    }
    Structure t;
    int copy = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, ++copy) {
                const int base = static_cast<int>(t.residues.size());
                for (std::size_t r = 0; r < one.residues.size(); ++r) {
                    t.residues.push_back("T" + std::to_string(copy) + ":" + one.residues[r]);
                    t.chainPos.emplace_back(std::to_string(copy) + one.chainPos[r].first, one.chainPos[r].second);
                }
                for (const Atom& a : one.atoms)
                    t.atoms.push_back({a.x + i * (hi[0] - lo[0] + 12), a.y + j * (hi[1] - lo[1] + 12),
                                       a.z + k * (hi[2] - lo[2] + 12), base + a.residue});
            }
    return t;
}

std::vector<std::string> ContactLinks(const Structure& s, int minPairs = kMinPairs)
{
    std::unordered_map<long long, std::vector<int>> cells;
    auto cellOf = [](double v) { return static_cast<long long>(std::floor(v / kCutoff)); };
    auto key = [](long long a, long long b, long long c) { return (a * 73856093LL) ^ (b * 19349663LL) ^ (c * 83492791LL); };
    for (std::size_t i = 0; i < s.atoms.size(); ++i)
        cells[key(cellOf(s.atoms[i].x), cellOf(s.atoms[i].y), cellOf(s.atoms[i].z))].push_back(static_cast<int>(i));
    std::map<std::pair<int, int>, int> pairs;
    for (std::size_t i = 0; i < s.atoms.size(); ++i) {
        const Atom& a = s.atoms[i];
        long long cx = cellOf(a.x), cy = cellOf(a.y), cz = cellOf(a.z);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == cells.end()) continue;
                    for (int j : it->second) {
                        const Atom& b = s.atoms[static_cast<std::size_t>(j)];
                        if (static_cast<std::size_t>(j) <= i || b.residue == a.residue) continue;
                        double d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
                        if (d2 <= kCutoff * kCutoff) ++pairs[{std::min(a.residue, b.residue), std::max(a.residue, b.residue)}];
                    }
                }
    }
    std::vector<std::string> links;
    for (const auto& [rr, n] : pairs) {
        const auto& p = s.chainPos[static_cast<std::size_t>(rr.first)];
        const auto& q = s.chainPos[static_cast<std::size_t>(rr.second)];
        if (n < minPairs || (p.first == q.first && std::abs(p.second - q.second) <= 1)) continue;
        links.push_back(MakeLinkKey(s.residues[static_cast<std::size_t>(rr.first)], s.residues[static_cast<std::size_t>(rr.second)]));
    }
    return links;
}

const std::string kData = TV_SHARED_DATA;

const AdjacencyMap& Network(int which)
{
    static const AdjacencyMap tiled = BuildAdjacencyMap(ContactLinks(Tile(ReadStructure(kData + "/structures/1hvr.pdb"), 3)));
    static const AdjacencyMap adk = BuildAdjacencyMap(ContactLinks(ReadStructure(kData + "/trajectory/adk_open.pdb")));
    static const AdjacencyMap cut = [] {
        // The links among the first 500 residues of the tiled network, in file order.
        Structure t = Tile(ReadStructure(kData + "/structures/1hvr.pdb"), 3);
        std::vector<std::string> keep;
        std::map<std::string, bool> first;
        for (std::size_t i = 0; i < 500 && i < t.residues.size(); ++i) first[t.residues[i]] = true;
        for (const std::string& k : ContactLinks(t)) {
            auto [a, b] = LinkEnds(k);
            if (first.count(std::string(a)) && first.count(std::string(b))) keep.push_back(k);
        }
        return BuildAdjacencyMap(keep);
    }();
    static const AdjacencyMap sparse =
        BuildAdjacencyMap(ContactLinks(Tile(ReadStructure(kData + "/structures/1hvr.pdb"), 3), kSparseMinPairs));
    return which == 0 ? tiled : which == 1 ? adk : which == 2 ? cut : sparse;
}

void Describe(benchmark::State& state, const AdjacencyMap& adj)
{
    std::size_t entries = 0;
    for (const auto& [id, list] : adj) entries += list.size();
    state.counters["nodes"] = static_cast<double>(adj.size());
    state.counters["links"] = static_cast<double>(entries / 2);
    state.counters["mean_degree"] = adj.empty() ? 0.0 : static_cast<double>(entries) / static_cast<double>(adj.size());
}

// Arg: 0 tiled, 1 adk, 2 the 500-node cut, 3 the sparse tiled network.
void BM_GraphletDistributions(benchmark::State& state)
{
    const AdjacencyMap& adj = Network(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CalcGraphletDegreeDistributions(adj));
    Describe(state, adj);
}

void BM_Cliques3to6(benchmark::State& state)
{
    const AdjacencyMap& adj = Network(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CliqueList c3 = FindCliques3(adj);
        CliqueList c4 = ExtendCliques3to4(adj, c3);
        CliqueList c5 = ExtendCliques4to5(adj, c4);
        benchmark::DoNotOptimize(ExtendCliques5to6(adj, c5));
    }
    Describe(state, adj);
}

void BM_SharedCliques(benchmark::State& state)
{
    const AdjacencyMap& adj = Network(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(CalcSharedCliques(adj, adj));
    Describe(state, adj);
}

// The literal loops of every orbit, cliques by the literal enumeration.
void BM_GraphletDistributionsLiteral(benchmark::State& state)
{
    const AdjacencyMap& adj = Network(static_cast<int>(state.range(0)));
    const std::vector<std::string> nodes = AdjacencyNodeList(adj);
    for (auto _ : state) {
        OrbitDistributions all;
        all.push_back(topotest::Distribution(nodes, topotest::LiteralEdgeCounts(nodes, adj)));
        all.push_back(topotest::Distribution(nodes, topotest::LiteralPathMiddle(nodes, adj)));
        all.push_back(topotest::Distribution(nodes, topotest::LiteralPathEnd(nodes, adj)));
        CliqueList c3 = topotest::LiteralFindCliques3(adj);
        CliqueList c4 = topotest::LiteralExtendCliques(adj, c3, 4);
        CliqueList c5 = topotest::LiteralExtendCliques(adj, c4, 5);
        benchmark::DoNotOptimize(c5);
        for (int orbit = 4; orbit <= 71; ++orbit)
            if (topo::IsWalkOrbit(orbit))
                all.push_back(topotest::Distribution(nodes, topotest::LiteralWalkCounts(nodes, adj, orbit)));
        benchmark::DoNotOptimize(all);
    }
    Describe(state, adj);
}

void BM_Cliques3to6Literal(benchmark::State& state)
{
    const AdjacencyMap& adj = Network(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CliqueList c3 = topotest::LiteralFindCliques3(adj);
        CliqueList c4 = topotest::LiteralExtendCliques(adj, c3, 4);
        CliqueList c5 = topotest::LiteralExtendCliques(adj, c4, 5);
        benchmark::DoNotOptimize(topotest::LiteralExtendCliques(adj, c5, 6));
    }
    Describe(state, adj);
}

}  // namespace

BENCHMARK(BM_GraphletDistributions)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cliques3to6)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedCliques)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphletDistributionsLiteral)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cliques3to6Literal)->Arg(2)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
