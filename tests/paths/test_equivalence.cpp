// The fast search against the literal one, file for file, on random networks.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "paths/path_pool.h"
#include "paths/path_search.h"
#include "paths/reference_paths.h"
#include "paths_fixtures.h"
#include "util/globalenv.h"

namespace {

using pathtest::InDir;

// The order of the pct(rng) calls decides which number a setting gets, so a draw added or removed
// midway changes the settings after it. The C++ standard fixes the mt19937 sequence but leaves the
// mapping of uniform_int_distribution to the library, so a failing seed is sure to come back only
// with the same standard library.
PathsFilter RandomFilter(unsigned seed, const VGRClass& net)
{
    std::mt19937 rng(seed * 7919u + 13u);
    std::uniform_int_distribution<int> pct(0, 99);
    PathsFilter f = pathtest::DefaultFilter();
    auto pick = [&](const std::vector<std::string>& v) { return v[pct(rng) % v.size()]; };
    f.sWeightType = pct(rng) < 45 ? "no" : pick(f.vsWeightTypes);
    f.sCorrMode = pick(f.vsCorrModes);
    f.sMetaPathsType = pick(f.vsMetaPathsTypes);
    f.sMPSelMode = pick(f.vsMPSelModes);
    // About 70 of 100 draws give 0.7, and 0.0 and -0.6 take about 15 each. The second number is
    // drawn only when the first misses.
    f.fMinCorr = pct(rng) < 70 ? 0.7f : (pct(rng) < 50 ? 0.0f : -0.6f);
    f.iPairStep = 1 + pct(rng) % 3;
    f.iSeqStep = pct(rng) < 20 ? 3 : 1;
    if (pct(rng) < 20) f.fMinScore = 30.0f;
    if (pct(rng) < 20) f.fMinHubs = 25.0f;
    // The node settings need a node to pick, and on an empty network the remainder would divide by
    // zero. As pct stops at 99, only the first 100 nodes can be drawn.
    const std::vector<std::string>& nodes = net.vsNodes;
    if (!nodes.empty()) {
        if (pct(rng) < 30)
            for (int i = 0; i < 3; ++i) f.vsNoINodes.push_back(nodes[pct(rng) % nodes.size()]);
        if (pct(rng) < 15) f.fMinNoI = 20.0f;
        if (pct(rng) < 15) f.vsPassNodes.push_back(nodes[pct(rng) % nodes.size()]);
        if (pct(rng) < 20)
            for (int i = 0; i < 4; ++i) {
                // The two ends are drawn apart, so they may be one and the same node; the test
                // before the push keeps a key from being listed twice.
                std::string k = MakeLinkKey(nodes[pct(rng) % nodes.size()], nodes[pct(rng) % nodes.size()]);
                if (!VecContains(f.vsPairs, k)) f.vsPairs.push_back(k);
            }
        if (pct(rng) < 20) f.vsTailNodes.push_back(nodes[pct(rng) % nodes.size()]);
        if (pct(rng) < 10) f.vsTailNodes.push_back("Z:Z:X999");  // not a graph node
    }
    f.fSimRank = pct(rng) < 30 ? 40.0f : 100.0f;
    return f;
}

// Scores the accepted paths, keeps the best fSimRank percent and rebuilds the path pool of net
// from those alone. The scores are read from net.mLinkRec, so ref::Recurrence has to run before
// this call, and again after it to follow the smaller pool.
std::string Ranked(VGRClass& net, const ref::Run& run, const PathsFilter& f)
{
    std::vector<float> scores;
    // A path scores the mean over its links: values 50, 100 and 30 give 180 / 3 = 60. The divisor
    // is the node count less one, so a path needs at least two nodes. The sum runs in float and in
    // path order, as another type or order could round differently and swap close scores.
    for (const auto& ids : run.accepted) {
        float s = 0.0f;
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) s += net.mLinkRec.at(MakeLinkKey(ids[i], ids[i + 1]));
        scores.push_back(s / static_cast<float>(ids.size() - 1));
    }
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Highest score first. Paths of equal score stay in search order, which decides who is kept
    // when the cut runs through a tie.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::int64_t count = static_cast<std::int64_t>(scores.size());
    // The share is cut to a whole number, one is added, and the count is the cap. With fSimRank
    // 40, 3 paths give 1.2, so 1 + 1 = 2 are kept, and a single path gives 0 + 1 = 1.
    std::int64_t kept = count == 0 ? 0 : std::min<std::int64_t>(count, static_cast<std::int64_t>(static_cast<double>(f.fSimRank) / 100.0 * count) + 1);
    // Marked by search position and not by rank, so the loop below writes rows and fills the pool
    // in the order the paths were found.
    std::vector<char> keep(scores.size(), 0);
    for (std::int64_t r = 0; r < kept; ++r) keep[order[r]] = 1;
    std::string table = "N,Path,Pair,AvgForce,Length,CorrNodes%,MaxCorr,Hubs%,Noi,NoI%,Cluster\n";
    // Saved before the pool is cleared and put back at the end, so the network still reports the
    // number of accepted paths, not of kept ones.
    std::int64_t paths = net.iNumOfPaths;
    VGRClass copy = net;
    ref::Run fake;
    // Rebuild the pool of the kept paths with the literal rules.
    ClearPathPool(net);
    for (std::size_t k = 0; k < scores.size(); ++k) {
        if (!keep[k]) continue;
        // N is the number the path had before ranking, so it can have gaps: if the first and third
        // paths are kept, their rows start with 1 and 3.
        table += std::to_string(k + 1) + "," + run.rows[k];
        const auto& ids = run.accepted[k];
        std::string P = MakeLinkKey(ids.front(), ids.back());
        // Here and below, count() is asked before operator[], which would create the key. The
        // vectors thus list a name once, in order of first sight, while the maps hold the totals.
        if (f.sMetaPathsType == "betcent") {
            if (!net.mPairPathsNum.count(P)) net.vsPathsPairs.push_back(P);
            net.mPairPathsNum[P] += 1;
        }
        // A path a, b, c adds 1 to each of its three nodes, and under clscent also 3, its length
        // in nodes. Its two links get the same 3 further down.
        for (const std::string& x : ids) {
            if (!net.mNodePathsNum.count(x)) net.vsPathsNodes.push_back(x);
            net.mNodePathsNum[x] += 1;
            if (f.sMetaPathsType == "clscent") net.mNodePathsLen[x] += static_cast<double>(ids.size());
            if (f.sMetaPathsType == "betcent") net.mPairNodePaths[P][x] += 1;
        }
        for (std::size_t i = 0; i + 1 < ids.size(); ++i) {
            std::string K = MakeLinkKey(ids[i], ids[i + 1]);
            if (!net.mLinkPathsNum.count(K)) net.vsPathsLinks.push_back(K);
            net.mLinkPathsNum[K] += 1;
            if (f.sMetaPathsType == "clscent") net.mLinkPathsLen[K] += static_cast<double>(ids.size());
            if (f.sMetaPathsType == "betcent") net.mPairLinkPaths[P][K] += 1;
        }
    }
    net.iNumOfPaths = paths;
    return table;
}

