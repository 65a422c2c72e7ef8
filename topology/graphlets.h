// Graphlet orbit counters: for every node, how often it holds each of the 73
// orbits of the 30 connected graphlets of two to five nodes, as the
// distributions count -> number of nodes.
//
// The counts are not induced (further links among a graphlet's nodes do not
// matter) and count ordered walks: a copy of a graphlet is counted once for
// every symmetry that keeps the node's position, and once more for every
// repeat of an entry that a walk takes from a neighbour list. The exceptions
// are orbit 1 (unordered pairs of the node's entries) and the clique orbits
// 3, 14 and 72 (each listed clique once).
#pragma once

#include <string>
#include <vector>

#include "topology/adjacency.h"

// Graphlet G<graphlet> of <nodes> nodes owns the orbits first .. first+orbits-1.
struct GraphletOrbits {
    int graphlet;
    int nodes;
    int firstOrbit;
    int orbits;
};
inline constexpr int kGraphletCount = 30;
inline constexpr int kOrbitCount = 73;
extern const GraphletOrbits kGraphletTable[kGraphletCount];

// Each counter takes the node list (normally the map's keys in key order) and
// the map, and returns one distribution per orbit of its graphlet, in orbit
// order. Only nodes of the node list are counted; an id that is no key of the
// map has no neighbours.
std::vector<OrbitDistribution> CountG0Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG1Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG3Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG4Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG5Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG6Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG7Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG9Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG10Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG11Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG12Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG13Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG14Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG15Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG16Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG17Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG18Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG19Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG20Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG21Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG22Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG23Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG24Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG25Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG26Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG27Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);
std::vector<OrbitDistribution> CountG28Orbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj);

// One distribution: a node's count is the number of listed cliques that hold it.
// The map is not read.
std::vector<OrbitDistribution> CountCliqueOrbits(const std::vector<std::string>& nodes, const AdjacencyMap& adj,
                                                 const CliqueList& cliques);

// The 73 distributions of the map: node list = its keys, cliques of 3, 4 and
// 5 nodes, then the 30 counters in graphlet order.
OrbitDistributions CalcGraphletDegreeDistributions(const AdjacencyMap& adj);
