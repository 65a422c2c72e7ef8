// How far two networks agree: neighbourhood overlap indices and shared cliques.
#pragma once

#include <vector>

#include "topology/adjacency.h"

// Jaccard, Otsuka and Ravasz overlap of every node's neighbours in the two
// maps, each averaged over the nodes of either map, in percent (single
// precision). Two maps without keys give 0, 0, 0.
std::vector<float> CalcSharedNeighbours(const AdjacencyMap& adj1, const AdjacencyMap& adj2);

// Mean over the clique sizes 3..6 of 100 x (cliques in both) / (distinct
// cliques in either); a size without cliques in either counts 100.
float CalcSharedCliques(const AdjacencyMap& adj1, const AdjacencyMap& adj2);
