/*
 * Runs the whole path analysis on two networks and hands both to one comparison. The options are
 * scanned into a DiffRun whose two sides use one index throughout: 0 for words ending in 1, 1 for
 * words ending in 2, matched by net[k] and accepted[k]. Both networks are loaded before anything
 * is prepared, because the pair stride, the table rule and the output names depend on what was
 * loaded. Each side then gets its search and meta-path, the ranked sides are ranked, and the
 * updated networks go to CalcPathsDiff.
 */
#include "paths/cmd_pathsdiff.h"

#include <iostream>

#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "paths/calc_paths.h"
#include "paths/cmd_paths.h"
#include "paths/metapath.h"
#include "paths/path_options.h"
#include "paths/pathsdiff_calc.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/options.h"
#include "util/progress.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

using namespace pathopt;

// The fields outside side hold for both networks at once. sName may stay empty after the scan;
// PrepareNetworks fills it.
struct DiffRun {
    PathsScan side[2];
    std::string sName;
    std::string sTableMode = "auto";
    bool bDraw2D = false;
};

// -pair of one network: a single pair of nodes.
void ApplyPairOption(const std::string& v, const std::string& word, const std::string&, PathsScan& side)
{
    PathsFilter& f = side.filter;
    // A value without a comma leaves the list empty, so it fails the same size test as a value
    // with the wrong number of nodes.
    std::vector<std::string> ends = StrContains(v, ",") ? Split(v, ",") : std::vector<std::string>{};
    if (ends.size() != 2)
        Fail("error: invalid value passed to " + word + " option: ``" + v +
             "''; valid values are two nodes separated by a coma character (i.e. A:R135,A:K295)");
    AppendUnique(f.vsPairs, MakeLinkKey(ends[0], ends[1]));
}

// Both passes over the options use this test, and the callers take the side from the last
// character, so a word added here must end in 1 or 2.
bool IsFileWord(const std::string& w) { return w == "-paths1" || w == "-paths2" || w == "-vgr1" || w == "-vgr2"; }

// Words that belong to this command are matched first. What remains loses a trailing 1 or 2 and is
// looked up among the shared network options, so "-pair2" reaches only side[1] while "-pair"
// reaches both sides.
void ApplyOption(DiffRun& run, const std::string& word, const std::string& v)
{
    if (IsFileWord(word)) {
        // The last digit becomes the index: for "-vgr2", '2' - '1' is 1, the second side.
        run.side[word.back() - '1'].settings.sNetFile = v;
        return;
    }
    if (word == "-name") {
        run.sName = v;
        return;
    }
    if (word == "-pdb1" || word == "-pdb2") {
        run.side[word.back() - '1'].settings.sMapPdb = v;
        return;
    }
    if (word == "-writeptable") {
        run.sTableMode = TableModeOption(v);
        return;
    }
    if (word == "-mp2d") {
        run.bDraw2D = YesNoOption(v, "-mp2d");
        return;
    }
    std::string base = word, sfx;
    if (!base.empty() && (base.back() == '1' || base.back() == '2')) {
        sfx = base.substr(base.size() - 1);
        base.pop_back();
    }
    NetworkPathOption apply = ApplyPairOption;
    // -pair keeps the handler of this command and skips the table lookup.
    if (base != "-pair") {
        const auto& options = NetworkPathOptions();
        auto it = options.find(base);
        // The error names the word as typed, with its digit. The call must not return, since the
        // next statement reads through the iterator.
        if (it == options.end()) FailUnknownOption(word);
        apply = it->second;
    }
    // Without a digit the handler runs twice, once on each side's own settings.
    for (int k = 0; k < 2; ++k)
        if (sfx.empty() || sfx[0] - '1' == k) apply(v, word, sfx, run.side[k]);
}

void LoadSide(VGRClass& net, const PathsRunSettings& d)
{
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.bTrjStatsPair = false;
    request.sMapPdb = d.sMapPdb;
    request.sLabFile = d.sLabFile;
    // The lambda holds d by reference and is used by the load below, while d is still alive.
    request.applyOverrides = [&](AnalysisOptions& opts) {
        opts.sMergeClust = d.sMergeClust;
        opts.bGlyFlag = d.bGlyFlag;
        opts.fMinFreq = d.fMinFreq;
        opts.fMinCons = d.fMinCons;
    };
    LoadAnalysisNetwork(net, d.sNetFile, request);
}

DiffRun ScanDiffOptions(const std::vector<std::string>& words)
{
    // Three layers are laid over each other, the later one winning: the filter defaults, the
    // defaults of each network file's kind, then the options given.
    DiffRun run;
    for (PathsScan& d : run.side) d.filter.SetDefaults();
    const OptionMap options = ParseOptionMap(words, 0);
    // Each network file gives its side the defaults of its kind first.
    for (const auto& [word, v] : options)
        if (IsFileWord(word)) {
            PathsScan& d = run.side[word.back() - '1'];
            d.settings.sNetFile = v;
            TakeAnalysisDefaults(d, GetDefaultOptions(v, vgrenv.bDebugFlag));
        }
    // This second pass starts only when the file defaults are in place, so an option wins wherever
    // it stood relative to its network file.
    for (const auto& [word, v] : options) ApplyOption(run, word, v);
    // Either word of a side is enough to count as its network.
    RequireTwoNetworks(options.count("-vgr1") + options.count("-paths1") > 0,
                       options.count("-vgr2") + options.count("-paths2") > 0,
                       "-pathsdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options");
    return run;
}

