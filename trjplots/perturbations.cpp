/*
 * Measures how much hub and link frequency a network loses against a compared one, and turns the
 * results into tables and pictures. CalcScopePerturbations fills four maps of percentages keyed by
 * hub or link id. WritePertDist bins the values of one such map, while CalcAndPlotSurf sets a map
 * against a second one by shared key and counts the items per cell. Both write their data file
 * before the plotting calls that take its name. Losses come from DiffValue, so a frequency that
 * stays equal or grows counts as 0.
 */
#include "trjplots/perturbations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>

#include "output/gnuplot.h"
#include "output/matrix.h"
#include "output/plots.h"
#include "trjplots/tsbins.h"
#include "trjplots/tscommon.h"
#include "util/linkkey.h"

void WritePertDist(const std::string& csvFile, const std::string& pngFile, const std::string& xLabel,
                   const std::string& yLabel, const std::map<std::string, float>& values)
{
    // Bins outside the eleven are never written: only the whole counts them.
    std::array<float, 11> counts{};
    for (const auto& entry : values) {
        // Halves round away from zero: 25 gives 2.5, then 3, and lands in bin 30, while 24 lands
        // in bin 20. A value of 105 gives 11 and is left out, as is a NaN, which fails both
        // comparisons.
        const double bin = std::round(static_cast<double>(entry.second) / 10.0);
        if (bin >= 0.0 && bin <= 10.0) counts[static_cast<std::size_t>(bin)] += 1.0f;
    }
    // The divisor is the size of the map, not the number of binned values, so the column can add
    // up to less than 100.
    const auto whole = static_cast<float>(values.size());
    std::string text = "Pert,Pcn\n";
    for (std::size_t k = 0; k < counts.size(); ++k) {
        AppendNumber(text, static_cast<float>(k * 10));
        text.push_back(',');
        // The test for an empty map avoids 0 / 0. With 4 values, one of them in this bin, the
        // result is 25.
        AppendNumber(text, values.empty() ? 0.0f : counts[k] / whole * 100.0f);
        text.push_back('\n');
    }
    WriteOutputFile(csvFile, text, "unable to write file: " + csvFile);
    PlotDistribution(csvFile, 1, 2, xLabel, yLabel, pngFile);
}

namespace {

// The axis of one data map: step 1 from its smallest to its largest value;
// no bins for an empty map.
SurfAxis DataAxis(const std::map<std::string, float>& data)
{
    // A minimum of 1 above a maximum of 0 is the form MakeSurfAxis answers with no bins. The early
    // return also keeps the end iterators of an empty map from being dereferenced below.
    if (data.empty()) return MakeSurfAxis({1.0f, 0.0f, 1.0f});
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end(),
                                              [](const auto& a, const auto& b) { return a.second < b.second; });
    // The smallest value is the origin, so bins need not be whole numbers: data from 0.5 to 2.5
    // give bins 0.5, 1.5 and 2.5.
    return MakeSurfAxis({lo->second, hi->second, 1.0f});
}

}  // namespace

// The axes span the whole data maps, not just the listed items, so an item list that covers part
// of a map still gets the full grid. Each item found in both maps adds one to a cell, and the
// counts become percentages afterwards.
void CalcAndPlotSurf(const std::string& matrixFile, const std::string& pngFile, const std::string& basinsFile,
                     const std::string& xLabel, const std::string& yLabel, const std::string& cbLabel,
                     const std::vector<std::string>& items, const std::map<std::string, float>& xData,
                     const std::map<std::string, float>& yData, bool bDebug)
{
    std::cerr << "BEG " << matrixFile << '\n';
    const SurfAxis x = DataAxis(xData);
    const SurfAxis y = DataAxis(yData);
    const std::size_t nx = x.vfBins.size();
    const std::size_t ny = y.vfBins.size();
    std::vector<float> cells(nx * ny, 0.0f);
    for (const std::string& item : items) {
        const auto ix = xData.find(item);
        if (ix == xData.end()) {
            std::cerr << "CalcAndPlotSurf: warning, x data does not have a value for item " << item
                      << "; skipping\n";
            continue;
        }
        const auto iy = yData.find(item);
        if (iy == yData.end()) {
            std::cerr << "CalcAndPlotSurf: warning, y data does not have a value for item " << item
                      << "; skipping\n";
            continue;
        }
        const long long cx = BinIndex(ix->second, x.fOrigin, x.fStep, nx);
        const long long cy = BinIndex(iy->second, y.fOrigin, y.fStep, ny);
        // Cells are stored row by row, nx to a row, so cell (2, 1) of a grid with nx = 5 is at 1 *
        // 5 + 2 = 7. The lambda that formats the matrix must use the same rule.
        if (cx >= 0 && cy >= 0) cells[static_cast<std::size_t>(cy) * nx + static_cast<std::size_t>(cx)] += 1.0f;
    }
    const auto whole = static_cast<float>(items.size());
    // Two of 8 items in one cell give 25, even if some of the 8 were skipped for lack of a value.
    for (float& cell : cells) cell = items.empty() ? 0.0f : cell / whole * 100.0f;
    WriteOutputFile(matrixFile,
                    FormatSurfMatrix(x.vfBins, y.vfBins, [&](std::size_t cx, std::size_t cy) { return cells[cy * nx + cx]; }),
                    "unable to write file: " + matrixFile);
    // The matrix file exists in either case; the basins table and the picture need at least one
    // cell.
    if (nx > 0 && ny > 0) {
        WriteBasinsTable(basinsFile, matrixFile, 3, bDebug);
        PlotMatrixMap(matrixFile, xLabel, yLabel, cbLabel, pngFile, true, 0.0f);
    } else {
        ReportEmptySurface(matrixFile);
    }
    std::cerr << "END " << matrixFile << '\n';
}

