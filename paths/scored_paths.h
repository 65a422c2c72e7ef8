// Shortest paths scored by their end links: a self-contained path routine over
// node ids and link keys, beside the path search of the analysis. Every
// shortest path of each pair is kept when the largest value of a link between
// an end of the pair and an inner node of the path reaches a threshold.
#pragma once

#include <map>
#include <string>
#include <vector>

// vsPathTexts gets the accepted paths (node ids joined by the byte 0x07),
// vfPathScores their scores, both emptied first. A node id that the node
// list lacks counts as the node at position 0.
void CalcPaths(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
               const std::vector<std::vector<std::string>>& vvsPairs, const std::map<std::string, float>& mValues,
               std::vector<std::string>& vsPathTexts, std::vector<float>& vfPathScores, float fThreshold);
