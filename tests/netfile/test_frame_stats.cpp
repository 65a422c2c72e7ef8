// Frame statistics of one network and their accumulation over frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "netfile/frame_stats.h"
#include "util/linkkey.h"

namespace {

// Attributes are filed under this molecule name, and the networks with ligands set sMol to it,
// because ligand codes are looked up through sMol.
const std::string kMol = "m.pdb";

// Codes decide how a node counts: mol1 "?" makes it a candidate ligand, and mol3 then rules out
// waters. Community 0 stands for no community. Nothing checks for a repeated id, which would enter
// vsNodes twice.
void AddNode(VGRClass& v, const std::string& id, const std::string& mol3, const std::string& mol1, int comm = 0)
{
    v.vsNodes.push_back(id);
    v.mNodeAttribs[kMol][id]["mol3"] = mol3;
    v.mNodeAttribs[kMol][id]["mol1"] = mol1;
    v.mNodeComm[id] = comm;
}

// The link goes into both lists because the statistics count vsSeleLinks, not vsLinks. The totals
// iNumOfHubLinks and iNumOfCommLinks are not touched, so a test that needs them sets them itself.
void AddSeleLink(VGRClass& v, const std::string& a, const std::string& b, int comm = 0)
{
    std::string key = MakeLinkKey(a, b);
    v.vsLinks.push_back(key);
    v.vsSeleLinks.push_back(key);
    v.mLinkComm[key] = comm;
}

// Order is lost here, and of two entries with the same name the last one wins, so the list's
// length and name order have to be checked on the list itself.
std::map<std::string, float> AsMap(const FrameStatList& list)
{
    std::map<std::string, float> m;
    for (const auto& [name, value] : list) m[name] = value;
    return m;
}

// The order matters as well as the names: the earlier of two statistics comes first in a pair key.
// These 24 give 24 * 23 / 2 = 276 pairs.
const std::vector<std::string> kNetworkStatNames = {
    "Links", "Hubs", "HLinks", "CommsNum", "CommsNodes", "CommsLinks", "CommsHubs", "CommsHLinks",
    "Comm1Nodes", "Comm1Hubs", "Comm1Links", "Comm1HLinks", "Comm2Nodes", "Comm2Hubs", "Comm2Links",
    "Comm2HLinks", "Comm3Nodes", "Comm3Hubs", "Comm3Links", "Comm3HLinks", "Comm123Nodes", "Comm123Hubs",
    "Comm123Links", "Comm123HLinks"};

// Each is appended to the ligand's node id, so "A:A:?5" gives "A:A:?5Links" and nine more.
const std::vector<std::string> kLigandSuffixes = {"Links",     "HLinks",     "CommNodes",  "CommHubs",
                                                  "CommLinks", "CommHLinks", "ShellNodes", "ShellLinks",
                                                  "ShellHubs", "ShellHLinks"};

// A small network with one ligand in community 1, one ligand without links in
// community 2, and a water molecule.
//   ?5-K1, ?5-E2, K1-L3, L3-F4, F4-G6; hubs K1 and F4.
VGRClass SmallLigandNet()
{
    VGRClass v;
    v.sMol = kMol;
    AddNode(v, "A:A:K1", "LYS", "K", 1);
    AddNode(v, "A:A:E2", "GLU", "E", 1);
    AddNode(v, "A:A:L3", "LEU", "L", 2);
    AddNode(v, "A:A:F4", "PHE", "F", 2);
    AddNode(v, "A:A:?5", "XYZ", "?", 1);
    AddNode(v, "A:A:G6", "GLY", "G", 0);
    AddNode(v, "A:A:?7", "HOH", "?", 0);
    AddNode(v, "A:A:?8", "SCN", "?", 2);
    AddSeleLink(v, "A:A:?5", "A:A:K1", 1);
    AddSeleLink(v, "A:A:?5", "A:A:E2", 1);
    AddSeleLink(v, "A:A:K1", "A:A:L3", 0);
    AddSeleLink(v, "A:A:L3", "A:A:F4", 2);
    AddSeleLink(v, "A:A:F4", "A:A:G6", 0);
    v.vsHubs = {"A:A:K1", "A:A:F4"};
    // Every link but ?5-E2 touches K1 or F4, which makes four hub links. These totals are stated,
    // not derived from the lists above.
    v.iNumOfHubLinks = 4;
    v.iNumOfComms = 2;
    // The stated total is 5 although six nodes carry a community number. The expected CommsNodes
    // of 5 beside Comm123Nodes of 6 therefore shows which statistic copies the field and which
    // counts nodes.
    v.iNumOfCommNodes = 5;
    v.iNumOfCommLinks = 3;
    return v;
}

TEST(FrameStats, SmallNetworkWithLigandsGivesHandCountedValues)
{
    VGRClass v = SmallLigandNet();
    // A leftover entry for a ligand that is present; the check at the end wants it replaced by the
    // ten fresh names, not extended.
    v.mTrjStatsLigStat["A:A:?5"] = {"stale"};
    FrameStatList list = MakeFrameStatList(v);
    // 24 network statistics and ten for each of the two ligands, ?5 and ?8.
    ASSERT_EQ(list.size(), 24u + 20u);

    // Names in the fixed order: the network statistics, then ten per ligand
    // in vsNodes order; the water is no ligand.
    std::vector<std::string> expectedNames = kNetworkStatNames;
    for (const std::string lig : {"A:A:?5", "A:A:?8"})
        for (const auto& s : kLigandSuffixes) expectedNames.push_back(lig + s);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.first);
    EXPECT_EQ(names, expectedNames);

