// The split of two meta-paths and the two comparison tables.
#include <gtest/gtest.h>

#include <random>

#include "paths/pathsdiff_calc.h"
#include "paths_fixtures.h"
#include "util/linkkey.h"

namespace {

// Exact string match by linear scan. The reference split is built on this alone, so it shares no
// lookup structure with the function it checks.
bool Has(const std::vector<std::string>& list, const std::string& s)
{
    for (const std::string& e : list)
        if (e == s) return true;
    return false;
}

// The split by linear scans of the ordered lists, step by step.
MetaPathSplit LiteralSplit(const std::vector<std::string>& mp1, const std::vector<std::string>& mp2)
{
    MetaPathSplit s;
    // Shared links are collected here, in the order of mp1; the position they have in mp2 plays no
    // part.
    for (const std::string& l : mp1) (Has(mp2, l) ? s.vsSharedLinks : s.vsLinks1).push_back(l);
    for (const std::string& l : mp2)
        if (!Has(mp1, l)) s.vsLinks2.push_back(l);
    // Keeps the first occurrence of a node, so each node list is in order of first sight.
    // Neighbouring links share a node, which would otherwise be listed twice.
    auto add = [](std::vector<std::string>& list, const std::string& n) {
        if (!Has(list, n)) list.push_back(n);
    };
    // List 1 takes the nodes of its own links before those of the shared ones, while list 2 starts
    // with the shared ones. With mp1 = A-B, B-C and mp2 = B-C, C-D the lists are A, B, C and B, C,
    // D.
    for (const std::string& l : s.vsLinks1)
        for (const std::string& n : SplitLink(l)) add(s.vsNodes1, n);
    for (const std::string& l : s.vsSharedLinks)
        for (const std::string& n : SplitLink(l)) {
            add(s.vsNodes1, n);
            add(s.vsNodes2, n);
        }
    for (const std::string& l : s.vsLinks2)
        for (const std::string& n : SplitLink(l)) add(s.vsNodes2, n);
    // Needs both node lists complete. In the example above B and C are shared, A is special to the
    // first and D to the second. A node can be shared although no link is.
    for (const std::string& n : s.vsNodes1) (Has(s.vsNodes2, n) ? s.vsSharedNodes : s.vsSpecNodes1).push_back(n);
    for (const std::string& n : s.vsNodes2)
        if (!Has(s.vsNodes1, n)) s.vsSpecNodes2.push_back(n);
    return s;
}

TEST(PathsDiffSplit, EqualsThePlainScansOnRandomMetaPaths)
{
    // The fixed seed lets a failing round be repeated with the same build.
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        // The upper end runs from 2 to 13. Few nodes give many common links, more nodes give
        // mostly separate ones.
        std::uniform_int_distribution<int> node(0, 2 + round % 12);
        auto metaPath = [&] {
            std::vector<std::string> mp;
            // The number of tries, not of links: it can be 0, which covers empty meta-paths, and
            // repeated keys shorten the list further.
            const int m = node(rng);
            for (int i = 0; i < m; ++i) {
                // The shift by one takes the second number one past the range of the first. Both
                // can still be equal, which gives a link from a node to itself.
                std::string k = MakeLinkKey("A:" + std::to_string(node(rng)), "A:" + std::to_string(node(rng) + 1));
                // A meta-path holds each link once. LiteralSplit relies on it, as it would copy a
                // repeated link into the link lists twice.
                if (!Has(mp, k)) mp.push_back(k);
            }
            return mp;
        };
        const std::vector<std::string> a = metaPath(), b = metaPath();
        const MetaPathSplit fast = SplitMetaPaths(a, b), plain = LiteralSplit(a, b);
        // Vectors compare element by element, so the order within every list is checked as well as
        // its content.
        EXPECT_EQ(fast.vsLinks1, plain.vsLinks1);
        EXPECT_EQ(fast.vsSharedLinks, plain.vsSharedLinks);
        EXPECT_EQ(fast.vsLinks2, plain.vsLinks2);
        EXPECT_EQ(fast.vsNodes1, plain.vsNodes1);
        EXPECT_EQ(fast.vsNodes2, plain.vsNodes2);
        EXPECT_EQ(fast.vsSpecNodes1, plain.vsSpecNodes1);
        EXPECT_EQ(fast.vsSharedNodes, plain.vsSharedNodes);
        EXPECT_EQ(fast.vsSpecNodes2, plain.vsSpecNodes2);
    }
}

