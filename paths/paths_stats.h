// Statistics of the accepted paths of a run: the 20 members of the network,
// the paths info table and the five distributions with their charts.
#pragma once

#include <cstdint>
#include <map>

#include "network/vgrclass.h"
#include "paths/calc_paths.h"

class PathsStats {
public:
    // Length, Force, Corr, Score, Hubs.
    enum { kLength, kForce, kCorr, kScore, kHubs, kCount };

    void Add(int len, const PathMeasures& m);
    // The 20 statistics members of the network, over net.iNumOfPaths paths.
    void Complete(VGRClass& net) const;

    // Class -> number of paths, by quantity.
    std::map<int, std::int64_t> dist[kCount];

    static int LengthClass(int len) { return len; }
    static int ForceClass(float avgForce);
    static int CorrClass(float maxCorr);
    static int ScoreClass(float corrNodes);
    static int HubsClass(float hubs);

private:
    double sum_[kCount] = {};
    double sq_[kCount] = {};
    float min_[kCount] = {999.999f, 999.999f, 999.999f, 999.999f, 999.999f};
    float max_[kCount] = {-999.999f, -999.999f, -999.999f, -999.999f, -999.999f};
};

// "<sBaseName>_pathstable_info.csv", the five "<sBaseName>_paths_<kind>_dist.csv"
// files and (with bDrawPlots) their PNG charts.
void WritePathsStatsFiles(const VGRClass& net, const PathsStats& stats, bool bDrawPlots = true);
