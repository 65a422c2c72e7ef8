// The distribution of the correlation values of the node pairs of a network
// ("_corrpairs_dist.csv"), its statistics table ("_corrpairs_dist_info.csv")
// and its picture ("_corrpairs_dist.png"), for one network or two side by side.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/gnuplot.h"

// Percent of the values per tenth of correlation: entry i is the bin of
// label (i - 10) / 10, from -1 to 1. A value rounds to the nearest tenth,
// halves away from zero; values beyond +-1 count in the end bins and values
// that are not numbers are left out. With no value every entry is 0.
struct CorrBins {
    std::vector<float> vfPercent = std::vector<float>(21, 0.0f);
    bool bNegative = false;  // a counted value fell in a bin below 0
};
CorrBins BinCorrelations(const CorrPairsMap& mCorr);

// An empty base name takes the base name of the network's NAME.
void WriteCorrPairsDist(const VGRClass& net, const std::string& sBaseName);

// Both networks' columns in one table; the rows below 0 appear when either
// network has a value there. An empty base name becomes "<NAME1>_vs_<NAME2>".
void WriteCorrPairsDistDiff(const VGRClass& net1, const VGRClass& net2, const std::string& sBaseName);

// The two-curve plot of a two-network table: network names as curve titles
// in the two network colours; with rows below 0 the x axis starts at -1.
GnuplotScript CorrPairsDistDiffScript(const std::string& sName1, const std::string& sName2, const std::string& sTable,
                                      const std::string& sPng, bool bNegative);
