// The neighbour table and the clique lists of small networks.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "topology/cliques.h"

namespace {

using topotest::LinksOf;
using topotest::NetOf;

TEST(AdjacencyMap, ListsFollowTheLinksOneEntryPerKey) {
    struct Row {
        const char* links;
        AdjacencyMap want;
    };
    const Row rows[] = {
        {"", {}},
        {"A-B A-C", {{"A", {"B", "C"}}, {"B", {"A"}}, {"C", {"A"}}}},
        {"A-B A-B", {{"A", {"B", "B"}}, {"B", {"A", "A"}}}},
        {"X-X", {{"X", {"X", "X"}}}},
        {"C-B A-C", {{"A", {"C"}}, {"B", {"C"}}, {"C", {"B", "A"}}}},
    };
    for (const Row& r : rows) EXPECT_EQ(NetOf(r.links), r.want) << r.links;
    EXPECT_EQ(AdjacencyNodeList(NetOf("C-B A-C")), (std::vector<std::string>{"A", "B", "C"}));
    // A text without the separator names no link.
    EXPECT_EQ(BuildAdjacencyMap({"AB", MakeLinkKey("A", "B")}), NetOf("A-B"));
}

struct CliqueCase {
    const char* name;
    AdjacencyMap adj;
    CliqueList c3, c4, c5, c6;
};

std::vector<CliqueCase> CliqueCases()
{
    const char* k5 = "A-B A-C A-D A-E B-C B-D B-E C-D C-E D-E";
    return {
        {"empty map", {}, {}, {}, {}, {}},
        {"path", NetOf("A-B B-C"), {}, {}, {}, {}},
        {"triangle", NetOf("C-A B-C A-B"), {{"A", "B", "C"}}, {}, {}, {}},
        {"two triangles on a link", NetOf("A-B A-C B-C B-D C-D"), {{"A", "B", "C"}, {"B", "C", "D"}}, {}, {}, {}},
        {"four-clique", NetOf("A-B A-C A-D B-C B-D C-D"),
         {{"A", "B", "C"}, {"A", "B", "D"}, {"A", "C", "D"}, {"B", "C", "D"}}, {{"A", "B", "C", "D"}}, {}, {}},
        {"nine links", NetOf("A-B A-C A-D B-C B-D C-D B-E C-E D-E"),
         {{"A", "B", "C"}, {"A", "B", "D"}, {"A", "C", "D"}, {"B", "C", "D"}, {"B", "C", "E"}, {"B", "D", "E"},
          {"C", "D", "E"}},
         {{"A", "B", "C", "D"}, {"B", "C", "D", "E"}}, {}, {}},
        {"five-clique", NetOf(k5), {}, {}, {{"A", "B", "C", "D", "E"}}, {}},
        {"byte order", NetOf("A9-A10 A10-B1 B1-A9"), {{"A10", "A9", "B1"}}, {}, {}, {}},
        {"repeated and self entries", NetOf("A-B A-B B-C C-A A-A"), {{"A", "B", "C"}}, {}, {}, {}},
        {"one-way lists", {{"A", {"B", "C"}}, {"B", {"C"}}}, {{"A", "B", "C"}}, {}, {}, {}},
    };
}

TEST(Cliques, EachSizeListsEveryCliqueOnceSortedInFirstMetOrder) {
    for (const CliqueCase& c : CliqueCases()) {
        const AdjacencyMap before = c.adj;
        CliqueList c3 = FindCliques3(c.adj);
        const bool listsSmaller = std::string(c.name) != "five-clique";  // its 10 triangles and 5 four-cliques not written out
        if (listsSmaller) {
            EXPECT_EQ(c3, c.c3) << c.name;
        }
        CliqueList c4 = ExtendCliques3to4(c.adj, c3);
        if (listsSmaller) {
            EXPECT_EQ(c4, c.c4) << c.name;
        } else {
            EXPECT_EQ(c3.size(), 10u);
            EXPECT_EQ(c4.size(), 5u);
        }
        EXPECT_EQ(ExtendCliques3to4(c.adj, {}), c4) << c.name;
        CliqueList c5 = ExtendCliques4to5(c.adj, c4);
        EXPECT_EQ(c5, c.c5) << c.name;
        EXPECT_EQ(ExtendCliques4to5(c.adj, {}), c5) << c.name;
        EXPECT_EQ(ExtendCliques5to6(c.adj, c5), c.c6) << c.name;
        EXPECT_EQ(ExtendCliques5to6(c.adj, {}), c.c6) << c.name;
        EXPECT_EQ(c.adj, before) << c.name;
    }
}

TEST(Cliques, ExtendersTakeTheirEntriesAsTheyAre) {
    AdjacencyMap adj = NetOf("A-B A-C A-D B-C B-D C-D");
    // The five four-cliques of a five-clique all grow into the one five-clique.
    EXPECT_EQ(ExtendCliques4to5(NetOf("A-B A-C A-D A-E B-C B-D B-E C-D C-E D-E"),
                                {{"A", "B", "C", "D"}, {"A", "B", "C", "E"}, {"A", "B", "D", "E"},
                                 {"A", "C", "D", "E"}, {"B", "C", "D", "E"}}),
              (CliqueList{{"A", "B", "C", "D", "E"}}));
    // An entry that is no clique of the map is still extended by every node
    // all its members list; only the first k-1 members are read.
    AdjacencyMap star = NetOf("X-A X-B X-C");
    EXPECT_EQ(ExtendCliques3to4(star, {{"A", "B", "C"}}), (CliqueList{{"A", "B", "C", "X"}}));
    EXPECT_EQ(ExtendCliques3to4(adj, {{"B", "C", "D", "ignored"}}), (CliqueList{{"A", "B", "C", "D"}}));
    // Members the map does not know list nothing.
    EXPECT_EQ(ExtendCliques3to4(adj, {{"A", "B", "Q"}}), CliqueList());
    // One-way lists: only A's and B's lists are read, C is no key.
    EXPECT_EQ(ExtendCliques3to4({{"A", {"B", "C"}}, {"B", {"C"}}}, {{"A", "B", "C"}}), CliqueList());
}

}  // namespace