struct Outcome {
    std::vector<std::string> files;
};

// RunLiteral fills the same positions: path table and info at 0 and 1, the distributions at 2 to
// 6, the meta-path tables at 7 and 8, the ranked table at 9. It overwrites 7 and 8 by number, so
// an entry inserted before them needs a change there too.
const std::vector<std::string> kSuffixes = {
    "_pathstable.csv",        "_pathstable_info.csv",      "_paths_len_dist.csv",    "_paths_force_dist.csv",
    "_paths_corr_dist.csv",   "_paths_corrfract_dist.csv", "_paths_hubs_dist.csv",   "_metapath.csv",
    "_metapath_alllinks.csv", "_ranked_pathstable.csv"};

// The files of a run of the fast search in `dir`, the working directory,
// which it leaves empty as it found it. treeBytes 0: every pair searched
// alone, no kept trees.
Outcome RunFast(const InDir& dir, VGRClass net, const PathsFilter& f, bool table, int threads,
                std::size_t treeBytes = PathsSearchOptions{}.iTreeBytes)
{
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "a run begins in an empty directory";
    net.fMinCorr = f.fMinCorr;
    PathsSearchOptions o;
    o.iTreeBytes = treeBytes;
    o.bWritePathsTable = table;
    o.iThreads = threads;
    // PathsRecRank takes the accepted paths themselves, so the search has to hand them back
    // besides writing its files.
    o.bKeepPaths = true;
    o.bDrawPlots = false;
    AcceptedPaths paths = CalcPathsRun(net, f, o);
    CalcMetaPath(net, f.sMetaPathsType, f.sMPSelMode, MetaPathOutput{});
    // The files are read only after this step, so the meta-path tables compared are those that
    // stand once ranking is done.
    if (f.fSimRank < 100.0f) PathsRecRank(net, f, paths, MetaPathOutput{});
    Outcome out;
    for (const std::string& s : kSuffixes) out.files.push_back(dir.Read(net.sBaseName + s));
    // A file left here could be read by the next run as its own, for instance a ranked table when
    // that run does no ranking.
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) std::filesystem::remove_all(entry.path());
    return out;
}

