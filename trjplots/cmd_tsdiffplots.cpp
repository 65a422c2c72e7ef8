// -tsdiffplots: the trajectory statistics of two network files on common
// bins, with the overlap and the difference of their surfaces.
#include <algorithm>
#include <cmath>

#include "network/vgrclass.h"
#include "output/gnuplot.h"
#include "output/matrix.h"
#include "output/plots.h"
#include "output/stats.h"
#include "trjplots/cmd_tsplots.h"
#include "trjplots/tsbins.h"
#include "trjplots/tscommon.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/smallfiles.h"

namespace {

// Keeps a network together with the path it was loaded from, which is handed to the name checks
// and range lookups.
struct NetFile {
    VGRClass net;
    std::string sFile;
};

// The run settings the outputs follow.
struct DiffPlotSettings {
    std::string sNet1Colour, sNet2Colour;  // the curves of the first and the second network
    bool bDebug = false;                   // the basin search trace
};

// Two-column distribution table, statistics table and two-curve picture of
// one statistic.
void WriteDistOutputs(const NetFile& one, const NetFile& two, const std::string& baseName, const std::string& stat,
                      const DiffPlotSettings& settings)
{
    // Both names are checked before at(stat) reads the values further down, each against its own
    // network and file.
    CheckStatName(one.net, stat, "error: stat name ", "-dist", one.sFile);
    CheckStatName(two.net, stat, "error: stat name ", "-dist", two.sFile);
    // One range and one set of edges serve both networks, so a row of the table stands for the
    // same bin in both columns.
    const StatRange range = CommonRange(GetStatRange(one.net, stat, one.sFile), GetStatRange(two.net, stat, two.sFile));
    const std::vector<float> edges = DistEdges(range);
    const std::string stem = baseName + "_" + FileNamePart(stat);
    const std::string distFile = stem + "_dist.csv";
    WriteOutputFile(distFile, FormatDistTable(edges, {DistColumn(one.net.mTrjStatsSingle.at(stat), range, edges),
                                                      DistColumn(two.net.mTrjStatsSingle.at(stat), range, edges)}));
    // The statistics table and the picture take the path of the distribution table, not its data,
    // so that file has to be written first.
    WriteStatsTable2(stem + "_dist_info.csv", distFile);
    PlotTwoCurvesOneFile(distFile, 1, 2, 3, {one.net.sName, settings.sNet1Colour}, {two.net.sName, settings.sNet2Colour},
                         {stat, "Frames %", stem + "_dist.png"});
}

// Both surfaces with their basins and the side-by-side picture, the overlap
// surface and the difference surface of one statistic pair. Each network's
// pair is read in the order that network stores it.
void WriteSurfOutputs(const NetFile& one, const NetFile& two, const std::string& baseName,
                      const std::pair<std::string, std::string>& stats, bool smooth, bool bDebug)
{
    const auto& [stat1, stat2] = stats;
    CheckStatName(one.net, stat1, "error: the first stat name ", "-surf", one.sFile);
    CheckStatName(one.net, stat2, "error: the second stat name ", "-surf", one.sFile);
    CheckStatName(two.net, stat1, "error: the first stat name ", "-surf", two.sFile);
    CheckStatName(two.net, stat2, "error: the second stat name ", "-surf", two.sFile);
    // Each axis spans the common range of both networks. Cell (ix, iy) therefore covers the same
    // bin in both grids, which the cell-by-cell overlap and difference below depend on.
    const SurfAxis x =
        MakeSurfAxis(CommonRange(GetStatRange(one.net, stat1, one.sFile), GetStatRange(two.net, stat1, two.sFile)));
    const SurfAxis y =
        MakeSurfAxis(CommonRange(GetStatRange(one.net, stat2, one.sFile), GetStatRange(two.net, stat2, two.sFile)));
    const SurfGrid grid1 = BuildSurfGrid(one.net, FindStoredPair(one.net, stat1, stat2), x, y);
    const SurfGrid grid2 = BuildSurfGrid(two.net, FindStoredPair(two.net, stat1, stat2), x, y);
    // The largest cell of either grid, rounded up, becomes one colour limit for both surfaces, so
    // equal colours mean equal values. Maxima of 3.2 and 4.1 give 5; if no cell is above 0, the
    // limit is 0.
    float running = 0.0f;
    for (float cell : grid1.vfCells) running = std::max(running, cell);
    for (float cell : grid2.vfCells) running = std::max(running, cell);
    const float colorMax = std::ceil(running);

    const std::string stem = baseName + "_" + FileNamePart(stat1) + "_vs_" + FileNamePart(stat2);
    const std::string matrix1 = stem + "_net1_surfmat.dat";
    const std::string matrix2 = stem + "_net2_surfmat.dat";
    const std::string overlap = stem + "_overlap_surfmat.dat";
    const std::string diff = stem + "_diff_surfmat.dat";
    // The returned function refers to the grid instead of copying it, so the grid must outlive it.
    // grid1 and grid2 live to the end of this function; a temporary grid would not do.
    auto cellsOf = [](const SurfGrid& grid) {
        return [&grid](std::size_t ix, std::size_t iy) { return GetSurfCellValue(grid, ix, iy); };
    };
    // The result for the first matrix decides for both networks, as both are laid on the same x
    // and y. When it is false, the basin tables and pictures are skipped, but the second, overlap
    // and difference matrices are still written.
    const bool hasCells = WriteSurfMatrix(x, y, matrix1, cellsOf(grid1));
    WriteOutputFile(matrix2, FormatSurfMatrix(x.vfBins, y.vfBins, cellsOf(grid2)));
    if (hasCells) {
        // The basin tables and the side-by-side picture are given the matrix paths, so both matrix
        // files must be written by now.
        WriteBasinsTable(stem + "_net1_surfmat_info.dat", matrix1, 3, bDebug);
        WriteBasinsTable(stem + "_net2_surfmat_info.dat", matrix2, 3, bDebug);
        PlotTwoMatricesSideBySide(matrix1, matrix2, one.net.sName, two.net.sName,
                                  {stat1, stat2, stem + "_surfmat_2plt.png"}, {"Frames %", colorMax, smooth});
    }
    // Both surfaces are read at the same indices and reduced to one value per cell. The file comes
    // before its picture, which is given the path.
    WriteOutputFile(overlap, FormatSurfMatrix(x.vfBins, y.vfBins, [&](std::size_t ix, std::size_t iy) {
                        return OverlapValue(GetSurfCellValue(grid1, ix, iy), GetSurfCellValue(grid2, ix, iy));
                    }));
    // The overlay gets the same colour limit as the side-by-side picture, so the two can be
    // compared.
    if (hasCells)
        PlotTwoMatricesOverlay(overlap, one.net.sName, two.net.sName, stat1, stat2, "Frames %", colorMax,
                               stem + "_surfmat.png");
    WriteOutputFile(diff, FormatSurfMatrix(x.vfBins, y.vfBins, [&](std::size_t ix, std::size_t iy) {
                        return DiffValue(GetSurfCellValue(grid1, ix, iy), GetSurfCellValue(grid2, ix, iy));
                    }));
    // colorMax is not passed here: it is the limit for the frame percentages of the surfaces,
    // while these cells hold differences.
    if (hasCells) PlotMatrixMap(diff, stat1, stat2, "Perturbation %", stem + "_diff_surfmat.png", smooth, 0.0f);
}

}  // namespace

