// Shared neighbours and shared cliques of two networks, and the triangle link groups.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.h"
#include "reference.h"
#include "topology/shared.h"
#include "topology/triangle_links.h"

namespace {

using topotest::LinksOf;
using topotest::NetOf;

TEST(SharedNeighbours, OverlapIndicesAveragedOverTheNodesOfEither) {
    struct Row {
        const char* net1;
        const char* net2;
        float jaccard, otsuka, ravasz;
    };
    // v has b, c in net1 and b, d, e in net2; b, c, d, e share v alone.
    const float nodes = 5.0f;
    const float vJ = 1.0f / 4.0f, vO = 1.0f / std::sqrt(6.0f), vR = 1.0f / 2.0f;
    const Row rows[] = {
        {"a-b", "a-b c-d", 50, 50, 50},
        {"a-b b-c", "a-b b-c", 100, 100, 100},
        {"a-b", "c-d", 0, 0, 0},
        {"", "", 0, 0, 0},  // no nodes: 0, not a division by zero
        {"v-b v-c", "v-b v-d v-e", (vJ + 1 + 0 + 0 + 0) / nodes * 100, (vO + 1 + 0 + 0 + 0) / nodes * 100,
         (vR + 1 + 0 + 0 + 0) / nodes * 100},
    };
    for (const Row& r : rows) {
        std::vector<float> got = CalcSharedNeighbours(NetOf(r.net1), NetOf(r.net2));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_FLOAT_EQ(got[0], r.jaccard) << r.net1 << " / " << r.net2;
        EXPECT_FLOAT_EQ(got[1], r.otsuka) << r.net1 << " / " << r.net2;
        EXPECT_FLOAT_EQ(got[2], r.ravasz) << r.net1 << " / " << r.net2;
        for (float f : got) EXPECT_FALSE(std::isnan(f));
    }
}

TEST(SharedNeighbours, RepeatedEntriesCountInTheDegreesOnly) {
    // a has b twice in net1 (degree 2, one distinct neighbour) and b once in net2.
    std::vector<float> got = CalcSharedNeighbours(NetOf("a-b a-b"), NetOf("a-b"));
    // a: 1/1, 1/sqrt(2), 1/1; b: the same with its lists [a, a] and [a].
    const float o = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(got[0], 100.0f);
    EXPECT_FLOAT_EQ(got[1], (o + o) / 2.0f * 100.0f);
    EXPECT_FLOAT_EQ(got[2], 100.0f);
}

TEST(SharedCliques, MeanOverTheSizesThreeToSix) {
    struct Row {
        const char* net1;
        const char* net2;
        float want;
    };
    const char* k6 = "a-b a-c a-d a-e a-f b-c b-d b-e b-f c-d c-e c-f d-e d-f e-f";
    const Row rows[] = {
        {"a-b a-c a-d b-c b-d c-d", "a-b a-c a-d b-c b-d", 62.5f},
        {"a-b b-c c-a", "a-b b-c c-a c-d d-e e-c", 87.5f},
        {"a-b b-c c-a", "a-b", 75.0f},
        {"a-b", "c-d", 100.0f},
        {"", "", 100.0f},
        {k6, k6, 100.0f},
        {k6, "a-b a-c a-d a-e b-c b-d b-e c-d c-e d-e", 100.0f * (10.0f / 20.0f + 5.0f / 15.0f + 1.0f / 6.0f) / 4.0f},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(CalcSharedCliques(NetOf(r.net1), NetOf(r.net2)), r.want) << r.net1 << " / " << r.net2;
        EXPECT_FLOAT_EQ(CalcSharedCliques(NetOf(r.net2), NetOf(r.net1)), r.want) << r.net2 << " / " << r.net1;
    }
}

TEST(TriangleLinks, LinksAmongTrianglesGroupedLargestFirst) {
    struct Row {
        const char* links;
        std::map<std::string, int> want;
    };
    auto K = [](const char* a, const char* b) { return MakeLinkKey(a, b); };
    const Row rows[] = {
        {"", {}},
        {"A-B B-C C-D", {{K("A", "B"), 0}, {K("B", "C"), 0}, {K("C", "D"), 0}}},
        {"A-B B-C A-C C-D", {{K("A", "B"), 1}, {K("B", "C"), 1}, {K("A", "C"), 1}, {K("C", "D"), 0}}},
        {"A-B B-C A-C C-D D-E C-E",
         {{K("A", "B"), 1}, {K("B", "C"), 1}, {K("A", "C"), 1}, {K("C", "D"), 1}, {K("D", "E"), 1}, {K("C", "E"), 1}}},
        {"A-B B-C A-C D-E E-F D-F C-D",
         {{K("A", "B"), 1}, {K("B", "C"), 1}, {K("A", "C"), 1}, {K("D", "E"), 1}, {K("E", "F"), 1}, {K("D", "F"), 1},
          {K("C", "D"), 1}}},
        {"A-B B-C A-C D-E D-F D-G E-F E-G F-G",
         {{K("A", "B"), 2}, {K("B", "C"), 2}, {K("A", "C"), 2}, {K("D", "E"), 1}, {K("D", "F"), 1}, {K("D", "G"), 1},
          {K("E", "F"), 1}, {K("E", "G"), 1}, {K("F", "G"), 1}}},
    };
    for (const Row& r : rows) EXPECT_EQ(GroupTriangleLinks(LinksOf(r.links)), r.want) << r.links;
    // A key written with its ends out of order keeps its 0; its link, once
    // grouped, stands under the key in order.
    std::string reversed = std::string("C") + kLinkKeySep + "A";
    EXPECT_EQ(GroupTriangleLinks({MakeLinkKey("A", "B"), MakeLinkKey("B", "C"), reversed}),
              (std::map<std::string, int>{{K("A", "B"), 1}, {K("B", "C"), 1}, {K("A", "C"), 1}, {reversed, 0}}));
    // Out of order and off every triangle: only the key as written.
    std::string lone = std::string("D") + kLinkKeySep + "C";
    EXPECT_EQ(GroupTriangleLinks({MakeLinkKey("A", "B"), MakeLinkKey("B", "C"), MakeLinkKey("A", "C"), lone}),
              (std::map<std::string, int>{{K("A", "B"), 1}, {K("B", "C"), 1}, {K("A", "C"), 1}, {lone, 0}}));
}

}  // namespace

