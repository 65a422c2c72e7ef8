// Shells of nodes around root nodes, and the neighbourhood of one node split
// by a node set. Lists keep the order in which their elements were first met.
#pragma once

#include <string>
#include <vector>

// The nodes not yet in any shell that a link joins to a node of the
// outermost (last) shell, in the order of the first link reaching them
// (first end before second end). No shells: an empty result.
std::vector<std::string> GetNextShellNodes(const std::vector<std::vector<std::string>>& vvsShells,
                                           const std::vector<std::string>& vsLinkList);

// Every link of the list whose two ends both lie in the shells.
std::vector<std::string> GetNextShellLinks(const std::vector<std::vector<std::string>>& vvsShells,
                                           const std::vector<std::string>& vsLinkList);

// Neighbourhood of sNode up to two links away: vsNodesOut (the node, its
// neighbours and theirs), vsLinksOut (every link among those nodes), and the
// parts of them in, or touching, the node set. The four outputs are emptied
// first.
void SplitLinksByNodeSets(const std::string& sNode, const std::vector<std::string>& vsLinkList,
                          const std::vector<std::string>& vsNodeSet, std::vector<std::string>& vsNodesOut,
                          std::vector<std::string>& vsLinksOut, std::vector<std::string>& vsNodesInSet,
                          std::vector<std::string>& vsLinksTouchingSet);
