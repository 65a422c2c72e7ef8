// The clique enumeration on the integer form of a map, shared by the public
// clique functions and by the graphlet distributions.
#pragma once

#include "topology/adjacency.h"
#include "topology/graph_index.h"

namespace topo {

// g must be built with the map's keys in key order as node list.
CliqueList FindCliques3On(const GraphIndex& g);
CliqueList ExtendCliquesOn(const GraphIndex& g, const CliqueList& smaller, int k);

}  // namespace topo
