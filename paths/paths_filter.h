// The options record of one shortest-communication-path run.
#pragma once

#include <string>
#include <vector>

struct PathsFilter {
    int iSeqStep = 1;
    int iPairStep = 1;
    float fMinCorr = 0.7f;
    float fMinScore = 0.0f;
    float fMinHubs = 0.0f;
    float fMinNoI = 0.0f;
    float fSimRank = 100.0f;
    std::vector<std::string> vsMetaPathsTypes;
    std::string sMetaPathsType;
    std::vector<std::string> vsCorrModes;
    std::string sCorrMode;
    std::vector<std::string> vsNoINodes;
    std::vector<std::string> vsPairs;      // link keys, no repeats
    std::vector<std::string> vsPassNodes;  // no repeats
    std::vector<std::string> vsTailNodes;  // no repeats
    std::vector<std::string> vsWeightTypes;
    std::string sWeightType;
    std::vector<std::string> vsMPSelModes;
    std::string sMPSelMode;
    std::vector<std::vector<std::string>> vvsNodePairs;

    // The defaults, the allowed values of the four modes, and empty lists.
    void SetDefaults();
};

// Pair stride for iPairStep 0, by node count (1 below 500 up to 320 from
// 1000); with bDebug the choice is told on standard error.
int GetPathsFilterAutoPairStep(int iNumOfNodes, bool bDebug);
