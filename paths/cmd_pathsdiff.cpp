#include "paths/cmd_pathsdiff.h"

#include <functional>
#include <iostream>
#include <map>

#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "paths/calc_paths.h"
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

// What one network of the comparison is loaded and analysed with.
struct DiffSide {
    PathsFilter filter;
    std::string sNetFile, sMapPdb, sLabFile, sOutValFile, sMergeClust;
    bool bGlyFlag = false;
    float fMinFreq = 0.0f, fMinCons = 0.0f, fMinRec = 0.0f;

    void TakeDefaults(const AnalysisOptions& o)
    {
        bGlyFlag = o.bGlyFlag;
        fMinCons = o.fMinCons;
        fMinFreq = o.fMinFreq;
        fMinRec = o.fMinRec;
        sMergeClust = o.sMergeClust;
        filter.iSeqStep = o.iSeqStep;
        filter.iPairStep = o.iPairStep;
        filter.fMinCorr = o.fMinCorr;
        filter.fSimRank = o.fSimRank;
        filter.sCorrMode = o.sCorrMode;
        filter.sWeightType = o.sWeightType;
        filter.sMetaPathsType = o.sMetaPathsType;
        filter.sMPSelMode = o.sMPSelMode;
    }
};

// A side option: the value, the option word as typed (for messages), its
// suffix ("", "1" or "2") and the side it applies to.
using SideApply = std::function<void(const std::string&, const std::string&, const std::string&, DiffSide&)>;

struct DiffRun {
    DiffSide side[2];
    std::string sName;
    std::string sTableMode = "auto";
    bool bDraw2D = false;
};

int NumberOption(const std::string& v, const std::string& word, int min)
{
    if (!IsNumberValue(v) || IntegerOf(v) < min)
        Fail("error: " + word + " needs an integer number > 0: ``" + v + "`` passed");
    return IntegerOf(v);
}

std::vector<std::string> ListValue(const std::string& value)
{
    return StrContains(value, ",") ? Split(value, ",") : std::vector<std::string>{value};
}

