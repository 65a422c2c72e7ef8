// The neighbour table the topology measures work on, and the result types of
// the orbit counters and the clique enumeration.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Node id -> the other end of every link that names the node, once per link,
// in link-list order (repeats and self entries kept). Every id that stands in
// a list is also a key when the map comes from BuildAdjacencyMap.
using AdjacencyMap = std::map<std::string, std::vector<std::string>>;

// One orbit: a node's count k (always >= 1) -> the number of nodes with that
// count. Nodes with count 0 are absent.
using OrbitDistribution = std::map<std::int64_t, std::int64_t>;

// The 73 orbit distributions of one network, orbit 0 to 72.
using OrbitDistributions = std::vector<OrbitDistribution>;

// Cliques of one size, each as its member ids in ascending byte order, each once.
using CliqueList = std::vector<std::vector<std::string>>;

// For each link key A<0x07>B in order: B appended to A's list, then A to B's.
// A key without the separator names no link and adds nothing.
AdjacencyMap BuildAdjacencyMap(const std::vector<std::string>& vsLinks);

// The keys of the map in key order.
std::vector<std::string> AdjacencyNodeList(const AdjacencyMap& adj);
