/*
 * Turns the words of a path command into a PathsScan, the filter of the search plus the run
 * settings. ScanPathsOptions starts from the filter's defaults, lays the network's analysis
 * options over them and applies the option pairs last, so a later source overwrites an earlier
 * one. Each option word leads to a small function that reads its value with a checking reader and
 * stores the result in the scan. The command's own functions hold references into one scan, while
 * the shared ones receive the scan as an argument and can therefore live in one static table.
 */
#include "paths/path_options.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <unordered_set>

#include "netfile/loadopts.h"
#include "util/error.h"
#include "util/linkkey.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"

void WarnUnknownPathNodes(const VGRClass& net, const PathsFilter& filter)
{
    // A hash set of the nodes keeps the cost of each check independent of the network's size.
    const std::unordered_set<std::string> nodes(net.vsNodes.begin(), net.vsNodes.end());
    std::unordered_set<std::string> warned;
    auto check = [&](std::string_view id) {
        const std::string node(id);
        // insert().second is true just for the first sight of an id, so a node that ends three
        // pairs and is also a tail node is told once.
        if (!nodes.count(node) && warned.insert(node).second)
            std::cerr << "warning: node " << node << " is not in the network\n";
    };
    for (const std::string& pair : filter.vsPairs) {
        // Pairs are stored as link keys, so the two ends have to be taken out of the key before
        // they can be looked up.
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

// Keeps the order in which values were first given. Each call scans the whole list, so filling a
// list of n values takes on the order of n * n comparisons.
void AppendUnique(std::vector<std::string>& list, const std::string& s)
{
    if (!Contains(list, s)) list.push_back(s);
}

// Applies no range test of its own; an option with an interval has to test the result, as
// SimRankOption does for its own reading.
float RealOption(const std::string& value, const std::string& option)
{
    return static_cast<float>(RealValue(value, "error: " + option + " needs a real number: ``" + value + "`` passed"));
}

int StepOption(const std::string& value, const std::string& option)
{
    const std::string message = "error: " + option + " needs an integer number > 0: ``" + value + "`` passed";
    // The fraction is cut before the test, so 0.9 becomes 0 and is refused while 1.9 becomes 1 and
    // passes.
    const double reading = std::trunc(RealValue(value, message));
    // The bounds are compared as doubles, ahead of the cast, because converting a double outside
    // the range of int is undefined.
    if (reading < 1 || reading > std::numeric_limits<int>::max()) Fail(message);
    return static_cast<int>(reading);
}

int PairStepOption(const std::string& value, const std::string& option)
{
    // 0 asks for the stride chosen from the node count.
    const std::string message = "error: " + option + " needs an integer number >= 0: ``" + value + "`` passed";
    constexpr int kLargest = std::numeric_limits<int>::max();
    // An integer that is merely too large gets a message of its own. strtod does not wrap:
    // 2147483648 is held exactly and digits beyond the range of double give infinity, so both
    // compare above kLargest.
    if (IsIntegerValue(value) && std::strtod(value.c_str(), nullptr) > kLargest)
        Fail(message + ", which is too large: the largest stride is " + std::to_string(kLargest));
    return static_cast<int>(IntegerValue(value, message, 0, kLargest));
}

// Returns a reference to `value` itself, so the result is good only as long as the caller's
// string; the options here copy it into a field at once.
const std::string& ModeOption(const std::string& value, const std::vector<std::string>& allowed,
                              const std::string& option)
{
    if (!Contains(allowed, value))
        Fail("error: invalid value passed to " + option + " option: ``" + value +
             "''; valid values are: " + JoinStrings(allowed, ", "));
    return value;
}

bool YesNoOption(const std::string& value, const std::string& option, int status)
{
    return YesNoValue(value,
                      "error: invalid value passed to " + option + ": ``" + value +
                          "'', valid values are: yes, true, no, false",
                      status);
}

std::string TableModeOption(const std::string& value)
{
    // Called for its check alone; the value it returns is not used.
    ChoiceValue(value, {"true", "yes", "false", "no", "auto"},
                "error: invalid value passed to -writeptable: ``" + value +
                    "'', valid values are: true, yes, false, no, auto");
    bool flag = false;
    // Of the words let through above, "auto" is the one that is neither a yes nor a no, so a
    // failed reading means "auto".
    if (!IsYesNoWord(value, flag)) return "auto";
    return flag ? "true" : "false";
}

}  // namespace pathopt

using namespace pathopt;

namespace {

// The elements of a list value separated by `sep`.
std::vector<std::string> ListValue(const std::string& value, const char* sep)
{
    // A value without the separator becomes a list of one element, so an empty value gives one
    // empty string and not an empty list.
    if (StrContains(value, sep)) return Split(value, sep);
    return {value};
}

float SimRankOption(const std::string& value, const std::string& option)
{
    const std::string message =
        "error: " + option + " needs a real number in the interval (0,100]: ``" + value + "`` passed";
    const float x = static_cast<float>(RealValue(value, message));
    // Written as !(x > 0) so that a NaN, which fails every comparison, is refused too. The test
    // sees the float: 1e-50 has become 0 by now and is refused.
    if (!(x > 0.0f) || x > 100.0f) Fail(message);
    return x;
}

using Arg = const std::string&;

// The thresholds and strides of the search and the meta-path.
void AddNumberOptions(std::map<std::string, NetworkPathOption>& table)
{
    // Mind the argument order: PercentOptionValue takes the option word first and the value
    // second, the reverse of RealOption and StepOption. The lambdas capture nothing, which is what
    // lets them convert to the plain function pointers of the table.
    table.insert({
        {"-cons", [](Arg v, Arg w, Arg, PathsScan& s) { s.settings.fMinCons = PercentOptionValue(w, v); }},
        {"-corr", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.fMinCorr = RealOption(v, w); }},
        {"-corrscore",
         [](Arg v, Arg, Arg sfx, PathsScan& s) { s.filter.fMinScore = PercentOptionValue("-score" + sfx, v); }},
        {"-freq", [](Arg v, Arg w, Arg, PathsScan& s) { s.settings.fMinFreq = PercentOptionValue(w, v); }},
        {"-hubs", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.fMinHubs = PercentOptionValue(w, v); }},
        {"-noi", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.fMinNoI = PercentOptionValue(w, v); }},
        {"-pairstep", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.iPairStep = PairStepOption(v, w); }},
        {"-rec", [](Arg v, Arg w, Arg, PathsScan& s) { s.settings.fMinRec = RealOption(v, w); }},
        {"-score",
         [](Arg v, Arg, Arg sfx, PathsScan& s) { s.filter.fMinScore = PercentOptionValue("-score" + sfx, v); }},
        {"-seqstep", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.iSeqStep = StepOption(v, w); }},
        {"-simrank", [](Arg v, Arg w, Arg, PathsScan& s) { s.filter.fSimRank = SimRankOption(v, w); }},
    });
}

