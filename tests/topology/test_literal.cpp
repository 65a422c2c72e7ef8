// The fast counters and clique routines against the loops as written, on
// maps that need not mirror their lists, hold self entries, repeats and ids
// that are no keys, with node lists that skip keys and hold strangers.
#include <gtest/gtest.h>

#include "reference.h"
#include "topology/cliques.h"
#include "topology/graph_index.h"
#include "topology/graphlets.h"
#include "topology/orbit_engine.h"

namespace {

using topotest::Counts;

struct Case {
    std::vector<std::string> nodes;
    AdjacencyMap adj;
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    std::mt19937 rng(777);
    for (int i = 0; i < 6; ++i) {
        Case c;
        c.adj = i % 2 ? topotest::RandomOneWayMap(rng, 6)
                      : BuildAdjacencyMap(topotest::RandomLinks(rng, 7, 0.55, true, true));
        for (const auto& [id, list] : c.adj)
            if (rng() % 5 != 0) c.nodes.push_back(id);
        c.nodes.push_back("n7");       // in lists of the one-way maps, no key
        c.nodes.push_back("stranger");  // nowhere
        if (!c.nodes.empty()) c.nodes.push_back(c.nodes.front());  // twice
        cases.push_back(std::move(c));
    }
    return cases;
}

void ExpectSameCounts(const Case& c, const std::vector<std::int64_t>& fast, const Counts& literal, int orbit)
{
    topo::GraphIndex g(c.nodes, c.adj);
    for (const std::string& v : c.nodes)
        ASSERT_EQ(fast[static_cast<std::size_t>(g.Find(v))], literal.at(v)) << "orbit " << orbit << " node " << v;
}

TEST(LiteralCounters, EveryWalkOrbitCountsTheTuplesTheLoopsAccept) {
    for (const Case& c : Cases()) {
        topo::GraphIndex g(c.nodes, c.adj);
        for (int orbit = 4; orbit <= 71; ++orbit) {
            if (!topo::IsWalkOrbit(orbit)) continue;
            ExpectSameCounts(c, topo::CountWalkPattern(g, topo::OrbitWalkPattern(orbit)),
                             topotest::LiteralWalkCounts(c.nodes, c.adj, orbit), orbit);
        }
    }
}

// The counters whose loops are simple enough to write out literally, through
// the public functions, against those literal loops.
TEST(LiteralCounters, PublicCountersEqualTheirWrittenLoops) {
    for (const Case& c : Cases()) {
        const auto& n = c.nodes;
        auto dist = [&](const Counts& k) { return topotest::Distribution(n, k); };
        auto g0 = CountG0Orbits(n, c.adj);
        ASSERT_EQ(g0.size(), 1u);
        EXPECT_EQ(g0[0], dist(topotest::LiteralEdgeCounts(n, c.adj)));
        auto g1 = CountG1Orbits(n, c.adj);
        ASSERT_EQ(g1.size(), 2u);
        EXPECT_EQ(g1[0], dist(topotest::LiteralPathMiddle(n, c.adj)));
        EXPECT_EQ(g1[1], dist(topotest::LiteralPathEnd(n, c.adj)));
        auto g5 = CountG5Orbits(n, c.adj);
        ASSERT_EQ(g5.size(), 1u);
        EXPECT_EQ(g5[0], dist(topotest::LiteralCycle4(n, c.adj)));
        auto g7 = CountG7Orbits(n, c.adj);
        auto [d12, d13] = topotest::LiteralDiamond(n, c.adj);
        ASSERT_EQ(g7.size(), 2u);
        EXPECT_EQ(g7[0], dist(d12));
        EXPECT_EQ(g7[1], dist(d13));
        auto g11 = CountG11Orbits(n, c.adj);
        auto [leaf, centre] = topotest::LiteralStar5(n, c.adj);
        ASSERT_EQ(g11.size(), 2u);
        EXPECT_EQ(g11[0], dist(leaf));
        EXPECT_EQ(g11[1], dist(centre));
        auto g22 = CountG22Orbits(n, c.adj);
        auto [outer, hub] = topotest::LiteralTriangles3(n, c.adj);
        ASSERT_EQ(g22.size(), 2u);
        EXPECT_EQ(g22[0], dist(outer));
        EXPECT_EQ(g22[1], dist(hub));
    }
}

TEST(LiteralCliques, SameEntriesInTheSameOrder) {
    std::mt19937 rng(99);
    for (int i = 0; i < 40; ++i) {
        AdjacencyMap adj = i % 3 == 2 ? topotest::RandomOneWayMap(rng, 7)
                                      : BuildAdjacencyMap(topotest::RandomLinks(rng, 9 + i % 4, 0.6, i % 2 == 1, i % 4 == 1));
        CliqueList c3 = FindCliques3(adj);
        ASSERT_EQ(c3, topotest::LiteralFindCliques3(adj)) << i;
        CliqueList c4 = ExtendCliques3to4(adj, c3);
        ASSERT_EQ(c4, topotest::LiteralExtendCliques(adj, c3, 4)) << i;
        ASSERT_EQ(ExtendCliques3to4(adj, {}), c4) << i;
        CliqueList c5 = ExtendCliques4to5(adj, c4);
        ASSERT_EQ(c5, topotest::LiteralExtendCliques(adj, c4, 5)) << i;
        ASSERT_EQ(ExtendCliques4to5(adj, {}), topotest::LiteralExtendCliques(adj, {}, 5)) << i;
        CliqueList c6 = ExtendCliques5to6(adj, c5);
        ASSERT_EQ(c6, topotest::LiteralExtendCliques(adj, c5, 6)) << i;
        ASSERT_EQ(ExtendCliques5to6(adj, {}), topotest::LiteralExtendCliques(adj, {}, 6)) << i;
        // A shuffled list that is not a clique list of this map is extended as it stands.
        CliqueList odd = c3;
        std::shuffle(odd.begin(), odd.end(), rng);
        odd.push_back({"n0", "n1", "zz"});
        ASSERT_EQ(ExtendCliques3to4(adj, odd), topotest::LiteralExtendCliques(adj, odd, 4)) << i;
    }
}

}  // namespace
