// -tsplots: the trajectory statistics of one network file.
#include "trjplots/cmd_tsplots.h"

#include "network/vgrclass.h"
#include "output/gnuplot.h"
#include "output/matrix.h"
#include "output/plots.h"
#include "output/stats.h"
#include "trjplots/tsbins.h"
#include "trjplots/tscommon.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/smallfiles.h"

namespace {

// Distribution table, statistics table and bar picture of one statistic.
void WriteDistOutputs(const VGRClass& net, const std::string& fileName, const std::string& baseName,
                      const std::string& stat)
{
    // The name is checked before anything is looked up: mTrjStatsSingle.at(stat) below would
    // otherwise throw std::out_of_range for an unknown name, without a message that names the
    // option and the network file.
    CheckStatName(net, stat, "error: stat name ", "-dist", fileName);
    const StatRange range = GetStatRange(net, stat, fileName);
    // Edges and column must come from the same range, since DistColumn places values by index from
    // that range's minimum and step, not by comparing them with the edges.
    const std::vector<float> edges = DistEdges(range);
    const std::string stem = baseName + "_tsplot_" + FileNamePart(stat);
    const std::string distFile = stem + "_dist.csv";
    // The distribution table is written first because the statistics table and the picture are
    // given its file name, not its contents.
    WriteOutputFile(distFile, FormatDistTable(edges, {DistColumn(net.mTrjStatsSingle.at(stat), range, edges)}));
    WriteStatsTable(stem + "_dist_info.csv", distFile);
    PlotDistribution(distFile, 1, 2, stat, "Frames %", stem + "_dist.png");
}

// Surface matrix, basins table and heat map of one statistic pair: x is the
// first statistic, y the second, whichever order the network stores.
void WriteSurfOutputs(const VGRClass& net, const std::string& fileName, const std::string& baseName,
                      const std::pair<std::string, std::string>& stats, bool smooth, bool bDebug)
{
    // stat1 stays on x and stat2 on y throughout, in the file names and the axis labels too;
    // FindStoredPair and BuildSurfGrid absorb a pair stored the other way round.
    const auto& [stat1, stat2] = stats;
    CheckStatName(net, stat1, "error: the first stat name ", "-surf", fileName);
    CheckStatName(net, stat2, "error: the second stat name ", "-surf", fileName);
    const SurfAxis x = MakeSurfAxis(GetStatRange(net, stat1, fileName));
    const SurfAxis y = MakeSurfAxis(GetStatRange(net, stat2, fileName));
    const SurfGrid grid = BuildSurfGrid(net, FindStoredPair(net, stat1, stat2), x, y);
    const std::string stem = baseName + "_tsplot_" + FileNamePart(stat1) + "_vs_" + FileNamePart(stat2);
    const std::string matrixFile = stem + "_surfmat.dat";
    const bool hasCells = WriteSurfMatrix(x, y, matrixFile, [&grid](std::size_t ix, std::size_t iy) {
        return GetSurfCellValue(grid, ix, iy);
    });
    // A surface without cells ends here, so neither the basins table nor the heat map is
    // attempted.
    if (!hasCells) return;
    WriteBasinsTable(stem + "_surfmat_info.dat", matrixFile, 3, bDebug);
    PlotMatrixMap(matrixFile, stat1, stat2, "Frames %", stem + "_surfmat.png", smooth, 0.0f);
}

}  // namespace

// words[0] is the network file and the rest are option and value pairs, so the shortest accepted
// command is a file, one option and its value. Options are read completely before the network is
// loaded, because the requested surfaces decide what the loader has to bring in.
int CmdTsPlots(std::vector<std::string> words)
{
    if (words.size() < 3)
        Fail("-tsplots needs at very least three parameters, a vgr file name as first paramenter and at least "
             "-dist or -surf option; " +
             std::to_string(words.size()) + " passed");
    const std::string fileName = words[0];
    TsPlotsRequest request;
    std::string labFile;
    for (const auto& [option, value] : ParseOptionPairs(words, 1)) {
        // The shared options get the first look; a false return means the option was not one of
        // them, so -labfile is tried next and anything else fails.
        if (ScanTsPlotsOption(option, value, request)) continue;
        if (option == "-labfile") {
            labFile = value;
        } else {
            FailUnknownOption(option);
        }
    }
    // The word count alone does not ensure this: a file name followed by -name and a value has
    // three words but asks for no output.
    if (request.vsDistStats.empty() && request.vSurfStatPairs.empty())
        Fail("error: -tsplots needs at least a -dist or -surf oprion to plot, none passed");

    VGRClass vgrNet;
    LoadStatsNetwork(vgrNet, fileName, labFile, request.vSurfStatPairs);
    // Without -name the output stem comes from the network's own name, which is why this follows
    // the load.
    const std::string baseName = request.sName.empty() ? BaseName(vgrNet.sName) : request.sName;
    for (const std::string& stat : request.vsDistStats) WriteDistOutputs(vgrNet, fileName, baseName, stat);
    for (const auto& stats : request.vSurfStatPairs)
        WriteSurfOutputs(vgrNet, fileName, baseName, stats, request.bSmoothSurf, vgrenv.bDebugFlag);
    return 0;
}