// The modes of the filter and of the network load.
void AddModeOptions(std::map<std::string, NetworkPathOption>& table)
{
    table.insert({
        {"-corrmode",
         [](Arg v, Arg w, Arg, PathsScan& s) {
             // The allowed words come from the filter being filled, so its lists must be in place
             // before this option is applied.
             s.filter.sCorrMode = ModeOption(v, s.filter.vsCorrModes, w);
         }},
        {"-gly",
         [](Arg v, Arg w, Arg sfx, PathsScan& s) {
             // A bad value for the second network of a pair ends with status 2; without a suffix,
             // or with "1", the status is 1.
             s.settings.bGlyFlag = YesNoOption(v, w, sfx == "2" ? 2 : 1);
         }},
        {"-mergeclust",
         [](Arg v, Arg w, Arg, PathsScan& s) {
             s.settings.sMergeClust = ChoiceValue(v, {"imin", "imin2", "freq", "no"},
                                                  "error: invalid value passed to " + w + ": ``" + v +
                                                      "'', valid values are: no, freq, imin, imin2");
         }},
        {"-mpselmode",
         [](Arg v, Arg w, Arg, PathsScan& s) {
             s.filter.sMPSelMode = ModeOption(v, s.filter.vsMPSelModes, w);
         }},
        {"-mptype",
         [](Arg v, Arg w, Arg, PathsScan& s) {
             s.filter.sMetaPathsType = ModeOption(v, s.filter.vsMetaPathsTypes, w);
         }},
        {"-weighttype",
         [](Arg v, Arg w, Arg, PathsScan& s) {
             s.filter.sWeightType = ModeOption(v, s.filter.vsWeightTypes, w);
         }},
    });
}

