// Loading and analysis options of a network, with the defaults of each kind
// of network (single structure, trajectory, consensus).
#pragma once

#include <string>

// The thresholds and modes with which a network is loaded (link selection,
// cluster merging) and analysed (shortest paths, meta-paths). The command
// handlers take the defaults of their network's kind and override single
// fields from their options.
struct AnalysisOptions {
    bool bGlyFlag = false;
    int iSeqStep = 0;
    int iPairStep = 0;
    float fMinCons = 0.0f;
    float fMinFreq = 0.0f;
    float fMinCorr = 0.0f;
    float fMinRec = 0.0f;
    float fSimRank = 0.0f;
    std::string sMergeClust;
    std::string sCorrMode;
    std::string sWeightType;
    std::string sMetaPathsType;
    std::string sMPSelMode;
};

// Kinds of network, numbered as the debug log of GetDefaultOptions prints them.
enum NetworkKind : int {
    kSingleStructureNet = 0,
    kTrajectoryNet = 1,
    kConsensusNet = 2,
};

// The kind of a network from its header fields: NFR 1 is a single structure
// whatever its type, otherwise TYPE "CNS" is a consensus network and anything
// else a trajectory network.
int NetworkKindOf(int numOfFrames, const std::string& type);

// The default options of a kind (0, 1 or 2; any other value is taken as 0).
AnalysisOptions DefaultOptionsOfKind(int kind);

// Writes the selector, the kind and every field to standard error, one
// "{GetDefaultOptions} " line each (the debug log of the defaults).
void LogDefaultOptions(const std::string& selector, int kind, const AnalysisOptions& opts);

// Note: GetDefaultOptions and RefreshNetworkFile, which
// read network files, are declared in netfile/analysis_defaults.h.