// The three ref calls depend on each other: the search fills the pool of net, the recurrence
// scores come from the pool, and the tables are made from the scores. As net is a copy, the
// caller's network stays fresh for the fast run.
Outcome RunLiteral(VGRClass net, const PathsFilter& f, bool table)
{
    net.fMinCorr = f.fMinCorr;
    ref::Run run = ref::CalcPathsRun(net, f, table);
    ref::Recurrence(net, f.sMetaPathsType);
    auto tables = ref::MetaPathTables(net, f.sMPSelMode);
    Outcome out;
    out.files = {run.table, run.info};
    out.files.insert(out.files.end(), run.dists.begin(), run.dists.end());
    out.files.push_back(tables.first);
    out.files.push_back(tables.second);
    std::string ranked;
    // Ranked shrinks the pool, so the recurrence and both tables are worked out again and replace
    // the first ones. Without ranking, slot 9 stays an empty text.
    if (f.fSimRank < 100.0f) {
        ranked = Ranked(net, run, f);
        ref::Recurrence(net, f.sMetaPathsType);
        auto again = ref::MetaPathTables(net, f.sMPSelMode);
        out.files[7] = again.first;
        out.files[8] = again.second;
    }
    out.files.push_back(ranked);
    return out;
}

class PathsEquivalence : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
};

// The seed also sets the options outside the filter. Seed 35 gives fMinRec 75 (35 % 4 = 3),
// fMinCons 150 (35 % 5 = 0), no path table (35 % 7 = 0), 3 threads (1 + 35 % 3) and, being odd, no
// kept trees. The first differing file ends the test and names its seed.
TEST_F(PathsEquivalence, EveryFileEqualsTheLiteralSearchOnRandomNetworks)
{
    const InDir dir;
    for (unsigned seed = 1; seed <= 400; ++seed) {
        VGRClass net = pathtest::RandomNet(seed);
        net.fMinRec = static_cast<float>((seed % 4) * 25);
        net.fMinCons = seed % 5 == 0 ? 150.0f : 0.0f;
        PathsFilter f = RandomFilter(seed, net);
        bool table = seed % 7 != 0;
        Outcome lit = RunLiteral(net, f, table);
        Outcome fast = RunFast(dir, net, f, table, 1 + seed % 3, seed % 2 ? 0 : PathsSearchOptions{}.iTreeBytes);
        for (std::size_t i = 0; i < kSuffixes.size(); ++i)
            ASSERT_EQ(fast.files[i], lit.files[i])
                << "seed " << seed << " file " << kSuffixes[i] << " weight " << f.sWeightType << " corr "
                << f.sCorrMode << " mp " << f.sMetaPathsType;
    }
}

