/*
 * Compares the metapaths of two networks and writes the result as scripts, graphs, tables and
 * charts. CalcPathsDiff selects the links of each network and splits them, with their nodes, into
 * first-only, shared and second-only lists. That one split feeds the scripts, the graphs and both
 * tables, so they agree on what is shared. The charts bypass it: they use the path statistics kept
 * in the networks and the distribution files found through each network's base name, which must
 * exist beforehand. No state is kept between calls.
 */
#include "paths/pathsdiff_calc.h"

#include <map>
#include <unordered_set>

#include "output/diffdrawing.h"
#include "output/infotables.h"
#include "output/metapathgraph.h"
#include "output/plots.h"
#include "paths/metapath.h"
#include "paths/text_out.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

using Set = std::unordered_set<std::string>;

float ValueOf(const std::map<std::string, float>& m, const std::string& key)
{
    // A missing key reads as 0 and is not inserted, so in the tables an absent value looks the
    // same as a stored 0.
    auto it = m.find(key);
    return it == m.end() ? 0.0f : it->second;
}

// Share of part in whole, 0 over nothing.
float Share(std::size_t part, std::size_t whole)
{
    // The empty case is settled before Percent is called, so a network without metapath links gets
    // 0 in its percentage rows.
    return whole == 0 ? 0.0f : Percent(static_cast<float>(part), static_cast<float>(whole));
}

void AddNode(std::vector<std::string>& list, Set& seen, std::string_view node)
{
    // The set decides whether a node is new, while the list keeps the order of first appearance,
    // which the set alone would lose.
    if (seen.insert(std::string(node)).second) list.emplace_back(node);
}

void AddEnds(std::vector<std::string>& list, Set& seen, const std::vector<std::string>& links)
{
    // The caller may pass the same list and set for several groups of links; a node met in an
    // earlier group is not added again.
    for (const std::string& l : links) {
        auto [a, b] = LinkEnds(l);
        AddNode(list, seen, a);
        AddNode(list, seen, b);
    }
}

// Entries of `list` in (or, with in false, not in) `other`, in order.
std::vector<std::string> Pick(const std::vector<std::string>& list, const Set& other, bool in)
{
    std::vector<std::string> out;
    // Order and repeats of the input list are kept; only membership in the other set is tested.
    for (const std::string& e : list)
        if (static_cast<bool>(other.count(e)) == in) out.push_back(e);
    return out;
}

}  // namespace

MetaPathSplit SplitMetaPaths(const std::vector<std::string>& metaPath1, const std::vector<std::string>& metaPath2)
{
    MetaPathSplit s;
    // Links are compared as whole strings, so a link counts as shared only when both networks
    // spell its key alike. With links AB and BC in the first and BC and CD in the second, AB is
    // first-only, BC shared and CD second-only.
    const Set set1(metaPath1.begin(), metaPath1.end()), set2(metaPath2.begin(), metaPath2.end());
    s.vsLinks1 = Pick(metaPath1, set2, false);
    // Shared links take their order from the first network, so swapping the arguments can reorder
    // them.
    s.vsSharedLinks = Pick(metaPath1, set2, true);
    s.vsLinks2 = Pick(metaPath2, set1, false);
    Set seen1, seen2;
    // Each node list covers all links of its network, shared ones included. In the example above
    // the first gets A, B, C and the second B, C, D.
    AddEnds(s.vsNodes1, seen1, s.vsLinks1);
    AddEnds(s.vsNodes1, seen1, s.vsSharedLinks);
    AddEnds(s.vsNodes2, seen2, s.vsSharedLinks);
    AddEnds(s.vsNodes2, seen2, s.vsLinks2);
    // Both sets must be complete before this point. A node is specific only when no metapath link
    // of the other network touches it: A and D here, while B is shared although it also ends the
    // first-only link AB.
    s.vsSpecNodes1 = Pick(s.vsNodes1, seen2, false);
    s.vsSharedNodes = Pick(s.vsNodes1, seen2, true);
    s.vsSpecNodes2 = Pick(s.vsNodes2, seen1, false);
    return s;
}

