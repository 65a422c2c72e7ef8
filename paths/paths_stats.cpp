/*
 * Folds the measures of accepted paths into sums, extremes and class counts, then turns them into
 * network members, tables and charts. Paths go in through Add, and shares are joined with Merge.
 * Complete then derives the averages, deviations and class maps, dividing by the path count
 * already stored in the network. The writer reads only those finished members and maps, so it has
 * to run after Complete.
 */
#include "paths/paths_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "output/gnuplot.h"
#include "paths/text_out.h"
#include "util/format.h"

int PathsStats::ForceClass(float avgForce)
{
    // Truncates toward zero and puts everything from 11 up into the top class: 3.9 gives 3, 12.7
    // gives 10. Only the upper end is clamped.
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
    // The tolerance grows with the value, and the floor of 1.0 keeps it from vanishing near zero.
    // For the float 0.7, x is about 6.9999999 and lies well within 0.0000033 of 7, so the class is
    // 7; 0.899946 is 0.00054 short of 9 and truncates to 8.
    const double tolerance = 4.0 * std::numeric_limits<float>::epsilon() * std::max(1.0, std::fabs(tenth));
    return static_cast<int>(std::fabs(x - tenth) <= tolerance ? tenth : std::trunc(x));
}

int PathsStats::ScoreClass(float corrNodes)
{
    // The class is the nearest multiple of ten itself, not its index, with halves rounded away
    // from zero: 44.9 gives 40 and 45 gives 50. The distribution table steps by 10 to match.
    return static_cast<int>(std::round(static_cast<double>(corrNodes) / 10.0) * 10.0);
}

int PathsStats::HubsClass(float hubs)
{
    return static_cast<int>(std::round(static_cast<double>(hubs) / 10.0)) * 10;
}

void PathsStats::Add(int len, const PathMeasures& m)
{
    // The order must follow the enum of quantities, since the loop uses one index for values, sums
    // and extremes.
    const float v[kCount] = {static_cast<float>(len), m.fAvgForce, m.fMaxCorr, m.fCorrNodes, m.fHubs};
    for (int q = 0; q < kCount; ++q) {
        double d = v[q];
        sum_[q].Add(d);
        // Length is squared from the integer, because its float copy would round above 2^24.
        sq_[q].Add(q == kLength ? static_cast<double>(len) * len : d * d);
        // A NaN fails both comparisons and so leaves the extremes as they were.
        if (v[q] < min_[q]) min_[q] = v[q];
        if (v[q] > max_[q]) max_[q] = v[q];
    }
    counts_[kLength].Add(LengthClass(len));
    counts_[kForce].Add(ForceClass(m.fAvgForce));
    counts_[kCorr].Add(CorrClass(m.fMaxCorr));
    counts_[kScore].Add(ScoreClass(m.fCorrNodes));
    counts_[kHubs].Add(HubsClass(m.fHubs));
}

void PathsStats::Merge(const PathsStats& other)
{
    // The class maps in dist are not merged, so all shares must be joined before Complete builds
    // them.
    for (int q = 0; q < kCount; ++q) {
        sum_[q].Merge(other.sum_[q]);
        sq_[q].Merge(other.sq_[q]);
        counts_[q].Merge(other.counts_[q]);
        if (other.min_[q] < min_[q]) min_[q] = other.min_[q];
        if (other.max_[q] > max_[q]) max_[q] = other.max_[q];
    }
}

void PathsStats::Complete(VGRClass& net)
{
    // Rows follow the enum of quantities; columns are minimum, average, deviation and maximum.
    float* members[kCount][4] = {
        {&net.fMinPathsLength, &net.fAvgPathsLength, &net.fStdPathsLength, &net.fMaxPathsLength},
        {&net.fMinPathsForce, &net.fAvgPathsForce, &net.fStdPathsForce, &net.fMaxPathsForce},
        {&net.fMinPathsCorr, &net.fAvgPathsCorr, &net.fStdPathsCorr, &net.fMaxPathsCorr},
        {&net.fMinPathsScore, &net.fAvgPathsScore, &net.fStdPathsScore, &net.fMaxPathsScore},
        {&net.fMinPathsHubs, &net.fAvgPathsHubs, &net.fStdPathsHubs, &net.fMaxPathsHubs},
    };
    const double N = static_cast<double>(net.iNumOfPaths);
    for (int q = 0; q < kCount; ++q) {
        // Without paths the average and deviation stay 0, while the extremes keep their starting
        // values of 999.999 and -999.999.
        double avg = 0.0, var = 0.0;
        if (N > 0) {
            const double sum = sum_[q].Value(), sq = sq_[q].Value();
            avg = sum / N;
            // Population variance from the two sums: lengths 3 and 5 give (34 - 64 / 2) / 2 = 1.
            // Rounding can push it slightly below zero for equal values, so only a positive
            // variance reaches the square root.
            var = (sq - sum * sum / N) / N;
        }
        *members[q][0] = min_[q];
        *members[q][1] = static_cast<float>(avg);
        *members[q][2] = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
        *members[q][3] = max_[q];
        dist[q] = counts_[q].Map();
    }
}