TEST_F(PathsEquivalence, AnyThreadCountWritesTheSameFiles)
{
    const InDir dir;
    for (unsigned seed = 500; seed < 530; ++seed) {
        VGRClass net = pathtest::RandomNet(seed, 60);
        PathsFilter f = RandomFilter(seed, net);
        // Set after the draw, so the other settings stay those the seed gives.
        f.iPairStep = 1;
        Outcome one = RunFast(dir, net, f, true, 1);
        Outcome eight = RunFast(dir, net, f, true, 8);
        for (std::size_t i = 0; i < kSuffixes.size(); ++i) ASSERT_EQ(one.files[i], eight.files[i]) << seed;
    }
}

// A 4 x 4 x 4 grid: a pair of opposite corners has 1,680 shortest paths,
// whose rows and entries are handed to the writer in many pieces (of
// kSmallHandOff bytes, a few dozen rows).
constexpr int kGridSide = 4;
constexpr std::size_t kSmallHandOff = std::size_t{8} << 10;

// Numbers the nodes 0 to 63 with x running fastest: GridId(3, 1, 2) is 4 * (4 * 2 + 1) + 3 = 39,
// so "A:A:G39".
std::string GridId(int x, int y, int z)
{
    return "A:A:G" + std::to_string(kGridSide * (kGridSide * z + y) + x);
}

// Linking a node only to its next neighbour along x, y and z lists a link once, 3 * 3 * 16 = 144
// in all. A shortest path from (0,0,0) to (3,3,3) meets none, one or two of the three hubs, so the
// hub share differs between tied paths.
VGRClass GridNet()
{
    std::vector<std::pair<std::string, std::string>> links;
    for (int z = 0; z < kGridSide; ++z)
        for (int y = 0; y < kGridSide; ++y)
            for (int x = 0; x < kGridSide; ++x) {
                if (x + 1 < kGridSide) links.emplace_back(GridId(x, y, z), GridId(x + 1, y, z));
                if (y + 1 < kGridSide) links.emplace_back(GridId(x, y, z), GridId(x, y + 1, z));
                if (z + 1 < kGridSide) links.emplace_back(GridId(x, y, z), GridId(x, y, z + 1));
            }
    VGRClass net = pathtest::LinksNet(links);
    net.vsHubs = {GridId(1, 1, 1), GridId(2, 2, 2), GridId(3, 1, 2)};
    return net;
}

// The pool members the recurrence scores are made of, as text.
std::string PoolText(const VGRClass& net)
{
    std::string t = std::to_string(net.iNumOfPaths) + "\n";
    auto counts = [&](const std::map<std::string, std::int64_t>& m) {
        for (const auto& [k, v] : m) t += k + "=" + std::to_string(v) + " ";
        t += "\n";
    };
    for (const std::string& x : net.vsPathsNodes) t += x + " ";
    t += "\n";
    for (const std::string& l : net.vsPathsLinks) t += l + " ";
    t += "\n";
    counts(net.mNodePathsNum);
    counts(net.mLinkPathsNum);
    for (const std::string& pair : net.vsPathsPairs) {
        t += pair + ":" + std::to_string(net.mPairPathsNum.at(pair)) + "\n";
        counts(net.mPairNodePaths.at(pair));
        counts(net.mPairLinkPaths.at(pair));
    }
    t += std::to_string(net.mPairPathsNum.size()) + " " + std::to_string(net.mPairNodePaths.size()) + " " +
         std::to_string(net.mPairLinkPaths.size()) + "\n";
    return t;
}