    // Counted by hand from the drawing above SmallLigandNet. For ?5 the nearest nodes are K1 and
    // E2, and K1-L3 brings in L3, so the shell has four nodes. Its links are ?5-K1, ?5-E2 and
    // K1-L3, two of them at hub K1; L3-F4 is left out because F4 lies outside.
    std::map<std::string, float> want = {
        {"Links", 5},         {"Hubs", 2},          {"HLinks", 4},        {"CommsNum", 2},
        {"CommsNodes", 5},    {"CommsLinks", 3},    {"CommsHubs", 2},     {"CommsHLinks", 2},
        {"Comm1Nodes", 3},    {"Comm1Hubs", 1},     {"Comm1Links", 2},    {"Comm1HLinks", 1},
        {"Comm2Nodes", 3},    {"Comm2Hubs", 1},     {"Comm2Links", 1},    {"Comm2HLinks", 1},
        {"Comm3Nodes", 0},    {"Comm3Hubs", 0},     {"Comm3Links", 0},    {"Comm3HLinks", 0},
        {"Comm123Nodes", 6},  {"Comm123Hubs", 2},   {"Comm123Links", 3},  {"Comm123HLinks", 2},
        // ligand in community 1: shell {?5, K1, E2, L3}
        {"A:A:?5Links", 2},       {"A:A:?5HLinks", 1},     {"A:A:?5CommNodes", 3},
        {"A:A:?5CommHubs", 1},    {"A:A:?5CommLinks", 2},  {"A:A:?5CommHLinks", 1},
        {"A:A:?5ShellNodes", 4},  {"A:A:?5ShellLinks", 3}, {"A:A:?5ShellHubs", 1},
        {"A:A:?5ShellHLinks", 2},
        // ligand without links, community 2 (L3, F4 and itself)
        {"A:A:?8Links", 0},       {"A:A:?8HLinks", 0},     {"A:A:?8CommNodes", 3},
        {"A:A:?8CommHubs", 1},    {"A:A:?8CommLinks", 1},  {"A:A:?8CommHLinks", 1},
        {"A:A:?8ShellNodes", 0},  {"A:A:?8ShellLinks", 0}, {"A:A:?8ShellHubs", 0},
        {"A:A:?8ShellHLinks", 0}};
    EXPECT_EQ(AsMap(list), want);

    ASSERT_EQ(v.mTrjStatsLigStat.size(), 2u);
    std::vector<std::string> lig5;
    for (const auto& s : kLigandSuffixes) lig5.push_back("A:A:?5" + s);
    EXPECT_EQ(v.mTrjStatsLigStat["A:A:?5"], lig5);
    EXPECT_EQ(v.mTrjStatsLigStat.count("A:A:?7"), 0u);
}

