/*
 * Runs the -paths command and supplies the steps it shares with -mpdet. Options are scanned in the
 * middle of the network load, since their defaults depend on the file; the scan result then steers
 * the load, the path search, the metapath and the log. The network object carries results from
 * step to step, while the accepted paths travel separately and are kept only when a ranking will
 * follow.
 */
#include "paths/cmd_paths.h"

#include <iostream>

#include "netfile/analysis_loader.h"
#include "output/infotables.h"
#include "output/metapathgraph.h"
#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "paths/path_options.h"
#include "paths/text_out.h"
#include "util/error.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/progress.h"
#include "util/strings.h"
#include "util/timers.h"

namespace {

// Builds the whole log in memory and writes it in one go as the base name plus "_paths.log". The
// values come from the scan as it stands at the end of the run. Pairs, tail nodes and pass nodes
// are listed one by one, numbered from 1; of the node pairs only the count is given.
void WritePathsLog(const VGRClass& net, const PathsScan& scan)
{
    const PathsFilter& f = scan.filter;
    const PathsRunSettings& s = scan.settings;
    std::string t;
    auto line = [&](const std::string& text) { t += text + "\n"; };
    auto num = [](float v) { return FloatToString(v); };
    auto entries = [&](const char* label, const std::vector<std::string>& list) {
        line(std::string(label) + std::to_string(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) line("  " + std::to_string(i + 1) + " " + list[i]);
    };
    line("VGR File    : " + s.sNetFile);
    line("Base Name   : " + s.sBaseName);
    line("");
    line("[ Net Options ]");
    line("Merge Clust : " + s.sMergeClust);
    line("Gly Flag    : " + BoolToYesNo(s.bGlyFlag));
    line("Min Freq    : " + num(s.fMinFreq));
    line("Min Cons    : " + num(s.fMinCons));
    line("");
    line("[ Paths Calculation Options ]");
    line("Seq Step    : " + std::to_string(f.iSeqStep));
    line("Weight Type : " + f.sWeightType);
    line("Pairs       : " + std::to_string(f.vsPairs.size()));
    for (std::size_t i = 0; i < f.vsPairs.size(); ++i) {
        // A selected pair is stored as one link key, so it is split into its two ends to print
        // them apart.
        auto [a, b] = LinkEnds(f.vsPairs[i]);
        line("  " + std::to_string(i + 1) + " " + std::string(a) + " " + std::string(b));
    }
    entries("Tail Nodes  : ", f.vsTailNodes);
    entries("Pass Nodes  : ", f.vsPassNodes);
    line("Node Pairs  : " + std::to_string(f.vvsNodePairs.size()));
    line("");
    line("[ Paths Filtering Options ]");
    line("Min Corr    : " + num(f.fMinCorr));
    line("Corr Mode   : " + f.sCorrMode);
    line("Min Hubs    : " + num(f.fMinHubs));
    line("Min Score   : " + num(f.fMinScore));
    line("Min NoI     : " + num(f.fMinNoI));
    line("");
    line("[ MetaPath Options ]");
    line("MP Type     : " + f.sMetaPathsType);
    line("Min Rec     : " + num(s.fMinRec));
    line("MP Sele     : " + f.sMPSelMode);
    line("SimRank     : " + num(f.fSimRank));
    line("");
    line("[ Other Options ]");
    line("OutVal File : " + s.sOutValFile);
    WriteTableText(net.sBaseName + "_paths.log", t);
}

}  // namespace

// Settles whether the paths table gets its rows. "true" writes them, "auto" writes them for a
// small network only, and another mode leaves them out. A ranking overrides this and forces the
// rows on: with "auto", a large network and a simrank of 90, the table is written whole, without
// the size bound.
void ChoosePathsTable(PathsSearchOptions& options, const std::string& tableMode, bool bSmallNetwork, bool bRanked)
{
    options.bWritePathsTable = tableMode == "true" || (tableMode == "auto" && bSmallNetwork);
    if (!options.bWritePathsTable && bRanked) {
        std::cerr << "-writeptable option automatically setted to true because -simrank is smaller than 100\n";
        options.bWritePathsTable = true;
    }
    // The byte bound belongs to "auto" alone, and a ranking lifts it because its table must not
    // lose its rows.
    options.bBoundTable = tableMode == "auto" && !bRanked;
    // Reached with rows off only when "auto" met a large network without ranking. A mode that
    // turns the table off by request leaves the reason empty, so nothing is said about it.
    if (tableMode == "auto" && !options.bWritePathsTable)
        options.sRowsLeftOutBecause =
            "the network has " + std::to_string(kAutoPathsTableMaxNodes + 1) + " nodes or more";
}

// Fills `net` and `scan` for the caller and returns the accepted paths, which are empty unless
// simrank is below 100. The first word must be the network file: it is read here unchecked, so
// callers refuse an empty list beforehand.
AcceptedPaths LoadAndSearchPaths(const std::vector<std::string>& words, VGRClass& net, PathsScan& scan,
                                 const PathsExtraOptions& extra)
{
    // The options are scanned on top of the defaults of the file's kind, once
    // the file has been read; the mapping PDB and labels file they name are
    // read by the load that follows.
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.bTrjStatsPair = false;
    // Runs inside LoadAnalysisNetwork and captures by reference, so `scan`, `request` and the base
    // name of `net` are filled only once that call has reached it. Nothing before the call may
    // rely on them.
    request.applyOverrides = [&](AnalysisOptions& opts) {
        scan = ScanPathsOptions(words, opts, extra);
        const PathsRunSettings& s = scan.settings;
        opts.sMergeClust = s.sMergeClust;
        opts.bGlyFlag = s.bGlyFlag;
        opts.fMinFreq = s.fMinFreq;
        opts.fMinCons = s.fMinCons;
        request.sMapPdb = s.sMapPdb;
        request.sLabFile = s.sLabFile;
        net.sBaseName = s.sBaseName;
    };
    StartTimer("LoadNetwork");
    LoadAnalysisNetwork(net, words[0], request);
    PrintTimer();
    PathsFilter& filter = scan.filter;
    WarnUnknownPathNodes(net, filter);
    const PathsRunSettings& s = scan.settings;

    PathsSearchOptions options;
    ChoosePathsTable(options, s.sTableMode, net.iNumOfNodes <= kAutoPathsTableMaxNodes, filter.fSimRank < 100.0f);
    // A step of 0 means automatic. It is resolved from the node count, which is known only after
    // the load, and before the search takes its own copy of the filter.
    if (filter.iPairStep == 0) filter.iPairStep = GetPathsFilterAutoPairStep(net.iNumOfNodes, vgrenv.bDebugFlag);

    StartTimer("FilterPaths");
    // The two thresholds are stored in the network itself, as the later metapath call is not
    // passed them.
    net.fMinCorr = filter.fMinCorr;
    net.fMinRec = s.fMinRec;
    options.iThreads = std::max(1, vgrenv.iNumOfThreads);
    options.bDebug = vgrenv.bDebugFlag;
    // Same test as the one callers make before PathsRecRank; if the two differed, the ranking
    // would get an empty list.
    options.bKeepPaths = filter.fSimRank < 100.0f;
    ProgressLine("paths calculation in progress");
    AcceptedPaths accepted = CalcPathsRun(net, filter, options);
    PrintTimer();
    return accepted;
}

MetaPathOutput MetaPathOutputOfRun()
{
    MetaPathOutput output;
    output.vsFormats = vgrenv.vsOut3DFormatVect;
    // "auto" becomes "rec" here for colour and size alike. The script settings below take the
    // resolved colour mode, so this must come first.
    output.sColorMode = vgrenv.sColorMode == "auto" ? "rec" : vgrenv.sColorMode;
    output.sSizeMode = vgrenv.sSizeMode == "auto" ? "rec" : vgrenv.sSizeMode;
    output.bDebug = vgrenv.bDebugFlag;
    output.script = ScriptSettings{vgrenv.bWriteInfoFile, vgrenv.sPathSep, output.sColorMode};
    return output;
}

int CmdPaths(std::vector<std::string> words)
{
    if (words.empty()) Fail("error: -paths needs at very least 1 argument, a .vgr file");
    VGRClass net;
    PathsScan scan;
    const AcceptedPaths accepted = LoadAndSearchPaths(words, net, scan);
    const PathsFilter& filter = scan.filter;
    const PathsRunSettings& s = scan.settings;

    if (!s.sOutValFile.empty()) net.LoadNodeOutValues(s.sOutValFile, false);
    const MetaPathOutput output = MetaPathOutputOfRun();

    StartTimer("MetaPathsAnalysis");
    net.WriteStoredPdb(net.sMapPdb, s.sNetFile);
    CalcMetaPath(net, filter.sMetaPathsType, filter.sMPSelMode, output);
    PrintTimer();

    if (filter.fSimRank < 100.0f) PathsRecRank(net, filter, accepted, output);
    if (vgrenv.bWriteInfoFile) WriteMetaPathsInfo(net);
    if (s.bDrawMetaPath) WriteMetaPaths2D(net, output.sColorMode);
    WritePathsLog(net, scan);
    return 0;
}
