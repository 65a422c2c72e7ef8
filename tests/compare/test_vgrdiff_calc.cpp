// The computations of the network difference: the split into own and shared
// items, the graphlet agreement, the perturbation formula and the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "compare/vgrdiff_calc.h"
#include "topology/graphlets.h"
#include "util/linkkey.h"
#include "util/lists.h"
#include "util/strings.h"

namespace {

// The order of the two nodes does not matter, and SplitLink returns them in the order of the key,
// not of the call.
std::string K(const std::string& a, const std::string& b) { return MakeLinkKey(a, b); }

// A line end after the last row adds no empty entry, so the size of the result is the number of
// rows, header included.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A network whose selection is the given links: linked nodes in first-seen
// order, degrees, hubs (more than 3 links), hub links.
VGRClass SelectedNet(const std::string& name, const std::vector<std::string>& links)
{
    // Frequencies, strengths and perturbations are left unset; tests that need them fill the maps
    // afterwards. The links must be distinct, since a repeated one would raise the degree of its
    // nodes again.
    VGRClass net;
    net.sName = name;
    net.vsLinks = links;
    net.vsSeleLinks = links;
    net.iNumOfSeleLinks = static_cast<int>(links.size());
    net.vsSeleNodes = GetNodesFromLinks(links);
    net.iNumOfSeleNodes = static_cast<int>(net.vsSeleNodes.size());
    for (const auto& l : links)
        for (const auto& n : SplitLink(l)) ++net.mNodeDegree[n];
    // Runs after the degrees are complete, and over vsSeleNodes, so that the hubs keep the
    // first-seen order of the nodes.
    for (const auto& n : net.vsSeleNodes)
        if (net.mNodeDegree[n] > 3) net.vsHubs.push_back(n);
    net.iNumOfHubs = static_cast<int>(net.vsHubs.size());
    for (const auto& l : links) {
        const auto e = SplitLink(l);
        // A link between two hubs counts once. For h linked to a, b, c and d plus a link a-b, h is
        // the only hub and four of the five links are hub links.
        if (VecContains(net.vsHubs, e[0]) || VecContains(net.vsHubs, e[1])) ++net.iNumOfHubLinks;
    }
    return net;
}

// The classification by linear searches, step by step as written.
VgrDiffClasses LiteralClasses(const VGRClass& n1, const VGRClass& n2)
{
    VgrDiffClasses c;
    // The conditional yields one of the two vectors itself, not a copy, so push_back fills the
    // member of c. Shared items are taken in this pass alone and so keep the order of the first
    // network.
    for (const auto& l : n1.vsSeleLinks) (VecContains(n2.vsSeleLinks, l) ? c.vsSharedLinks : c.vsNet1Links).push_back(l);
    for (const auto& l : n2.vsSeleLinks)
        if (!VecContains(n1.vsSeleLinks, l)) c.vsNet2Links.push_back(l);
    for (const auto& x : n1.vsSeleNodes) (VecContains(n2.vsSeleNodes, x) ? c.vsSharedNodes : c.vsNet1Nodes).push_back(x);
    for (const auto& x : n2.vsSeleNodes)
        if (!VecContains(n1.vsSeleNodes, x)) c.vsNet2Nodes.push_back(x);
    for (const auto& h : n1.vsHubs) (VecContains(n2.vsHubs, h) ? c.vsSharedHubs : c.vsNet1Hubs).push_back(h);
    for (const auto& h : n2.vsHubs)
        if (!VecContains(n1.vsHubs, h)) c.vsNet2Hubs.push_back(h);
    return c;
}

// Draws distinct links between nodes N0 to N(nodes-1), in the order drawn. The number of links
// must not exceed nodes * (nodes - 1) / 2, or the loop never ends; 5 nodes, for example, allow 10.
std::vector<std::string> RandomLinks(std::mt19937& rng, int nodes, int links)
{
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    std::vector<std::string> out;
    std::set<std::string> seen;
    while (static_cast<int>(out.size()) < links) {
        const int a = pick(rng), b = pick(rng);
        if (a == b) continue;
        const std::string k = K("N" + std::to_string(a), "N" + std::to_string(b));
        // The key is the same for both directions, so the set also rejects a pair drawn the other
        // way round.
        if (seen.insert(k).second) out.push_back(k);
    }
    return out;
}

TEST(VgrDiffClassify, EqualsTheLinearSearchesOnRandomNetworks)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        const int nodes = 5 + round;
        // Both networks draw from the same node names, which makes shared links and nodes likely.
        // The number of links is at least that of the nodes, so some nodes can reach the four
        // links of a hub.
        const VGRClass n1 = SelectedNet("a", RandomLinks(rng, nodes, nodes + round % 7));
        const VGRClass n2 = SelectedNet("b", RandomLinks(rng, nodes, nodes + round % 5));
        const VgrDiffClasses fast = ClassifyNetworks(n1, n2);
        const VgrDiffClasses slow = LiteralClasses(n1, n2);
        // Comparing vectors checks the order as well as the content.
        EXPECT_EQ(fast.vsNet1Links, slow.vsNet1Links);
        EXPECT_EQ(fast.vsSharedLinks, slow.vsSharedLinks);
        EXPECT_EQ(fast.vsNet2Links, slow.vsNet2Links);
        EXPECT_EQ(fast.vsNet1Nodes, slow.vsNet1Nodes);
        EXPECT_EQ(fast.vsSharedNodes, slow.vsSharedNodes);
        EXPECT_EQ(fast.vsNet2Nodes, slow.vsNet2Nodes);
        EXPECT_EQ(fast.vsNet1Hubs, slow.vsNet1Hubs);
        EXPECT_EQ(fast.vsSharedHubs, slow.vsSharedHubs);
        EXPECT_EQ(fast.vsNet2Hubs, slow.vsNet2Hubs);
    }
}

