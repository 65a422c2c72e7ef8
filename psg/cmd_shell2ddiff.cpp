/*
 * Compares the surroundings of root nodes in two networks. CmdShell2DDiff fills one
 * NetLoadSettings per network: first the defaults that suit the kind of its file, then the
 * options, which may address one network or both. LoadOne then loads each network with its
 * settings, and WriteShell2DDiff receives the pair with the roots, radius, output name and
 * colours.
 */
#include "psg/cmd_shell2ddiff.h"

#include <unordered_set>

#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "netfile/loadopts.h"
#include "psg/cmd_shell2d.h"
#include "psg/shell2ddiff.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

// One option for network 1, network 2 or both: `base` is the word without
// its suffix.
void ApplyPairOption(NetLoadSettings* targets[2], const std::string& word, const std::string& base,
                     const std::string& value)
{
    // A null target means the option does not concern that network. The full word, suffix
    // included, goes to the value parsers, while the base alone picks the field.
    for (int i = 0; i < 2; ++i) {
        NetLoadSettings* s = targets[i];
        if (s == nullptr) continue;
        if (base == "-pdb") {
            s->sPdb = value;
        } else if (base == "-labfile") {
            s->sLabFile = value;
        } else if (base == "-outval") {
            s->sOutVal = value;
        } else if (base == "-freq") {
            s->fMinFreq = PercentOptionValue(word, value);
        } else if (base == "-cons") {
            s->fMinCons = PercentOptionValue(word, value);
        } else if (base == "-mergeclust") {
            s->sMergeClust = MergeClustOptionValue(word, value);
        } else if (base == "-gly") {
            s->bGlyFlag = GlyOptionValue(word, value);
        }
    }
}

// A mapping PDB belongs to a single network, so "-pdb1" and "-pdb2" are accepted and plain "-pdb"
// is not. The other options work with or without a suffix.
bool IsPairOption(const std::string& base, const std::string& suffix)
{
    static const std::unordered_set<std::string> kBoth = {"-labfile", "-outval", "-freq", "-cons", "-mergeclust",
                                                          "-gly"};
    if (base == "-pdb") return !suffix.empty();
    return kBoth.count(base) > 0;
}

void LoadOne(VGRClass& net, const NetLoadSettings& s)
{
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.bTrjStatsPair = false;
    request.sMapPdb = s.sPdb;
    request.sLabFile = s.sLabFile;
    // The settings already hold defaults merged with options, so PutInto replaces the four values
    // the loader offers. The lambda refers to s, which outlives the load call below.
    request.applyOverrides = [&s](AnalysisOptions& opts) { s.PutInto(opts); };
    LoadAnalysisNetwork(net, s.sFile, request);
}

}  // namespace

int CmdShell2DDiff(std::vector<std::string> words)
{
    VGRClass net1, net2;
    NetLoadSettings s1, s2;
    std::vector<std::string> roots;
    int radius = 2;
    std::string baseName = "shell2ddiff";
    // Parsing starts at word 0 because both network files come as option values, not as a leading
    // argument.
    const OptionMap options = ParseOptionMap(words, 0);

    // Each network starts from the defaults of its own file's kind.
    for (auto [word, s] : {std::pair{"-vgr1", &s1}, std::pair{"-vgr2", &s2}}) {
        // This pass must come before the general option loop: TakeDefaults overwrites the
        // frequency, conservation, cluster and glycine settings, so running it later would undo
        // values the user gave.
        auto it = options.find(word);
        if (it == options.end()) continue;
        s->sFile = it->second;
        const NetworkKindFields kind = ReadNetworkKindFields(s->sFile);
        s->TakeDefaults(DefaultOptionsOfKind(NetworkKindOf(kind.iNumOfFrames, kind.sType)));
    }

    for (const auto& [word, value] : options) {
        if (word == "-vgr1" || word == "-vgr2") continue;
        if (word == "-root") {
            roots = StrContains(value, ",") ? Split(value, ",") : std::vector<std::string>{value};
        } else if (word == "-radius") {
            radius = ParseShellRadius(value);
        } else if (word == "-name") {
            baseName = value;
        } else if (word == "-pert") {
            RealOptionValue(word, value);
        } else {
            // "-freq2" splits into base "-freq" and suffix "2", which leaves the first target null
            // and sets network 2 only. Plain "-freq" has no suffix and sets both.
            const char last = word.empty() ? '\0' : word.back();
            const std::string suffix = last == '1' || last == '2' ? std::string(1, last) : std::string();
            const std::string base = word.substr(0, word.size() - suffix.size());
            if (!IsPairOption(base, suffix)) FailUnknownOption(word);
            NetLoadSettings* targets[2] = {suffix != "2" ? &s1 : nullptr, suffix != "1" ? &s2 : nullptr};
            ApplyPairOption(targets, word, base, value);
        }
    }
    if (roots.empty()) Fail("error: needs at least one root node defined with -root option, none passed");
    // Checked before LoadOne, which needs the file name of both settings.
    RequireTwoNetworkOptions(options, "-shell2ddiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options");

    LoadOne(net1, s1);
    LoadOne(net2, s2);
    const std::unordered_set<std::string> nodes1(net1.vsNodes.begin(), net1.vsNodes.end());
    const std::unordered_set<std::string> nodes2(net2.vsNodes.begin(), net2.vsNodes.end());
    bool anyRoot = false;
    // A root may exist in just one of the networks, so finding any root in either node list is
    // enough.
    for (const std::string& r : roots) anyRoot = anyRoot || nodes1.count(r) > 0 || nodes2.count(r) > 0;
    if (!anyRoot) Fail("no root node(s) in passed networks");

    // The file's values replace the network's whole: no entry for a node it
    // does not name.
    if (!s1.sOutVal.empty()) net1.mNodeOutVal = LoadOutValFile(s1.sOutVal, false);
    if (!s2.sOutVal.empty()) net2.mNodeOutVal = LoadOutValFile(s2.sOutVal, false);
    WriteShell2DDiff(net1, net2, roots, radius, baseName,
                     OwnerColours{vgrenv.sSharedColor, vgrenv.sNet1Color, vgrenv.sNet2Color});
    return 0;
}
