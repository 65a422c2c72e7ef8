// Literal, slow forms of the cluster, merge, community and rebuild
// algorithms: linear searches, full relabelling scans and reclustering from
// scratch after every pass. The fast library code is checked against them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/vgrclass.h"

namespace ref {

std::map<std::string, int> ClusterizeLinks(const std::vector<std::string>& nodes,
                                           const std::vector<std::string>& links, int mode);
void ClusterizeLinkList(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                        std::map<std::string, int>& out, bool numbered);
std::vector<std::vector<std::string>> ListLinkClusters(const std::vector<std::string>& links);

void MergeClusters(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                   const std::vector<std::string>& kept, const std::map<std::string, float>& values,
                   std::vector<std::string>& added, float cut);
void MergeClustersImin2(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                        const std::vector<std::string>& kept, const std::map<std::string, float>& values,
                        std::vector<std::string>& added, float cut);

std::map<std::string, int> DetectCommunities(const std::vector<std::string>& links);

std::vector<std::string> GetNodesFromLinks(const std::vector<std::string>& links);

// The loader-side rebuild step by step, with ordered-map lookups that insert
// missing keys.
void RebuildDerivedStructure(VGRClass& net);

}  // namespace ref
