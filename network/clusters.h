// Link clusters: the connected components that a list of links forms over a
// list of nodes, numbered 1, 2, ... by decreasing size (ties: the cluster
// whose surviving label is smallest comes first); 0 = in no cluster.
#pragma once

#include <map>
#include <string>
#include <vector>

// Mode 2 (link form): link key -> cluster number of its ends; a link whose
// ends carry different numbers ends the program ("clust mismatch between
// linked nodes ...", status 1). Any other mode (node form): node id ->
// cluster number for every node of the list.
std::map<std::string, int> ClusterizeLinks(const std::vector<std::string>& vsNodeList,
                                           const std::vector<std::string>& vsLinkList, int iMode);

// Fills mOut (emptied first) with one entry per node of the list: the cluster
// number when bNumbered, else the raw label of the labelling stage (labels
// only tell whether two nodes share a cluster).
void ClusterizeLinkList(const std::vector<std::string>& vsNodeList,
                        const std::vector<std::string>& vsLinkList, std::map<std::string, int>& mOut,
                        bool bNumbered);

// The same contracts with labels kept per node id: a repeated id counts once
// per occurrence, and without numbering mOut receives the whole label table,
// link ends missing from the node list included.
std::map<std::string, int> ClusterizeLinksById(const std::vector<std::string>& vsNodeList,
                                               const std::vector<std::string>& vsLinkList, int iMode);
void ClusterizeLinkListById(const std::vector<std::string>& vsNodeList,
                            const std::vector<std::string>& vsLinkList,
                            std::map<std::string, int>& mOut, bool bNumbered);

// The clusters of the links over their own ends, each as its nodes in
// first-seen order, listed by surviving label (not by size).
std::vector<std::vector<std::string>> ListLinkClusters(const std::vector<std::string>& vsLinkList);