const std::map<std::string, SideApply>& SideOptions()
{
    static const std::map<std::string, SideApply> options = {
        {"-labfile", [](auto& v, auto&, auto&, DiffSide& d) { d.sLabFile = v; }},
        {"-outval",
         [](auto& v, auto&, auto&, DiffSide& d) {
             d.sOutValFile = v;
             d.filter.vsNoINodes = ReadTextFile(v, true);
         }},
        {"-noifile", [](auto& v, auto&, auto&, DiffSide& d) { d.filter.vsNoINodes = ReadTextFile(v, true); }},
        {"-corrmode",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             d.filter.sCorrMode = ModeOption(v, d.filter.vsCorrModes, w.c_str());
         }},
        {"-weighttype",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             d.filter.sWeightType = ModeOption(v, d.filter.vsWeightTypes, w.c_str());
         }},
        {"-mptype",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             d.filter.sMetaPathsType = ModeOption(v, d.filter.vsMetaPathsTypes, w.c_str());
         }},
        {"-mpselmode",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             d.filter.sMPSelMode = ModeOption(v, d.filter.vsMPSelModes, w.c_str());
         }},
        {"-seqstep", [](auto& v, auto& w, auto&, DiffSide& d) { d.filter.iSeqStep = NumberOption(v, w, 1); }},
        {"-pairstep", [](auto& v, auto& w, auto&, DiffSide& d) { d.filter.iPairStep = NumberOption(v, w, 0); }},
        {"-corr", [](auto& v, auto& w, auto&, DiffSide& d) { d.filter.fMinCorr = RealOption(v, w.c_str()); }},
        {"-hubs", [](auto& v, auto& w, auto&, DiffSide& d) { d.filter.fMinHubs = RealOption(v, w.c_str()); }},
        {"-noi", [](auto& v, auto& w, auto&, DiffSide& d) { d.filter.fMinNoI = RealOption(v, w.c_str()); }},
        {"-score",
         [](auto& v, auto&, auto& sfx, DiffSide& d) { d.filter.fMinScore = RealOption(v, ("-score" + sfx).c_str()); }},
        {"-corrscore",
         [](auto& v, auto&, auto& sfx, DiffSide& d) { d.filter.fMinScore = RealOption(v, ("-score" + sfx).c_str()); }},
        {"-simrank",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             const float x = IsNumberValue(v) ? static_cast<float>(std::strtod(v.c_str(), nullptr)) : 0.0f;
             if (!IsNumberValue(v) || !(x > 0.0f) || x > 100.0f)
                 Fail("error: " + w + " needs a real number in the interval (0,100]: ``" + v + "`` passed");
             d.filter.fSimRank = x;
         }},
        {"-freq", [](auto& v, auto& w, auto&, DiffSide& d) { d.fMinFreq = RealOption(v, w.c_str()); }},
        {"-cons", [](auto& v, auto& w, auto&, DiffSide& d) { d.fMinCons = RealOption(v, w.c_str()); }},
        {"-rec", [](auto& v, auto& w, auto&, DiffSide& d) { d.fMinRec = RealOption(v, w.c_str()); }},
        {"-mergeclust",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             if (v != "imin" && v != "imin2" && v != "freq" && v != "no")
                 Fail("error: invalid value passed to " + w + ": ``" + v + "'', valid values are: no, freq, imin, imin2");
             d.sMergeClust = v;
         }},
        {"-gly",
         [](auto& v, auto& w, auto& sfx, DiffSide& d) {
             if (v == "yes" || v == "true")
                 d.bGlyFlag = true;
             else if (v == "no" || v == "false")
                 d.bGlyFlag = false;
             else
                 Fail("error: invalid value passed to " + w + ": ``" + v + "'', valid values are: yes, true, no, false",
                      sfx == "2" ? 2 : 1);
         }},
        {"-pass",
         [](auto& v, auto&, auto&, DiffSide& d) {
             for (const std::string& n : ListValue(v)) AppendUnique(d.filter.vsPassNodes, n);
         }},
        {"-tail",
         [](auto& v, auto&, auto&, DiffSide& d) {
             for (const std::string& n : ListValue(v)) AppendUnique(d.filter.vsTailNodes, n);
         }},
        {"-pair",
         [](auto& v, auto& w, auto&, DiffSide& d) {
             std::vector<std::string> ends = StrContains(v, ",") ? Split(v, ",") : std::vector<std::string>{};
             if (ends.size() != 2)
                 Fail("error: invalid value passed to " + w + " option: ``" + v +
                      "''; valid values are two nodes separated by a coma character (i.e. A:R135,A:K295)");
             AppendUnique(d.filter.vsPairs, MakeLinkKey(ends[0], ends[1]));
         }},
        {"-pairsfile",
         [](auto& v, auto&, auto&, DiffSide& d) {
             for (const std::vector<std::string>& row : LoadTwoColsFile(v))
                 AppendUnique(d.filter.vsPairs, MakeLinkKey(row[0], row[1]));
         }},
    };
    return options;
}

bool IsFileWord(const std::string& w) { return w == "-paths1" || w == "-paths2" || w == "-vgr1" || w == "-vgr2"; }

void ApplyOption(DiffRun& run, const std::string& word, const std::string& v)
{
    if (IsFileWord(word)) {
        run.side[word.back() - '1'].sNetFile = v;
        return;
    }
    if (word == "-name") {
        run.sName = v;
        return;
    }
    if (word == "-pdb1" || word == "-pdb2") {
        run.side[word.back() - '1'].sMapPdb = v;
        return;
    }
    if (word == "-writeptable") {
        if (v == "true" || v == "yes")
            run.sTableMode = "true";
        else if (v == "false" || v == "no")
            run.sTableMode = "false";
        else if (v == "auto")
            run.sTableMode = "auto";
        else
            Fail("error: invalid value passed to -writeptable: ``" + v + "'', valid values are: true, yes, false, no, auto");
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
    auto it = SideOptions().find(base);
    if (it == SideOptions().end()) FailUnknownOption(word);
    for (int k = 0; k < 2; ++k)
        if (sfx.empty() || sfx[0] - '1' == k) it->second(v, word, sfx, run.side[k]);
}

void LoadSide(VGRClass& net, const DiffSide& d)
{
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.sMapPdb = d.sMapPdb;
    request.sLabFile = d.sLabFile;
    request.applyOverrides = [&](AnalysisOptions& opts) {
        opts.sMergeClust = d.sMergeClust;
        opts.bGlyFlag = d.bGlyFlag;
        opts.fMinFreq = d.fMinFreq;
        opts.fMinCons = d.fMinCons;
    };
    LoadAnalysisNetwork(net, d.sNetFile, request);
}

}  // namespace