TEST(FrameStats, NoCommunitiesGiveZeroCommunityStatistics)
{
    VGRClass v = SmallLigandNet();
    // Nodes lose their entries while links keep entries of 0, so both ways of having no community
    // are covered: a missing number and a zero.
    v.mNodeComm.clear();
    for (auto& e : v.mLinkComm) e.second = 0;
    v.iNumOfComms = v.iNumOfCommNodes = v.iNumOfCommLinks = 0;
    auto m = AsMap(MakeFrameStatList(v));
    for (const auto& [name, value] : m)
        if (name.find("Comm") != std::string::npos) {
            EXPECT_EQ(value, 0.0f) << name;
        }
    // The shell follows links alone, so it keeps its four nodes when the communities are gone.
    EXPECT_EQ(m["A:A:?5ShellNodes"], 4.0f);
}

TEST(FrameStats, NetworkWithoutLigandsGives24StatisticsAnd276PairTables)
{
    VGRClass v = SmallLigandNet();
    // Any one-letter code other than "?" takes a node out of the ligands, so only the 24 network
    // statistics remain.
    for (const std::string lig : {"A:A:?5", "A:A:?8"}) v.mNodeAttribs[kMol][lig]["mol1"] = "X";
    v.mTrjStatsLigStat["OLD"] = {"OLDLinks"};
    CalcFrameNetStats(v);
    EXPECT_EQ(v.mTrjStatsSingle.size(), 24u);
    EXPECT_EQ(v.mTrjStatsPair.size(), 276u);
    ASSERT_EQ(v.mTrjStatsLigStat.size(), 1u);
    // The entry of a ligand that this network does not have stays as it was; only ligands present
    // get their names written.
    EXPECT_EQ(v.mTrjStatsLigStat["OLD"], std::vector<std::string>{"OLDLinks"});
    // The earlier statistic of the list comes first in a pair key.
    EXPECT_TRUE(v.mTrjStatsPair.Contains("Links", "Hubs"));
    EXPECT_FALSE(v.mTrjStatsPair.Contains("Hubs", "Links"));
    TrjStatPairs::Table tab;
    ASSERT_TRUE(v.mTrjStatsPair.Find("Links", "Hubs", tab));
    ASSERT_EQ(tab.size(), 1u);
    // A pair table is keyed by the two values seen together in a frame, here 5 links with 2 hubs,
    // and holds the number of such frames, here 1.
    EXPECT_EQ(tab.begin()->first, std::make_pair(5.0f, 2.0f));
    EXPECT_EQ(tab.begin()->second, 1.0f);
}

TEST(FrameStats, WatersAreNodesButNoLigands)
{
    VGRClass v;
    v.sMol = kMol;
    for (int i = 1; i <= 30; ++i) AddNode(v, "A:A:A" + std::to_string(i), "ALA", "A");
    const std::vector<std::string> waterNames = {"HOH", "WAT", "H2O", "DOD", "TIP",
                                                 "TIP3", "TIP4", "SOL", "SPC", "T3P"};
    // The ten water names take turns, so each occurs 50 times. If even one name were taken for a
    // ligand, 500 statistics would be added and the size checks below would fail.
    for (int i = 0; i < 500; ++i)
        AddNode(v, "W:W:?" + std::to_string(1000 + i), waterNames[i % waterNames.size()], "?");
    AddNode(v, "A:A:?91", "HEM", "?");
    AddNode(v, "A:A:?92", "NAG", "?");
    AddNode(v, "A:A:?93", "TIP5", "?");  // not a water name
    for (int i = 1; i < 30; ++i) AddSeleLink(v, "A:A:A" + std::to_string(i), "A:A:A" + std::to_string(i + 1));
    // Every seventh water is linked to the chain, the first being W:W:?1000 to A1, so waters take
    // part in links and shells and are not merely isolated nodes.
    for (int i = 0; i < 500; i += 7) AddSeleLink(v, "A:A:A" + std::to_string(1 + i % 30), "W:W:?" + std::to_string(1000 + i));
    AddSeleLink(v, "A:A:?91", "A:A:A3");
    AddSeleLink(v, "A:A:?91", "W:W:?1000");
    v.vsHubs = {"A:A:A3"};

    CalcFrameNetStats(v);
    // Ten statistics for each of ?91, ?92 and ?93, which makes 54 in all and 54 * 53 / 2 = 1431
    // pairs.
    EXPECT_EQ(v.mTrjStatsSingle.size(), 24u + 30u);
    EXPECT_EQ(v.mTrjStatsPair.size(), 54u * 53u / 2u);
    EXPECT_EQ(v.mTrjStatsLigStat.size(), 3u);
    // One frame was counted, so the table's first key is the value itself. ?91 has two links, to
    // A3 and to a water, and only the one to the hub A3 is a hub link.
    EXPECT_EQ(v.mTrjStatsSingle["A:A:?91Links"].begin()->first, 2.0f);
    EXPECT_EQ(v.mTrjStatsSingle["A:A:?91HLinks"].begin()->first, 1.0f);
    // The water next to the ligand is part of its shell.
    EXPECT_GE(v.mTrjStatsSingle["A:A:?91ShellNodes"].begin()->first, 5.0f);
}

