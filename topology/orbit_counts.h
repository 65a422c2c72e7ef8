// Per-node orbit counts before they become distributions.
#pragma once

#include <cstdint>
#include <vector>

#include "topology/adjacency.h"

namespace topo {

// [orbit 0..72][position of the key in key order]: the count of every key.
std::vector<std::vector<std::int64_t>> CalcNodeOrbitCounts(const AdjacencyMap& adj);

}  // namespace topo
