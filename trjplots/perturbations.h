// Perturbation analysis: how much of the frequency of each hub and selected
// link of a network is lost in a compared network, set against external
// per-node values, with distribution tables and surfaces of its own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/vgrclass.h"

// The share of the values in each of the eleven bins 0, 10, ..., 100 (a
// value v falls in bin round(v / 10) * 10) as the table "Pert,Pcn", then its
// bar picture. Values outside the eleven bins count in the whole; an empty
// map gives 0 everywhere. Fails with "unable to write file: <csv>".
void WritePertDist(const std::string& csvFile, const std::string& pngFile, const std::string& xLabel,
                   const std::string& yLabel, const std::map<std::string, float>& values);

// The share of the items in each cell of the grid spanned by the x and y
// data (step 1, from the smallest up to and including the largest value) as
// a matrix file, then its basins table and heat map. "BEG <matrix>" and
// "END <matrix>" on standard error enclose the work; an item without an x
// or y value is skipped with a warning line but counts in the whole. Empty
// data give a grid without cells: the matrix file only. Fails with "unable
// to write file: <matrix>". `bDebug` adds the basin search trace.
void CalcAndPlotSurf(const std::string& matrixFile, const std::string& pngFile, const std::string& basinsFile,
                     const std::string& xLabel, const std::string& yLabel, const std::string& cbLabel,
                     const std::vector<std::string>& items, const std::map<std::string, float>& xData,
                     const std::map<std::string, float>& yData, bool bDebug);

// The perturbation maps of one scope (the whole network, or the two-link
// neighbourhood of one node).
struct PertMaps {
    std::map<std::string, float> mHubsFreqPert;
    std::map<std::string, float> mHubHLinksPert;
    std::map<std::string, float> mHLinksFreqPert;
    std::map<std::string, float> mLinksFreqPert;
};

// The four maps over the scope's hubs, links and hub links. With
// `hubLinksOut`, the hub links are collected from the links (whole-network
// scope) into it, emptied first, and `hubLinks` is ignored.
PertMaps CalcScopePerturbations(const VGRClass& net, const VGRClass& cmp, const std::vector<std::string>& hubs,
                                const std::vector<std::string>& links, const std::vector<std::string>& hubLinks,
                                std::vector<std::string>* hubLinksOut);

// Loads the external values into `net`, then writes the four kinds of the
// whole network under `baseName`, and of the neighbourhood of every node
// that is no standard residue under "<baseName>_<node id>".
void CalcPerturbations(const std::string& baseName, const std::string& outValFile, VGRClass& net,
                       const VGRClass& cmp, bool bDebug);