TEST(FrameStats, PercentagesAndRangeOverTenFrames)
{
    VGRClass v = SmallLigandNet();
    // These links join nodes that are not in vsNodes and have no community entry, so they raise
    // the link count without changing the node or hub counts.
    for (int i = 0; i < 12; ++i) v.vsSeleLinks.push_back(MakeLinkKey("X:X:A" + std::to_string(i), "X:X:B"));
    ASSERT_EQ(v.vsSeleLinks.size(), 17u);
    // 12 links in four frames, 13 in six.
    v.vsSeleLinks.resize(12);
    for (int f = 0; f < 4; ++f) CalcFrameNetStats(v);
    v.vsSeleLinks.push_back(MakeLinkKey("Y:Y:A1", "Y:Y:A2"));
    for (int f = 0; f < 6; ++f) CalcFrameNetStats(v);
    // The frame count is the divisor for the percentages and must be set before
    // AccumulateTrjStats: 4 of 10 frames give 40, 6 of 10 give 60.
    v.iNumOfFrames = 10;
    AccumulateTrjStats(v);

    const auto& links = v.mTrjStatsSingle["Links"];
    ASSERT_EQ(links.size(), 2u);
    EXPECT_FLOAT_EQ(links.at(12.0f), 40.0f);
    EXPECT_FLOAT_EQ(links.at(13.0f), 60.0f);
    // A range holds the smallest value, the largest value and the step, in that order.
    EXPECT_EQ(v.mTrjStatsRange["Links"], (std::vector<float>{12.0f, 13.0f, 1.0f}));
    // A statistic that never changed: one value, 100 %, step 1.
    EXPECT_FLOAT_EQ(v.mTrjStatsSingle["Hubs"].at(2.0f), 100.0f);
    EXPECT_EQ(v.mTrjStatsRange["Hubs"], (std::vector<float>{2.0f, 2.0f, 1.0f}));
    // Pair tables become percentages too.
    const TrjStatPairs::Table pair = v.mTrjStatsPair.ToMap().at({"Links", "Hubs"});
    EXPECT_FLOAT_EQ(pair.at({12.0f, 2.0f}), 40.0f);
    EXPECT_FLOAT_EQ(pair.at({13.0f, 2.0f}), 60.0f);
    EXPECT_EQ(v.mTrjStatsRange.size(), v.mTrjStatsSingle.size());
}

// The step is the smallest gap between neighbouring values in sorted order, capped at 1: 2, 4, 8
// has gaps 2 and 4 and still gets step 1. The fractions used are exact in a float, so the ranges
// can be compared with plain equality.
TEST(FrameStats, RangeStepIsTheSmallestGapUpToOne)
{
    struct Case {
        std::vector<float> values;
        std::vector<float> range;
    };
    const std::vector<Case> cases = {
        {{0.0f, 0.5f, 1.5f}, {0.0f, 1.5f, 0.5f}},
        {{2.0f, 4.0f, 8.0f}, {2.0f, 8.0f, 1.0f}},
        {{7.0f}, {7.0f, 7.0f, 1.0f}},
        {{3.0f, 1.0f, 1.25f}, {1.0f, 3.0f, 0.25f}},
        {{0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}},
    };
    for (const auto& c : cases) {
        VGRClass v;
        // A range left for a statistic that has no values must disappear, as the ranges are
        // rebuilt and not merged.
        v.mTrjStatsRange["Gone"] = {1, 2, 3};
        // Values go in as listed, also out of order: 3, 1, 1.25 must be sorted before the gap of
        // 0.25 shows.
        for (float x : c.values) AddTrjStatValue(v, "S", x);
        v.iNumOfFrames = static_cast<int>(c.values.size());
        AccumulateTrjStats(v);
        EXPECT_EQ(v.mTrjStatsRange.count("Gone"), 0u);
        EXPECT_EQ(v.mTrjStatsRange["S"], c.range) << c.values.size();
    }
}

