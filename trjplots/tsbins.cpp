/*
 * Turns stored statistic values into bin indexes, and bins into the text of output files. A
 * StatRange checked by GetStatRange feeds either DistEdges and DistColumn for a table, or
 * MakeSurfAxis and BuildSurfGrid for a surface. Values are placed by rounding their distance from
 * the minimum in steps, so the bin lists serve as labels and sizes, not as search keys. The two
 * bin lists differ: distribution edges are padded by two steps below the minimum, surface axes are
 * not, and their index rules differ accordingly.
 */
#include "trjplots/tsbins.h"

#include <algorithm>
#include <cmath>

#include "output/matrix.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"

StatRange GetStatRange(const VGRClass& net, const std::string& stat, const std::string& fileName)
{
    const auto it = net.mTrjStatsRange.find(stat);
    if (it == net.mTrjStatsRange.end() || it->second.size() < 3 || !std::isfinite(it->second[0]) ||
        !std::isfinite(it->second[1]) || !std::isfinite(it->second[2]))
        Fail("error: stat name " + stat + " has no valid range (min, max, step) in vgr file " + fileName);
    const StatRange range{it->second[0], it->second[1], it->second[2]};
    // The index rules divide by the step, so a step of 0 must not get past this point.
    if (!(range.fStep > 0.0f))
        Fail("error: stat name " + stat + " has a range step that is not above 0 in vgr file " + fileName);
    return range;
}

StatRange CommonRange(const StatRange& a, const StatRange& b)
{
    // The result covers both ranges at the finer step: 0 to 10 by 1 and 2 to 14 by 0.5 give 0 to
    // 14 by 0.5.
    return {std::min(a.fMin, b.fMin), std::max(a.fMax, b.fMax), std::min(a.fStep, b.fStep)};
}

std::string FileNamePart(const std::string& text)
{
    std::string out = text;
    std::replace(out.begin(), out.end(), '/', '_');
    return out;
}

long long BinIndex(float value, float origin, float step, std::size_t count)
{
    // Computed in double and then rounded, so float noise does not shift a bin: 0.3 with origin 0
    // and step 0.1 comes out just under 3 and still gives index 3. A value less than half a step
    // below the origin belongs to bin 0.
    const double at = (static_cast<double>(value) - static_cast<double>(origin)) / static_cast<double>(step);
    if (!std::isfinite(at)) return -1;
    const double k = std::round(at);  // halves away from zero
    // The limits are tested on the double, because converting one that does not fit the integer
    // type is undefined.
    if (k < 0.0 || k >= static_cast<double>(count)) return -1;
    return static_cast<long long>(k);
}

std::vector<float> DistEdges(const StatRange& range)
{
    return MakeRange(true, range.fMin, range.fMax, range.fStep);
}

std::vector<float> DistColumn(const std::map<float, float>& table, const StatRange& range,
                              const std::vector<float>& edges)
{
    // The padded list starts two steps below the minimum.
    std::vector<float> column(edges.size(), 0.0f);
    for (const auto& [value, pcn] : table) {
        const double at =
            (static_cast<double>(value) - static_cast<double>(range.fMin)) / static_cast<double>(range.fStep);
        if (!std::isfinite(at)) continue;
        // The 2 skips the padding: with minimum 0 and step 1 the edges begin -2, -1, 0, so value 3
        // goes to index 5, whose edge is 3. Dropping the padding in DistEdges would require
        // changing this too. Values that share a bin are summed.
        const double k = std::round(at) + 2.0;
        if (k >= 0.0 && k < static_cast<double>(edges.size())) column[static_cast<std::size_t>(k)] += pcn;
    }
    return column;
}

std::string FormatDistTable(const std::vector<float>& edges, const std::vector<std::vector<float>>& columns)
{
    // One column selects the short heading and any other number the two-column one. Each column
    // needs at least as many entries as there are edges.
    std::string out = columns.size() == 1 ? "Val,Freq\n" : "Val,Freq1,Freq2\n";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        AppendNumber(out, edges[i]);
        for (const auto& column : columns) {
            out.push_back(',');
            AppendNumber(out, column[i]);
        }
        out.push_back('\n');
    }
    return out;
}

