// The fast cluster, merge, community and rebuild code against the literal
// reference forms on random networks.
#include <gtest/gtest.h>

#include <random>

#include "netgen.h"
#include "network/clusters.h"
#include "network/communities.h"
#include "network/merge.h"
#include "network/rebuild.h"
#include "network/vgrclass.h"
#include "reference.h"
#include "util/globalenv.h"

namespace {

// Number of seeds for most tests here. The coverage checks are fractions of it, so with 400 they
// ask for more than 200, 40 or 20 networks.
constexpr int kNetworks = 400;

// A node list with repeated ids and without some link ends.
std::vector<std::string> DamagedNodes(const std::vector<std::string>& nodes, std::mt19937& rng) {
    // Drops about 8 in 100 nodes and doubles about 8 in 100 of the rest, then shuffles. The draws
    // come from the caller's generator, so the seed of the test also fixes the damage, and an
    // added draw here would change what later calls with that generator produce.
    std::vector<std::string> out;
    std::uniform_int_distribution<int> pct(0, 99);
    for (const std::string& node : nodes) {
        if (pct(rng) < 8) continue;
        out.push_back(node);
        if (pct(rng) < 8) out.push_back(node);
    }
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

// Runs the cluster functions and their reference forms on the same network and expects equal
// results. Seeds depend on the loop index alone, so a failure can be repeated from the seed in the
// trace. Both draws may be 0, which brings in networks without nodes or links.
TEST(Equivalence, ClusterFormsMatchTheLiteralLabelling) {
    for (int s = 0; s < kNetworks; ++s) {
        std::mt19937 rng(1000 + s);
        std::uniform_int_distribution<int> nd(0, 40);
        std::vector<std::string> nodes = netgen::Nodes(nd(rng), rng);
        std::vector<std::string> links = netgen::Links(nodes, nd(rng), rng);
        SCOPED_TRACE("seed " + std::to_string(s));
        EXPECT_EQ(ClusterizeLinks(nodes, links, 1), ref::ClusterizeLinks(nodes, links, 1));
        EXPECT_EQ(ClusterizeLinks(nodes, links, 2), ref::ClusterizeLinks(nodes, links, 2));
        // The by-id form has no reference of its own; it must give what the reference gives for
        // mode 1.
        EXPECT_EQ(ClusterizeLinksById(nodes, links, 1), ref::ClusterizeLinks(nodes, links, 1));
        EXPECT_EQ(ListLinkClusters(links), ref::ListLinkClusters(links));
        // The two maps live across the calls below, so from the second call on both forms receive
        // maps that already hold results and must treat the old content alike.
        std::map<std::string, int> fast, slow;
        for (bool numbered : {false, true}) {
            ClusterizeLinkList(nodes, links, fast, numbered);
            ref::ClusterizeLinkList(nodes, links, slow, numbered);
            EXPECT_EQ(fast, slow);
        }
        // Repeated ids and missing ends: node form and raw labels only.
        std::vector<std::string> damaged = DamagedNodes(nodes, rng);
        EXPECT_EQ(ClusterizeLinks(damaged, links, 1), ref::ClusterizeLinks(damaged, links, 1));
        for (bool numbered : {false, true}) {
            ClusterizeLinkList(damaged, links, fast, numbered);
            ref::ClusterizeLinkList(damaged, links, slow, numbered);
            EXPECT_EQ(fast, slow);
        }
    }
}

// Compares the community numbers with those of the reference scan. The links are shuffled first
// because communities of equal size are numbered by the order in which they are met, so the scan
// order is part of the result.
TEST(Equivalence, CommunitiesMatchTheLiteralTriangleScan) {
    int withCommunities = 0, withSeveral = 0;
    for (int s = 0; s < kNetworks; ++s) {
        std::mt19937 rng(5000 + s);
        std::uniform_int_distribution<int> nd(0, 30);
        std::vector<std::string> nodes = netgen::Nodes(nd(rng) + 1, rng);
        std::vector<std::string> links = netgen::Links(nodes, nd(rng) * 2, rng);
        std::shuffle(links.begin(), links.end(), rng);
        SCOPED_TRACE("seed " + std::to_string(s));
        std::map<std::string, int> fast = DetectCommunities(links);
        EXPECT_EQ(fast, ref::DetectCommunities(links));
        int highest = 0;
        for (const auto& kv : fast) highest = std::max(highest, kv.second);
        // A highest number above 0 means at least one community, above 1 at least two. Without
        // these counts the test could pass on networks that have no triangle at all.
        withCommunities += highest > 0 ? 1 : 0;
        withSeveral += highest > 1 ? 1 : 0;
    }
    // The generator reaches communities, and ties between several of them.
    EXPECT_GT(withCommunities, kNetworks / 2);
    EXPECT_GT(withSeveral, kNetworks / 20);
}

// One input set for the merge functions: kept holds the links already selected, values the number
// compared with cut.
struct MergeCase {
    std::vector<std::string> nodes, links, kept;
    std::map<std::string, float> values;
    float cut;
};

// Builds a merge input from a seed. The sequence of draws is part of the case, so a changed order
// gives other networks for the same seed.
MergeCase RandomMergeCase(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> nd(0, 40), pct(0, 99);
    MergeCase c;
    c.nodes = netgen::Nodes(nd(rng), rng);
    c.links = netgen::Links(c.nodes, nd(rng) + nd(rng), rng);
    // 1.0 stands twice to make ties more frequent; zero and the negative value reach the rule that
    // such links are not added.
    const std::vector<float> values = {0.0f, 0.5f, 1.0f, 1.0f, 2.0f, 2.5f, 3.0f, 4.0f, -1.0f};
    // About 5 in 100 links get no value here, so the merge code also meets links that are missing
    // from the map.
    for (const std::string& l : c.links)
        if (pct(rng) < 95) c.values[l] = netgen::Pick(values, rng);
    c.cut = netgen::Pick({1.0f, 2.5f, 3.0f, 10.0f}, rng);
    // operator[] adds a 0 for a link without a value, but it runs only when the draw is below 70,
    // so some links stay missing. The smallest cut is 1.0, which keeps those zeros out of kept;
    // with a cut of 10.0, above the largest value 4.0, kept stays empty.
    for (const std::string& l : c.links)
        if (pct(rng) < 70 && c.values[l] >= c.cut) c.kept.push_back(l);
    return c;
}

// Compares the added links and the text on stderr for both merge functions. The lists are reused
// from one call to the next, so the second pair of calls starts from the result of the first.
TEST(Equivalence, MergesMatchTheLiteralPassesAndDebugLines) {
    for (int s = 0; s < kNetworks; ++s) {
        MergeCase c = RandomMergeCase(9000 + s);
        SCOPED_TRACE("seed " + std::to_string(s));
        // Debug output is on for seeds 0, 3, 6 and so on. The global is set because the reference
        // calls take no flag argument, while the fast calls get the same value passed in.
        vgrenv.bDebugFlag = s % 3 == 0;
        std::vector<std::string> fast = {"old"}, slow = {"old"};
        testing::internal::CaptureStderr();
        MergeClusters(c.nodes, c.links, c.kept, c.values, fast, c.cut, vgrenv.bDebugFlag);
        // Ends the capture before the next one starts, since googletest allows one stderr capture
        // at a time.
        std::string fastLog = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        ref::MergeClusters(c.nodes, c.links, c.kept, c.values, slow, c.cut);
        std::string slowLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fast, slow);
        EXPECT_EQ(fastLog, slowLog);

        testing::internal::CaptureStderr();
        MergeClustersImin2(c.nodes, c.links, c.kept, c.values, fast, c.cut, vgrenv.bDebugFlag);
        fastLog = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        ref::MergeClustersImin2(c.nodes, c.links, c.kept, c.values, slow, c.cut);
        slowLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fast, slow);
        EXPECT_EQ(fastLog, slowLog);
        // The alternative form starts from an empty list and is held to the added links alone; its
        // debug text is not captured.
        std::vector<std::string> alt;
        MergeClustersImin2Alt(c.nodes, c.links, c.kept, c.values, alt, c.cut, vgrenv.bDebugFlag);
        EXPECT_EQ(alt, slow);
    }
    // The flag is global to the test program, so it is put back for the tests that run later.
    vgrenv.bDebugFlag = false;
}