// Adding raises the count of a value by one on each call, so two calls give 2; setting stores the
// given count as it is.
TEST(FrameStats, AddAndSetOperations)
{
    VGRClass v;
    AddTrjStatValue(v, "S", 1.5f);
    AddTrjStatValue(v, "S", 1.5f);
    SetTrjStatValue(v, "T", 2.0f, 33.0f);
    EXPECT_EQ(v.mTrjStatsSingle["S"][1.5f], 2.0f);
    EXPECT_EQ(v.mTrjStatsSingle["T"][2.0f], 33.0f);
}

// ---- The statistics computed the plain way, straight from their definitions ----

bool Contains(const std::vector<std::string>& list, const std::string& x)
{
    return std::find(list.begin(), list.end(), x) != list.end();
}

// The reference for MakeFrameStatList, built from linear searches instead of lookup tables so that
// each count can be read off its definition. Entries must be appended in the same order as there,
// since the two lists are compared element by element, names included.
FrameStatList LiteralFrameStats(const VGRClass& v)
{
    // A node or link without an entry counts as community 0. The lookup uses find because the
    // network is const and must not gain entries.
    auto nodeComm = [&](const std::string& n) { auto it = v.mNodeComm.find(n); return it == v.mNodeComm.end() ? 0 : it->second; };
    auto linkComm = [&](const std::string& l) { auto it = v.mLinkComm.find(l); return it == v.mLinkComm.end() ? 0 : it->second; };
    // One hub end is enough, and a link between two hubs still counts once.
    auto hubLink = [&](const std::string& l) {
        auto e = SplitLink(l);
        return Contains(v.vsHubs, e[0]) || Contains(v.vsHubs, e[1]);
    };
    // A missing molecule, node or attribute reads as an empty string, which differs from "?", so
    // such a node is no ligand.
    auto attr = [&](const std::string& n, const std::string& a) -> std::string {
        auto p = v.mNodeAttribs.find(v.sMol);
        if (p == v.mNodeAttribs.end() || !p->second.count(n) || !p->second.at(n).count(a)) return "";
        return p->second.at(n).at(a);
    };
    // Returns nodes, hubs, links and hub links, in that order, for the communities that inComm
    // accepts. A link is judged by its own number in mLinkComm, not by the communities of its
    // ends.
    auto commCounts = [&](auto inComm) {
        std::vector<float> r(4, 0.0f);
        for (const auto& n : v.vsNodes)
            if (inComm(nodeComm(n))) {
                r[0] += 1;
                if (Contains(v.vsHubs, n)) r[1] += 1;
            }
        for (const auto& l : v.vsSeleLinks)
            if (inComm(linkComm(l))) {
                r[2] += 1;
                if (hubLink(l)) r[3] += 1;
            }
        return r;
    };
    FrameStatList out;
    out.emplace_back("Links", float(v.vsSeleLinks.size()));
    out.emplace_back("Hubs", float(v.vsHubs.size()));
    // The hub link total and the three community totals below are copied from the network's
    // fields, not counted.
    out.emplace_back("HLinks", float(v.iNumOfHubLinks));
    out.emplace_back("CommsNum", float(v.iNumOfComms));
    out.emplace_back("CommsNodes", float(v.iNumOfCommNodes));
    out.emplace_back("CommsLinks", float(v.iNumOfCommLinks));
    // Accepts every community but 0, also those past the third, whereas the Comm123 figures stop
    // at 3. A hub in community 4 counts in CommsHubs and not in Comm123Hubs.
    auto any = commCounts([](int c) { return c != 0; });
    out.emplace_back("CommsHubs", any[1]);
    out.emplace_back("CommsHLinks", any[3]);
    for (int n = 1; n <= 3; ++n) {
        auto r = commCounts([n](int c) { return c == n; });
        std::string p = "Comm" + std::to_string(n);
        out.emplace_back(p + "Nodes", r[0]);
        out.emplace_back(p + "Hubs", r[1]);
        out.emplace_back(p + "Links", r[2]);
        out.emplace_back(p + "HLinks", r[3]);
    }
    auto top = commCounts([](int c) { return c >= 1 && c <= 3; });
    out.emplace_back("Comm123Nodes", top[0]);
    out.emplace_back("Comm123Hubs", top[1]);
    out.emplace_back("Comm123Links", top[2]);
    out.emplace_back("Comm123HLinks", top[3]);
    for (const auto& lig : v.vsNodes) {
        if (attr(lig, "mol1") != "?" || IsWaterResName(attr(lig, "mol3"))) continue;
        float links = 0, hlinks = 0;
        std::vector<std::string> a, b, shell;
        // Collects in `a` the ligand and its direct neighbours. It stays empty for a ligand
        // without links, which is why that ligand's shell has 0 nodes and not 1.
        for (const auto& l : v.vsSeleLinks) {
            auto e = SplitLink(l);
            if (e[0] != lig && e[1] != lig) continue;
            links += 1;
            if (hubLink(l)) hlinks += 1;
            for (const auto& x : e)
                if (!Contains(a, x)) a.push_back(x);
        }
        // Goes one step further: both ends of each link that touches `a` are taken into `b`, which
        // adds the neighbours of the neighbours.
        for (const auto& l : v.vsSeleLinks) {
            auto e = SplitLink(l);
            if (!Contains(a, e[0]) && !Contains(a, e[1])) continue;
            for (const auto& x : e)
                if (!Contains(b, x)) b.push_back(x);
        }
        shell = a;
        for (const auto& x : b)
            if (!Contains(shell, x)) shell.push_back(x);
        float sLinks = 0, sHubs = 0, sHLinks = 0;
        for (const auto& n : shell)
            if (Contains(v.vsHubs, n)) sHubs += 1;
        // A shell link needs both ends inside, but its hub end may be any hub, as for the other
        // hub link counts.
        for (const auto& l : v.vsSeleLinks) {
            auto e = SplitLink(l);
            if (Contains(shell, e[0]) && Contains(shell, e[1])) {
                sLinks += 1;
                if (hubLink(l)) sHLinks += 1;
            }
        }
        int c = nodeComm(lig);
        // A ligand in no community keeps four zeros; counting with c = 0 would instead gather all
        // the nodes and links that belong to none.
        std::vector<float> cc(4, 0.0f);
        if (c != 0) cc = commCounts([c](int x) { return x == c; });
        out.emplace_back(lig + "Links", links);
        out.emplace_back(lig + "HLinks", hlinks);
        out.emplace_back(lig + "CommNodes", cc[0]);
        out.emplace_back(lig + "CommHubs", cc[1]);
        out.emplace_back(lig + "CommLinks", cc[2]);
        out.emplace_back(lig + "CommHLinks", cc[3]);
        out.emplace_back(lig + "ShellNodes", float(shell.size()));
        out.emplace_back(lig + "ShellLinks", sLinks);
        out.emplace_back(lig + "ShellHubs", sHubs);
        out.emplace_back(lig + "ShellHLinks", sHLinks);
    }
    return out;
}