// Two networks over the same chain of four nodes, told apart by the names that appear in the Owner
// column and in the header of the info table.
struct TwoNets {
    VGRClass a = pathtest::LinksNet({{"A:1", "A:2"}, {"A:2", "A:3"}, {"A:3", "A:4"}});
    VGRClass b = pathtest::LinksNet({{"A:1", "A:2"}, {"A:2", "A:3"}, {"A:3", "A:4"}});
    TwoNets()
    {
        a.sName = "one";
        b.sName = "two";
    }
};

TEST(PathsDiffTables, DisjointMetaPathsNumberTheSecondAfterTheFirst)
{
    TwoNets t;
    const std::string l12 = MakeLinkKey("A:1", "A:2"), l23 = MakeLinkKey("A:2", "A:3"), l34 = MakeLinkKey("A:3", "A:4");
    t.a.vsPathsLinks = {l12, l23};
    // Network one also has a value for A:3-A:4, a link only the second meta-path holds. It comes
    // back as Rec1 = 5 in the third row.
    t.a.mLinkRec = {{l12, 50.0f}, {l23, 25.0f}, {l34, 5.0f}};
    t.a.vsPathsLinks.push_back(l34);  // on the paths, not in the meta-path
    t.b.vsPathsLinks = {l34};
    t.b.mLinkRec = {{l34, 100.0f}};
    t.b.vsHubs = {"A:3"};
    t.b.RebuildIndexes();
    t.a.iNumOfPaths = 3;
    t.b.iNumOfPaths = 1;
    // A:3 is a shared node reached through different links.
    const MetaPathSplit s = SplitMetaPaths({l12, l23}, {l34});
    EXPECT_EQ(s.vsSharedNodes, std::vector<std::string>{"A:3"});
    // The third row shows the recurrence of both networks, 5 and 100, but a force in its owner's
    // column alone. A:3 is a hub in the second network only, so its Yes moves from the Node2
    // column in row 2 to the Node1 column in row 3.
    EXPECT_EQ(BuildPathsDiffTable(t.a, t.b, s),
              "N,Node1,Node2,Owner,Rec1,Rec2,Freq1,Freq2,Force1,Force2,OutVal1,OutVal2,OutVal1,OutVal2,"
              "IsNode1HubInNet1,IsNode1HubInNet2,IsNode2HubInNet1,IsNode2HubInNet2\n"
              "1,A:1,A:2,one,50,0,0,0,1,0,0,0,0,0,No,No,No,No\n"
              "2,A:2,A:3,one,25,0,0,0,1,0,0,0,0,0,No,No,No,Yes\n"
              "3,A:3,A:4,two,5,100,0,0,0,1,0,0,0,0,No,Yes,No,No\n");
    const std::string info = BuildPathsDiffInfo(t.a, t.b, s);
    // Percentages are taken of each network's own meta-path: 2 of 3 nodes are special in the first
    // (66.6667) and 1 of 2 in the second (50).
    EXPECT_NE(info.find("MPLinks,2,1\nMPNodes,3,2\nSpecLinks,2,1\nSpecLinks%,100,100\nSharedLinks,0,0\n"
                        "SharedLinks%,0,0\nSpecNodes,2,1\nSpecNodes%,66.6667,50\nSharedNodes,1,1\n"
                        "SharedNodes%,33.3333,50\n"),
              std::string::npos)
        << info;
}

TEST(PathsDiffTables, EmptyMetaPathsGiveZeroPercentages)
{
    TwoNets t;
    const std::string l12 = MakeLinkKey("A:1", "A:2");
    // The first meta-path has no links and no nodes, so its shares would be 0 divided by 0. They
    // have to print as 0, while the second has 1 special link of 1, which is 100.
    const std::string info = BuildPathsDiffInfo(t.a, t.b, SplitMetaPaths({}, {l12}));
    EXPECT_EQ(info.find("nan"), std::string::npos) << info;
    EXPECT_NE(info.find("SpecLinks%,0,100\n"), std::string::npos) << info;
    EXPECT_NE(info.find("SharedNodes%,0,0\n"), std::string::npos) << info;
    EXPECT_EQ(BuildPathsDiffInfo(t.a, t.b, SplitMetaPaths({}, {})).find("nan"), std::string::npos);
    // A search backwards from position 0 can match only at the start, so this checks that the
    // table begins with the header.
    EXPECT_EQ(BuildPathsDiffInfo(t.a, t.b, SplitMetaPaths({}, {})).rfind("Property,one,two\n", 0), 0u);
}

}  // namespace
