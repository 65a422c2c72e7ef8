// The worked examples of the path analysis on small fixtures.
#include <gtest/gtest.h>

#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "paths/path_search.h"
#include "paths/paths_stats.h"
#include "paths_fixtures.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

using pathtest::InDir;

// Fixture for the tests that run a whole search and read back the files it writes. The test
// framework makes a new object for each test, so nothing is carried from one test to the next
// through it.
class PathsRun : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }

    // Runs the search with the table, no charts, in a private directory.
    static std::string Table(VGRClass& net, const PathsFilter& f, bool table = true)
    {
        // Has to exist before the search starts and outlive the read at the end, as the search
        // writes its files there under relative names.
        InDir dir;
        // The network holds the correlation minimum as well as the filter; both are given the same
        // value before the run.
        net.fMinCorr = f.fMinCorr;
        PathsSearchOptions o;
        o.bWritePathsTable = table;
        o.bDrawPlots = false;
        CalcPathsRun(net, f, o);
        return dir.Read(net.sBaseName + "_pathstable.csv");
    }
};

TEST(PathSearchExamples, BreadthFirstOrderFollowsTheQueue)
{
    // Node 0 lists 2 before 1, so the path through 2 comes first. Swapping the two entries below
    // swaps the paths, which shows that results follow list order and not index order.
    std::vector<std::vector<int>> adj = {{2, 1}, {0, 3}, {0, 3}, {1, 2}};
    EXPECT_EQ(CalcBfsAllShortestPaths(adj, 0, 3), (PathList{{0, 2, 3}, {0, 1, 3}}));
    adj[0] = {1, 2};
    EXPECT_EQ(CalcBfsAllShortestPaths(adj, 0, 3), (PathList{{0, 1, 3}, {0, 2, 3}}));
    // A neighbour listed twice repeats its block; direct neighbours give one path.
    std::vector<std::vector<int>> twice = {{1, 1}, {0, 0, 2}, {1}};
    EXPECT_EQ(CalcBfsAllShortestPaths(twice, 0, 2), (PathList{{0, 1, 2}, {0, 1, 2}}));
    EXPECT_EQ(CalcBfsAllShortestPaths(adj, 0, 1), (PathList{{0, 1}}));
    std::vector<std::vector<int>> apart = {{1}, {0}, {3}, {2}};
    EXPECT_TRUE(CalcBfsAllShortestPaths(apart, 0, 3).empty());
    // With no nodes at all even index 0 is out of range; the answer is an empty list, not a read
    // past the end.
    EXPECT_TRUE(CalcBfsAllShortestPaths({}, 0, 0).empty());
}

TEST(PathSearchExamples, WeightedTiesGoToTheHigherIndex)
{
    // Four nodes with two routes from 0 to 3: through 1 at a fixed cost of 2, and through 2 at w02
    // + w23.
    auto square = [](double w02, double w23) {
        std::vector<std::vector<WeightedStep>> adj(4);
        auto link = [&](int a, int b, double w) {
            // Steps are directed, so an undirected link needs an entry on both sides.
            adj[a].push_back({b, w});
            adj[b].push_back({a, w});
        };
        link(0, 1, 1.0);
        link(0, 2, w02);
        link(1, 3, 1.0);
        link(2, 3, w23);
        return adj;
    };
    auto a = square(1.0, 1.0);
    // Both routes cost 2, and the tie goes to the one through node 2.
    EXPECT_EQ(WeightedPathSearcher(a).Search(0, 3), (std::vector<int>{0, 2, 3}));
    auto b = square(1.5, 1.5);
    // Now 0-2-3 costs 3 against 2, so the tie rule no longer matters and the cheaper route through
    // 1 is taken.
    EXPECT_EQ(WeightedPathSearcher(b).Search(0, 3), (std::vector<int>{0, 1, 3}));
    // A weight of 0 is never taken, so 0-2-3 is no route; an unreachable
    // target and the source itself give no path.
    auto c = square(0.0, 1.0);
    // By plain addition 0-2-3 would cost 1 and win over 2.
    EXPECT_EQ(WeightedPathSearcher(c).Search(0, 3), (std::vector<int>{0, 1, 3}));
    // Node 2 keeps an empty list, which makes it the unreachable target.
    std::vector<std::vector<WeightedStep>> apart(3);
    apart[0].push_back({1, 1.0});
    apart[1].push_back({0, 1.0});
    EXPECT_TRUE(WeightedPathSearcher(apart).Search(0, 2).empty());
    EXPECT_TRUE(WeightedPathSearcher(apart).Search(1, 1).empty());
}