TEST_F(PathsEquivalence, PairEntriesOfManyTiedPathsEqualTheLiteralOnAnyThreadCount)
{
    const VGRClass grid = GridNet();
    PathsFilter f = pathtest::DefaultFilter();
    f.fMinCorr = 0.0f;
    f.sMetaPathsType = "betcent";
    f.iPairStep = 1;
    // Two given pairs (one again among the tail pairs) and the tail pairs of a corner.
    const int last = kGridSide - 1;
    const std::string corner = GridId(0, 0, 0);
    f.vsPairs = {MakeLinkKey(corner, GridId(last, last, last)), MakeLinkKey(GridId(last, 0, 0), GridId(0, last, last))};
    f.vsTailNodes = {corner};
    VGRClass lit = grid;
    std::string litTable;
    {
        InDir dir;
        litTable = ref::CalcPathsRun(lit, f, true).table;
    }
    // A shortest path takes 9 steps, 3 along each axis, in any order: 9! / (3! * 3! * 3!) = 1680.
    ASSERT_EQ(lit.mPairPathsNum.at(f.vsPairs[0]), 1680);
    // The rows of the opposite corners alone fill many hand-offs.
    ASSERT_GT(litTable.size() / lit.iNumOfPaths * 1680, 10 * kSmallHandOff);
    std::size_t longestRow = 0;
    std::istringstream rows(litTable);
    for (std::string row; std::getline(rows, row);) longestRow = std::max(longestRow, row.size() + 1);
    const std::string want = PoolText(lit);
    for (int threads : {1, 3})
        for (std::size_t treeBytes : {std::size_t{0}, PathsSearchOptions{}.iTreeBytes}) {
            VGRClass net = grid;
            InDir dir;
            PathsSearchOptions o;
            o.iThreads = threads;
            o.iTreeBytes = treeBytes;
            o.iHandOffBytes = kSmallHandOff;
            HandOffTally handOffs;
            o.pHandOffs = &handOffs;
            o.bDrawPlots = false;
            CalcPathsRun(net, f, o);
            EXPECT_EQ(PoolText(net), want) << threads << " threads, tree budget " << treeBytes;
            EXPECT_EQ(dir.Read(net.sBaseName + "_pathstable.csv"), litTable) << threads << " threads";
            // The writer took the rows in pieces of about the hand-off size,
            // more than ten of them full before their unit of pairs was done.
            EXPECT_GT(handOffs.iFullPieces, 10) << threads << " threads";
            // A piece may pass the hand-off size by the row that fills it, but by no more than
            // that; longestRow counts the line end too.
            EXPECT_LE(handOffs.iMostRowBytes, kSmallHandOff + longestRow) << threads << " threads";
        }
}

// The searches alone: the breadth-first enumeration and the heap Dijkstra
// against the per-pair literal routines on random graphs with repeated
// neighbours, one-way entries and equal weights.
TEST(PathSearches, EqualTheLiteralRoutinesOnRandomGraphs)
{
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> nd(1, 14);
        int n = nd(rng);
        std::uniform_int_distribution<int> node(0, n - 1), pct(0, 99);
        std::vector<std::vector<int>> adj(n);
        // 2147483647.0 marks a missing link in the matrix, which the loop below tests to see
        // whether a link has a weight already.
        std::vector<std::vector<double>> w(n, std::vector<double>(n, 2147483647.0));
        std::vector<std::vector<WeightedStep>> wadj(n);
        // These weights are exact in binary, so sums of them carry no rounding here and routes of
        // equal length tie exactly. The zero adds ties between routes with different numbers of
        // links.
        const double weights[] = {0.5, 1.0, 1.0, 0.25, 2.0, 0.0};
        for (int e = 0; e < 2 * n; ++e) {
            int a = node(rng), b = node(rng);
            adj[a].push_back(b);
            if (pct(rng) < 85) adj[b].push_back(a);
            if (a == b) continue;
            double x = weights[pct(rng) % 6];
            if (w[a][b] != 2147483647.0) x = w[a][b];  // one weight per link
            w[a][b] = w[b][a] = x;
            wadj[a].push_back({b, x});
            wadj[b].push_back({a, x});
        }
        WeightedPathSearcher ws(wadj);
        BfsPathSearcher bs(adj);
        for (int s = 0; s < n; ++s)
            for (int t = 0; t < n; ++t) {
                ASSERT_EQ(CalcBfsAllShortestPaths(adj, s, t), ref::Bfs(adj, s, t)) << round << " " << s << " " << t;
                if (s == t) continue;
                // Enumerate(t) reads what the search from s has found, so Search(s, t) has to come
                // first. Keeping s in the outer loop lets one search grow from target to target.
                bs.Search(s, t);  // resumed searches from one source
                ref::Paths got;
                bs.Enumerate(t, [&](const std::vector<int>& p) { got.push_back(p); });
                ASSERT_EQ(got, ref::Bfs(adj, s, t));
                ASSERT_EQ(ws.Search(s, t), ref::Dijkstra(n, s, t, w)) << round << " " << s << " " << t;
            }
    }
}