// The orbit agreement as written: k from 1 to the largest k of either network.
float LiteralGraphletsSimilarity(const OrbitDistributions& d1, const OrbitDistributions& d2)
{
    // Weights each count by 1/k and scales the weights to a sum of 1. For {1: 2, 2: 1} the weights
    // are 2 and 0.5, their sum is 2.5, and the result is {1: 0.8, 2: 0.2}. Keys must be at least
    // 1. An empty distribution stays empty, so nothing is divided by the zero total.
    auto norm = [](const OrbitDistribution& d) {
        std::map<std::int64_t, float> s;
        float t = 0.0f;
        for (const auto& [k, v] : d) s[k] = static_cast<float>(v) / static_cast<float>(k);
        for (const auto& [k, v] : s) t += v;
        for (auto& [k, v] : s) v = v / t;
        return s;
    };
    float sum = 0.0f;
    for (int j = 0; j < 73; ++j) {
        const auto n1 = norm(d1[j]);
        const auto n2 = norm(d2[j]);
        // An orbit absent from both networks adds nothing to the sum, yet the final division is
        // still by 73. That is why identical networks can score below 1.
        if (n1.empty() && n2.empty()) continue;
        std::int64_t kMax = 0;
        if (!n1.empty()) kMax = std::max(kMax, n1.rbegin()->first);
        if (!n2.empty()) kMax = std::max(kMax, n2.rbegin()->first);
        float sq = 0.0f;
        // A k that neither map holds adds 0 to the sum of squares. Leaving such k out therefore
        // cannot change the result, as long as the others are added in ascending order.
        for (std::int64_t k = 1; k <= kMax; ++k) {
            const float a = n1.count(k) ? n1.at(k) : 0.0f;
            const float b = n2.count(k) ? n2.at(k) : 0.0f;
            const float v = a - b;
            // Adds in double and rounds back to float at each step. The test compares exactly, so
            // a change in precision or order here can make it fail.
            sq = static_cast<float>(static_cast<double>(sq) + static_cast<double>(v) * v);
        }
        // The distance between two scaled distributions can reach sqrt(2), so the share of an
        // orbit may be negative.
        sum += 1.0f - std::sqrt(sq);
    }
    return sum / 73.0f;
}