TEST(FrameStats, FastStatisticsEqualThePlainDefinitionsOnRandomNetworks)
{
    // A fixed seed makes every run build the same networks, so the round named in a failure can be
    // reproduced.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 60; ++round) {
        VGRClass v;
        v.sMol = kMol;
        int n = 5 + static_cast<int>(rng() % 50);
        for (int i = 0; i < n; ++i) {
            // Of ten kinds, 0 is a water and 1 a ligand, both with code "?", and the rest are
            // residues. Small networks may thus have several ligands or none.
            int kind = static_cast<int>(rng() % 10);
            std::string id = "A:A:" + std::string(kind < 2 ? "?" : "K") + std::to_string(i);
            AddNode(v, id, kind == 0 ? "HOH" : (kind == 1 ? "LIG" : "LYS"), kind < 2 ? "?" : "K",
                    static_cast<int>(rng() % 5));
        }
        // Sometimes one node has no community entry at all, which must count the same as 0.
        if (rng() % 4 == 0) v.mNodeComm.erase(v.vsNodes[0]);
        int m = static_cast<int>(rng() % (3 * n));
        std::vector<std::string> seen;
        for (int k = 0; k < m; ++k) {
            const std::string& a = v.vsNodes[rng() % n];
            const std::string& b = v.vsNodes[rng() % n];
            std::string key = MakeLinkKey(a, b);
            // A pair drawn twice is skipped so that each link key occurs once. Both nodes may be
            // the same one, so a link from a node to itself can occur.
            if (Contains(seen, key)) continue;
            seen.push_back(key);
            v.vsLinks.push_back(key);
            v.mLinkComm[key] = static_cast<int>(rng() % 5);
            // About one link in five stays unselected but keeps its community number, so a count
            // that ran over vsLinks or mLinkComm would differ.
            if (rng() % 5 != 0) v.vsSeleLinks.push_back(key);
        }
        for (const auto& node : v.vsNodes)
            if (rng() % 4 == 0) v.vsHubs.push_back(node);
        // These totals are drawn without regard to the links and nodes, so a version that
        // recomputed them would not match.
        v.iNumOfHubLinks = static_cast<int>(rng() % 10);
        v.iNumOfComms = static_cast<int>(rng() % 5);

        FrameStatList fast = MakeFrameStatList(v);
        FrameStatList plain = LiteralFrameStats(v);
        // The list equality covers order, names and values. Exact comparison of floats holds
        // because all values are small whole numbers.
        ASSERT_EQ(fast, plain) << "round " << round;
    }
}

}  // namespace

