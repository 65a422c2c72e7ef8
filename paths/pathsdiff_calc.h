// The comparison of the meta-paths and path statistics of two analysed
// networks.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/script_groups.h"

// The links and nodes of two meta-paths split into those of the first only,
// of both, and of the second only; every list keeps its meta-path order.
struct MetaPathSplit {
    std::vector<std::string> vsLinks1, vsSharedLinks, vsLinks2;
    std::vector<std::string> vsNodes1, vsNodes2;  // all nodes of each side
    std::vector<std::string> vsSpecNodes1, vsSharedNodes, vsSpecNodes2;
};

MetaPathSplit SplitMetaPaths(const std::vector<std::string>& metaPath1, const std::vector<std::string>& metaPath2);

// The texts of "<name>_mpdiff_info.csv" and "<name>_mpdiff_tab.csv".
std::string BuildPathsDiffInfo(const VGRClass& net1, const VGRClass& net2, const MetaPathSplit& split);
std::string BuildPathsDiffTable(const VGRClass& net1, const VGRClass& net2, const MetaPathSplit& split);

// What the comparison writes beside its two tables and fifteen charts.
struct PathsDiffOutput {
    std::vector<std::string> vsFormats;  // one pair of viewer scripts per 3D format
    bool bDraw2D = false;                // the 2D drawings
    bool bWriteInfo = false;             // the .info tables
    std::string sNet1Color, sNet2Color;  // of each network in the charts
    ScriptSettings script;               // of the viewer scripts
};

// Viewer scripts, 2D drawings and .info tables as `output` asks, the two
// tables and the fifteen charts, all named after `name`. The charts read each
// network's distribution tables.
void CalcPathsDiff(const std::string& name, const VGRClass& net1, const VGRClass& net2,
                   const std::string& sMPSelMode1, const std::string& sMPSelMode2, const PathsDiffOutput& output);