TEST(VgrDiffGraphlets, MergedKeysEqualTheWalkOverEveryKOnRandomDistributions)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> key(1, 40), count(1, 9), coin(0, 3);
    for (int round = 0; round < 200; ++round) {
        OrbitDistributions d1(73), d2(73);
        for (int j = 0; j < 73; ++j) {
            // One orbit in four stays empty on each side, which gives orbits present in one
            // network only or in neither. The others get one to four draws; a key drawn twice
            // keeps the later count.
            if (coin(rng) != 0)
                for (int i = coin(rng); i >= 0; --i) d1[j][key(rng)] = count(rng);
            if (coin(rng) != 0)
                for (int i = coin(rng); i >= 0; --i) d2[j][key(rng)] = count(rng);
        }
        EXPECT_EQ(GraphletsSimilarityOfDistributions(d1, d2), LiteralGraphletsSimilarity(d1, d2));
        // Swapping the networks only changes the sign of each difference before it is squared, so
        // even the exact results agree.
        EXPECT_EQ(GraphletsSimilarityOfDistributions(d1, d2), GraphletsSimilarityOfDistributions(d2, d1));
    }
}

TEST(VgrDiffGraphlets, SmallNetworks)
{
    const AdjacencyMap link = BuildAdjacencyMap({K("a", "b")});
    // The path has two nodes of degree 1 and one of degree 2, which scale to 0.8 and 0.2. Against
    // the single link the distance is sqrt(0.04 + 0.04). An orbit that only the path has is at
    // distance 1 and adds 1 - 1 = 0, so orbit 0 alone makes up the result.
    const AdjacencyMap path = BuildAdjacencyMap({K("a", "b"), K("b", "c")});
    // Orbit 0: {1: 1} against {1: 0.8, 2: 0.2}; orbits 1 and 2 occur in the path only.
    const float expected = (1.0f - std::sqrt(0.08f)) / 73.0f;
    EXPECT_NEAR(CalcGraphletsSimilarity(link, path), expected, 1e-6);
    EXPECT_NEAR(CalcGraphletsSimilarity(link, path), 0.00982f, 1e-5);
    EXPECT_EQ(CalcGraphletsSimilarity({}, {}), 0.0f);

    // Identical networks: 1 for every orbit that occurs, 0 for the others.
    std::mt19937 rng(3);
    const AdjacencyMap adj = BuildAdjacencyMap(RandomLinks(rng, 12, 30));
    const OrbitDistributions d = CalcGraphletDegreeDistributions(adj);
    const auto present = std::count_if(d.begin(), d.end(), [](const OrbitDistribution& o) { return !o.empty(); });
    // If every orbit occurred, the expected value would be 1 and the test could not tell whether
    // absent orbits count as 0.
    ASSERT_LT(present, 73);
    EXPECT_NEAR(CalcGraphletsSimilarity(adj, adj), static_cast<float>(present) / 73.0f, 1e-6);
}

TEST(VgrDiffGraphlets, DisjointSingleKeysGiveOneMinusRootTwo)
{
    OrbitDistributions d1(73), d2(73);
    // Each side has one key, which scales to 1 whatever its count. The distance is sqrt(1 + 1),
    // and the single orbit brings the result below zero.
    d1[5] = {{1, 3}};
    d2[5] = {{2, 6}};
    EXPECT_NEAR(GraphletsSimilarityOfDistributions(d1, d2), (1.0f - std::sqrt(2.0f)) / 73.0f, 1e-7);
}

// The flags hasA and hasB tell a key missing from a map from one stored with value 0.
struct DeltaCase {
    float a, b;
    bool hasA, hasB;
    float expected;
};

TEST(VgrDiffDelta, Table)
{
    // The change is taken over the larger of the two values: 80 to 40 is -40 / 80 = -50, and 3 to
    // 4 is 1 / 4 = 25. A missing key counts as 0, so 5 to nothing is -100. Where neither value is
    // above 0, as for -2 and -1, the result is 0.
    const std::vector<DeltaCase> cases = {
        {80, 40, true, true, -50},  {40, 80, true, true, 50},  {5, 0, true, false, -100},
        {0, 5, false, true, 100},   {7, 7, true, true, 0},     {0, 0, false, false, 0},
        {0, 0, true, true, 0},      {-2, -1, true, true, 0},   {3, 4, true, true, 25},
    };
    for (const DeltaCase& tc : cases) {
        std::map<std::string, float> a, b;
        if (tc.hasA) a["k"] = tc.a;
        if (tc.hasB) b["k"] = tc.b;
        const auto d = CalcDeltaPercent({"k"}, a, b);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_FLOAT_EQ(d.at("k"), tc.expected) << tc.a << " -> " << tc.b;
        EXPECT_EQ(a.size(), tc.hasA ? 1u : 0u);  // lookups add nothing
    }
}