namespace {

// Tallies over frames whose values repeat and change back and forth leave
// the tables as CalcFrameNetStats frame by frame does. A tally takes its
// ligands when it is made: where the third ligand comes and goes (its
// one-letter code changes), a new tally follows.
TEST(FrameStats, ATallyOverFramesEqualsTheStatisticsOfEachFrame)
{
    VGRClass plain = SmallLigandNet();
    VGRClass tallied = SmallLigandNet();
    // Counts there before, one of them not whole: the frames add to them.
    for (VGRClass* v : {&plain, &tallied}) {
        SetTrjStatValue(*v, "Links", 5.0f, 3.0f);
        SetTrjStatValue(*v, "Hubs", 2.0f, 0.5f);
        // Two frames of 5 links with 2 hubs are already in the pair table, so the final check of 6
        // is these 2 plus the four frames that have five links.
        v->mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "Hubs"}, {{{5.0f, 2.0f}, 2.0f}}}});
    }
    // Per frame: how many of the five links are selected, and whether the
    // third ligand is one (its one-letter code).
    const struct Frame {
        std::size_t links;
        const char* mol1;
    } frames[] = {{5, "?"}, {5, "?"}, {3, "?"}, {5, "?"}, {4, "S"}, {4, "S"}, {5, "?"}, {2, "?"}, {2, "S"}};
    std::unique_ptr<FrameStatTally> tally;
    std::string ligandCode;
    for (const Frame& f : frames) {
        for (VGRClass* v : {&plain, &tallied}) {
            // The links are taken from a fresh network each time, because a frame with fewer links
            // has already cut the list that the next one needs in full.
            const VGRClass full = SmallLigandNet();
            v->vsSeleLinks.assign(full.vsSeleLinks.begin(), full.vsSeleLinks.begin() + static_cast<long>(f.links));
            v->mNodeAttribs[kMol]["A:A:?8"]["mol1"] = f.mol1;
        }
        // The network already has the new code here, so the new tally sees the right ligands. The
        // old one is flushed before it is replaced, or its counts could miss the tables. Codes run
        // "?", "S", "?", "S", which makes four tallies in nine frames.
        if (!tally || ligandCode != f.mol1) {
            if (tally) tally->Flush();
            tally = std::make_unique<FrameStatTally>(tallied);
            ligandCode = f.mol1;
        }
        CalcFrameNetStats(plain);
        // AddFrame takes no argument: it reads the network handed over at construction, so the
        // changes to that network must come before this call.
        tally->AddFrame();
    }
    // The last tally has no successor to trigger its flush, so its counts are written here, before
    // the tables are compared.
    tally->Flush();
    EXPECT_EQ(tallied.mTrjStatsSingle, plain.mTrjStatsSingle);
    EXPECT_EQ(tallied.mTrjStatsPair, plain.mTrjStatsPair);
    EXPECT_EQ(tallied.mTrjStatsLigStat, plain.mTrjStatsLigStat);
    EXPECT_EQ(tallied.mTrjStatsSingle["Links"].at(4.0f), 2.0f);
    // The 3 set at the start plus the four frames.
    EXPECT_EQ(tallied.mTrjStatsSingle["Links"].at(5.0f), 7.0f);  // four frames of five links
    EXPECT_EQ(tallied.mTrjStatsPair.ToMap().at({"Links", "Hubs"}).at({5.0f, 2.0f}), 6.0f);
}

}  // namespace

