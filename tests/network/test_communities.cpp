/*
 * Checks how links are numbered by community, groups built from triangles, through the free
 * function DetectCommunities and the member CalcCommunities. The free form takes link keys and
 * returns a map from key to number, with 0 for a link outside the groups. The member form reads
 * the node and link lists of a VGRClass and fills the maps, counts and link lists of the same
 * object. Highest and CountIn reduce a returned map to the few numbers the tests compare.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/communities.h"
#include "network/vgrclass.h"

namespace {

using nettest::K;
using nettest::Keys;
using Map = std::map<std::string, int>;

// Starts from 0, so an empty map and a map of zeros both give 0, which the tests read as no
// community.
int Highest(const Map& m) {
    int h = 0;
    for (const auto& kv : m) h = std::max(h, kv.second);
    return h;
}

int CountIn(const Map& m, int c) {
    int n = 0;
    for (const auto& kv : m) n += kv.second == c ? 1 : 0;
    return n;
}

TEST(Communities, TriangleWithPendant) {
    VGRClass net;
    net.vsNodes = {"A", "B", "C", "D"};
    net.vsLinks = Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "D"}});
    net.vsSeleLinks = net.vsLinks;
    net.CalcCommunities();
    // C-D lies in no triangle, so it is listed with 0 rather than left out, and D, which has no
    // other link, gets 0 too.
    EXPECT_EQ(net.mLinkComm, (Map{{K("A", "B"), 1}, {K("A", "C"), 1}, {K("B", "C"), 1}, {K("C", "D"), 0}}));
    EXPECT_EQ(net.mNodeComm, (Map{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 0}}));
    EXPECT_EQ(net.iNumOfComms, 1);
    EXPECT_EQ(net.iNumOfCommNodes, 3);
    EXPECT_EQ(net.iNumOfCommLinks, 3);
    // The links come in key order, A-C before B-C, although the input had them the other way
    // round.
    EXPECT_EQ(net.vvsCommLinks, (std::vector<std::vector<std::string>>{{K("A", "B"), K("A", "C"), K("B", "C")}}));
}

TEST(Communities, ShapesFromTheDefinition) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;
        int comms;        // highest number
        int commLinks;    // links with a number above 0
    };
    // In the first shape C-D is in no triangle but joins two of them, so it counts as well: 3 + 1
    // + 3 = 7 links under one number.
    const Case cases[] = {
        {"two triangles joined by a link", {{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "D"}, {"D", "E"}, {"E", "F"}, {"D", "F"}}, 1, 7},
        {"two triangles sharing a node", {{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "D"}, {"D", "E"}, {"C", "E"}}, 1, 6},
        {"square with a diagonal", {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"A", "D"}, {"A", "C"}}, 1, 5},
        {"square without a diagonal", {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"A", "D"}}, 0, 0},
        {"tree", {{"A", "B"}, {"B", "C"}, {"B", "D"}, {"D", "E"}}, 0, 0},
        {"ring of five", {{"A", "B"}, {"B", "C"}, {"C", "D"}, {"D", "E"}, {"A", "E"}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map r = DetectCommunities(Keys(c.links));
        EXPECT_EQ(r.size(), c.links.size());
        EXPECT_EQ(Highest(r), c.comms);
        EXPECT_EQ(static_cast<int>(r.size()) - CountIn(r, 0), c.commLinks);
    }
    EXPECT_TRUE(DetectCommunities({}).empty());
}

TEST(Communities, LargestFirstThenLabelOrder) {
    // Triangle T1 (A, B, C), triangle T2 (D, E, F), and a four-node group of
    // two triangles sharing G-H; the group is scanned last but is largest.
    std::vector<std::string> links = Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}, {"D", "E"}, {"E", "F"}, {"D", "F"},
                                           {"G", "H"}, {"H", "I"}, {"G", "I"}, {"G", "J"}, {"H", "J"}});
    Map r = DetectCommunities(links);
    EXPECT_EQ(r[K("G", "H")], 1);
    EXPECT_EQ(r[K("H", "J")], 1);
    EXPECT_EQ(CountIn(r, 1), 5);
    EXPECT_EQ(r[K("A", "B")], 2);  // the first triangle met keeps the smaller label
    EXPECT_EQ(r[K("D", "F")], 3);
}

TEST(Communities, MemberFormCountsOverAllLinks) {
    VGRClass net;
    net.vsNodes = {"A", "B", "C", "D", "E"};
    net.vsLinks = Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}, {"D", "E"}});
    net.vsSeleLinks = Keys({{"A", "B"}, {"B", "C"}, {"A", "C"}});
    net.CalcCommunities();
    // operator[] yields 0 for a stored zero and for a missing key alike, so this line accepts
    // both.
    EXPECT_EQ(net.mLinkComm[K("D", "E")], 0);
    EXPECT_EQ(net.mNodeComm["E"], 0);
    EXPECT_EQ(net.iNumOfCommLinks, 3);
}

}  // namespace