TEST(VgrDiffDelta, SwappingTheNetworksNegatesOnRandomValues)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> v(0.0f, 100.0f);
    std::vector<std::string> keys;
    std::map<std::string, float> a, b;
    for (int i = 0; i < 500; ++i) {
        const std::string k = "k" + std::to_string(i);
        keys.push_back(k);
        // Every fifth key is missing from a and every seventh from b, so keys such as k0 and k35
        // are in neither map.
        if (i % 5 != 0) a[k] = v(rng);
        if (i % 7 != 0) b[k] = v(rng);
    }
    const auto ab = CalcDeltaPercent(keys, a, b);
    const auto ba = CalcDeltaPercent(keys, b, a);
    for (const auto& k : keys) {
        // The larger value is the same in both directions and only the difference changes sign, so
        // the results are exact opposites. For values of 0 or more the difference cannot exceed
        // the larger one, which bounds the result at 100.
        EXPECT_EQ(ab.at(k), -ba.at(k)) << k;
        EXPECT_LE(std::fabs(ab.at(k)), 100.0f);
    }
}

TEST(VgrDiffDelta, ClampedVariant)
{
    // Here the change is taken over the first value and then limited: 10 to 15 gives 50, where
    // CalcDeltaPercent would give 5 / 15 = 33.3, and 1 to 50 would be 4900 but is held at 100. A
    // rise from nothing has no base and gives 100.
    const std::map<std::string, float> a = {{"up", 10}, {"huge", 1}, {"down", 10}, {"zero", 0}};
    const std::map<std::string, float> b = {{"up", 15}, {"huge", 50}, {"down", 5}, {"fromnothing", 3}};
    const auto d = CalcDeltaPercentClamped({"up", "huge", "down", "zero", "fromnothing"}, a, b);
    EXPECT_FLOAT_EQ(d.at("up"), 50);
    EXPECT_FLOAT_EQ(d.at("huge"), 100);
    EXPECT_FLOAT_EQ(d.at("down"), -50);
    EXPECT_FLOAT_EQ(d.at("zero"), 0);  // nothing to nothing: no change
    EXPECT_FLOAT_EQ(d.at("fromnothing"), 100);
}

TEST(VgrDiffDelta, SelectionOfTheDrawings)
{
    // A hub of 80 in the first network and 40 in the second: falling seen
    // from the first, rising seen from the second (whose map holds the change
    // from the second back to the first).
    const std::vector<std::string> keys = {"h", "same", "gone", "new"};
    const std::map<std::string, float> v1 = {{"h", 80}, {"same", 7}, {"gone", 3}};
    const std::map<std::string, float> v2 = {{"h", 40}, {"same", 7}, {"new", 2}};
    const auto p1 = CalcDeltaPercent(keys, v1, v2);
    const auto p2 = CalcDeltaPercent(keys, v2, v1);
    std::vector<std::string> neg, pos, both;
    struct Case {
        const std::map<std::string, float>* pert;
        std::vector<std::string> own;
        float minPert;
        std::vector<std::string> neg, pos;
    };
    // The minimum is inclusive: h at -50 passes 50 but not 50.5. An unchanged item is left out
    // even at a minimum of 0, and a key without an entry in the map is not selected.
    const std::vector<Case> cases = {
        {&p1, {"h", "same", "gone"}, 0, {"h", "gone"}, {}},
        {&p2, {"h", "same", "new"}, 0, {"new"}, {"h"}},
        {&p1, {"h", "same", "gone"}, 50, {"h", "gone"}, {}},
        {&p1, {"h", "same", "gone"}, 50.5f, {"gone"}, {}},
        {&p2, {"h", "new", "absent"}, 101, {}, {}},
    };
    for (const Case& tc : cases) {
        // Old content must be cleared by SelectPerturbed. The other two lists still hold the
        // results of the previous case, so they test the same.
        neg = {"stale"};
        SelectPerturbed(tc.own, *tc.pert, tc.minPert, neg, pos, both);
        EXPECT_EQ(neg, tc.neg) << tc.minPert;
        EXPECT_EQ(pos, tc.pos) << tc.minPert;
        // The combined list is expected in the order of tc.own, not as the falling items followed
        // by the rising ones.
        std::vector<std::string> all;
        for (const auto& x : tc.own)
            if (VecContains(tc.neg, x) || VecContains(tc.pos, x)) all.push_back(x);
        EXPECT_EQ(both, all);
    }
}

