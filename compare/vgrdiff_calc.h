// The computations of the network difference: the split of links, linked
// nodes and hubs of two networks into own and shared items, the graphlet
// degree distribution agreement, the perturbation of values from one network
// to the other, and the texts of its tables.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "topology/adjacency.h"

// Items of the first network only, of both and of the second only: selected
// links, linked nodes and hubs, each list in the order of its network's list.
struct VgrDiffClasses {
    std::vector<std::string> vsNet1Links, vsSharedLinks, vsNet2Links;
    std::vector<std::string> vsNet1Nodes, vsSharedNodes, vsNet2Nodes;
    std::vector<std::string> vsNet1Hubs, vsSharedHubs, vsNet2Hubs;
};
VgrDiffClasses ClassifyNetworks(const VGRClass& net1, const VGRClass& net2);

// Agreement of the graphlet degree distributions of the two maps: the mean
// over the 73 orbits of 1 - (Euclidean distance of the normalised
// distributions); an orbit found in neither map adds 0. At most 1.
float CalcGraphletsSimilarity(const AdjacencyMap& adj1, const AdjacencyMap& adj2);
// The same from distributions already counted.
float GraphletsSimilarityOfDistributions(const OrbitDistributions& d1, const OrbitDistributions& d2);

// Per key: 100 * (b - a) / max(a, b) with a, b its values in A and B (0 when
// absent); 0 when the larger of the two is not above 0.
std::map<std::string, float> CalcDeltaPercent(const std::vector<std::string>& keys,
                                              const std::map<std::string, float>& valuesA,
                                              const std::map<std::string, float>& valuesB);

// Per key: (b - a) / a * 100 clamped to -100 .. 100; a = 0 gives 100 when b
// grows, -100 when it falls, 0 when b is 0 too.
std::map<std::string, float> CalcDeltaPercentClamped(const std::vector<std::string>& keys,
                                                     const std::map<std::string, float>& valuesA,
                                                     const std::map<std::string, float>& valuesB);

// Every end node of the links -> mean of the values of its listed links (a
// link without a value counts 0).
std::map<std::string, float> CalcNodeValuesFromLinks(const std::vector<std::string>& links,
                                                     const std::map<std::string, float>& linkValues);

// The items of `own`, in order, whose perturbation (0 when absent) is not 0
// and reaches minPert in size: the falling ones into `neg`, the rising ones
// into `pos`, both into `both`. The three lists are emptied first.
void SelectPerturbed(const std::vector<std::string>& own, const std::map<std::string, float>& pert, float minPert,
                     std::vector<std::string>& neg, std::vector<std::string>& pos, std::vector<std::string>& both);

// The path links whose recurrence (0 when absent) reaches the network's fMinRec.
std::vector<std::string> GetPathLinksAboveMinRec(const VGRClass& net);

// part / whole * 100, and 0 over nothing.
float PercentOrZero(double part, double whole);

// The summary rows of the comparison.
struct VgrDiffSharedMeasures {
    std::vector<float> vfNeighbours = std::vector<float>(3, 0.0f);  // Jaccard, Otsuka, Ravasz
    float fCliques = 0.0f;
    float fGraphlets = 0.0f;
};
std::string VgrDiffInfoTableText(const VGRClass& net1, const VGRClass& net2, const VgrDiffClasses& c,
                                 const VgrDiffSharedMeasures& m);

// Link and hub tables of the three groups. full1/full2 are the networks
// without frequency and consensus thresholds (their values, degrees and
// out-values); the hub columns of the link table follow the classification.
std::string VgrDiffLinksTableText(const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c);
std::string VgrDiffHubsTableText(const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c);

// The perturbation tables: one row per key; `own1`/`own2` are the lists whose
// membership names the owner ("Shared" when in both); the value columns are
// strengths under "force" and frequencies under "freq"; an out-value column
// per given file (its name as typed, empty for none).
struct PertTableInput {
    const VGRClass* net1 = nullptr;
    const VGRClass* net2 = nullptr;
    const std::vector<std::string>* keys = nullptr;
    const std::vector<std::string>* own1 = nullptr;
    const std::vector<std::string>* own2 = nullptr;
    std::string sPertType;
    std::string sOutValFile1, sOutValFile2;
};
std::string PertHubsTableText(const PertTableInput& in);
std::string PertLinksTableText(const PertTableInput& in);