namespace {

float FreqOf(const std::map<std::string, float>& freqs, const std::string& key)
{
    const auto it = freqs.find(key);
    return it == freqs.end() ? 0.0f : it->second;
}

// F2 of a hub: its frequency in the compared network when it is a hub there.
float ComparedHubFreq(const VGRClass& cmp, const std::string& hub)
{
    // Being a hub in the compared network is tested separately from having a frequency there. A
    // node that is no longer a hub counts as 0, so a hub with any positive frequency in the first
    // network shows a loss of 100.
    return cmp.IsHub(hub) ? FreqOf(cmp.mHubFreq, hub) : 0.0f;
}

// F2 of a link: its frequency in the compared network when it is a selected
// link there.
float ComparedLinkFreq(const VGRClass& cmp, const std::string& link)
{
    // The same rule for links: one that is not selected in the compared network counts as fully
    // lost, whatever frequency is stored for it.
    return cmp.IsSeleLink(link) ? FreqOf(cmp.mLinkFreq, link) : 0.0f;
}

}  // namespace

// Works in order: hub losses, link losses, hub link losses, then the scaling of the per-hub
// counts. Until that last step mHubHLinksPert holds numbers of links, not percentages, so the
// scaling has to come after the hub links are counted.
PertMaps CalcScopePerturbations(const VGRClass& net, const VGRClass& cmp, const std::vector<std::string>& hubs,
                                const std::vector<std::string>& links, const std::vector<std::string>& hubLinks,
                                std::vector<std::string>* hubLinksOut)
{
    PertMaps maps;
    if (hubLinksOut != nullptr) hubLinksOut->clear();
    for (const std::string& hub : hubs) {
        // Starting at 0 gives every hub of the scope an entry, even one that loses no link.
        maps.mHubHLinksPert[hub] = 0.0f;
        maps.mHubsFreqPert[hub] = DiffValue(FreqOf(net.mHubFreq, hub), ComparedHubFreq(cmp, hub));
    }
    for (const std::string& link : links) {
        maps.mLinksFreqPert[link] = DiffValue(FreqOf(net.mLinkFreq, link), ComparedLinkFreq(cmp, link));
        if (hubLinksOut != nullptr) {
            const std::vector<std::string> ends = SplitLink(link);
            // One hub end is enough to make a hub link.
            if (net.IsHub(ends[0]) || net.IsHub(ends[1])) hubLinksOut->push_back(link);
        }
    }
    for (const std::string& link : hubLinksOut != nullptr ? *hubLinksOut : hubLinks) {
        const float f1 = FreqOf(net.mLinkFreq, link);
        const float f2 = ComparedLinkFreq(cmp, link);
        // Any drop counts as one link, however small, and a link between two hubs counts for both.
        // With f1 = 60 and f2 = 45 each hub end gains 1, and the link's own loss is 15 / 60 = 25
        // percent.
        if (f1 > f2)
            for (const std::string& end : SplitLink(link))
                if (net.IsHub(end)) maps.mHubHLinksPert[end] += 1.0f;
        maps.mHLinksFreqPert[link] = DiffValue(f1, f2);
    }
    for (const std::string& hub : hubs) {
        // A hub without selected links has no hub link to lose.
        const auto it = net.mNodeDegree.find(hub);
        const float degree = it == net.mNodeDegree.end() ? 0.0f : static_cast<float>(it->second);
        float& value = maps.mHubHLinksPert[hub];
        // The count becomes a share of the hub's degree: 1 weakened link out of 4 gives 25.
        value = degree > 0.0f ? value / degree * 100.0f : 0.0f;
    }
    return maps;
}
