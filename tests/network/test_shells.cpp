/*
 * Pins down how links are walked outward from a start: first shell by shell from a growing list of
 * shells, then from one root node with a set of marked nodes. Expected lists are compared element
 * by element, so the order of results counts as well as their content.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/shells.h"

namespace {

using nettest::Keys;
using V = std::vector<std::string>;
using VV = std::vector<V>;

TEST(Shells, NextShellsAndTheirLinks) {
    V links = Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "D"}});
    EXPECT_EQ(GetNextShellNodes({{"A"}}, links), (V{"B", "C"}));
    // Only nodes not yet in a shell come back: B-C and A-C lead to known nodes, which leaves D.
    EXPECT_EQ(GetNextShellNodes({{"A"}, {"B", "C"}}, links), (V{"D"}));
    EXPECT_TRUE(GetNextShellNodes({{"A"}, {"B", "C"}, {"D"}}, links).empty());
    EXPECT_TRUE(GetNextShellNodes({{"A"}, {}}, links).empty());
    EXPECT_EQ(GetNextShellLinks({{"A"}, {"B", "C"}, {"D"}}, links), links);
    // A link counts once both its ends lie in the shells, so C-D is left out while D is in none.
    EXPECT_EQ(GetNextShellLinks({{"A"}, {"B", "C"}}, links), Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}}));
    EXPECT_EQ(GetNextShellNodes({{"a"}}, links), V{});  // exact comparison
    EXPECT_TRUE(GetNextShellNodes({{"A"}}, {}).empty());
    EXPECT_TRUE(GetNextShellNodes({}, links).empty());
    // A repeated link is kept twice, unlike a repeated node.
    V twice = Keys({{"A", "B"}, {"A", "B"}});
    EXPECT_EQ(GetNextShellLinks({{"A", "B"}}, twice), twice);
}

TEST(Shells, NodeReachedTwiceIsListedOnce) {
    V links = Keys({{"A", "X"}, {"B", "X"}, {"B", "Y"}});
    EXPECT_EQ(GetNextShellNodes({{"A", "B"}}, links), (V{"X", "Y"}));
}

TEST(Shells, SplitLinksByNodeSets) {
    V links = Keys({{"P", "Q"}, {"Q", "R"}, {"R", "T"}, {"Q", "U"}, {"R", "U"}});
    V d = {"old"}, e, f, g;
    // R-T has both ends in the set and is dropped, so T, which has no other link, appears in no
    // output. The last list keeps links with exactly one end in the set.
    SplitLinksByNodeSets("P", links, {"R", "T"}, d, e, f, g);
    EXPECT_EQ(d, (V{"P", "Q", "R", "U"}));
    EXPECT_EQ(e, Keys({{"P", "Q"}, {"Q", "R"}, {"Q", "U"}, {"R", "U"}}));
    EXPECT_EQ(f, (V{"R"}));
    EXPECT_EQ(g, Keys({{"Q", "R"}, {"R", "U"}}));
    // The outputs still hold the previous result here, so an unknown root must empty them too.
    SplitLinksByNodeSets("Z", links, {"R"}, d, e, f, g);
    EXPECT_TRUE(d.empty() && e.empty() && f.empty() && g.empty());
    SplitLinksByNodeSets("P", {}, {"R"}, d, e, f, g);
    EXPECT_TRUE(d.empty() && e.empty() && f.empty() && g.empty());
}

}  // namespace