TEST(VgrDiffNodeValues, MeanOfTheListedLinksOfEachEnd)
{
    const std::map<std::string, float> values = {{K("a", "b"), 10}, {K("b", "c"), -20}};
    // Link c-d has no value and counts as 0 in the mean: c gets (-20 + 0) / 2 = -10, d gets 0, and
    // b gets (10 - 20) / 2 = -5.
    const auto n = CalcNodeValuesFromLinks({K("a", "b"), K("b", "c"), K("c", "d")}, values);
    const std::map<std::string, float> expected = {{"a", 10}, {"b", -5}, {"c", -10}, {"d", 0}};
    EXPECT_EQ(n, expected);
    EXPECT_TRUE(CalcNodeValuesFromLinks({}, values).empty());
}

TEST(VgrDiffPathLinks, RecurrenceAtLeastTheMinimumInListOrder)
{
    VGRClass net;
    net.vsPathsLinks = {K("c", "d"), K("a", "b"), K("b", "c"), K("d", "e")};
    net.mLinkRec = {{K("a", "b"), 10}, {K("b", "c"), 9.99f}, {K("c", "d"), 30}};
    net.fMinRec = 10;
    // A recurrence of exactly 10 passes and 9.99 does not. The result follows vsPathsLinks, where
    // c-d comes before a-b.
    EXPECT_EQ(GetPathLinksAboveMinRec(net), (std::vector<std::string>{K("c", "d"), K("a", "b")}));
    net.fMinRec = 0;
    EXPECT_EQ(GetPathLinksAboveMinRec(net).size(), 4u);  // a missing recurrence is 0
}

// ---- Tables ----------------------------------------------------------------