void ExactSum::Add(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int e = static_cast<int>((bits >> 52) & 0x7ff);
    // Infinities and NaNs have no fixed-point form and are summed apart, to be added back in
    // Value.
    if (e == 0x7ff) {
        special_ += x;
        return;
    }
    std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
    if (m == 0 && e == 0) return;
    // Normal numbers have an implied leading bit that is not stored; subnormals lack it and share
    // the scale of exponent 1, hence position 0 for both.
    if (e != 0) m |= std::uint64_t{1} << 52;
    // x = m * 2^(pos - 1074), the mantissa spread over three limbs.
    const int pos = e == 0 ? 0 : e - 1;
    // For 1.0 the position is 1022, so at is 31 and shift is 30. The mantissa 2^52 then adds 2^18
    // to limb 33, whose unit is 2^-18. The largest finite exponent reaches limb 65, which leaves
    // two limbs of headroom.
    const int at = pos / 32;
    const int shift = pos % 32;
    // Each half has at most 32 bits and shift is at most 31, so neither shifted half overflows 64
    // bits.
    const std::uint64_t lo = (m & 0xffffffffu) << shift, hi = (m >> 32) << shift;
    const std::int64_t sign = (bits >> 63) ? -1 : 1;
    limb_[at] += sign * static_cast<std::int64_t>(lo & 0xffffffffu);
    limb_[at + 1] += sign * static_cast<std::int64_t>((lo >> 32) + (hi & 0xffffffffu));
    limb_[at + 2] += sign * static_cast<std::int64_t>(hi >> 32);
    // One call changes a limb by less than 2^33, so carries can wait for 2^30 calls without
    // overflowing a signed limb.
    if (++adds_ == (std::int64_t{1} << 30)) Normalise();
}

void ExactSum::Normalise()
{
    for (int i = 0; i + 1 < kLimbs; ++i) {
        // A limb of -1 gives a carry of -1, becomes 2^32 - 1 and takes 1 from the next limb. The
        // last limb is not reduced and holds whatever is carried into it.
        std::int64_t carry = limb_[i] >> 32;  // floor division by 2^32
        limb_[i] -= carry * (std::int64_t{1} << 32);
        limb_[i + 1] += carry;
    }
    adds_ = 0;
}

void ExactSum::Merge(const ExactSum& other)
{
    // The copy is normalised because other is const. With both sides reduced first, the limb
    // additions have ample room, and the last pass restores the reduced form.
    ExactSum o = other;
    o.Normalise();
    Normalise();
    for (int i = 0; i < kLimbs; ++i) limb_[i] += o.limb_[i];
    Normalise();
    special_ += other.special_;
}

double ExactSum::Value() const
{
    // Works on a copy, so reading the sum leaves its limbs and its count of additions unchanged.
    ExactSum c = *this;
    c.Normalise();
    // Every limb but the top one is in [0, 2^32) now: the state is the same
    // for equal sums, and so is the double read from it.
    double r = 0.0;
    for (int i = kLimbs - 1; i >= 0; --i)
        if (c.limb_[i] != 0) r += std::ldexp(static_cast<double>(c.limb_[i]), 32 * i - 1074);
    return r + special_;
}

void ClassCounts::Merge(const ClassCounts& other)
{
    for (int c = 0; c < kDense; ++c) dense_[c] += other.dense_[c];
    for (const auto& [c, k] : other.rest_) rest_[c] += k;
}

std::map<int, std::int64_t> ClassCounts::Map() const
{
    std::map<int, std::int64_t> m = rest_;
    // Add sends classes 0 to 127 to the dense array and the rest to the map, so no entry is
    // overwritten here. Zero counts are left out, and a missing key means no paths.
    for (int c = 0; c < kDense; ++c)
        if (dense_[c] != 0) m[c] = dense_[c];
    return m;
}

namespace {

void WriteDistribution(const std::string& file, const char* header, const std::map<int, std::int64_t>& dist,
                       int from, int to, int step, bool tenths, std::int64_t numOfPaths)
{
    std::string out = std::string(header) + "\n";
    // Both bounds are included. Classes outside them get no row, but their paths still count in
    // the total behind each share.
    for (int c = from; c <= to; c += step) {
        if (tenths)
            AppendDefaultFormat(out, c / 10.0);
        else
            out += std::to_string(c);
        auto it = dist.find(c);
        if (it == dist.end()) {
            out += ",0,0.0\n";
        } else {
            float share = static_cast<float>(it->second) / static_cast<float>(numOfPaths);
            out += "," + std::to_string(it->second) + ",";
            AppendDefaultFormat(out, static_cast<double>(share) * 100.0);
            out += "\n";
        }
    }
    WriteTableText(file, out);
}

}  // namespace

void WritePathsStatsFiles(const VGRClass& net, const PathsStats& stats, bool bDrawPlots)
{
    const std::string& base = net.sBaseName;
    {
        std::string t = "Property,Value\n";
        auto line = [&](const char* label, double v) {
            t += std::string(label) + ",";
            AppendDefaultFormat(t, v);
            t += "\n";
        };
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
        WriteTableText(base + "_pathstable_info.csv", t);
    }
    // The table shows one class beyond each extreme, but none below 0: lengths 3 to 6 give rows 2
    // to 7. Without paths the starting extremes give 998 to -998, so only the header is written.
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
    // Charts are requested in a second loop, once all five tables have been written, because each
    // call is given the table's file name.
    for (const Dist& d : dists) {
        if (!bDrawPlots) break;
        // Drops the four characters of ".csv" to name the image after its table.
        std::string png = d.file.substr(0, d.file.size() - 4) + ".png";
        PlotDistribution(d.file, 1, 2, d.xLabel, "Number Of Paths", png);
    }
}