SurfAxis MakeSurfAxis(const StatRange& range)
{
    SurfAxis axis;
    axis.fOrigin = range.fMin;
    axis.fStep = range.fStep;
    // No bins are made, but origin and step are already set; callers recognise the case by the
    // empty list.
    if (!(range.fMin <= range.fMax)) return axis;
    const double span =
        (static_cast<double>(range.fMax) - static_cast<double>(range.fMin)) / static_cast<double>(range.fStep);
    // The count comes from the rounded span, the rule BinIndex uses, so the maximum gets the last
    // index: 0 to 1 by 0.1 gives 10 + 1 = 11 bins. Equal minimum and maximum give one bin.
    const auto count = static_cast<std::size_t>(std::llround(span)) + 1;
    // The accumulated bins below the maximum, then the maximum's own bin.
    axis.vfBins = MakeRange(false, range.fMin, range.fMax, range.fStep);
    // Accumulated float steps may yield a bin too many or too few, so the list is cut or extended
    // to the exact count.
    if (axis.vfBins.size() > count) axis.vfBins.resize(count);
    while (axis.vfBins.size() < count) {
        const float next =
            axis.vfBins.empty() ? (range.fMin - range.fStep) + range.fStep : axis.vfBins.back() + range.fStep;
        axis.vfBins.push_back(next);
    }
    return axis;
}

// The order as given wins if both are stored. If neither is, the swapped key is still returned;
// nothing is reported here, and BuildSurfGrid then finds no table.
StoredPair FindStoredPair(const VGRClass& net, const std::string& stat1, const std::string& stat2)
{
    StoredPair pair;
    pair.key = {stat1, stat2};
    if (!net.mTrjStatsPair.Contains(pair.key.first, pair.key.second)) {
        pair.key = {stat2, stat1};
        pair.bTransposed = true;
    }
    return pair;
}

SurfGrid BuildSurfGrid(const VGRClass& net, const StoredPair& pair, const SurfAxis& x, const SurfAxis& y)
{
    SurfGrid grid;
    grid.nx = x.vfBins.size();
    grid.ny = y.vfBins.size();
    // The cells are zeroed before the lookup, so a pair that is not stored gives a full-sized
    // surface of zeros instead of an empty grid.
    grid.vfCells.assign(grid.nx * grid.ny, 0.0f);
    TrjStatPairs::Table table;
    if (grid.Empty() || !net.mTrjStatsPair.Find(pair.key.first, pair.key.second, table)) return grid;
    for (const auto& [values, pcn] : table) {
        // For a swapped pair, a stored entry (3, 7) is read as x = 7 and y = 3. Only the values
        // are exchanged; the axes already follow the requested order.
        const float vx = pair.bTransposed ? values.second : values.first;
        const float vy = pair.bTransposed ? values.first : values.second;
        const long long ix = BinIndex(vx, x.fOrigin, x.fStep, grid.nx);
        const long long iy = BinIndex(vy, y.fOrigin, y.fStep, grid.ny);
        if (ix >= 0 && iy >= 0)
            grid.vfCells[static_cast<std::size_t>(iy) * grid.nx + static_cast<std::size_t>(ix)] += pcn;
    }
    return grid;
}

namespace {

// Rounded to two decimals in single precision: times 100, to the nearest
// whole number (halves away from zero), divided by 100.
float RoundTwoDecimals(float value)
{
    const float hundreds = value * 100.0f;
    return std::round(hundreds) / 100.0f;
}

}  // namespace

float OverlapValue(float p1, float p2)
{
    const float a = RoundTwoDecimals(p1);
    const float b = RoundTwoDecimals(p2);
    // The threshold is applied after rounding: 0.504 becomes 0.5 and leaves the first network's
    // value, while 0.506 becomes 0.51 and gives -0.51. The sign tells which network a cell shows.
    return b > 0.5f ? -b : a;
}

float DiffValue(float p1, float p2)
{
    // For populations, which are not negative, p1 > p2 also means p1 is above 0, so the division
    // below is defined. 80 against 60 gives 20 / 80 = 25. A NaN fails the comparison and gives 0.
    if (!(p1 > p2)) return 0.0f;
    const float lost = p1 - p2;
    const float share = lost / p1;
    return share * 100.0f;
}

void AppendNumber(std::string& out, float value)
{
    // A table never shows "nan" or "inf".
    AppendDefaultFormat(out, std::isfinite(value) ? static_cast<double>(value) : 0.0);
}

void WriteOutputFile(const std::string& fileName, const std::string& text, const std::string& failure)
{
    std::string reason;
    if (WriteFileAtomically(fileName, text, reason) != AtomicWrite::Ok)
        Fail((failure.empty() ? "error: unable to write " + fileName + " file" : failure) + ": " + reason);
}
