// Cliques of three to six nodes of an AdjacencyMap. Each entry holds its
// members sorted ascending (byte-wise), no entry occurs twice, and entries
// stand in the order in which the enumeration first meets them: triangles by
// the turn of the node a (key order), then the position of b in a's list and
// of c in b's list; an extension by the candidate (key order), then the
// position of the extended entry.
#pragma once

#include "topology/adjacency.h"

// Triangles: a, b in a's list, c in b's list, c in a's list, all different.
CliqueList FindCliques3(const AdjacencyMap& adj);

// Every entry extended by each key that all of the entry's first k-1 members
// list (k the size made). An empty list is first replaced by the cliques of
// the size below computed from the map itself.
CliqueList ExtendCliques3to4(const AdjacencyMap& adj, const CliqueList& cliques3);
CliqueList ExtendCliques4to5(const AdjacencyMap& adj, const CliqueList& cliques4);
CliqueList ExtendCliques5to6(const AdjacencyMap& adj, const CliqueList& cliques5);