// The table rule, the pair strides, the out-values, the thresholds and the
// output names of the two loaded networks. Returns the paths-table switches
// of both searches.
PathsSearchOptions PrepareNetworks(DiffRun& run, VGRClass (&net)[2])
{
    PathsSearchOptions table;
    // One set of switches serves both searches, so a single small network or a single ranked side
    // decides for both.
    ChoosePathsTable(table, run.sTableMode,
                     net[0].iNumOfNodes <= kAutoPathsTableMaxNodes || net[1].iNumOfNodes <= kAutoPathsTableMaxNodes,
                     run.side[0].filter.fSimRank < 100.0f || run.side[1].filter.fSimRank < 100.0f);
    for (int k = 0; k < 2; ++k) {
        PathsFilter& f = run.side[k].filter;
        // A stride of 0 means none was chosen. It is then derived from the node count of its own
        // network, so the two sides may end up with different strides.
        if (f.iPairStep == 0) f.iPairStep = GetPathsFilterAutoPairStep(net[k].iNumOfNodes, vgrenv.bDebugFlag);
    }
    for (int k = 0; k < 2; ++k) {
        const std::string& outVal = run.side[k].settings.sOutValFile;
        if (!outVal.empty()) net[k].LoadNodeOutValues(outVal, false);
    }
    for (int k = 0; k < 2; ++k) {
        // SelectMetaPathLinks reads its threshold from the network and not from the run settings,
        // so this copy has to be made before AnalyseNetworks.
        net[k].fMinCorr = run.side[k].filter.fMinCorr;
        net[k].fMinRec = run.side[k].settings.fMinRec;
    }
    if (run.sName.empty()) run.sName = "pathsdiff";
    // Two networks of one NAME keep their own outputs apart.
    if (net[0].sName == net[1].sName) {
        // CalcMetaPath fills only an empty sBaseName, so the names set here survive. A stem of "x"
        // gives "x_net1" and "x_net2".
        const std::string stem = BaseName(net[0].sName);
        net[0].sBaseName = stem + "_net1";
        net[1].sBaseName = stem + "_net2";
        std::cerr << "warning: both networks are named " << net[0].sName << ": their outputs are named "
                  << net[0].sBaseName << "_* and " << net[1].sBaseName << "_*\n";
    }
    return table;
}

// The path search and meta-path of each network, then the rankings.
void AnalyseNetworks(const DiffRun& run, VGRClass (&net)[2], const PathsSearchOptions& table,
                     const MetaPathOutput& output)
{
    // Filled by the first loop and read by the second, so it has to outlive both.
    AcceptedPaths accepted[2];
    for (int k = 0; k < 2; ++k) {
        ProgressLine("paths calculation of network " + std::to_string(k + 1) + " of 2 in progress");
        const PathsFilter& f = run.side[k].filter;
        // A copy for each side, because bKeepPaths depends on that side's own ranking.
        PathsSearchOptions search = table;
        search.iThreads = std::max(1, vgrenv.iNumOfThreads);
        search.bKeepPaths = f.fSimRank < 100.0f;
        search.bDebug = output.bDebug;
        accepted[k] = CalcPathsRun(net[k], f, search);
        // One network file given for both sides writes (or leaves) its
        // structure once.
        const std::string& netFile = run.side[k].settings.sNetFile;
        // Side 1 is skipped only when both its network file and its mapping structure equal those
        // of side 0.
        if (k == 0 || netFile != run.side[0].settings.sNetFile || net[k].sMapPdb != net[0].sMapPdb)
            net[k].WriteStoredPdb(net[k].sMapPdb, netFile);
        // Has to come before the ranking, which averages the link recurrences of the scored pool.
        CalcMetaPath(net[k], f.sMetaPathsType, f.sMPSelMode, output);
    }
    // A side with a rank of 100 is not ranked and keeps the meta-path of the first loop.
    for (int k = 0; k < 2; ++k)
        if (run.side[k].filter.fSimRank < 100.0f) PathsRecRank(net[k], run.side[k].filter, accepted[k], output);
}

}  // namespace

int CmdPathsDiff(std::vector<std::string> words)
{
    if (words.empty())
        Fail("error: -pathsdiff needs at very least 2 tarvelix paths*[:lab_file] output files (obtained via "
             "-digestpaths option)");
    DiffRun run = ScanDiffOptions(words);
    VGRClass net[2];
    for (int k = 0; k < 2; ++k) {
        LoadSide(net[k], run.side[k].settings);
        WarnUnknownPathNodes(net[k], run.side[k].filter);
    }
    const PathsSearchOptions table = PrepareNetworks(run, net);
    // One output setting serves both meta-paths; its formats and script settings are reused for
    // the comparison, so all drawings agree.
    const MetaPathOutput metaPath = MetaPathOutputOfRun();
    AnalyseNetworks(run, net, table, metaPath);

    PathsDiffOutput output;
    output.vsFormats = metaPath.vsFormats;
    output.bDraw2D = run.bDraw2D;
    output.bWriteInfo = vgrenv.bWriteInfoFile;
    output.sNet1Color = vgrenv.sNet1Color;
    output.sNet2Color = vgrenv.sNet2Color;
    output.script = metaPath.script;
    CalcPathsDiff(run.sName, net[0], net[1], run.side[0].filter.sMPSelMode, run.side[1].filter.sMPSelMode, output);
    return 0;
}