std::string BuildPathsDiffInfo(const VGRClass& net1, const VGRClass& net2, const MetaPathSplit& s)
{
    // The split holds disjoint link groups, so a network's total is its own count plus the shared
    // count. The node lists n1 and n2 already include shared nodes and need no such addition.
    const std::size_t s1 = s.vsLinks1.size(), sh = s.vsSharedLinks.size(), s2 = s.vsLinks2.size();
    const std::size_t n1 = s.vsNodes1.size(), n2 = s.vsNodes2.size();
    const std::size_t m1 = s.vsSpecNodes1.size(), mh = s.vsSharedNodes.size(), m2 = s.vsSpecNodes2.size();
    std::string t;
    // Each label brings its own trailing comma, so only the comma between the two values is added
    // here.
    auto row = [&](const char* label, const std::string& a, const std::string& b) {
        t += std::string(label) + a + "," + b + "\n";
    };
    auto count = [](std::size_t v) { return std::to_string(v); };
    row("Property,", net1.sName, net2.sName);
    row("MinFreq,", FloatToString(net1.fMinFreq), FloatToString(net2.fMinFreq));
    row("MinCorr,", FloatToString(net1.fMinCorr), FloatToString(net2.fMinCorr));
    row("MinRec,", FloatToString(net1.fMinRec), FloatToString(net2.fMinRec));
    row("TotPaths,", std::to_string(net1.iNumOfPaths), std::to_string(net2.iNumOfPaths));
    row("MPLinks,", count(s1 + sh), count(s2 + sh));
    row("MPNodes,", count(n1), count(n2));
    row("SpecLinks,", count(s1), count(s2));
    row("SpecLinks%,", FloatToString(Share(s1, s1 + sh)), FloatToString(Share(s2, s2 + sh)));
    row("SharedLinks,", count(sh), count(sh));
    // The shared count is the same for both networks, but each share is taken of that network's
    // own total: 2 shared links are half of 4 but a fifth of 10.
    row("SharedLinks%,", FloatToString(Share(sh, s1 + sh)), FloatToString(Share(sh, s2 + sh)));
    row("SpecNodes,", count(m1), count(m2));
    row("SpecNodes%,", FloatToString(Share(m1, n1)), FloatToString(Share(m2, n2)));
    row("SharedNodes,", count(mh), count(mh));
    row("SharedNodes%,", FloatToString(Share(mh, n1)), FloatToString(Share(mh, n2)));
    return t;
}

std::string BuildPathsDiffTable(const VGRClass& net1, const VGRClass& net2, const MetaPathSplit& s)
{
    std::string t =
        "N,Node1,Node2,Owner,Rec1,Rec2,Freq1,Freq2,Force1,Force2,OutVal1,OutVal2,OutVal1,OutVal2,"
        "IsNode1HubInNet1,IsNode1HubInNet2,IsNode2HubInNet1,IsNode2HubInNet2\n";
    const Set paths1(net1.vsPathsLinks.begin(), net1.vsPathsLinks.end());
    const Set paths2(net2.vsPathsLinks.begin(), net2.vsPathsLinks.end());
    // The counter lives outside the lambda, so row numbers run on through the three groups.
    std::int64_t n = 0;
    // owner 1: first network only, 0: shared, 2: second network only.
    auto rows = [&](const std::vector<std::string>& links, int owner) {
        for (const std::string& l : links) {
            auto [ea, eb] = LinkEnds(l);
            // The ends are copied into strings because the node maps and the hub test are called
            // with strings.
            const std::string a(ea), b(eb);
            // The owner's value is read directly. For the other network a recurrence is shown only
            // if the link is among its path links; otherwise the cell is 0, even when mLinkRec has
            // an entry.
            const float rec1 = owner != 2 || paths1.count(l) ? ValueOf(net1.mLinkRec, l) : 0.0f;
            const float rec2 = owner != 1 || paths2.count(l) ? ValueOf(net2.mLinkRec, l) : 0.0f;
            // Presence in the frequency map also governs the force: a link that the other network
            // has no frequency for shows force 0 there, whatever mLinkForce holds.
            const bool has1 = owner != 2 || net1.mLinkFreq.count(l);
            const bool has2 = owner != 1 || net2.mLinkFreq.count(l);
            const float freq1 = has1 ? ValueOf(net1.mLinkFreq, l) : 0.0f, force1 = has1 ? ValueOf(net1.mLinkForce, l) : 0.0f;
            const float freq2 = has2 ? ValueOf(net2.mLinkFreq, l) : 0.0f, force2 = has2 ? ValueOf(net2.mLinkForce, l) : 0.0f;
            const std::string who = owner == 1 ? net1.sName : owner == 2 ? net2.sName : "Shared";
            const std::vector<std::string> cells = {
                std::to_string(++n), a, b, who, FloatToString(rec1), FloatToString(rec2), FloatToString(freq1),
                FloatToString(freq2), FloatToString(force1), FloatToString(force2),
                FloatToString(ValueOf(net1.mNodeOutVal, a)), FloatToString(ValueOf(net1.mNodeOutVal, b)),
                FloatToString(ValueOf(net2.mNodeOutVal, a)), FloatToString(ValueOf(net2.mNodeOutVal, b)),
                BoolToYesNo(net1.IsHub(a)), BoolToYesNo(net2.IsHub(a)), BoolToYesNo(net1.IsHub(b)),
                BoolToYesNo(net2.IsHub(b))};
            t += JoinStrings(cells, ",") + "\n";
        }
    };
    // Groups are written as first-only, shared, second-only, and the owner number must match the
    // list passed with it.
    rows(s.vsLinks1, 1);
    rows(s.vsSharedLinks, 0);
    rows(s.vsLinks2, 2);
    return t;
}

