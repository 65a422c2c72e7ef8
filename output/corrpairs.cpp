/*
 * Turns the correlation values of one or two networks into a percentage table, a statistics table
 * and a picture. Both writers settle the file names, bin the values and commit the table before
 * the statistics and the plot, because those later steps get the table's path and not the bins.
 */
#include "output/corrpairs.h"

#include <cmath>

#include "output/gnuplot.h"
#include "output/plots.h"
#include "output/stats.h"
#include "output/tabletext.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"

namespace {

const char kWriteFail[] = "unable to write file: ";

struct CorrFiles {
    std::string sTable, sInfo, sPng;
};

CorrFiles FilesOf(const std::string& base)
{
    return {base + "_corrpairs_dist.csv", base + "_corrpairs_dist_info.csv", base + "_corrpairs_dist.png"};
}

// Label and percentages of the rows, from -1 (or 0 without negative rows) to 1.
std::string DistTable(const std::string& header, const std::vector<const CorrBins*>& series, bool negative)
{
    std::string out = header + "\n";
    // Starting at 0 loses nothing when no series has a negative bin, since the rows left out would
    // all be 0. Label k reads entry k + 10, so k = -10 is entry 0 and k = 10 is entry 20.
    for (int k = negative ? -10 : 0; k <= 10; ++k) {
        psgtext::PutReal(out, static_cast<float>(static_cast<double>(k) / 10.0));
        for (const CorrBins* bins : series) {
            out += ',';
            psgtext::PutReal(out, bins->vfPercent[static_cast<std::size_t>(k + 10)]);
        }
        out += '\n';
    }
    return out;
}

}  // namespace

CorrBins BinCorrelations(const CorrPairsMap& mCorr)
{
    std::vector<long long> counts(21, 0);
    long long total = 0;
    CorrBins bins;
    mCorr.ForEachValue([&](float value) {
        const double tenfold = static_cast<double>(value) * 10.0;
        // NaN has to leave before the clamps: it fails both comparisons and would reach the cast
        // to int, which is undefined for it.
        if (std::isnan(tenfold)) return;
        // For example 0.25 gives 2.5, rounds to 3 and counts under 0.3; -0.04 gives -0.4, rounds
        // to 0 and does not set bNegative.
        double k = std::round(tenfold);  // halves away from zero
        if (k < -10.0) k = -10.0;
        if (k > 10.0) k = 10.0;
        const int bin = static_cast<int>(k);
        ++counts[static_cast<std::size_t>(bin + 10)];
        ++total;
        if (bin < 0) bins.bNegative = true;
    });
    // Without this return the division below would be 0 / 0 and fill the entries with NaN.
    if (total == 0) return bins;
    const float whole = static_cast<float>(total);
    for (std::size_t i = 0; i < counts.size(); ++i)
        bins.vfPercent[i] = static_cast<float>(counts[i]) / whole * 100.0f;
    return bins;
}

void WriteCorrPairsDist(const VGRClass& net, const std::string& sBaseName)
{
    const CorrFiles files = FilesOf(sBaseName.empty() ? BaseName(net.sName) : sBaseName);
    const CorrBins bins = BinCorrelations(net.mLinkCorr);
    psgtext::CommitText(files.sTable, DistTable("Corr,Pairs", {&bins}, bins.bNegative), kWriteFail);
    WriteStatsTable(files.sInfo, files.sTable);
    PlotDistribution(files.sTable, 1, 2, "Corr", "Node Pairs %", files.sPng);
}

void WriteCorrPairsDistDiff(const VGRClass& net1, const VGRClass& net2, const std::string& sBaseName)
{
    const CorrFiles files =
        FilesOf(sBaseName.empty() ? BaseName(net1.sName) + "_vs_" + BaseName(net2.sName) : sBaseName);
    const CorrBins bins1 = BinCorrelations(net1.mLinkCorr);
    const CorrBins bins2 = BinCorrelations(net2.mLinkCorr);
    // One flag serves both series, so they share the same rows and the plot's axis agrees with the
    // table.
    const bool negative = bins1.bNegative || bins2.bNegative;
    psgtext::CommitText(files.sTable, DistTable("Corr,Net1Pairs,Net2Pairs", {&bins1, &bins2}, negative),
                        kWriteFail);
    WriteStatsTable2(files.sInfo, files.sTable);
    RunGnuplotScript(CorrPairsDistDiffScript(net1.sName, net2.sName, files.sTable, files.sPng, negative), files.sPng);
}

GnuplotScript CorrPairsDistDiffScript(const std::string& sName1, const std::string& sName2, const std::string& sTable,
                                      const std::string& sPng, bool bNegative)
{
    GnuplotScript script = PlotTwoCurvesOneFileScript(sTable, 1, 2, 3, {sName1, vgrenv.sNet1Color},
                                                      {sName2, vgrenv.sNet2Color}, {"Corr", "Node Pairs %", sPng});
    // The whole line has to match: if the shared builder words its range differently, the axis is
    // left as it was.
    if (bNegative)
        for (std::string& line : script)
            if (line == "set xrange [0:]") line = "set xrange [-1:]";
    return script;
}
