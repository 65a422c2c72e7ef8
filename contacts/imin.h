// Largest cluster of a weighted link set and the critical Imin.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Size of the largest cluster (connected group of nodes) formed by the links
// of `links` whose strength is at or above `imin`, as a percentage of
// `nodeCount`. A link missing from `strengths` has strength 0; a strength that
// is not a number is never selected. Clusters are counted in distinct nodes
// (a link from a node to itself adds that node once).
float CalcLargestClusterSize(std::vector<std::string> links, std::map<std::string, float> strengths,
                             int32_t nodeCount, float imin);

// A link between two nodes given by integer ids (0, 1, 2, ...) and its
// strength.
struct IdLink {
    int32_t a = 0;
    int32_t b = 0;
    float s = 0.0f;
};

// The critical Imin of links between integer node ids: the search that
// CalcIminCritical runs once its node names are mapped to ids. Clusters are
// counted in distinct nodes (a link from a node to itself adds that node
// once); a strength that is not a number is never selected; percentages are
// of `nodeCount`. A negative node id throws std::invalid_argument.
float CalcIminCriticalById(const std::vector<IdLink>& links, int32_t nodeCount, int32_t digits);

// The critical Imin: the cut-off at which the largest cluster falls to half of
// its size at Imin 0, by bisection on [0, 10] and a scan on a grid of
// 1/10^digits. Pure computation; ends for every input.
float CalcIminCritical(const std::vector<std::string>& links, const std::map<std::string, float>& strengths,
                       int32_t nodeCount, int32_t digits);

// Largest-cluster percentage at each Imin of `imins` (any order), computed by
// adding the links once in decreasing order of strength; equals calling
// CalcLargestClusterSize at every value.
std::vector<float> CalcLargestClusterProfile(const std::vector<std::string>& links,
                                             const std::map<std::string, float>& strengths,
                                             int32_t nodeCount, const std::vector<float>& imins);

// The Imin type of a trajectory network run: "AVGVAL" (or "avgval"), the
// mean of the frame values, or a number, used as the network Imin. Returns
// false for any other text (an empty one, trailing characters, nan, inf);
// otherwise sets `average`, and `fixed` for a number.
bool ReadIminType(const std::string& text, bool& average, float& fixed);