// The node lists and the files the options name.
void AddListOptions(std::map<std::string, NetworkPathOption>& table)
{
    table.insert({
        {"-labfile", [](Arg v, Arg, Arg, PathsScan& s) { s.settings.sLabFile = v; }},
        {"-noifile", [](Arg v, Arg, Arg, PathsScan& s) { s.filter.vsNoINodes = ReadTextFile(v, true); }},
        {"-outval",
         [](Arg v, Arg, Arg, PathsScan& s) {
             // The file is both remembered by name and read as the node list. The list is
             // replaced, not extended, so when -noifile is given as well, -outval wins because its
             // word sorts later.
             s.settings.sOutValFile = v;
             s.filter.vsNoINodes = ReadTextFile(v, true);
         }},
        {"-pairsfile",
         [](Arg v, Arg, Arg, PathsScan& s) {
             // Pairs are added to those already in the filter, after the ones of -pair, whose word
             // sorts first. Repeated keys are dropped.
             for (const std::vector<std::string>& row : LoadTwoColsFile(v))
                 AppendUnique(s.filter.vsPairs, MakeLinkKey(row[0], row[1]));
         }},
        {"-pass",
         [](Arg v, Arg, Arg, PathsScan& s) {
             for (const std::string& node : ListValue(v, ",")) AppendUnique(s.filter.vsPassNodes, node);
         }},
        {"-tail",
         [](Arg v, Arg, Arg, PathsScan& s) {
             for (const std::string& node : ListValue(v, ",")) AppendUnique(s.filter.vsTailNodes, node);
         }},
    });
}

// The options of -paths beside those of every network.
std::map<std::string, std::function<void(const std::string&)>> OwnPathsOptions(PathsScan& scan)
{
    // The functions returned below capture these references, which name members of `scan`; the map
    // must therefore not be used after that scan is gone.
    PathsRunSettings& s = scan.settings;
    PathsFilter& f = scan.filter;
    return {
        {"-mp2d", [&](const std::string& v) { s.bDrawMetaPath = YesNoOption(v, "-mp2d"); }},
        {"-name", [&](const std::string& v) { s.sBaseName = v; }},
        {"-pair",
         [&](const std::string& v) {
             for (const std::string& pair : ListValue(v, " ")) {
                 // A pair without a comma is given an empty list, so the size test below refuses
                 // it together with one of three parts such as A,B,C.
                 std::vector<std::string> ends = StrContains(pair, ",") ? Split(pair, ",") : std::vector<std::string>{};
                 if (ends.size() != 2)
                     Fail("error: invalid value passed to -pair option: ``" + pair +
                          "''; valid values are two nodes separated by a coma character (i.e. A:A:R135,A:A:K295)");
                 AppendUnique(f.vsPairs, MakeLinkKey(ends[0], ends[1]));
             }
         }},
        {"-pdb", [&](const std::string& v) { s.sMapPdb = v; }},
        {"-writeptable", [&](const std::string& v) { s.sTableMode = TableModeOption(v); }},
    };
}

}  // namespace

const std::map<std::string, NetworkPathOption>& NetworkPathOptions()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference;
    // the language makes this first build safe across threads.
    static const std::map<std::string, NetworkPathOption> table = [] {
        std::map<std::string, NetworkPathOption> t;
        AddNumberOptions(t);
        AddModeOptions(t);
        AddListOptions(t);
        return t;
    }();
    return table;
}

// Has to run after SetDefaults and before the option pairs, or it would overwrite what the user
// asked for. Fields not assigned here, such as fMinScore, fMinHubs and fMinNoI, keep the value
// they had.
void TakeAnalysisDefaults(PathsScan& scan, const AnalysisOptions& opts)
{
    PathsFilter& f = scan.filter;
    PathsRunSettings& s = scan.settings;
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
}

PathsScan ScanPathsOptions(const std::vector<std::string>& words, const AnalysisOptions& opts,
                           const PathsExtraOptions& extra)
{
    PathsScan scan;
    scan.filter.SetDefaults();
    // at() throws on an empty list where [] would read past its end.
    scan.settings.sNetFile = words.at(0);
    TakeAnalysisDefaults(scan, opts);
    if (words.size() < 2) return scan;

    const auto own = OwnPathsOptions(scan);
    const auto& shared = NetworkPathOptions();
    // Every -pair given is searched, in the order given.
    for (const auto& [option, value] : ParseOptionsByWord(words, 1, {"-pair"})) {
        // The caller's words are looked up first, so a command built on the path run can give a
        // word of -paths another meaning.
        if (auto more = extra.find(option); more != extra.end()) {
            more->second(value);
        } else if (auto it = own.find(option); it != own.end()) {
            it->second(value);
        } else if (auto common = shared.find(option); common != shared.end()) {
            // The suffix is empty because this command has a single network, so messages name the
            // plain word.
            common->second(value, option, "", scan);
        } else {
            FailUnknownOption(option);
        }
    }
    return scan;
}
