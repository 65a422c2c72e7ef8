/*
 * Checks the list, map and cluster helpers against fixed answers and against slow reference
 * versions built on linear scans. The list references keep the order of their input, so comparing
 * with them pins the order of a result as well as its content. Each random test hands the same
 * generated input to both versions and stops at the first difference. The seeds are fixed, so a
 * failing input comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/linkkey.h"
#include "util/lists.h"

namespace {

using List = std::vector<std::string>;
using Holder = std::vector<List>;

// Literal forms with linear membership scans, as reference.
bool Has(const List& l, const std::string& x)
{
    for (const auto& y : l)
        if (y == x)
            return true;
    return false;
}

// Slot 0 takes what only a holds, slot 1 what both hold, slot 2 what only b holds. Slot 1 is
// filled from a alone, so a shared value appears as often as a has it: a = {y, y} and b = {y} give
// {y, y}.
Holder RefCompare(const List& a, const List& b)
{
    Holder h(3);
    for (const auto& x : a)
        h[Has(b, x) ? 1 : 0].push_back(x);
    for (const auto& y : b)
        if (!Has(a, y))
            h[2].push_back(y);
    return h;
}

List RefUnique(const List& l)
{
    List out;
    for (const auto& x : l)
        if (!Has(out, x))
            out.push_back(x);
    return out;
}

// Repeats within a stay, because out starts as a copy of it. A new value of b goes in once,
// because the next scan already sees it.
List RefUnion(const List& a, const List& b)
{
    List out = a;
    for (const auto& x : b)
        if (!Has(out, x))
            out.push_back(x);
    return out;
}

// Counts positions in a, not distinct values, so the order of the arguments matters: {x, x, y}
// against {x} gives 2, the reverse gives 1.
int RefCount(const List& a, const List& b)
{
    if (a.empty() || b.empty())
        return 0;
    int n = 0;
    for (const auto& x : a)
        n += Has(b, x) ? 1 : 0;
    return n;
}

// Walks the links in order, with -1 for a node that has no group yet. Two ungrouped ends found the
// next number, one ungrouped end joins the other's group, and two different groups merge into that
// of the first end. Each link must split into at least two pieces, since p[0] and p[1] are read
// directly.
std::map<std::string, int> RefNode2Cluster(const List& links)
{
    List nodes;
    for (const auto& k : links)
        for (const auto& id : SplitLink(k))
            if (!Has(nodes, id))
                nodes.push_back(id);
    std::map<std::string, int> g;
    for (const auto& n : nodes)
        g[n] = -1;
    int counter = -1;
    for (const auto& k : links) {
        auto p = SplitLink(k);
        const std::string& f = p[0];
        const std::string& s = p[1];
        if (g[f] < 0 && g[s] < 0) {
            ++counter;
            g[f] = counter;
            g[s] = counter;
        } else if (g[f] < 0) {
            g[f] = g[s];
        } else if (g[s] < 0) {
            g[s] = g[f];
        } else if (g[f] != g[s]) {
            // The old number is copied first because the loop overwrites g[s] too; comparing with
            // g[s] itself would miss the nodes that come after s.
            const int old = g[s];
            for (const auto& n : nodes)
                if (g[n] == old)
                    g[n] = g[f];
        }
    }
    return g;
}

List RandomList(std::mt19937& rng, int maxLen, int alphabet)
{
    List l(rng() % (maxLen + 1));
    for (auto& x : l)
        x = "n" + std::to_string(rng() % alphabet);
    return l;
}

TEST(CompareLists, RepeatsSurviveAndHolderIsReset)
{
    const List a = {"x", "y", "y", "z"};
    const List b = {"y", "w", "w"};
    // Four stale slots, one more than a result has, show that the call both empties the holder and
    // cuts it to three.
    Holder h = {{"old"}, {"old"}, {"old"}, {"old"}};
    CompareLists(a, b, h);
    EXPECT_EQ(h, (Holder{{"x", "z"}, {"y", "y"}, {"w", "w"}}));
    EXPECT_EQ(CompareLists(a, b), h);
    CompareLists({}, {}, h);
    EXPECT_EQ(h, (Holder{{}, {}, {}}));
}

TEST(SetOperations, DocumentedCases)
{
    EXPECT_EQ(UniqueStrings({"b", "a", "b", "c", "a"}), (List{"b", "a", "c"}));
    EXPECT_EQ(UnionStrings({"x", "x"}, {"y", "x", "y"}), (List{"x", "x", "y"}));
    EXPECT_EQ(CountCommon({"x", "x", "y"}, {"x"}), 2);
    EXPECT_EQ(CountCommon({}, {"x"}), 0);
    EXPECT_EQ(CountCommon({"x"}, {}), 0);
    // The percentage is of the first list: two shared values are 50 of four, but 66.7 of three
    // when the lists are swapped.
    EXPECT_FLOAT_EQ(OverlapPercent({"x", "y", "z", "w"}, {"y", "w", "v"}), 50.0f);
    EXPECT_FLOAT_EQ(OverlapPercent({"y", "w", "v"}, {"x", "y", "z", "w"}), 200.0f / 3.0f);
    EXPECT_EQ(OverlapPercent({}, {"x"}), 0.0f);
}

TEST(SetOperations, SameAsLinearScansOnRandomLists)
{
    std::mt19937 rng(11);
    for (int t = 0; t < 500; ++t) {
        const int alphabet = 1 + static_cast<int>(rng() % 12);
        const List a = RandomList(rng, 15, alphabet);
        const List b = RandomList(rng, 15, alphabet);
        ASSERT_EQ(CompareLists(a, b), RefCompare(a, b));
        ASSERT_EQ(UniqueStrings(a), RefUnique(a));
        ASSERT_EQ(UnionStrings(a, b), RefUnion(a, b));
        ASSERT_EQ(CountCommon(a, b), RefCount(a, b));
    }
}

TEST(MapHelpers, IntToFloatAndRescale)
{
    EXPECT_EQ(IntMapToFloatMap({{"a", 3}, {"b", -2}}), (std::map<std::string, float>{{"a", 3.0f}, {"b", -2.0f}}));
    EXPECT_TRUE(IntMapToFloatMap({}).empty());
    // The smallest value maps to 0 and the largest to 100, so 3 between 2 and 4 gives (3 - 2) / (4
    // - 2) * 100 = 50.
    EXPECT_EQ(RescaleMapToPercent({{"a", 2}, {"b", 4}, {"c", 3}}),
              (std::map<std::string, float>{{"a", 0}, {"b", 100}, {"c", 50}}));
    EXPECT_TRUE(RescaleMapToPercent({}).empty());
    // No spread: every value becomes 0 rather than not-a-number.
    EXPECT_EQ(RescaleMapToPercent({{"a", 5}, {"b", 5}}), (std::map<std::string, float>{{"a", 0}, {"b", 0}}));
    EXPECT_EQ(RescaleMapToPercent({{"a", -1}}), (std::map<std::string, float>{{"a", 0}}));
}

std::string L(const std::string& a, const std::string& b)
{
    return MakeLinkKey(a, b);
}

TEST(Node2Cluster, GroupsFoundedInOrderAndAbsorbed)
{
    // The first three links found groups 0, 1 and 2. The last joins b in 0 with c in 1, so c and d
    // become 0; number 1 is not used again and e and f keep 2.
    const auto g1 = Node2Cluster({L("a", "b"), L("c", "d"), L("e", "f"), L("b", "c")}, false);
    EXPECT_EQ(g1, (std::map<std::string, int>{{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 2}, {"f", 2}}));
    // Here c and d hold 0 and a and b hold 1. The key of the last link puts b first, so group 1
    // survives: the first end decides, not the lower number.
    const auto g2 = Node2Cluster({L("c", "d"), L("a", "b"), L("b", "c")}, false);
    EXPECT_EQ(g2, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}));
    EXPECT_EQ(Node2Cluster({L("x", "x")}, false), (std::map<std::string, int>{{"x", 0}}));
    EXPECT_TRUE(Node2Cluster({}, false).empty());
}

TEST(Node2Cluster, SortedFlagOnlyWritesItsLine)
{
    const List links = {L("a", "b"), L("c", "d")};
    testing::internal::CaptureStderr();
    const auto g = Node2Cluster(links, true);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, " [i] sorted node2clust not yet implemented [i] \n");
    EXPECT_EQ(g, Node2Cluster(links, false));
}

TEST(Node2Cluster, SameAsRelabellingOnRandomLinks)
{
    std::mt19937 rng(5);
    for (int t = 0; t < 500; ++t) {
        // With few nodes and up to 29 links, self links, repeated links and merges all turn up.
        const int nodes = 1 + static_cast<int>(rng() % 20);
        List links(rng() % 30);
        for (auto& k : links)
            k = L("v" + std::to_string(rng() % nodes), "v" + std::to_string(rng() % nodes));
        ASSERT_EQ(Node2Cluster(links, false), RefNode2Cluster(links));
    }
}

}  // namespace