std::map<std::string, std::string> InfoRows(const std::string& text)
{
    std::map<std::string, std::string> rows;
    for (const auto& line : Lines(text)) {
        // Splits at the first comma only, so the value keeps both columns, as in "5,5". The header
        // line becomes a row of its own under "Property".
        const auto comma = line.find(',');
        rows[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return rows;
}

TEST(VgrDiffInfoTable, SameNetworkTwice)
{
    const VGRClass n = SelectedNet("A", {K("h", "a"), K("h", "b"), K("h", "c"), K("h", "d"), K("a", "b")});
    VgrDiffSharedMeasures m;
    m.vfNeighbours = {100, 100, 100};
    m.fCliques = 100;
    m.fGraphlets = 0.5f;
    const std::string text = VgrDiffInfoTableText(n, n, ClassifyNetworks(n, n), m);
    const auto lines = Lines(text);
    // One header and 23 rows, so index 23 used below is the last row.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "Property,A,A");
    const auto rows = InfoRows(text);
    EXPECT_EQ(rows.at("Links"), "5,5");
    EXPECT_EQ(rows.at("Hubs"), "1,1");
    EXPECT_EQ(rows.at("HLinks"), "4,4");
    for (const char* spec : {"SpecLinks", "SpecLinks%", "SpecNodes", "SpecNodes%", "SpecHubs", "SpecHubs%"})
        EXPECT_EQ(rows.at(spec), "0,0") << spec;
    for (const char* shared : {"SharedLinks%", "SharedNodes%", "SharedHubs%"}) EXPECT_EQ(rows.at(shared), "100,100");
    EXPECT_EQ(rows.at("SharedLinks"), "5,5");
    EXPECT_EQ(lines[23], "GraphletsSimilarity,0.5");
    for (const auto& line : lines) EXPECT_NE(line.back(), ',') << line;
}

TEST(VgrDiffInfoTable, PercentagesAndEmptyTotals)
{
    VGRClass n1 = SelectedNet("one,with comma", {K("a", "b"), K("b", "c"), K("c", "d")});
    VGRClass n2 = SelectedNet("two", {K("a", "b")});
    const VGRClass none = SelectedNet("none", {});
    n1.fMinFreq = 50;
    n2.fMinFreq = 100;
    const std::string text = VgrDiffInfoTableText(n1, n2, ClassifyNetworks(n1, n2), {});
    EXPECT_EQ(Lines(text)[0], "Property,\"one,with comma\",two");
    auto rows = InfoRows(text);
    EXPECT_EQ(rows.at("Freq"), "50,100");
    // Each percentage is taken over the network's own total: the one shared link is 1 of 3 in the
    // first and 1 of 1 in the second.
    EXPECT_EQ(rows.at("SharedLinks%"), "33.3333,100");
    EXPECT_EQ(rows.at("SpecLinks%"), "66.6667,0");
    EXPECT_EQ(rows.at("SpecHubs%"), "0,0");  // no hubs in either: 0 over nothing

    rows = InfoRows(VgrDiffInfoTableText(none, none, ClassifyNetworks(none, none), {}));
    // The header row is searched as well, so the names of the networks must not contain "nan" or
    // "inf".
    for (const auto& [label, value] : rows) {
        EXPECT_EQ(value.find("nan"), std::string::npos) << label;
        EXPECT_EQ(value.find("inf"), std::string::npos) << label;
    }
    EXPECT_EQ(rows.at("SharedNodes%"), "0,0");
}

TEST(VgrDiffTables, LinkAndHubRowsOfTheExamples)
{
    std::vector<std::string> links = {K("A::L29", "A::K30")};
    // With these four links A::K30 has degree 5 and becomes a hub in both hub1 and hub2.
    for (const char* other : {"A::G1", "A::G2", "A::G3", "A::G4"}) links.push_back(K("A::K30", other));
    VGRClass open = SelectedNet("open", {K("A::L29", "A::K30")});
    open.mLinkFreq[K("A::L29", "A::K30")] = 100;
    open.mLinkForce[K("A::L29", "A::K30")] = 5.5f;
    VGRClass closed = SelectedNet("closed", {K("B::X1", "B::X2")});
    VgrDiffClasses c = ClassifyNetworks(open, closed);
    auto rows = Lines(VgrDiffLinksTableText(open, closed, c));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              "N,Node1,Node2,Owner,Freq1,Freq2,Force1,Force2,openOutVal1,openOutVal2,closedOutVal1,closedOutVal2,"
              "IsNode1HubInNet1,IsNode1HubInNet2,IsNode2HubInNet1,IsNode2HubInNet2");
    EXPECT_EQ(rows[1], "1,A::K30,A::L29,open,100,0,5.5,0,0,0,0,0,No,No,No,No");
    EXPECT_EQ(rows[2], "2,B::X1,B::X2,closed,0,0,0,0,0,0,0,0,No,No,No,No");

    // A hub of both networks at an end reads Yes twice; of one network once.
    VGRClass hub1 = SelectedNet("n1", links);
    VGRClass hub2 = SelectedNet("n2", links);
    hub1.mHubFreq["A::K30"] = 100;
    hub1.mHubForce["A::K30"] = 6.25f;
    c = ClassifyNetworks(hub1, hub2);
    rows = Lines(VgrDiffLinksTableText(hub1, hub2, c));
    // The last four columns take 14 characters. Only Node1, A::K30, is a hub, so the two Yes come
    // first.
    EXPECT_EQ(rows[1].substr(rows[1].size() - 14), ",Yes,Yes,No,No") << rows[1];
    EXPECT_EQ(rows[1].substr(0, 24), "1,A::K30,A::L29,Shared,0");

    c = ClassifyNetworks(hub1, SelectedNet("n2", {}));
    hub1.mNodeDegree["A::K30"] = 5;
    rows = Lines(VgrDiffHubsTableText(hub1, SelectedNet("n2", {}), c));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], "N,Hub,Owner,Degree1,Degree2,Freq1,Freq2,Force1,Force2");
    EXPECT_EQ(rows[1], "1,A::K30,n1,5,0,100,0,6.25,0");
}