// The kept trees, one per source, against the per-pair literal routines on
// random symmetric graphs (as the path graph is) with repeated links, loops,
// nodes apart and many equal weights, so that ties are the rule: every target
// of every source.
TEST(PathSearches, KeptTreesServeEveryTargetAsTheLiteralRoutines)
{
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        std::uniform_int_distribution<int> nd(1, 40);
        const int n = nd(rng);
        std::uniform_int_distribution<int> node(0, n - 1), pct(0, 99);
        std::vector<std::vector<int>> adj(n);
        std::vector<std::vector<double>> w(n, std::vector<double>(n, 2147483647.0));
        std::vector<std::vector<WeightedStep>> wadj(n);
        const double weights[] = {0.5, 1.0, 1.0, 0.25, 0.75, 0.0};
        const int links = n * (1 + pct(rng) % 3);
        for (int e = 0; e < links; ++e) {
            // Most links go 1 to 4 nodes ahead, which makes long chains with many side routes. The
            // end is capped: with n = 10, a = 8 and a step of 4, b is 9 and not 12, and a = 9
            // becomes a loop.
            int a = node(rng), b = pct(rng) < 70 ? std::min(n - 1, a + 1 + pct(rng) % 4) : node(rng);
            adj[a].push_back(b);
            adj[b].push_back(a);
            if (a == b) continue;
            double x = weights[pct(rng) % 6];
            if (w[a][b] != 2147483647.0) x = w[a][b];  // one weight per link
            w[a][b] = w[b][a] = x;
            wadj[a].push_back({b, x});
            wadj[b].push_back({a, x});
        }
        std::vector<int> sources;
        for (int s = 0; s < n; ++s)
            if (pct(rng) < 80) sources.push_back(s);
        const int threads = 1 + round % 3;
        // One adjacency is given and the other is null, which selects breadth-first or weighted
        // trees. Trees exist only for the listed sources, so the walkers are asked about no other.
        ShortestPathTrees bfsTrees(&adj, nullptr, sources, threads);
        ShortestPathTrees dijkstraTrees(nullptr, &wadj, sources, threads);
        TreePathWalker bfs(bfsTrees), dijkstra(dijkstraTrees);
        // The literal searches from each source, whole (neither depends on
        // the target), once a source.
        std::vector<ref::BfsTree> bfsFrom(static_cast<std::size_t>(n));
        std::vector<std::vector<int>> parentsFrom(static_cast<std::size_t>(n));
        for (int s : sources) {
            bfsFrom[static_cast<std::size_t>(s)] = ref::BfsFrom(adj, s);
            parentsFrom[static_cast<std::size_t>(s)] = ref::DijkstraParents(n, s, w);
        }
        // Targets of the sources taken in turns, as the pairs of a row are.
        for (int t = 0; t < n; ++t)
            for (int s : sources) {
                if (s == t) continue;
                ref::Paths got;
                bfs.Paths(s, t, [&](const std::vector<int>& p) { got.push_back(p); });
                ASSERT_EQ(got, ref::BfsPaths(bfsFrom[static_cast<std::size_t>(s)], t)) << round << " " << s << " " << t;
                got.clear();
                dijkstra.Paths(s, t, [&](const std::vector<int>& p) { got.push_back(p); });
                std::vector<int> one = ref::DijkstraPath(parentsFrom[static_cast<std::size_t>(s)], s, t);
                // The weighted search gives at most one path. For a target out of reach the walker
                // must make no call at all, since a call with an empty path would leave one entry
                // in got.
                ASSERT_EQ(got, one.empty() ? ref::Paths{} : ref::Paths{one}) << round << " " << s << " " << t;
            }
    }
}

}  // namespace
