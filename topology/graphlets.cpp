/*
 * Counts, for each node of a network, how often it holds each orbit, and hands the counts out raw
 * or as distributions. A call first builds a GraphIndex, which the counting steps then only read.
 * Graphlets 0 and 1 have closed formulas on list lengths and multiplicities, the cliques are
 * counted from enumerated clique lists, and the remaining graphlets go through one walk pattern
 * per orbit. Count vectors are indexed by node number and cover all ids of the index; the node
 * list is applied at the end, when they become distributions or rows.
 */
#include "topology/graphlets.h"

#include <algorithm>
#include <unordered_map>

#include "topology/clique_index.h"
#include "topology/graph_index.h"
#include "topology/orbit_counts.h"
#include "topology/orbit_engine.h"

// Each row is graphlet, nodes, first orbit, number of orbits. A row must stand at the index of its
// graphlet, because WalkGraphletCounts looks it up by that number, and the orbit ranges must join
// without gaps, because AllOrbitCounts appends in row order: graphlet 3 owns orbits 4 and 5, so
// graphlet 4 starts at 6.
const GraphletOrbits kGraphletTable[kGraphletCount] = {
    {0, 2, 0, 1},   {1, 3, 1, 2},   {2, 3, 3, 1},   {3, 4, 4, 2},   {4, 4, 6, 2},   {5, 4, 8, 1},
    {6, 4, 9, 3},   {7, 4, 12, 2},  {8, 4, 14, 1},  {9, 5, 15, 3},  {10, 5, 18, 4}, {11, 5, 22, 2},
    {12, 5, 24, 3}, {13, 5, 27, 4}, {14, 5, 31, 3}, {15, 5, 34, 1}, {16, 5, 35, 4}, {17, 5, 39, 4},
    {18, 5, 43, 2}, {19, 5, 45, 4}, {20, 5, 49, 2}, {21, 5, 51, 3}, {22, 5, 54, 2}, {23, 5, 56, 3},
    {24, 5, 59, 3}, {25, 5, 62, 3}, {26, 5, 65, 3}, {27, 5, 68, 2}, {28, 5, 70, 2}, {29, 5, 72, 1},
};

namespace {

using topo::GraphIndex;
using Counts = std::vector<std::int64_t>;

// Orbit 0: the length of the node's list.
Counts EdgeEnds(const GraphIndex& g)
{
    Counts c(static_cast<std::size_t>(g.Size()), 0);
    for (int v = 0; v < g.Size(); ++v) c[static_cast<std::size_t>(v)] = g.Length(v);
    return c;
}

// Orbit 1: pairs of positions of the node's list holding different ids;
// orbit 2: entries u != s of s's list times the entries of u's list that are
// neither s nor u.
std::pair<Counts, Counts> PathsOfThree(const GraphIndex& g)
{
    Counts middle(static_cast<std::size_t>(g.Size()), 0), end(static_cast<std::size_t>(g.Size()), 0);
    for (int s = 0; s < g.Size(); ++s) {
        std::int64_t len = g.Length(s);
        // All ordered pairs of positions, less those holding equal ids, halved for the unordered
        // ones. For the list a, a, b this is (9 - 5) / 2 = 2. The difference is always even, since
        // a square has the parity of its root.
        middle[static_cast<std::size_t>(s)] = (len * len - g.PowerSum(s, 2)) / 2;
        const std::int64_t* m = g.OutMultBegin(s);
        std::int64_t e = 0;
        for (const int* pu = g.OutBegin(s); pu != g.OutEnd(s); ++pu, ++m) {
            int u = *pu;
            if (u == s) continue;
            // Counts the third node without walking u's list: its length less its entries for s
            // and for u itself. With u twice in s's list and u's list s, s, x, this adds 2 * (3 -
            // 2 - 0) = 2. Skipping u == s above keeps the two subtractions from removing the same
            // entries.
            e += *m * (g.Length(u) - g.Mult(u, s) - g.Mult(u, u));
        }
        end[static_cast<std::size_t>(s)] = e;
    }
    return {middle, end};
}

// Works on ids rather than numbers, so the cliques may come from a caller and name nodes that the
// index does not hold; Find gives -1 for those and they are passed over.
Counts CliqueMembership(const GraphIndex& g, const CliqueList& cliques)
{
    Counts c(static_cast<std::size_t>(g.Size()), 0);
    for (const auto& clique : cliques) {
        for (std::size_t i = 0; i < clique.size(); ++i) {
            // An id counts only at its first position in the clique, so a, a, b adds one to a and
            // one to b.
            if (std::find(clique.begin(), clique.begin() + static_cast<std::ptrdiff_t>(i), clique[i]) !=
                clique.begin() + static_cast<std::ptrdiff_t>(i))
                continue;
            int v = g.Find(clique[i]);
            if (v >= 0) ++c[static_cast<std::size_t>(v)];
        }
    }
    return c;
}

// Per-node counts (by node number) of each orbit of one graphlet that walks
// neighbour lists (all but the cliques).
std::vector<Counts> WalkGraphletCounts(const GraphIndex& g, int graphlet)
{
    // Clique graphlets 2, 8 and 29 are not sent here by any caller; the last branch would treat
    // them as walk patterns.
    const GraphletOrbits& info = kGraphletTable[graphlet];
    std::vector<Counts> out;
    if (graphlet == 0) {
        out.push_back(EdgeEnds(g));
    } else if (graphlet == 1) {
        auto [middle, end] = PathsOfThree(g);
        out.push_back(std::move(middle));
        out.push_back(std::move(end));
    } else {
        for (int o = info.firstOrbit; o < info.firstOrbit + info.orbits; ++o)
            out.push_back(topo::CountWalkPattern(g, topo::OrbitWalkPattern(o)));
    }
    return out;
}

std::vector<OrbitDistribution> WalkGraphlet(const GraphIndex& g, int graphlet)
{
    std::vector<OrbitDistribution> out;
    for (const Counts& c : WalkGraphletCounts(g, graphlet)) out.push_back(topo::ToDistribution(g, c));
    return out;
}

// The 73 per-node counts of the keys of the map.
std::vector<Counts> AllOrbitCounts(const GraphIndex& g)
{
    // Each list is the input of the next size, which spares repeated enumeration. If one is empty,
    // ExtendCliquesOn computes the smaller cliques again from the index and still ends with an
    // empty list. The index must have the map's keys in key order as its node list, as both
    // callers ensure.
    CliqueList c3 = topo::FindCliques3On(g);
    CliqueList c4 = topo::ExtendCliquesOn(g, c3, 4);
    CliqueList c5 = topo::ExtendCliquesOn(g, c4, 5);
    std::vector<Counts> all;
    all.reserve(kOrbitCount);
    for (const GraphletOrbits& info : kGraphletTable) {
        // The clique graphlets own one orbit each, so one vector per row keeps position o of the
        // result equal to orbit o.
        if (info.graphlet == 2 || info.graphlet == 8 || info.graphlet == 29) {
            all.push_back(CliqueMembership(g, info.graphlet == 2 ? c3 : info.graphlet == 8 ? c4 : c5));
        } else {
            for (Counts& c : WalkGraphletCounts(g, info.graphlet)) all.push_back(std::move(c));
        }
    }
    return all;
}

// Builds a new index on each call, so CalcGraphletDegreeDistributions, which shares one, is
// cheaper when all orbits are wanted.
std::vector<OrbitDistribution> Walk(const std::vector<std::string>& nodes, const AdjacencyMap& adj, int graphlet)
{
    return WalkGraphlet(GraphIndex(nodes, adj), graphlet);
}

}  // namespace

