// What -tsplots and -tsdiffplots share: the options both scan, the load of a
// statistics network, and the messages of a statistic missing from a network.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "network/vgrclass.h"
#include "trjplots/tsbins.h"

struct TsPlotsRequest {
    std::string sName;  // -name
    bool bSmoothSurf = true;
    std::vector<std::string> vsDistStats;
    std::vector<std::pair<std::string, std::string>> vSurfStatPairs;
};

// Takes one of -name, -smoothsurf, -dist and -surf into the request; false
// for any other option. Fails on a bad -smoothsurf or -surf value.
bool ScanTsPlotsOption(const std::string& option, const std::string& value, TsPlotsRequest& request);


// Loads a network for its trajectory statistics: no merge, no glycine flag,
// both minimums 100, the labels file (empty for none); of the joint tables of
// the statistics only those of the surfaces' pairs.
void LoadStatsNetwork(VGRClass& net, const std::string& fileName, const std::string& labFile,
                      const std::vector<std::pair<std::string, std::string>>& surfPairs);

// Fails unless `stat` is a statistic of the network: `lead` is the start of
// the first message line ("error: stat name ", "error: the first stat name "
// ...), `option` the option that named it.
void CheckStatName(const VGRClass& net, const std::string& stat, const std::string& lead, const std::string& option,
                   const std::string& fileName);

// Writes the matrix file of the axes (`cell` gives each value). Returns
// whether the surface has cells; one without cells gets neither basins nor
// picture, and says so in one line on standard error.
template <typename CellFn>
bool WriteSurfMatrix(const SurfAxis& x, const SurfAxis& y, const std::string& matrixFile, CellFn cell);

// The line of a surface without cells.
void ReportEmptySurface(const std::string& matrixFile);

template <typename CellFn>
bool WriteSurfMatrix(const SurfAxis& x, const SurfAxis& y, const std::string& matrixFile, CellFn cell)
{
    WriteOutputFile(matrixFile, FormatSurfMatrix(x.vfBins, y.vfBins, cell));
    if (x.vfBins.empty() || y.vfBins.empty()) {
        ReportEmptySurface(matrixFile);
        return false;
    }
    return true;
}