// Works in a fixed order: scan all options, load both networks, then write the outputs,
// distributions before surfaces. Loading needs the complete list of surface pairs, and the default
// output name needs the names of the loaded networks.
int CmdTsDiffPlots(std::vector<std::string> words)
{
    const std::string kNeedVgr1 = "error: you need to pass a .vgr file to -vgr1";
    if (words.size() < 2) Fail(kNeedVgr1);
    const OptionPairs pairs = ParseOptionPairs(words, 0);
    if (pairs.empty()) Fail(kNeedVgr1);
    TsPlotsRequest request;
    NetFile one, two;
    bool bVgr1 = false, bVgr2 = false;
    std::string labFile1, labFile2;
    for (const auto& [option, value] : pairs) {
        // Options that the shared scanner accepts go into request and are done with; the names
        // below are the ones it leaves.
        if (ScanTsPlotsOption(option, value, request)) continue;
        if (option == "-vgr1") {
            one.sFile = value;
            bVgr1 = true;
        } else if (option == "-vgr2") {
            two.sFile = value;
            bVgr2 = true;
        } else if (option == "-labfile") {
            // Later options overwrite earlier ones. With -labfile A followed by -labfile2 B, the
            // networks get A and B; in the reverse order both get A.
            labFile1 = labFile2 = value;
        } else if (option == "-labfile1") {
            labFile1 = value;
        } else if (option == "-labfile2") {
            labFile2 = value;
        } else {
            FailUnknownOption(option);
        }
    }
    if (!bVgr1) Fail(kNeedVgr1);
    if (!bVgr2) Fail("error: you need to pass a .vgr file to -vgr2");

    LoadStatsNetwork(one.net, one.sFile, labFile1, request.vSurfStatPairs);
    LoadStatsNetwork(two.net, two.sFile, labFile2, request.vSurfStatPairs);
    // Reached only after both networks are loaded, so a call without -dist or -surf still reads
    // both files first.
    if (request.vsDistStats.empty() && request.vSurfStatPairs.empty())
        Fail("error: -tsdiffplots needs at least a -dist or -surf oprion, none passed");
    // A request name "run1" gives "run1_tsdiffplot"; without one, the name is put together from
    // both network names.
    const std::string baseName = request.sName.empty() ? "tsdiffplot_" + BaseName(one.net.sName) + "_vs_" +
                                                             BaseName(two.net.sName)
                                                       : request.sName + "_tsdiffplot";
    // The values are matched to the fields by position, so they must follow the order in which
    // DiffPlotSettings declares them.
    const DiffPlotSettings settings{vgrenv.sNet1Color, vgrenv.sNet2Color, vgrenv.bDebugFlag};
    for (const std::string& stat : request.vsDistStats) WriteDistOutputs(one, two, baseName, stat, settings);
    for (const auto& stats : request.vSurfStatPairs)
        WriteSurfOutputs(one, two, baseName, stats, request.bSmoothSurf, settings.bDebug);
    return 0;
}
