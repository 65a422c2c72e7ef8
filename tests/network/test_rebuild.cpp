/*
 * Checks RebuildDerivedStructure, which recomputes a network's selected links, merged links, hubs,
 * clusters and communities from its stored links and settings. The tests build a small network,
 * set cut-offs, merge mode or stored hubs, run the rebuild and read the fields it filled. Merging
 * comes before hub detection, so a merged link can lift a node to hub rank. The glycine rule,
 * stored hubs, membership queries after a rebuild and the timers of the text loader are covered as
 * well.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/rebuild.h"
#include "util/globalenv.h"
#include "util/timers.h"

namespace {

using nettest::K;
using nettest::L;
using nettest::Net;
using V = std::vector<std::string>;

// The three numbers of a link are force, frequency and consensus. B-C, C-D and A-D each fall just
// short in one of them, so A-B alone is selected. fImin is not set here; the test relies on a
// starting value that admits 5.0 and rejects 4.99.
TEST(Rebuild, ValuesEqualToTheCutOffsAreSelected) {
    VGRClass net = Net({"A", "B", "C", "D"}, {{"A", "B", 5.0f, 50.0f, 20.0f},
                                              {"B", "C", 4.99f, 50.0f, 20.0f},
                                              {"C", "D", 5.0f, 49.9f, 20.0f},
                                              {"A", "D", 5.0f, 50.0f, 19.9f}});
    net.fMinFreq = 50.0f;
    net.fMinCons = 20.0f;
    RebuildDerivedStructure(net);
    EXPECT_EQ(net.vsSeleLinks, (V{K("A", "B")}));
    EXPECT_EQ(net.vsCutLinks, net.vsSeleLinks);
    EXPECT_EQ(net.iNumOfSeleLinks, 1);
    EXPECT_EQ(net.vsSeleNodes, (V{"A", "B"}));
    EXPECT_EQ(net.iNumOfSeleNodes, 2);
}

// A star: the centre has one more link than the leaves.
VGRClass Star(int leaves) {
    // Builds a centre H with the given number of leaves. The forces rise from 6 by 1 per leaf, so
    // link values can be told apart in the means.
    std::vector<std::string> nodes = {"H"};
    std::vector<L> links;
    for (int i = 0; i < leaves; ++i) {
        nodes.push_back("N" + std::to_string(i));
        links.push_back({"H", nodes.back(), 6.0f + static_cast<float>(i)});
    }
    return Net(nodes, links);
}

TEST(Rebuild, FourLinksMakeAHubThreeDoNot) {
    VGRClass three = Star(3);
    RebuildDerivedStructure(three);
    EXPECT_TRUE(three.vsHubs.empty());
    EXPECT_EQ(three.iNumOfHubs, 0);
    EXPECT_EQ(three.iNumOfHubLinks, 0);
    VGRClass four = Star(4);
    // N0 is listed as a hub beforehand but has one link, so the rebuild must remove it and find H,
    // which has four.
    four.vsHubs = {"N0"};  // a stored hub that ends with one link
    RebuildDerivedStructure(four);
    EXPECT_EQ(four.vsHubs, (V{"H"}));
    EXPECT_EQ(four.iNumOfHubs, 1);
    EXPECT_EQ(four.iNumOfHubLinks, 4);
    EXPECT_EQ(four.mNodeDegree["H"], 4);
    EXPECT_TRUE(four.IsHub("H"));
    EXPECT_FALSE(four.IsHub("N0"));
}

TEST(Rebuild, NodeMeansAndHubForce) {
    VGRClass net = Star(4);
    // One frequency of 20 among three of 100 makes the mean at H (20 + 300) / 4 = 80.
    net.mLinkFreq[K("H", "N0")] = 20.0f;
    // A node without links needs its degree and force entries set by hand, because it is added
    // after the network was built.
    net.vsNodes.push_back("Lone");
    net.mNodeDegree["Lone"] = 0;
    net.mNodeForce["Lone"] = 0.0f;
    RebuildDerivedStructure(net);
    EXPECT_FLOAT_EQ(net.mNodeForce["H"], (6.0f + 7.0f + 8.0f + 9.0f) / 4.0f);
    EXPECT_FLOAT_EQ(net.mNodeFreq["H"], (20.0f + 300.0f) / 4.0f);
    EXPECT_EQ(net.mHubForce["N2"], 8.0f);  // set for every node with a selected link
    EXPECT_EQ(net.mNodeForce["Lone"], 0.0f);
    // count is used here because operator[] would create the entry whose absence is being tested.
    EXPECT_EQ(net.mNodeFreq.count("Lone"), 0u);
    EXPECT_EQ(net.mHubForce.count("Lone"), 0u);
    EXPECT_EQ(net.mNodeComm.count("Lone"), 0u);
    EXPECT_EQ(net.mNodeCluster["Lone"], 0);
    EXPECT_EQ(net.mNodeCluster["H"], 1);
    EXPECT_EQ(net.mLinkCluster[K("H", "N3")], 1);
}

// Two clusters, A-B-C-D (a hub-to-be at C) and E-F, joined only below the
// cut by C-E; C reaches its fourth link through the merged link.
VGRClass MergeNet() {
    // C has three links above the cut. C-E, with force 2 and frequency 40, is the one bridge
    // between the clusters, and F-G has force 0, a value that merging does not add.
    return Net({"A", "B", "C", "D", "E", "F", "G"}, {{"A", "C", 9.0f}, {"B", "C", 9.0f}, {"C", "D", 9.0f},
                                                     {"E", "F", 9.0f}, {"C", "E", 2.0f, 40.0f}, {"F", "G", 0.0f}});
}

// C-E brings C to four links. C was not a stored hub, so its old frequency of 77 is replaced by
// the minimum, 15.
TEST(Rebuild, MergedLinkMakesAHubWithTheMinimumFrequency) {
    VGRClass net = MergeNet();
    net.sMergeClust = "imin";
    net.fMinFreq = 15.0f;
    net.mHubFreq["C"] = 77.0f;
    RebuildDerivedStructure(net);
    EXPECT_EQ(net.vsMergedLinks, (V{K("C", "E")}));
    EXPECT_EQ(net.vsSeleLinks.back(), K("C", "E"));
    // Merged links go to the end of vsSeleLinks, while vsCutLinks keeps the selection as it was
    // before the merge.
    EXPECT_EQ(net.vsCutLinks.size() + 1, net.vsSeleLinks.size());
    EXPECT_EQ(net.vsHubs, (V{"C"}));
    EXPECT_EQ(net.mHubFreq["C"], 15.0f);
    // A hub from the file keeps its frequency.
    VGRClass stored = MergeNet();
    stored.sMergeClust = "imin";
    stored.fMinFreq = 15.0f;
    stored.vsHubs = {"C"};
    stored.mHubFreq["C"] = 77.0f;
    RebuildDerivedStructure(stored);
    EXPECT_EQ(stored.vsHubs, (V{"C"}));
    EXPECT_EQ(stored.mHubFreq["C"], 77.0f);
    // The merged link counts in the mean: three links at 100 and C-E at 40 give 85.
    EXPECT_FLOAT_EQ(stored.mNodeFreq["C"], (300.0f + 40.0f) / 4.0f);
}

// The mode decides what happens to vsMergedLinks: without merging the list stays as given and is
// not selected, while an unknown mode empties it and adds nothing.
TEST(Rebuild, MergeModes) {
    VGRClass no = MergeNet();
    no.vsMergedLinks = {"kept"};
    RebuildDerivedStructure(no);
    EXPECT_EQ(no.vsMergedLinks, (V{"kept"}));
    EXPECT_EQ(no.vsSeleLinks, no.vsCutLinks);
    for (const char* mode : {"bogus", ""}) {
        VGRClass net = MergeNet();
        net.sMergeClust = mode;
        net.vsMergedLinks = {"old"};
        RebuildDerivedStructure(net);
        EXPECT_TRUE(net.vsMergedLinks.empty()) << mode;
        EXPECT_EQ(net.vsSeleLinks, net.vsCutLinks);
    }
    // Here the frequency is compared with the cut instead of the force. fImin is lowered to 0 so
    // that the force does not exclude a link first.
    VGRClass freq = MergeNet();
    freq.sMergeClust = "freq";
    freq.fMinFreq = 50.0f;  // C-E (40) is the one link below the frequency cut
    freq.fImin = 0.0f;
    RebuildDerivedStructure(freq);
    EXPECT_EQ(freq.vsMergedLinks, (V{K("C", "E")}));
    VGRClass imin2 = MergeNet();
    imin2.sMergeClust = "imin2";
    RebuildDerivedStructure(imin2);
    // F-G touches G, which had no kept link, but its value 0 is below the
    // lowest pass maximum 2.
    EXPECT_EQ(imin2.vsMergedLinks, (V{K("C", "E")}));
}

VGRClass GlyNet() {
    // G touches four of the six links, enough for a hub, and is the one node marked GLY. With
    // bGlyFlag off those four are dropped, leaving A-B and B-C.
    VGRClass net = Net({"A", "G", "B", "C", "D"},
                       {{"A", "G"}, {"G", "B"}, {"G", "C"}, {"G", "D"}, {"A", "B"}, {"B", "C"}});
    net.vsPdbs = {"x.pdb"};
    for (const char* n : {"A", "B", "C", "D"}) net.mNodeAttribs["x.pdb"][n]["mol3"] = "ALA";
    net.mNodeAttribs["x.pdb"]["G"]["mol3"] = "GLY";
    net.bGlyFlag = false;
    return net;
}

TEST(Rebuild, GlycineRule) {
    VGRClass net = GlyNet();
    RebuildDerivedStructure(net);
    EXPECT_EQ(net.vsLinks, (V{K("A", "B"), K("B", "C")}));
    // The rule shortens vsLinks but leaves the stored count at 6, so the count must not be taken
    // as the length of the list.
    EXPECT_EQ(net.iNumOfLinks, 6);
    EXPECT_EQ(net.vsSeleLinks, net.vsLinks);
    EXPECT_TRUE(net.vsHubs.empty());  // G would have four links
    VGRClass kept = GlyNet();
    kept.bGlyFlag = true;
    RebuildDerivedStructure(kept);
    EXPECT_EQ(kept.vsLinks.size(), 6u);
    EXPECT_EQ(kept.vsHubs, (V{"G"}));
    // With more than one network behind the result the glycine links stay, even though bGlyFlag is
    // off.
    VGRClass consensus = GlyNet();
    consensus.iNumOfNets = 2;
    RebuildDerivedStructure(consensus);
    EXPECT_EQ(consensus.vsLinks.size(), 6u);
}

TEST(Rebuild, GlycineRuleWithoutStructureNames) {
    VGRClass net = GlyNet();
    net.vsPdbs.clear();
    RebuildDerivedStructure(net);  // nothing to look up: no glycine
    EXPECT_EQ(net.vsLinks.size(), 6u);
    EXPECT_FALSE(IsGlyNode(net, "G"));
    EXPECT_TRUE(IsGlyNode(GlyNet(), "G"));
}

// The cut of 100 is above the largest force, 10, so nothing is selected and the stored hub H has
// to go as well.
TEST(Rebuild, NothingPassesTheCut) {
    VGRClass net = Star(5);
    net.fImin = 100.0f;
    net.vsHubs = {"H"};
    RebuildDerivedStructure(net);
    EXPECT_TRUE(net.vsSeleLinks.empty() && net.vsHubs.empty() && net.vvsCommLinks.empty() && net.vsSeleNodes.empty());
    EXPECT_EQ(net.iNumOfComms + net.iNumOfCommNodes + net.iNumOfCommLinks + net.iNumOfHubs + net.iNumOfHubLinks, 0);
    EXPECT_TRUE(net.mLinkComm.empty());
}

TEST(Rebuild, CommunitiesOfTheSelectedLinks) {
    VGRClass net = Net({"A", "B", "C", "D", "E"}, {{"A", "B"}, {"B", "C"}, {"A", "C"}, {"C", "D"}, {"D", "E", 1.0f}});
    RebuildDerivedStructure(net);
    EXPECT_EQ(net.iNumOfComms, 1);
    EXPECT_EQ(net.iNumOfCommNodes, 3);
    EXPECT_EQ(net.iNumOfCommLinks, 3);
    EXPECT_EQ(net.mLinkComm.size(), 4u);  // every selected link, D-E is not selected
    EXPECT_EQ(net.mLinkComm[K("C", "D")], 0);
    // D has no entry at all after a rebuild, whereas CalcCommunities called directly stores 0 for
    // a node outside the communities.
    EXPECT_EQ(net.mNodeComm.count("D"), 0u);
    EXPECT_EQ(net.mNodeComm["C"], 1);
    EXPECT_EQ(net.vvsCommLinks.size(), 1u);
}

// Hubs are picked from the stored frequencies and consensus values. A passes both cuts; C passes
// the frequency cut with 30 against 20 but has a consensus of 10 against 50. G would pass on its
// frequency of 90 but is a glycine.
TEST(Rebuild, StoredHubs) {
    VGRClass net = GlyNet();
    net.mHubFreq = {{"A", 50.0f}, {"G", 90.0f}, {"B", 0.0f}, {"C", 30.0f}};
    net.mHubCons = {{"A", 100.0f}, {"C", 10.0f}};
    net.fMinFreq = 20.0f;
    net.fMinCons = 50.0f;
    SelectStoredHubs(net);
    EXPECT_EQ(net.vsHubs, (V{"A"}));  // G is glycine, B has 0, C too little consensus
    EXPECT_EQ(net.mHubFreq.count("D"), 1u);  // examined, left with 0
    // B fails on its frequency, and its consensus is not looked up in a way that would add an
    // entry.
    EXPECT_EQ(net.mHubCons.count("B"), 0u);
}

// The loader's hub list and the final one can have the same length and the
// same ends; the membership queries must answer for the final one.
TEST(Rebuild, QueriesFollowTheRebuiltLists) {
    // Makes 20 stars of four links, with centres H10 to H29, so the rebuild finds 20 hubs.
    std::vector<std::string> nodes;
    std::vector<L> links;
    for (int h = 0; h < 20; ++h) {
        std::string hub = "H" + std::to_string(10 + h);
        nodes.push_back(hub);
        for (int i = 0; i < 4; ++i) {
            nodes.push_back(hub + "_" + std::to_string(i));
            links.push_back({hub, nodes.back()});
        }
    }
    VGRClass net = Net(nodes, links);
    net.vsHubs.clear();
    for (int h = 0; h < 20; ++h) net.vsHubs.push_back("H" + std::to_string(10 + h));
    // Replaces H17 in the middle, so the list still has 20 names and still begins with H10 and
    // ends with H29.
    net.vsHubs[7] = "H10_1";  // a stored hub that ends with one link
    // Asking before the rebuild gives the query a chance to remember the old list, which the
    // checks after it would reveal.
    EXPECT_TRUE(net.IsHub("H10_1"));
    EXPECT_FALSE(net.IsHub("H17"));
    // With room for 64 names the list can be refilled without new storage, so a moved buffer
    // cannot be relied on to signal the change.
    net.vsHubs.reserve(64);
    RebuildDerivedStructure(net);
    EXPECT_EQ(net.vsHubs.size(), 20u);
    EXPECT_FALSE(net.IsHub("H10_1"));
    EXPECT_TRUE(net.IsHub("H17"));
    EXPECT_TRUE(net.IsSeleLink(K("H17", "H17_2")));
    EXPECT_TRUE(net.IsHubLink(K("H17", "H17_2")));
}

// The second argument selects the text loader's timing. The two outer timers are started here
// because the rebuild ends them itself, as the empty label list at the end confirms.
TEST(Rebuild, TextLoaderTimers) {
    VGRClass net = Star(4);
    vgrenv.bDebugFlag = true;
    StartTimer("Function");
    StartTimer("Net Calc Time");
    testing::internal::CaptureStdout();
    RebuildDerivedStructure(net, true);
    std::string out = testing::internal::GetCapturedStdout();
    // Reset before the checks, since a failing ASSERT leaves the test at once and would leave the
    // flag on for later tests.
    vgrenv.bDebugFlag = false;
    std::size_t last = 0;
    for (const char* label : {"SeleLinks", "MergeClusters", "ClusterizeLinks", "Community", "Net Calc Time", "Function"}) {
        std::size_t at = out.find(std::string("Elapsed Time During ") + label);
        ASSERT_NE(at, std::string::npos) << label << "\n" << out;
        // Each label must be found no earlier than the one before it, so the inner steps are
        // reported first and the outer timers last.
        EXPECT_GE(at, last);
        last = at;
    }
    EXPECT_TRUE(OpenTimerLabels().empty());
}

}  // namespace
