// Communities: groups of nodes on triangles, joined through links among such
// nodes, numbered like link clusters (1 = the community with most nodes).
#pragma once

#include <map>
#include <string>
#include <vector>

// One entry per link of the list: link key -> community number, 0 = none.
// The second argument is accepted for the callers that pass a mode; it is
// not read.
std::map<std::string, int> DetectCommunities(const std::vector<std::string>& vsLinkList, int iMode = 0);
