#include "paths/path_options.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <unordered_set>

#include "util/error.h"
#include "util/linkkey.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"

void WarnUnknownPathNodes(const VGRClass& net, const PathsFilter& filter)
{
    const std::unordered_set<std::string> nodes(net.vsNodes.begin(), net.vsNodes.end());
    std::unordered_set<std::string> warned;
    auto check = [&](std::string_view id) {
        const std::string node(id);
        if (!nodes.count(node) && warned.insert(node).second)
            std::cerr << "warning: node " << node << " is not in the network\n";
    };
    for (const std::string& pair : filter.vsPairs) {
        const auto [a, b] = LinkEnds(pair);
        check(a);
        check(b);
    }
    for (const std::string& node : filter.vsTailNodes) check(node);
    for (const std::string& node : filter.vsPassNodes) check(node);
}

namespace pathopt {

bool Contains(const std::vector<std::string>& list, const std::string& s)
{
    for (const std::string& e : list)
        if (e == s) return true;
    return false;
}

void AppendUnique(std::vector<std::string>& list, const std::string& s)
{
    if (!Contains(list, s)) list.push_back(s);
}

float RealOption(const std::string& value, const char* option)
{
    if (!IsNumberValue(value)) Fail(std::string("error: ") + option + " needs a real number: ``" + value + "`` passed");
    return static_cast<float>(std::strtod(value.c_str(), nullptr));
}

int IntegerOf(const std::string& value)
{
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

const std::string& ModeOption(const std::string& value, const std::vector<std::string>& allowed,
                              const char* option)
{
    if (!Contains(allowed, value))
        Fail(std::string("error: invalid value passed to ") + option + " option: ``" + value +
             "''; valid values are: " + JoinStrings(allowed, ", "));
    return value;
}

bool YesNoOption(const std::string& value, const char* option)
{
    if (value == "yes" || value == "true") return true;
    if (value == "no" || value == "false") return false;
    Fail(std::string("error: invalid value passed to ") + option + ": ``" + value +
         "'', valid values are: yes, true, no, false");
}

std::vector<std::string> ListValue(const std::string& value, const char* sep)
{
    if (StrContains(value, sep)) return Split(value, sep);
    return {value};
}

}  // namespace pathopt

using namespace pathopt;

PathsScan ScanPathsOptions(const std::vector<std::string>& words, const AnalysisOptions& opts,
                           const PathsExtraOptions& extra)
{
    PathsScan scan;
    PathsFilter& f = scan.filter;
    PathsRunSettings& s = scan.settings;
    f.SetDefaults();
    s.sNetFile = words.at(0);
    f.iSeqStep = opts.iSeqStep;
    f.iPairStep = opts.iPairStep;
    f.fMinCorr = opts.fMinCorr;
    f.fSimRank = opts.fSimRank;
    f.sCorrMode = opts.sCorrMode;
    f.sWeightType = opts.sWeightType;
    f.sMetaPathsType = opts.sMetaPathsType;
    f.sMPSelMode = opts.sMPSelMode;
    s.sMergeClust = opts.sMergeClust;
    s.bGlyFlag = opts.bGlyFlag;
    s.fMinFreq = opts.fMinFreq;
    s.fMinCons = opts.fMinCons;
    s.fMinRec = opts.fMinRec;
    if (words.size() < 2) return scan;

    using Apply = std::function<void(const std::string&)>;
    const std::map<std::string, Apply> table = {
        {"-cons", [&](const std::string& v) { s.fMinCons = RealOption(v, "-cons"); }},
        {"-corr", [&](const std::string& v) { f.fMinCorr = RealOption(v, "-corr"); }},
        {"-corrmode", [&](const std::string& v) { f.sCorrMode = ModeOption(v, f.vsCorrModes, "-corrmode"); }},
        {"-corrscore", [&](const std::string& v) { f.fMinScore = RealOption(v, "-score"); }},
        {"-freq", [&](const std::string& v) { s.fMinFreq = RealOption(v, "-freq"); }},
        {"-gly", [&](const std::string& v) { s.bGlyFlag = YesNoOption(v, "-gly"); }},
        {"-hubs", [&](const std::string& v) { f.fMinHubs = RealOption(v, "-hubs"); }},
        {"-labfile", [&](const std::string& v) { s.sLabFile = v; }},
        {"-mergeclust",
         [&](const std::string& v) {
             if (v != "imin" && v != "imin2" && v != "freq" && v != "no")
                 Fail("error: invalid value passed to -mergeclust: ``" + v +
                      "'', valid values are: no, freq, imin, imin2");
             s.sMergeClust = v;
         }},
        {"-mp2d", [&](const std::string& v) { s.bDrawMetaPath = YesNoOption(v, "-mp2d"); }},
        {"-mpselmode", [&](const std::string& v) { f.sMPSelMode = ModeOption(v, f.vsMPSelModes, "-mpselmode"); }},
        {"-mptype",
         [&](const std::string& v) { f.sMetaPathsType = ModeOption(v, f.vsMetaPathsTypes, "-mptype"); }},
        {"-name", [&](const std::string& v) { s.sBaseName = v; }},
        {"-noi", [&](const std::string& v) { f.fMinNoI = RealOption(v, "-noi"); }},
        {"-noifile", [&](const std::string& v) { f.vsNoINodes = ReadTextFile(v, true); }},
        {"-outval",
         [&](const std::string& v) {
             s.sOutValFile = v;
             f.vsNoINodes = ReadTextFile(v, true);
         }},
        {"-pair",
         [&](const std::string& v) {
             for (const std::string& pair : ListValue(v, " ")) {
                 std::vector<std::string> ends = StrContains(pair, ",") ? Split(pair, ",") : std::vector<std::string>{};
                 if (ends.size() != 2)
                     Fail("error: invalid value passed to -pair option: ``" + pair +
                          "''; valid values are two nodes separated by a coma character (i.e. A:A:R135,A:A:K295)");
                 AppendUnique(f.vsPairs, MakeLinkKey(ends[0], ends[1]));
             }
         }},
        {"-pairsfile",
         [&](const std::string& v) {
             for (const std::vector<std::string>& row : LoadTwoColsFile(v))
                 AppendUnique(f.vsPairs, MakeLinkKey(row[0], row[1]));
         }},
        {"-pairstep",
         [&](const std::string& v) {
             if (!IsNumberValue(v) || IntegerOf(v) < 0)
                 Fail("error: -pairstep needs an integer number > 0: ``" + v + "`` passed");
             f.iPairStep = IntegerOf(v);
         }},
        {"-pass",
         [&](const std::string& v) {
             for (const std::string& node : ListValue(v, ",")) AppendUnique(f.vsPassNodes, node);
         }},
        {"-pdb", [&](const std::string& v) { s.sMapPdb = v; }},
        {"-rec", [&](const std::string& v) { s.fMinRec = RealOption(v, "-rec"); }},
        {"-score", [&](const std::string& v) { f.fMinScore = RealOption(v, "-score"); }},
        {"-seqstep",
         [&](const std::string& v) {
             if (!IsNumberValue(v) || IntegerOf(v) <= 0)
                 Fail("error: -seqstep needs an integer number > 0: ``" + v + "`` passed");
             f.iSeqStep = IntegerOf(v);
         }},
        {"-simrank",
         [&](const std::string& v) {
             float x = IsNumberValue(v) ? static_cast<float>(std::strtod(v.c_str(), nullptr)) : 0.0f;
             if (!IsNumberValue(v) || !(x > 0.0f) || x > 100.0f)
                 Fail("error: -simrank needs a real number in the interval (0,100]: ``" + v + "`` passed");
             f.fSimRank = x;
         }},
        {"-tail",
         [&](const std::string& v) {
             for (const std::string& node : ListValue(v, ",")) AppendUnique(f.vsTailNodes, node);
         }},
        {"-weighttype",
         [&](const std::string& v) { f.sWeightType = ModeOption(v, f.vsWeightTypes, "-weighttype"); }},
        {"-writeptable",
         [&](const std::string& v) {
             if (v == "true" || v == "yes")
                 s.sTableMode = "true";
             else if (v == "false" || v == "no")
                 s.sTableMode = "false";
             else if (v == "auto")
                 s.sTableMode = "auto";
             else
                 Fail("error: invalid value passed to -writeptable: ``" + v +
                      "'', valid values are: true, yes, false, no, auto");
         }},
    };
    for (const auto& [option, value] : ParseOptionMap(words, 1)) {
        if (auto more = extra.find(option); more != extra.end()) {
            more->second(value);
            continue;
        }
        auto it = table.find(option);
        if (it == table.end()) FailUnknownOption(option);
        it->second(value);
    }
    return scan;
}