void CalcPathsDiff(const std::string& name, const VGRClass& net1, const VGRClass& net2,
                   const std::string& sMPSelMode1, const std::string& sMPSelMode2,
                   const PathsDiffOutput& output)
{
    // Each network is reduced with its own selection mode, so the two metapaths may be chosen by
    // different criteria.
    const MetaPathSplit s = SplitMetaPaths(SelectMetaPathLinks(net1, sMPSelMode1), SelectMetaPathLinks(net2, sMPSelMode2));
    const ScriptSettings& script = output.script;
    for (const std::string& f : output.vsFormats) {
        // Every format is written in both directions. The second call swaps the network and the
        // specific lists together, and the shared lists keep their place; swapping only some of
        // them would mislabel the groups.
        WriteDiff3DScript(name + "_net1_vs_net2_mpdiff." + f, f, net1, s.vsLinks1, s.vsSpecNodes1, s.vsSharedLinks,
                          s.vsSharedNodes, s.vsLinks2, s.vsSpecNodes2, script);
        WriteDiff3DScript(name + "_net2_vs_net1_mpdiff." + f, f, net2, s.vsLinks2, s.vsSpecNodes2, s.vsSharedLinks,
                          s.vsSharedNodes, s.vsLinks1, s.vsSpecNodes1, script);
    }
    if (output.bDraw2D) {
        WriteMetaPathsDiff2D(name + "_net1_vs_net2_mpdiff2d.dot", s.vsLinks1, s.vsSharedLinks, s.vsLinks2);
        WriteMetaPathsDiff2D(name + "_net2_vs_net1_mpdiff2d.dot", s.vsLinks2, s.vsSharedLinks, s.vsLinks1);
    }
    WriteTableText(name + "_mpdiff_info.csv", BuildPathsDiffInfo(net1, net2, s));
    WriteTableText(name + "_mpdiff_tab.csv", BuildPathsDiffTable(net1, net2, s));
    if (output.bWriteInfo) {
        WriteDiffLinksInfo(net1, net2, s.vsLinks1, s.vsSharedLinks, s.vsLinks2, name + "_net1-vs-net2_diffmpath.info", 2);
        WriteDiffLinksInfo(net2, net1, s.vsLinks2, s.vsSharedLinks, s.vsLinks1, name + "_net2-vs-net1_diffmpath.info", 2);
    }

    // The charts of the two networks' path statistics.
    const std::string &t1 = net1.sName, &t2 = net2.sName, &c1 = output.sNet1Color, &c2 = output.sNet2Color;
    struct Kind {
        const char* word;
        const char* xLabel;
    };
    // The words are part of the distribution file names, so they must match those used when the
    // path statistics are written.
    const Kind kinds[] = {{"len", "Length"},
                          {"corr", "Residues Average Correlation"},
                          {"hubs", "Fraction of Hubs"},
                          {"force", "Average Int. Strength"},
                          {"corrfract", "Fraction of Correlated Residues"}};
    for (int pcn = 0; pcn < 2; ++pcn)
        for (const Kind& k : kinds) {
            const std::string tail = std::string("_paths_") + k.word + "_dist.csv";
            // In those tables column 1 is the class, column 2 the number of paths and column 3 the
            // percentage. The first pass therefore draws counts and the second percentages, with
            // separate image names so neither replaces the other.
            const int y = pcn ? 3 : 2;
            PlotTwoCurves({net1.sBaseName + tail, 1, y}, {net2.sBaseName + tail, 1, y}, {t1, c1}, {t2, c2},
                          {k.xLabel, pcn ? "Paths %" : "Number Of Paths",
                           name + "_" + k.word + (pcn ? "_dist_pcn.png" : "_dist.png")});
        }
    PlotTwoBars(t1, t2, c1, c2, "Number Of Paths", name + "_totpathsdiff_hist.png",
                static_cast<float>(net1.iNumOfPaths), static_cast<float>(net2.iNumOfPaths));
    // Each bar is an average with its standard deviation as the error. These members come from the
    // networks, so the path statistics must have been completed for both.
    PlotTwoBarsErr({t1, c1, net1.fAvgPathsLength, net1.fStdPathsLength},
                   {t2, c2, net2.fAvgPathsLength, net2.fStdPathsLength}, "Average Length", name + "_avg_len_hist.png");
    PlotTwoBarsErr({t1, c1, net1.fAvgPathsCorr, net1.fStdPathsCorr}, {t2, c2, net2.fAvgPathsCorr, net2.fStdPathsCorr},
                   "Average Correlation", name + "_avg_corr_hist.png");
    PlotTwoBarsErr({t1, c1, net1.fAvgPathsScore, net1.fStdPathsScore},
                   {t2, c2, net2.fAvgPathsScore, net2.fStdPathsScore}, "Average Fraction of Correleted Residues",
                   name + "_avg_corrfract_hist.png");
    PlotTwoBarsErr({t1, c1, net1.fAvgPathsHubs, net1.fStdPathsHubs}, {t2, c2, net2.fAvgPathsHubs, net2.fStdPathsHubs},
                   "Average Fraction of Hubs", name + "_avg_hubfract_hist.png");
}