namespace {

// Tables of counts summed into `dest` table by table, entry by entry.
template <class Map>
void SumInto(Map& dest, const Map& src)
{
    // Keys missing from `dest` are created, their counts starting at 0. The same loop serves
    // single tables, keyed by name, and pair tables, keyed by two names.
    for (const auto& [key, table] : src) {
        auto& to = dest[key];
        for (const auto& [value, count] : table) to[value] += count;
    }
}

// The counts of blocks of rows, each block counted frame by frame into tables
// of its own and the blocks then summed in order, equal those of
// AddFrameStatCounts: statistics that keep one value, a few or hundreds (their
// pairs too many for a dense count), names given twice, empty blocks, tables
// empty or not at the start.
TEST(FrameStats, BlockCountsEqualTheTablesOfEachBlockSummed)
{
    std::mt19937 rng(20261216);
    for (int round = 0; round < 12; ++round) {
        const std::size_t width = 3 + rng() % 6;
        std::vector<std::string> names;
        // With width 3 the names come from S0 to S4, so repeats are common. A name held by two
        // columns gets two counts per frame.
        for (std::size_t i = 0; i < width; ++i) names.push_back("S" + std::to_string(rng() % (width + 2)));
        std::vector<int> spread;  // the values of a statistic: 0 .. spread - 1
        // Up to 400 frames of 900 possible values give hundreds of distinct values, while a spread
        // of 1 gives a constant column.
        for (std::size_t i = 0; i < width; ++i) spread.push_back(std::vector<int>{1, 3, 900}[rng() % 3]);
        std::vector<FrameStatRows> blocks(1 + rng() % 4);
        VGRClass literal, counted;
        TrjStatPairs::MapForm literalPairs;
        // Counts there before: the blocks are then added one by one.
        if (round % 2 == 1)
            for (VGRClass* v : {&literal, &counted}) SetTrjStatValue(*v, "S1", 0.0f, 3.0f);
        for (FrameStatRows& b : blocks) {
            b.names = names;
            // About a quarter of the blocks have names but no rows, and must add nothing.
            const std::size_t frames = rng() % 4 == 0 ? 0 : 1 + rng() % 400;
            VGRClass own;
            TrjStatPairs::MapForm ownPairs;
            for (std::size_t f = 0; f < frames; ++f) {
                std::vector<std::int32_t> row;
                // The shift by one brings in negative values: a spread of 3 gives -1, 0 and 1, and
                // a spread of 1 gives a constant -1.
                for (std::size_t i = 0; i < width; ++i) row.push_back(static_cast<std::int32_t>(rng() % spread[i]) - 1);
                // Rows lie end to end in one flat array, `width` values per frame, in the order of
                // `names`.
                b.values.insert(b.values.end(), row.begin(), row.end());
                for (std::size_t i = 0; i < width; ++i) {
                    AddTrjStatValue(own, names[i], static_cast<float>(row[i]));
                    // Only later columns are paired, so the earlier column's name comes first in
                    // the key. If both have the same name, the pair is that name with itself and
                    // is still counted.
                    for (std::size_t j = i + 1; j < width; ++j)
                        ownPairs[{names[i], names[j]}][{static_cast<float>(row[i]), static_cast<float>(row[j])}] += 1.0f;
                }
            }
            SumInto(literal.mTrjStatsSingle, own.mTrjStatsSingle);
            SumInto(literalPairs, ownPairs);
        }
        // Gets all blocks in one call, while the reference was summed block by block; single and
        // pair tables must both match, including any counts set beforehand.
        AddFrameStatCounts(counted, blocks);
        ASSERT_EQ(counted.mTrjStatsSingle, literal.mTrjStatsSingle) << "round " << round;
        ASSERT_TRUE(counted.mTrjStatsPair.ToMap() == literalPairs) << "round " << round;
    }
}

}  // namespace
