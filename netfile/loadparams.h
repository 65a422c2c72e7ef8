// What a network file is loaded with: the loading fields of the analysis
// options (cluster merging, glycine rule, link thresholds) and the mapping
// structure and labels file a command names.
#pragma once

#include <string>

#include "network/analysis_options.h"

struct LoadParams {
    std::string sMergeClust = "no";
    bool bGlyFlag = false;
    std::string sMapPdb;   // relabel the nodes from this PDB ("" = the first one)
    std::string sLabFile;  // labels file to apply ("" = none)
    float fMinFreq = 0.0f;
    float fMinCons = 0.0f;
    // The joint tables of the trajectory statistics (mTrjStatsPair), which
    // grow with the square of the statistics, are kept, and their numbers
    // checked as they are read. Without, they are left out: for a command
    // that neither reads them nor saves the network. The binary form then
    // passes over their bytes (their counts checked, their numbers not read);
    // the text form reads their rows, whose order it checks, as always.
    bool bTrjStatsPair = true;
};

// The loading fields of the options with a mapping structure and labels file.
inline LoadParams LoadParamsOf(const AnalysisOptions& opts, const std::string& mapPdb = "",
                               const std::string& labFile = "", bool trjStatsPair = true)
{
    return {opts.sMergeClust, opts.bGlyFlag, mapPdb, labFile, opts.fMinFreq, opts.fMinCons, trjStatsPair};
}
