/*
 * Turns link keys into a symmetric neighbour table and lists its keys; a link that names the same
 * node at both ends puts it into its own list twice.
 */
#include "topology/adjacency.h"

#include <string>

#include "util/linkkey.h"

AdjacencyMap BuildAdjacencyMap(const std::vector<std::string>& vsLinks)
{
    AdjacencyMap adj;
    for (const std::string& key : vsLinks) {
        if (key.find(kLinkKeySep) == std::string::npos) continue;
        auto [a, b] = LinkEnds(key);
        std::string sA(a), sB(b);
        adj[sA].push_back(sB);
        adj[sB].push_back(sA);
    }
    return adj;
}

std::vector<std::string> AdjacencyNodeList(const AdjacencyMap& adj)
{
    std::vector<std::string> nodes;
    nodes.reserve(adj.size());
    for (const auto& [id, list] : adj) nodes.push_back(id);
    return nodes;
}