TEST_F(PathsRun, FourCycleTableInSearchOrder)
{
    // Only A-C and B-D are not linked directly. Each has two routes of equal length, hence four
    // rows.
    VGRClass net = pathtest::LinksNet({{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "A"}});
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
    // Length counts nodes, not links: A-B-C is 3. The pairs come in node order, and the two routes
    // of a pair follow each other.
    EXPECT_EQ(Table(net, f),
              "N,Path,Pair,AvgForce,Length,CorrNodes%,MaxCorr,Hubs%,Noi,NoI%,Cluster\n"
              "1,A-B-C,A-C,1,3,100,0,0,0,0,0\n"
              "2,A-D-C,A-C,1,3,100,0,0,0,0,0\n"
              "3,B-A-D,B-D,1,3,100,0,0,0,0,0\n"
              "4,B-C-D,B-D,1,3,100,0,0,0,0,0\n");
    EXPECT_EQ(net.iNumOfPaths, 4);
    EXPECT_EQ(net.vsPathsNodes, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(PathsRun, ExampleRowAndBlankNotice)
{
    VGRClass net = pathtest::LinksNet({{"A", "B"}, {"B", "C"}});
    net.mLinkForce[MakeLinkKey("A", "B")] = 10.0f;
    net.mLinkForce[MakeLinkKey("B", "C")] = 20.0f;
    net.mLinkCorr[MakeLinkKey("A", "B")] = 0.8f;
    net.vsHubs = {"B"};
    PathsFilter f = pathtest::DefaultFilter();
    // AvgForce is (10 + 20) / 2 = 15, and one hub among three nodes gives 33.3333. The only
    // correlation set, 0.8 on A-B, is the maximum and is enough for the default filter to accept
    // the path.
    EXPECT_EQ(Table(net, f), std::string(kPathsTableHeader) + "\n1,A-B-C,A-C,15,3,100,0.8,33.3333,0,0,0\n");
    EXPECT_EQ(Table(net, f, false), "\n*** this file has been intentionally left blank ***\n\n");
}

TEST_F(PathsRun, GivenPairsOfOneNodeOrApartGiveNoPath)
{
    VGRClass net = pathtest::LinksNet({{"A", "B"}, {"B", "C"}, {"D", "E"}});
    // The unweighted and the weighted search must treat such pairs alike, so both run over the
    // same list.
    const std::vector<std::string> weights = {"no", "force"};
    for (const std::string& w : weights) {
        PathsFilter f = pathtest::DefaultFilter();
        f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
        f.sWeightType = w;
        // In turn: a node with itself, two nodes in separate parts of the network, an id the
        // network does not have, and one ordinary pair. The ordinary one still gets row number 1,
        // so pairs without a path use up no number.
        f.vsPairs = {MakeLinkKey("A", "A"), MakeLinkKey("A", "E"), MakeLinkKey("A", "X"), MakeLinkKey("A", "C")};
        EXPECT_EQ(Table(net, f), std::string(kPathsTableHeader) + "\n1,A-B-C,A-C,1,3,100,0,0,0,0,0\n") << w;
    }
}

TEST_F(PathsRun, NegativeWeightsNeverShortenARoute)
{
    // A-X-C through a correlation below -1 (force 1 times corr -3): clamped
    // to 0, that step is never taken and the route goes round through B.
    VGRClass net = pathtest::LinksNet({{"A", "X"}, {"X", "C"}, {"A", "B"}, {"B", "D"}, {"D", "C"}});
    net.mLinkCorr[MakeLinkKey("A", "X")] = -3.0f;
    // All other links get a correlation of 1, which leaves A-X as the only step with an unusual
    // weight.
    for (const std::string& k : net.vsSeleLinks)
        if (!net.mLinkCorr.count(k)) net.mLinkCorr[k] = 1.0f;
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    // Lower than the -3 of A-X, so the correlation minimum cannot be what keeps A-X-C out of the
    // table.
    f.fMinCorr = -5.0f;
    f.sWeightType = "forcecorr";
    f.vsPairs = {MakeLinkKey("A", "C")};
    std::string table = Table(net, f);
    // The commas tie the match to whole fields; row number and measures are left open.
    EXPECT_NE(table.find(",A-B-D-C,A-C,"), std::string::npos) << table;
}

TEST_F(PathsRun, StatisticsOfLengthsThreeAndFive)
{
    // Pairs A-C (3 nodes) and A-E (5 nodes) on a chain.
    VGRClass net = pathtest::LinksNet({{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "E"}});
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
    f.vsPairs = {MakeLinkKey("A", "C"), MakeLinkKey("A", "E")};
    InDir dir;
    PathsSearchOptions o;
    o.bDrawPlots = false;
    CalcPathsRun(net, f, o);
    // (3 + 5) / 2 = 4. Each length is 1 away from that, so the deviation over the whole set is 1;
    // dividing by n - 1 would give 1.414.
    EXPECT_EQ(net.fAvgPathsLength, 4.0f);
    EXPECT_EQ(net.fStdPathsLength, 1.0f);
    EXPECT_EQ(net.fMinPathsLength, 3.0f);
    EXPECT_EQ(net.fMaxPathsLength, 5.0f);
    // The classes run from one below the shortest length to one above the longest, here 2 to 6.
    // Empty classes inside that range are listed too, with 0.0 as their share.
    EXPECT_EQ(dir.Read("t_paths_len_dist.csv"), "Len,Paths,Paths%\n2,0,0.0\n3,1,50\n4,0,0.0\n5,1,50\n6,0,0.0\n");
    std::string info = dir.Read("t_pathstable_info.csv");
    EXPECT_NE(info.find("NetName,t\n"), std::string::npos);
    EXPECT_NE(info.find("AvgPathsLength,4\nStDPathsLength,1\n"), std::string::npos);
}

TEST_F(PathsRun, NoAcceptedPathGivesSentinelsAndEmptyClasses)
{
    // A and B are direct neighbours, and neighbours are not searched, so the run ends with no
    // path.
    VGRClass net = pathtest::LinksNet({{"A", "B"}});
    InDir dir;
    PathsSearchOptions o;
    o.bDrawPlots = false;
    CalcPathsRun(net, pathtest::DefaultFilter(), o);
    std::string info = dir.Read("t_pathstable_info.csv");
    // No path lowers the minimum or raises the maximum, so both keep their sentinel values.
    // Average and deviation are 0 instead of the result of a division by 0.
    EXPECT_NE(info.find("NumOfPaths,0\nMinPathsLength,999.999\nAvgPathsLength,0\nStDPathsLength,0\n"
                        "MaxPathsLength,-999.999\n"),
              std::string::npos)
        << info;
    EXPECT_EQ(info.find("nan"), std::string::npos);
    // Length classes depend on the lengths found, so only the header is left. The correlation
    // classes are fixed and are all written with a count of 0.
    EXPECT_EQ(dir.Read("t_paths_len_dist.csv"), "Len,Paths,Paths%\n");
    std::string corr = dir.Read("t_paths_corr_dist.csv");
    EXPECT_EQ(corr.substr(0, 26), "Corr,Paths,Paths%\n0,0,0.0\n");
    EXPECT_NE(corr.find("\n0.7,0,0.0\n"), std::string::npos);
}

TEST(PathsClasses, BinsOfTheDistributions)
{
    struct Case {
        int (*bin)(float);
        float value;
        int cls;
    };
    // Forces are cut to whole numbers and capped at 10, so 12.7 lands in 10. Correlations are cut
    // down to tenths. Scores and hub shares go to the nearest ten with halves upwards: 25 gives 30
    // and 45 gives 50, where rounding halves to even would give 20 and 40.
    const Case cases[] = {
        {PathsStats::ForceClass, 12.7f, 10}, {PathsStats::ForceClass, 3.9f, 3},    {PathsStats::CorrClass, 0.85f, 8},
        {PathsStats::CorrClass, 1.0f, 10},   {PathsStats::CorrClass, 0.7f, 7},     {PathsStats::CorrClass, 0.9f, 9},
        {PathsStats::CorrClass, 0.69f, 6},   {PathsStats::ScoreClass, 25.0f, 30},  {PathsStats::ScoreClass, 33.3333f, 30},
        {PathsStats::ScoreClass, 35.0f, 40}, {PathsStats::HubsClass, 45.0f, 50},   {PathsStats::HubsClass, 44.4444f, 40},
        {PathsStats::HubsClass, 5.0f, 10},
    };
    for (const Case& c : cases) EXPECT_EQ(c.bin(c.value), c.cls) << c.value;
}

// Every tenth from 0 to 1: the float read for it and the float just below it
// (both print as the tenth) stay on its line; a value that prints below it
// (such as 0.899946, or the tenth less 0.00001) is on the line below.
TEST(PathsClasses, CorrLinesAtAndJustBelowEveryTenth)
{
    for (int k = 0; k <= 10; ++k) {
        // Divided as double and then narrowed, which gives the float nearest to the tenth. That
        // can lie below it: 0.7f is about 0.69999999, and simply cutting ten times that value
        // would give 6.
        const float tenth = static_cast<float>(k / 10.0);
        EXPECT_EQ(PathsStats::CorrClass(tenth), k) << tenth;
        EXPECT_EQ(PathsStats::CorrClass(std::nextafter(tenth, 0.0f)), k) << k;
        EXPECT_EQ(PathsStats::CorrClass(std::nextafter(tenth, 2.0f)), k) << k;
        // The values below would be negative for k = 0, and there is no lower line to fall to.
        if (k == 0) continue;
        EXPECT_EQ(PathsStats::CorrClass(tenth - 1e-5f), k - 1) << k;
        // For k = 9 this is 0.899946, which keeps its distance from 0.9 when printed with six
        // digits.
        EXPECT_EQ(PathsStats::CorrClass(tenth - 5.4e-5f), k - 1) << k;
        EXPECT_EQ(PathsStats::CorrClass(tenth - 0.05f), k - 1) << k;
    }
    EXPECT_EQ(PathsStats::CorrClass(0.899946f), 8);
    EXPECT_EQ(PathsStats::CorrClass(0.8999999f), 9);  // prints as 0.9
    // Six digits are enough to print this as 0.999999, so it does not count as 1.
    EXPECT_EQ(PathsStats::CorrClass(0.999999f), 9);
}

// Builds a network and its accepted paths straight from lists of node names, without a search, and
// lets PathsRecRank compute the scores of the given type.
VGRClass Pool(const std::vector<std::vector<std::string>>& paths, const std::string& type)
{
    VGRClass net;
    net.sName = "p";
    std::vector<std::string> ids;
    std::vector<int> flat;
    for (const auto& p : paths)
        for (const std::string& x : p) {
            // Ids are numbered in order of first appearance, and the paths below refer to them by
            // that number.
            auto it = std::find(ids.begin(), ids.end(), x);
            if (it == ids.end()) ids.push_back(x);
        }
    net.iNumOfPaths = static_cast<std::int64_t>(paths.size());
    AcceptedPaths acc;
    acc.vsNodeIds = ids;
    for (const auto& p : paths) {
        for (const std::string& x : p) acc.viNodes.push_back(static_cast<int>(std::find(ids.begin(), ids.end(), x) - ids.begin()));
        // All paths lie end to end in viNodes, and each adds the offset just past its last node.
        // A-B-C and A-B-D give 0, 1, 2, 0, 1, 3 with the offsets 3 and 6.
        acc.vlStarts.push_back(static_cast<std::int64_t>(acc.viNodes.size()));
        // One entry per path, left at its defaults, keeps the measures in step with the paths.
        acc.vMeasures.emplace_back();
    }
    // Ranking everything (100 percent) rebuilds the pool from the paths.
    PathsFilter f;
    f.SetDefaults();
    f.sMetaPathsType = type;
    f.fSimRank = 100.0f;
    // Every link of every path gets the same recurrence, so none stands out in the ranking.
    for (const auto& p : paths)
        for (std::size_t i = 0; i + 1 < p.size(); ++i) net.mLinkRec[MakeLinkKey(p[i], p[i + 1])] = 1.0f;
    MetaPathOutput inMemory;
    // These tests do not enter a private directory, so the ranking must not write files.
    inMemory.bWriteFiles = false;
    PathsRecRank(net, f, acc, inMemory);
    return net;
}

TEST(RecurrenceScores, WorkedExamples)
{
    SetDefaultEnv();
    // A is on 4 of 4 paths, B on 2 and C on 1, which gives 100, 50 and 25.
    VGRClass rel = Pool({{"A", "B", "C"}, {"A", "B", "D"}, {"A", "E", "F"}, {"A", "G", "H"}}, "relrec");
    EXPECT_EQ(rel.mNodeRec["A"], 100.0f);
    EXPECT_EQ(rel.mNodeRec["B"], 50.0f);
    EXPECT_EQ(rel.mNodeRec["C"], 25.0f);
    VGRClass real = Pool({{"A", "B", "C"}, {"A", "B", "D"}, {"A", "E", "F"}, {"A", "G", "H"}}, "realrec");
    EXPECT_EQ(real.mNodeRec["A"], 100.0f);
    EXPECT_EQ(real.mNodeRec["C"], 25.0f);

    // A, C and D are on both paths, B and E on one each. The scores are scaled from lowest to
    // highest, so 0 marks the least central nodes and not unused ones.
    VGRClass bet = Pool({{"A", "B", "C", "D"}, {"A", "E", "C", "D"}}, "betcent");
    const std::pair<const char*, float> betNodes[] = {{"A", 100}, {"B", 0}, {"C", 100}, {"D", 100}, {"E", 0}};
    for (auto [n, v] : betNodes) EXPECT_EQ(bet.mNodeRec[n], v) << n;
    EXPECT_EQ(bet.mLinkRec[MakeLinkKey("C", "D")], 100.0f);
    EXPECT_EQ(bet.mLinkRec[MakeLinkKey("A", "B")], 0.0f);
    EXPECT_EQ(bet.mPairPathsNum[MakeLinkKey("A", "D")], 2);

    // On the same two paths this type turns the order round: B and E get 100 and the nodes common
    // to both paths get 0.
    VGRClass cls = Pool({{"A", "B", "C", "D"}, {"A", "E", "C", "D"}}, "clscent");
    const std::pair<const char*, float> clsNodes[] = {{"A", 0}, {"B", 100}, {"C", 0}, {"D", 0}, {"E", 100}};
    for (auto [n, v] : clsNodes) EXPECT_EQ(cls.mNodeRec[n], v) << n;
    // All paths belong to the single pair A-D, so every link reaches 100 here, even those on only
    // one of the two paths.
    for (const std::string& l : cls.vsPathsLinks) EXPECT_EQ(cls.mLinkPathsCons[l], 100.0f);

    // Equal centralities (a single path) scale to 100, never to a NaN.
    VGRClass one = Pool({{"A", "B", "C"}}, "betcent");
    for (const std::string& n : one.vsPathsNodes) EXPECT_EQ(one.mNodeRec[n], 100.0f) << n;
}

TEST(Ranking, KeptCount)
{
    // The share is cut to a whole number, one is added, and the result is held to the count. 50
    // percent of 10 gives 5 + 1 = 6, 1 percent of 30 gives 0 + 1 = 1, and with no paths the result
    // stays 0.
    const std::tuple<float, std::int64_t, std::int64_t> cases[] = {
        {50.0f, 10, 6}, {25.0f, 4, 2}, {1.0f, 30, 1}, {12.3f, 100, 13}, {50.0f, 0, 0}, {99.9f, 10, 10}};
    for (auto [share, count, kept] : cases) EXPECT_EQ(RankedPathsCount(share, count), kept) << share << " " << count;
}

TEST_F(PathsRun, RankingKeepsTheBestPathsInTableOrder)
{
    // Ten two-link paths of ten pairs around one hub H: A_k-H-B_k; the links
    // of the first five pairs recur more, so they rank first... all scores
    // are equal here but for the extra paths through H-A0..H-A4.
    std::vector<std::pair<std::string, std::string>> links;
    for (int k = 0; k < 10; ++k) {
        links.emplace_back("A" + std::to_string(k), "H");
        links.emplace_back("B" + std::to_string(k), "H");
    }
    VGRClass net = pathtest::LinksNet(links);
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
    f.fSimRank = 50.0f;
    f.sMetaPathsType = "relrec";
    // The pairs are given from 9 down to 0, so table order differs from name order and the ranked
    // rows show which of the two is kept.
    for (int k = 9; k >= 0; --k) f.vsPairs.push_back(MakeLinkKey("A" + std::to_string(k), "B" + std::to_string(k)));
    InDir dir;
    PathsSearchOptions o;
    o.bDrawPlots = false;
    // The ranking below works on the paths the search returns, so they have to be kept.
    o.bKeepPaths = true;
    net.fMinRec = 0.0f;
    AcceptedPaths paths = CalcPathsRun(net, f, o);
    ASSERT_EQ(paths.Count(), 10u);
    // Comes between the search and the ranking. Pool makes no such call and fills mLinkRec by hand
    // instead.
    CalcMetaPath(net, f.sMetaPathsType, f.sMPSelMode, MetaPathOutput{});
    PathsRecRank(net, f, paths, MetaPathOutput{});
    std::string ranked = dir.Read("t_ranked_pathstable.csv");
    // Equal scores: the first six rows of the table, in table order.
    EXPECT_EQ(ranked, std::string(kPathsTableHeader) + "\n1,A9-H-B9,A9-B9,1,3,100,0,0,0,0,0\n2,A8-H-B8,A8-B8,1,3,100,0,0,0,0,0\n"
                      "3,A7-H-B7,A7-B7,1,3,100,0,0,0,0,0\n4,A6-H-B6,A6-B6,1,3,100,0,0,0,0,0\n"
                      "5,A5-H-B5,A5-B5,1,3,100,0,0,0,0,0\n6,A4-H-B4,A4-B4,1,3,100,0,0,0,0,0\n");
    // The count still describes the whole search, while the count at the hub covers only the 6
    // ranked paths.
    EXPECT_EQ(net.iNumOfPaths, 10);
    EXPECT_EQ(net.mNodePathsNum["H"], 6);
}

TEST_F(PathsRun, NodeIdsHoldingADashAreRanked)
{
    // The dash also joins the nodes in the Path column, so a path written as text could not be
    // split back into these ids without doubt.
    VGRClass net = pathtest::LinksNet({{"A:A:M-1", "A:A:K2"}, {"A:A:K2", "A:A:L3"}});
    PathsFilter f = pathtest::DefaultFilter();
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;  // every inner node counts as correlated
    // 10 percent of one path is cut to 0 and one is added, so the path is kept and its three nodes
    // make up the pool.
    f.fSimRank = 10.0f;
    InDir dir;
    PathsSearchOptions o;
    o.bDrawPlots = false;
    o.bKeepPaths = true;
    AcceptedPaths paths = CalcPathsRun(net, f, o);
    CalcMetaPath(net, f.sMetaPathsType, f.sMPSelMode, MetaPathOutput{});
    EXPECT_NO_THROW(PathsRecRank(net, f, paths, MetaPathOutput{}));
    EXPECT_EQ(net.vsPathsNodes.size(), 3u);
}

}  // namespace