// Kept links whose ends are all missing from the node list push the label
// counter above the number of nodes, where labels and the values of
// unclustered nodes can coincide.
TEST(Equivalence, MergeWithLabelsBeyondTheNodeCount) {
    for (int s = 0; s < 150; ++s) {
        MergeCase c = RandomMergeCase(20000 + s);
        // With 5 nodes this adds 8 links, zz0-zy0 to zz7-zy7, that share no end with one another;
        // with no nodes it still adds 3.
        for (int k = 0; k < static_cast<int>(c.nodes.size()) + 3; ++k)
            c.kept.push_back(MakeLinkKey("zz" + std::to_string(k), "zy" + std::to_string(k)));
        SCOPED_TRACE("seed " + std::to_string(s));
        vgrenv.bDebugFlag = true;
        std::vector<std::string> fast, slow;
        testing::internal::CaptureStderr();
        MergeClustersImin2(c.nodes, c.links, c.kept, c.values, fast, c.cut, vgrenv.bDebugFlag);
        std::string fastLog = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        ref::MergeClustersImin2(c.nodes, c.links, c.kept, c.values, slow, c.cut);
        std::string slowLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fast, slow);
        EXPECT_EQ(fastLog, slowLog);
    }
    vgrenv.bDebugFlag = false;
}