int CmdPathsDiff(std::vector<std::string> words)
{
    if (words.empty())
        Fail("error: -pathsdiff needs at very least 2 tarvelix paths*[:lab_file] output files (obtained via "
             "-digestpaths option)");
    DiffRun run;
    for (DiffSide& d : run.side) d.filter.SetDefaults();
    const OptionMap options = ParseOptionMap(words, 0);
    for (const auto& [word, v] : options)
        if (IsFileWord(word)) {
            DiffSide& d = run.side[word.back() - '1'];
            d.sNetFile = v;
            d.TakeDefaults(GetDefaultOptions(v, vgrenv.bDebugFlag));
        }
    for (const auto& [word, v] : options) ApplyOption(run, word, v);

    VGRClass net[2];
    for (int k = 0; k < 2; ++k) {
        LoadSide(net[k], run.side[k]);
        WarnUnknownPathNodes(net[k], run.side[k].filter);
    }
    PathsFilter& f1 = run.side[0].filter;
    PathsFilter& f2 = run.side[1].filter;
    const bool bRank = f1.fSimRank < 100.0f || f2.fSimRank < 100.0f;
    bool bWriteTable = run.sTableMode == "true" ||
                       (run.sTableMode == "auto" && (net[0].iNumOfNodes <= 699 || net[1].iNumOfNodes <= 699));
    if (!bWriteTable && bRank) {
        std::cerr << "-writeptable option automatically setted to true because -simrank is smaller than 100\n";
        bWriteTable = true;
    }
    for (int k = 0; k < 2; ++k) {
        PathsFilter& f = run.side[k].filter;
        if (f.iPairStep == 0) f.iPairStep = GetPathsFilterAutoPairStep(net[k].iNumOfNodes);
    }
    for (int k = 0; k < 2; ++k)
        if (!run.side[k].sOutValFile.empty()) net[k].LoadNodeOutValues(run.side[k].sOutValFile, false);
    for (int k = 0; k < 2; ++k) {
        net[k].fMinCorr = run.side[k].filter.fMinCorr;
        net[k].fMinRec = run.side[k].fMinRec;
    }
    if (run.sName.empty()) run.sName = "pathsdiff";
    // Two networks of one NAME keep their own outputs apart.
    if (net[0].sName == net[1].sName) {
        const std::string stem = BaseName(net[0].sName);
        net[0].sBaseName = stem + "_net1";
        net[1].sBaseName = stem + "_net2";
        std::cerr << "warning: both networks are named " << net[0].sName << ": their outputs are named "
                  << net[0].sBaseName << "_* and " << net[1].sBaseName << "_*\n";
    }

    AcceptedPaths accepted[2];
    for (int k = 0; k < 2; ++k) {
        ProgressLine("paths calculation of network " + std::to_string(k + 1) + " of 2 in progress");
        const PathsFilter& f = run.side[k].filter;
        PathsSearchOptions search;
        search.bWritePathsTable = bWriteTable;
        search.iThreads = std::max(1, vgrenv.iNumOfThreads);
        search.bKeepPaths = f.fSimRank < 100.0f;
        accepted[k] = CalcPathsRun(net[k], f, search);
        // One network file given for both sides writes (or leaves) its
        // structure once.
        const DiffSide& d = run.side[k];
        if (k == 0 || d.sNetFile != run.side[0].sNetFile || net[k].sMapPdb != net[0].sMapPdb)
            net[k].WriteStoredPdb(net[k].sMapPdb, d.sNetFile);
        CalcMetaPath(net[k], f.sMetaPathsType, f.sMPSelMode);
    }
    for (int k = 0; k < 2; ++k)
        if (run.side[k].filter.fSimRank < 100.0f) PathsRecRank(net[k], run.side[k].filter, accepted[k]);
    CalcPathsDiff(run.sName, net[0], net[1], f1.sMPSelMode, f2.sMPSelMode, vgrenv.vsOut3DFormatVect, run.bDraw2D);
    return 0;
}