namespace {

// The hash-set versions against the list searches as written, on random pairs
// of networks that share part of their links.
TEST(SharedMeasures, EqualTheListSearchesOnRandomNetworks) {
    std::mt19937 rng(31);
    for (int i = 0; i < 30; ++i) {
        std::vector<std::string> links1 = topotest::RandomLinks(rng, 9 + i % 4, 0.6, i % 3 == 0, i % 5 == 0);
        std::vector<std::string> links2;
        for (const std::string& k : links1)
            if (rng() % 4 != 0) links2.push_back(k);
        std::vector<std::string> extra = topotest::RandomLinks(rng, 11, 0.2, false, false);
        links2.insert(links2.end(), extra.begin(), extra.end());
        AdjacencyMap a1 = BuildAdjacencyMap(links1), a2 = BuildAdjacencyMap(links2);
        // Bit for bit: the same single-precision sums in the same order.
        EXPECT_EQ(CalcSharedNeighbours(a1, a2), topotest::LiteralSharedNeighbours(a1, a2)) << i;
        EXPECT_EQ(CalcSharedCliques(a1, a2), topotest::LiteralSharedCliques(a1, a2)) << i;
        EXPECT_EQ(GroupTriangleLinks(links2), topotest::LiteralGroupTriangleLinks(links2)) << i;
        // Some keys written with their ends out of order.
        std::vector<std::string> mixed = links2;
        for (std::string& k : mixed)
            if (rng() % 3 == 0) {
                const auto [a, b] = LinkEnds(k);
                k = std::string(b) + kLinkKeySep + std::string(a);
            }
        EXPECT_EQ(GroupTriangleLinks(mixed), topotest::LiteralGroupTriangleLinks(mixed)) << i;
    }
}

}  // namespace
