// Statistics of the accepted paths of a run: the 20 members of the network,
// the paths info table and the five distributions with their charts.
#pragma once

#include <cstdint>
#include <map>

#include "network/vgrclass.h"
#include "paths/calc_paths.h"

// A sum of doubles kept exactly (fixed point over the whole double range),
// so that sums of any shares of the values, added in any order, round to the
// same double.
class ExactSum {
public:
    void Add(double x);
    void Merge(const ExactSum& other);
    double Value() const;

private:
    void Normalise();
    static constexpr int kLimbs = 68;  // 32 bits each from 2^-1074
    std::int64_t limb_[kLimbs] = {};
    std::int64_t adds_ = 0;
    double special_ = 0.0;  // infinities and NaNs
};

// Paths per class of one quantity: small classes counted in place.
class ClassCounts {
public:
    void Add(int c)
    {
        if (c >= 0 && c < kDense)
            ++dense_[c];
        else
            ++rest_[c];
    }
    void Merge(const ClassCounts& other);
    std::map<int, std::int64_t> Map() const;

private:
    static constexpr int kDense = 128;
    std::int64_t dense_[kDense] = {};
    std::map<int, std::int64_t> rest_;
};

// The statistics of a share of the accepted paths; shares gathered on
// several threads merge exactly, whatever the shares.
class PathsStats {
public:
    // Length, Force, Corr, Score, Hubs.
    enum { kLength, kForce, kCorr, kScore, kHubs, kCount };

    void Add(int len, const PathMeasures& m);
    void Merge(const PathsStats& other);
    // The 20 statistics members of the network, over net.iNumOfPaths paths,
    // and the distributions.
    void Complete(VGRClass& net);

    // Class -> number of paths, by quantity (filled by Complete).
    std::map<int, std::int64_t> dist[kCount];

    static int LengthClass(int len) { return len; }
    static int ForceClass(float avgForce);
    static int CorrClass(float maxCorr);
    static int ScoreClass(float corrNodes);
    static int HubsClass(float hubs);

private:
    ExactSum sum_[kCount];
    ExactSum sq_[kCount];
    ClassCounts counts_[kCount];
    float min_[kCount] = {999.999f, 999.999f, 999.999f, 999.999f, 999.999f};
    float max_[kCount] = {-999.999f, -999.999f, -999.999f, -999.999f, -999.999f};
};

// "<sBaseName>_pathstable_info.csv", the five "<sBaseName>_paths_<kind>_dist.csv"
// files and (with bDrawPlots) their PNG charts.
void WritePathsStatsFiles(const VGRClass& net, const PathsStats& stats, bool bDrawPlots = true);
