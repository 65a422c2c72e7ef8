/*
 * Checks the read-only questions a VGRClass answers about its nodes, links, hubs and communities,
 * along with the link key helpers. QueryNet supplies a small network, and the tests then change
 * its public lists directly and ask again, so the answers must follow the current lists. Attribute
 * lookups go through the table of the structure named in sMapPdb.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/vgrclass.h"

namespace {

using nettest::K;

// The nodes differ on purpose: A:1 has a full set of attributes, B:2 a parameter that is not a
// number, C:3 an empty entry, and D:4 occurs in a link but has no entry. Two of the four links
// have no community number.
VGRClass QueryNet() {
    VGRClass net;
    net.sMapPdb = "p.pdb";
    auto& t = net.mNodeAttribs["p.pdb"];
    t["A:1"] = {{"chn", "A"}, {"seg", "S"}, {"pos", "1"}, {"atm", "CA"}, {"par", "1.5e1"}};
    t["B:2"] = {{"par", "abc"}};
    t["C:3"] = {};
    net.vsLinks = {K("A:1", "B:2"), K("B:2", "C:3"), K("C:3", "D:4"), K("A:1", "C:3")};
    net.vsSeleLinks = net.vsLinks;
    net.mLinkComm = {{K("A:1", "B:2"), 1}, {K("B:2", "C:3"), 0}};
    return net;
}

TEST(Queries, HubLinks) {
    VGRClass net = QueryNet();
    EXPECT_TRUE(net.GetHubLinks().empty());
    EXPECT_FALSE(net.IsHubLink(K("A:1", "B:2")));
    net.vsHubs = {"B:2"};
    EXPECT_TRUE(net.IsHubLink(K("A:1", "B:2")));
    net.vsHubs = {"A:1"};
    EXPECT_TRUE(net.IsHubLink(K("A:1", "B:2")));
    net.vsHubs = {"A:1", "C:3"};
    // A link counts when either end is a hub. A:1-C:3 has a hub at both ends and is still listed
    // once, and the order is that of the link list.
    EXPECT_EQ(net.GetHubLinks(),
              (std::vector<std::string>{K("A:1", "B:2"), K("B:2", "C:3"), K("C:3", "D:4"), K("A:1", "C:3")}));
    net.vsHubs = {"D:4"};
    EXPECT_EQ(net.GetHubLinks(), (std::vector<std::string>{K("C:3", "D:4")}));
}

TEST(Queries, LinkAndHubMembership) {
    VGRClass net = QueryNet();
    net.vsSeleLinks = {K("A:1", "B:2")};
    net.vsSavedHubs = {"A:1"};
    EXPECT_TRUE(net.IsSeleLink(K("A:1", "B:2")));
    EXPECT_FALSE(net.IsSeleLink(K("B:2", "C:3")));
    EXPECT_TRUE(net.IsLink(K("B:2", "C:3")));
    EXPECT_FALSE(net.IsLink(K("A:1", "D:4")));
    EXPECT_TRUE(net.IsSavedHub("A:1"));
    EXPECT_FALSE(net.IsSavedHub("a:1"));  // exact comparison
}

// Of the four links one has number 1, one has 0 and two have no entry; just the first is returned.
TEST(Queries, CommLinksOmitZeroAndMissing) {
    VGRClass net = QueryNet();
    EXPECT_EQ(net.GetCommLinks(), (std::vector<std::string>{K("A:1", "B:2")}));
}

TEST(Queries, NodeAttributes) {
    VGRClass net = QueryNet();
    EXPECT_EQ(net.GetNodeChain("A:1"), "A");
    EXPECT_EQ(net.GetNodeSegment("A:1"), "S");
    EXPECT_EQ(net.GetNodePos("A:1"), "1");
    EXPECT_EQ(net.GetNodeAtom("A:1"), "CA");
    EXPECT_EQ(net.GetNodeParam("A:1"), 15.0f);
    // Text that is not a number reads as 0, the same result as for a node without an entry.
    EXPECT_EQ(net.GetNodeParam("B:2"), 0.0f);
    EXPECT_EQ(net.GetNodeChain("B:2"), "");
    EXPECT_EQ(net.GetNodeChain("Z:9"), "");
    EXPECT_EQ(net.GetNodeParam("Z:9"), 0.0f);
    // Attributes are kept per structure, so naming one without a table makes A:1 unknown.
    net.sMapPdb = "other.pdb";
    EXPECT_EQ(net.GetNodeChain("A:1"), "");
}

TEST(Queries, ValidNodeOrLink) {
    VGRClass net = QueryNet();
    EXPECT_TRUE(net.IsValidNodeOrLink("C:3"));  // an entry without attributes still counts
    EXPECT_TRUE(net.IsValidNodeOrLink(K("A:1", "C:3")));
    // Both ends need an entry in the table; being in vsLinks is not enough, as D:4 shows.
    EXPECT_FALSE(net.IsValidNodeOrLink(K("C:3", "D:4")));
    EXPECT_FALSE(net.IsValidNodeOrLink("D:4"));
    net.sMapPdb = "";
    EXPECT_FALSE(net.IsValidNodeOrLink("A:1"));
}

TEST(Queries, NodesFromLinksInFirstSeenOrder) {
    EXPECT_EQ(GetNodesFromLinks({K("A", "B"), K("B", "C"), K("A", "C")}), (std::vector<std::string>{"A", "B", "C"}));
    // C is first seen in C-D, so A-C adds only A at the end; the result is not sorted.
    EXPECT_EQ(GetNodesFromLinks({K("C", "D"), K("A", "C")}), (std::vector<std::string>{"C", "D", "A"}));
    EXPECT_TRUE(GetNodesFromLinks({}).empty());
}

TEST(Queries, MemberLinkKeyForms) {
    // The key puts the ends in sorted order, so B, A and A, B give the same key. The literal is
    // split because B is a hex digit and would otherwise extend the escape.
    EXPECT_EQ(VGRClass::MakeLinkKey("B", "A"), std::string("A\x07" "B"));
    EXPECT_EQ(VGRClass::SplitLink(K("A", "B")), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
