#include "paths/paths_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/gnuplot.h"
#include "paths/text_out.h"

int PathsStats::ForceClass(float avgForce)
{
    int c = static_cast<int>(std::trunc(avgForce));
    return c > 10 ? 10 : c;
}

// The tenths of the value, truncated. A value within float rounding of a
// tenth (the float read for 0.7 is just below it) is on that tenth; one that
// is truly below it, such as 0.899946, stays on the line below.
int PathsStats::CorrClass(float maxCorr)
{
    const double x = static_cast<double>(maxCorr) * 10.0;
    const double tenth = std::nearbyint(x);
    const double tolerance = 4.0 * std::numeric_limits<float>::epsilon() * std::max(1.0, std::fabs(tenth));
    return static_cast<int>(std::fabs(x - tenth) <= tolerance ? tenth : std::trunc(x));
}

int PathsStats::ScoreClass(float corrNodes)
{
    return static_cast<int>(std::round(static_cast<double>(corrNodes) / 10.0) * 10.0);
}

int PathsStats::HubsClass(float hubs)
{
    return static_cast<int>(std::round(static_cast<double>(hubs) / 10.0)) * 10;
}

void PathsStats::Add(int len, const PathMeasures& m)
{
    const float v[kCount] = {static_cast<float>(len), m.fAvgForce, m.fMaxCorr, m.fCorrNodes, m.fHubs};
    for (int q = 0; q < kCount; ++q) {
        double d = v[q];
        sum_[q] += d;
        sq_[q] += q == kLength ? static_cast<double>(len) * len : d * d;
        if (v[q] < min_[q]) min_[q] = v[q];
        if (v[q] > max_[q]) max_[q] = v[q];
    }
    ++dist[kLength][LengthClass(len)];
    ++dist[kForce][ForceClass(m.fAvgForce)];
    ++dist[kCorr][CorrClass(m.fMaxCorr)];
    ++dist[kScore][ScoreClass(m.fCorrNodes)];
    ++dist[kHubs][HubsClass(m.fHubs)];
}

void PathsStats::Complete(VGRClass& net) const
{
    float* members[kCount][4] = {
        {&net.fMinPathsLength, &net.fAvgPathsLength, &net.fStdPathsLength, &net.fMaxPathsLength},
        {&net.fMinPathsForce, &net.fAvgPathsForce, &net.fStdPathsForce, &net.fMaxPathsForce},
        {&net.fMinPathsCorr, &net.fAvgPathsCorr, &net.fStdPathsCorr, &net.fMaxPathsCorr},
        {&net.fMinPathsScore, &net.fAvgPathsScore, &net.fStdPathsScore, &net.fMaxPathsScore},
        {&net.fMinPathsHubs, &net.fAvgPathsHubs, &net.fStdPathsHubs, &net.fMaxPathsHubs},
    };
    const double N = static_cast<double>(net.iNumOfPaths);
    for (int q = 0; q < kCount; ++q) {
        double avg = 0.0, var = 0.0;
        if (N > 0) {
            avg = sum_[q] / N;
            var = (sq_[q] - sum_[q] * sum_[q] / N) / N;
        }
        *members[q][0] = min_[q];
        *members[q][1] = static_cast<float>(avg);
        *members[q][2] = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
        *members[q][3] = max_[q];
    }
}

namespace {

void WriteDistribution(const std::string& file, const char* header, const std::map<int, std::int64_t>& dist,
                       int from, int to, int step, bool tenths, std::int64_t numOfPaths)
{
    TextOut out(file);
    out << header << '\n';
    for (int c = from; c <= to; c += step) {
        std::string line = tenths ? Num(c / 10.0) : std::to_string(c);
        auto it = dist.find(c);
        if (it == dist.end()) {
            line += ",0,0.0\n";
        } else {
            float share = static_cast<float>(it->second) / static_cast<float>(numOfPaths);
            line += "," + std::to_string(it->second) + "," + Num(static_cast<double>(share) * 100.0) + "\n";
        }
        out << line;
    }
    out.Close();
}

}  // namespace

void WritePathsStatsFiles(const VGRClass& net, const PathsStats& stats, bool bDrawPlots)
{
    const std::string& base = net.sBaseName;
    {
        TextOut info(base + "_pathstable_info.csv");
        std::string t = "Property,Value\n";
        auto line = [&](const char* label, double v) { t += std::string(label) + "," + Num(v) + "\n"; };
        t += "NetName," + net.sName + "\n";
        line("MinCorr", net.fMinCorr);
        line("MinRec", net.fMinRec);
        t += "NumOfPaths," + std::to_string(net.iNumOfPaths) + "\n";
        line("MinPathsLength", net.fMinPathsLength);
        line("AvgPathsLength", net.fAvgPathsLength);
        line("StDPathsLength", net.fStdPathsLength);
        line("MaxPathsLength", net.fMaxPathsLength);
        line("MinPathsForce", net.fMinPathsForce);
        line("AvgPathsForce", net.fAvgPathsForce);
        line("StDPathsForce", net.fStdPathsForce);
        line("MaxPathsForce", net.fMaxPathsForce);
        line("MinPathsCorr", net.fMinPathsCorr);
        line("AvgPathsCorr", net.fAvgPathsCorr);
        line("StDPathsCorr", net.fStdPathsCorr);
        line("MaxPathsCorr", net.fMaxPathsCorr);
        line("MinPathsScore", net.fMinPathsScore);
        line("AvgPathsScore", net.fAvgPathsScore);
        line("StdPathsScore", net.fStdPathsScore);
        line("MaxPathsScore", net.fMaxPathsScore);
        line("MinPathsHubs%", net.fMinPathsHubs);
        line("AvgPathsHubs%", net.fAvgPathsHubs);
        line("StdPathsHubs%", net.fStdPathsHubs);
        line("MaxPathsHubs%", net.fMaxPathsHubs);
        info << t;
        info.Close();
    }
    const int lenFrom = std::max(0, static_cast<int>(std::trunc(net.fMinPathsLength)) - 1);
    const int lenTo = static_cast<int>(std::trunc(net.fMaxPathsLength)) + 1;
    struct Dist {
        std::string file;
        const char* header;
        int q, from, to, step;
        bool tenths;
        const char* xLabel;
    };
    const std::vector<Dist> dists = {
        {base + "_paths_len_dist.csv", "Len,Paths,Paths%", PathsStats::kLength, lenFrom, lenTo, 1, false, "Length"},
        {base + "_paths_force_dist.csv", "Force,Paths,Paths%", PathsStats::kForce, 0, 10, 1, false, "Int. Strength"},
        {base + "_paths_corr_dist.csv", "Corr,Paths,Paths%", PathsStats::kCorr, 0, 10, 1, true,
         "Residues Average Correlation"},
        {base + "_paths_corrfract_dist.csv", "Score,Paths,Paths%", PathsStats::kScore, 0, 100, 10, false,
         "Correlated Residues %"},
        {base + "_paths_hubs_dist.csv", "Hubs,Paths,Paths%", PathsStats::kHubs, 0, 100, 10, false, "Hubs %"},
    };
    for (const Dist& d : dists)
        WriteDistribution(d.file, d.header, stats.dist[d.q], d.from, d.to, d.step, d.tenths, net.iNumOfPaths);
    for (const Dist& d : dists) {
        if (!bDrawPlots) break;
        std::string png = d.file.substr(0, d.file.size() - 4) + ".png";
        PlotDistribution(d.file, 1, 2, d.xLabel, "Number Of Paths", png);
    }
}