// clang-format off
std::vector<OrbitDistribution> CountG0Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 0); }
std::vector<OrbitDistribution> CountG1Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 1); }
// Numbers 2 and 8 are left out of this series, as is 29: cliques are counted by CountCliqueOrbits
// from a given list.
std::vector<OrbitDistribution> CountG3Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 3); }
std::vector<OrbitDistribution> CountG4Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 4); }
std::vector<OrbitDistribution> CountG5Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 5); }
std::vector<OrbitDistribution> CountG6Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 6); }
std::vector<OrbitDistribution> CountG7Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 7); }
std::vector<OrbitDistribution> CountG9Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 9); }
std::vector<OrbitDistribution> CountG10Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 10); }
std::vector<OrbitDistribution> CountG11Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 11); }
std::vector<OrbitDistribution> CountG12Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 12); }
std::vector<OrbitDistribution> CountG13Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 13); }
std::vector<OrbitDistribution> CountG14Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 14); }
std::vector<OrbitDistribution> CountG15Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 15); }
std::vector<OrbitDistribution> CountG16Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 16); }
std::vector<OrbitDistribution> CountG17Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 17); }
std::vector<OrbitDistribution> CountG18Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 18); }
std::vector<OrbitDistribution> CountG19Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 19); }
std::vector<OrbitDistribution> CountG20Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 20); }
std::vector<OrbitDistribution> CountG21Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 21); }
std::vector<OrbitDistribution> CountG22Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 22); }
std::vector<OrbitDistribution> CountG23Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 23); }
std::vector<OrbitDistribution> CountG24Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 24); }
std::vector<OrbitDistribution> CountG25Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 25); }
std::vector<OrbitDistribution> CountG26Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 26); }
std::vector<OrbitDistribution> CountG27Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 27); }
std::vector<OrbitDistribution> CountG28Orbits(const std::vector<std::string>& n, const AdjacencyMap& a) { return Walk(n, a, 28); }
// clang-format on

std::vector<OrbitDistribution> CountCliqueOrbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj,
                                                 const CliqueList& cliques)
{
    (void)adj;
    // Only the ids matter here: an index over the node list alone.
    GraphIndex g(nodes, AdjacencyMap());
    // Clique members outside the node list have no number in this index and so add nothing.
    return {topo::ToDistribution(g, CliqueMembership(g, cliques))};
}

OrbitDistributions CalcGraphletDegreeDistributions(const AdjacencyMap& adj)
{
    GraphIndex g(AdjacencyNodeList(adj), adj);
    OrbitDistributions result;
    result.reserve(kOrbitCount);
    for (const Counts& c : AllOrbitCounts(g)) result.push_back(topo::ToDistribution(g, c));
    return result;
}

namespace topo {

// Row o holds orbit o, with one column per key in key order and zeros kept, unlike in the
// distributions. The links A-B and B-C give 1, 2, 1 for orbit 0, then 0, 1, 0 and 1, 0, 1 for
// orbits 1 and 2.
std::vector<std::vector<std::int64_t>> CalcNodeOrbitCounts(const AdjacencyMap& adj)
{
    GraphIndex g(AdjacencyNodeList(adj), adj);
    std::vector<std::vector<std::int64_t>> out;
    for (const Counts& c : AllOrbitCounts(g)) {
        std::vector<std::int64_t> row;
        // Reading through the node list leaves out ids that stand in some neighbour list but are
        // no key.
        for (int v : g.NodeListIds()) row.push_back(c[static_cast<std::size_t>(v)]);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace topo