TEST(VgrDiffTables, PerturbationRowsHeadersAndOwners)
{
    VGRClass n1 = SelectedNet("first", {K("a", "b"), K("b", "c")});
    VGRClass n2 = SelectedNet("second", {K("b", "c"), K("c", "d")});
    // Replaces the hubs that SelectedNet found, none here since no node has four links, by ones
    // that are shared, only in the first and only in the second network.
    n1.vsHubs = {"h", "g"};
    n2.vsHubs = {"h", "k"};
    n1.mHubForce = {{"h", 80}, {"g", 10}};
    n2.mHubForce = {{"h", 40}, {"k", 5}};
    const std::vector<std::string> hubKeys = {"h", "g", "k"};
    n1.mHubPert = CalcDeltaPercent(hubKeys, n1.mHubForce, n2.mHubForce);
    n2.mHubPert = CalcDeltaPercent(hubKeys, n2.mHubForce, n1.mHubForce);
    n1.mNodeOutVal = {{"h", 1.5f}};
    // The input holds pointers to the networks and lists, so these must outlive it. The two hub
    // lists decide the owner of each row.
    PertTableInput in{&n1, &n2, &hubKeys, &n1.vsHubs, &n2.vsHubs, "force", "vals.txt", ""};
    auto rows = Lines(PertHubsTableText(in));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "N,Hub,Owner,vals.txt,Force1,Force2,Delta1,Delta2");
    // Delta1 is the change from the second network to the first, so h reads 50 although
    // n1.mHubPert holds -50. A node without a loaded value, such as g, shows "-" in the vals.txt
    // column.
    EXPECT_EQ(rows[1], "1,h,Shared,1.5,80,40,50,-50");
    EXPECT_EQ(rows[2], "2,g,first,-,10,0,100,-100");
    EXPECT_EQ(rows[3], "3,k,second,-,0,5,-100,100");
    in.sPertType = "freq";
    in.sOutValFile1.clear();
    EXPECT_EQ(Lines(PertHubsTableText(in))[0], "N,Hub,Owner,Freq1,Freq2,Delta1,Delta2");
    // No hub frequencies were set, so both columns read 0 while the deltas stay: they come from
    // the stored maps and are not worked out again from the columns shown.
    EXPECT_EQ(Lines(PertHubsTableText(in))[1], "1,h,Shared,0,0,50,-50");

    const std::vector<std::string> linkKeys = UnionStrings(n1.vsSeleLinks, n2.vsSeleLinks);
    n1.mLinkFreq = {{K("a", "b"), 60}, {K("b", "c"), 100}};
    n2.mLinkFreq = {{K("b", "c"), 100}, {K("c", "d"), 30}};
    n1.mLinkForce = {{K("a", "b"), 6}};
    n1.mLinkPert = CalcDeltaPercent(linkKeys, n1.mLinkFreq, n2.mLinkFreq);
    n2.mLinkPert = CalcDeltaPercent(linkKeys, n2.mLinkFreq, n1.mLinkFreq);
    PertTableInput li{&n1, &n2, &linkKeys, &n1.vsSeleLinks, &n2.vsSeleLinks, "freq", "o1", "o2"};
    rows = Lines(PertLinksTableText(li));
    ASSERT_EQ(rows.size(), 4u);
    // Each value file brings two columns, one for each end of the link.
    EXPECT_EQ(rows[0], "N,Node1,Node2,Owner,o1Node1,o1Node2,o2Node1,o2Node2,Freq1,Freq2,Delta1,Delta2");
    EXPECT_EQ(rows[1], "1,a,b,first,-,-,-,-,60,0,100,-100");
    EXPECT_EQ(rows[2], "2,b,c,Shared,-,-,-,-,100,100,0,0");
    EXPECT_EQ(rows[3], "3,c,d,second,-,-,-,-,0,30,-100,100");
    li.sPertType = "force";
    li.sOutValFile1.clear();
    li.sOutValFile2.clear();
    rows = Lines(PertLinksTableText(li));
    EXPECT_EQ(rows[0], "N,Node1,Node2,Owner,Force1,Force2,Delta1,Delta2");
    // Compares only up to the strengths, because the stored deltas still come from the
    // frequencies.
    EXPECT_EQ(rows[1].substr(0, 16), "1,a,b,first,6,0,");
}

}  // namespace
