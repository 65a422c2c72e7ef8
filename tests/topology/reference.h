// Slow counters for the topology tests: literal transcriptions of the
// counting loops (full ordered tuples, every two members compared for
// distinctness, linear searches of the neighbour lists) and a brute-force count of graphlet maps.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "topology/adjacency.h"
#include "util/linkkey.h"

namespace topotest {

using Counts = std::map<std::string, std::int64_t>;

// Link keys from pairs of ids.
std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& pairs);
AdjacencyMap MapOf(const std::vector<std::pair<std::string, std::string>>& pairs);

// A random network over n nodes "n0".."n<n-1>": each pair linked with the
// given probability, some keys repeated, and (with selfLoops) some keys
// joining a node to itself. Nodes without links are no keys of the map.
std::vector<std::string> RandomLinks(std::mt19937& rng, int n, double p, bool repeats, bool selfLoops);

// A map whose lists need not mirror each other: every ordered pair (x, y)
// gets 0, 1 or 2 entries of y in x's list, in random order, and some ids
// stand in lists without being keys.
AdjacencyMap RandomOneWayMap(std::mt19937& rng, int n);

// Distribution of per-node counts over the node list (count 0 left out).
OrbitDistribution Distribution(const std::vector<std::string>& nodes, const Counts& counts);

// The counting loops as written, orbit by orbit, for the orbits 0..71 that
// walk neighbour lists (not 3 and 14). The pattern text is the one the
// library runs (topology/orbit_engine.h).
Counts LiteralWalkCounts(const std::vector<std::string>& nodes, AdjacencyMap adj, int orbit);
Counts LiteralEdgeCounts(const std::vector<std::string>& nodes, AdjacencyMap adj);
Counts LiteralPathMiddle(const std::vector<std::string>& nodes, AdjacencyMap adj);
Counts LiteralPathEnd(const std::vector<std::string>& nodes, AdjacencyMap adj);
// Four-cycle and diamond counters with their node-list loop.
Counts LiteralCycle4(const std::vector<std::string>& nodes, AdjacencyMap adj);
std::pair<Counts, Counts> LiteralDiamond(const std::vector<std::string>& nodes, AdjacencyMap adj);
// Five-node star and three triangles sharing a link, with their list bounds.
std::pair<Counts, Counts> LiteralStar5(const std::vector<std::string>& nodes, AdjacencyMap adj);
std::pair<Counts, Counts> LiteralTriangles3(const std::vector<std::string>& nodes, AdjacencyMap adj);

CliqueList LiteralFindCliques3(AdjacencyMap adj);
CliqueList LiteralExtendCliques(AdjacencyMap adj, CliqueList list, int k);

// Brute force over all one-to-one maps of a graphlet into the network.
struct BruteGraphlet {
    int nodes;
    std::vector<std::pair<int, int>> links;
};
// Number of maps of the graphlet that keep its links, send vertex `at` to
// the node, and weigh each map by the product of the multiplicities (entries
// in the lists) of the `walked` links; divided by `divisor`.
Counts BruteCounts(const AdjacencyMap& adj, const BruteGraphlet& g, int at,
                   const std::vector<std::pair<int, int>>& walked, std::int64_t divisor);

}  // namespace topotest

namespace topotest {

// The shared measures and the triangle link groups with the list searches as written.
std::vector<float> LiteralSharedNeighbours(AdjacencyMap a1, AdjacencyMap a2);
float LiteralSharedCliques(AdjacencyMap a1, AdjacencyMap a2);
std::map<std::string, int> LiteralGroupTriangleLinks(std::vector<std::string> links);

}  // namespace topotest