// Compares field by field with non-fatal checks, so one run shows each field that differs. Float
// maps are compared exactly, so summing in another order can already fail. A new derived field has
// to be added here to be covered.
void ExpectSameDerived(const VGRClass& a, const VGRClass& b) {
    EXPECT_EQ(a.vsLinks, b.vsLinks);
    EXPECT_EQ(a.vsSeleLinks, b.vsSeleLinks);
    EXPECT_EQ(a.vsCutLinks, b.vsCutLinks);
    EXPECT_EQ(a.vsMergedLinks, b.vsMergedLinks);
    EXPECT_EQ(a.mLinkForce, b.mLinkForce);
    EXPECT_EQ(a.mLinkFreq, b.mLinkFreq);
    EXPECT_EQ(a.mLinkCons, b.mLinkCons);
    EXPECT_EQ(a.mNodeDegree, b.mNodeDegree);
    EXPECT_EQ(a.mNodeForce, b.mNodeForce);
    EXPECT_EQ(a.mNodeFreq, b.mNodeFreq);
    EXPECT_EQ(a.mHubForce, b.mHubForce);
    EXPECT_EQ(a.mHubFreq, b.mHubFreq);
    EXPECT_EQ(a.mHubCons, b.mHubCons);
    EXPECT_EQ(a.vsHubs, b.vsHubs);
    EXPECT_EQ(a.iNumOfHubs, b.iNumOfHubs);
    EXPECT_EQ(a.iNumOfHubLinks, b.iNumOfHubLinks);
    EXPECT_EQ(a.vsSeleNodes, b.vsSeleNodes);
    EXPECT_EQ(a.iNumOfSeleNodes, b.iNumOfSeleNodes);
    EXPECT_EQ(a.iNumOfSeleLinks, b.iNumOfSeleLinks);
    EXPECT_EQ(a.mNodeCluster, b.mNodeCluster);
    EXPECT_EQ(a.mLinkCluster, b.mLinkCluster);
    EXPECT_EQ(a.mLinkComm, b.mLinkComm);
    EXPECT_EQ(a.mNodeComm, b.mNodeComm);
    EXPECT_EQ(a.iNumOfComms, b.iNumOfComms);
    EXPECT_EQ(a.iNumOfCommNodes, b.iNumOfCommNodes);
    EXPECT_EQ(a.iNumOfCommLinks, b.iNumOfCommLinks);
    EXPECT_EQ(a.vvsCommLinks, b.vvsCommLinks);
    // Comparing the attributes too reveals a lookup that leaves an empty entry behind in just one
    // of the forms.
    EXPECT_EQ(a.mNodeAttribs, b.mNodeAttribs);
}

TEST(Equivalence, RebuildMatchesTheLiteralSteps) {
    int merged = 0, hubs = 0, glyDropped = 0;
    for (int s = 0; s < kNetworks; ++s) {
        VGRClass fast = netgen::Network(s);
        // The copy has to be taken before the rebuild, which changes its argument in place.
        VGRClass slow = fast;
        // The glycine rule shortens vsLinks during the rebuild, so the old length is saved to
        // detect that.
        std::size_t links = fast.vsLinks.size();
        SCOPED_TRACE("seed " + std::to_string(s));
        RebuildDerivedStructure(fast);
        ref::RebuildDerivedStructure(slow);
        ExpectSameDerived(fast, slow);
        // In mode "no" the rebuild leaves vsMergedLinks as it was given, so a filled list there
        // does not show that a merge ran.
        merged += fast.vsMergedLinks.empty() || fast.sMergeClust == "no" ? 0 : 1;
        hubs += fast.vsHubs.empty() ? 0 : 1;
        glyDropped += fast.vsLinks.size() < links ? 1 : 0;
    }
    // The generator reaches the interesting branches.
    EXPECT_GT(merged, kNetworks / 10);
    EXPECT_GT(hubs, kNetworks / 10);
    EXPECT_GT(glyDropped, kNetworks / 10);
}

// The shuffle makes the order of first appearance differ from the generator's link order, so a
// sorted result would not match.
TEST(Equivalence, GetNodesFromLinksKeepsFirstSeenOrder) {
    for (int s = 0; s < 100; ++s) {
        std::mt19937 rng(300 + s);
        std::vector<std::string> nodes = netgen::Nodes(20, rng);
        std::vector<std::string> links = netgen::Links(nodes, 30, rng);
        std::shuffle(links.begin(), links.end(), rng);
        EXPECT_EQ(GetNodesFromLinks(links), ref::GetNodesFromLinks(links));
    }
}

}  // namespace
