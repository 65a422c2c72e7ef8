/*
 * Tests the contact counting, the building of networks and the search for the critical Imin,
 * partly on small cases worked by hand and partly against the plain loops of calcref. Nodes with
 * atoms go through CountNodeContacts to pair counts, which BuildContactNetwork turns into links,
 * degrees and hubs; CalcContactNetwork goes from nodes to network in one call. Several tests
 * therefore pass hand-made counts to BuildContactNetwork and need no coordinates. Random inputs
 * use fixed seeds, and comparisons with the reference are exact, because the fast code must give
 * the same floats and not merely close ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>

#include "contacts/contacts.h"
#include "contacts/imin.h"
#include "reference_contacts.h"
#include "util/linkkey.h"

namespace {

ContactNode Node(const std::string& name, float nf, std::vector<ContactAtom> atoms)
{
    ContactNode n;
    n.sName = name;
    n.fNormFactor = nf;
    n.vAtoms = std::move(atoms);
    return n;
}

// Keys are built by MakeLinkKey, so the expectations do not depend on how a key is spelled.
std::string K(const std::string& a, const std::string& b) { return MakeLinkKey(a, b); }

// Two single atoms lie on the x axis at the given distance. Both the pair count and
// IsContactDistance must round to hundredths before comparing with 4.5, so 4.504 is a contact and
// 4.506 is not. Distance 0 counts as a contact.
TEST(Contacts, DistanceThresholdRoundsToTwoDecimals)
{
    struct Case { float d; bool contact; } cases[] = {{4.5f, true}, {4.504f, true}, {4.506f, false}, {4.51f, false}, {0.0f, true}};
    for (const auto& c : cases) {
        std::vector<ContactNode> nodes = {Node("A", 1, {{0, 0, 0}}), Node("B", 1, {{c.d, 0, 0}})};
        auto counts = CountNodeContacts(nodes);
        EXPECT_EQ(counts.size(), c.contact ? 1u : 0u) << c.d;
        EXPECT_EQ(IsContactDistance(c.d), c.contact) << c.d;
    }
}

// Equality is exact because a difference in the last bit could push a distance across a rounding
// edge and change a contact count.
TEST(Contacts, DistanceMatchesUtilDistance)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-60.0f, 60.0f);
    for (int k = 0; k < 20000; ++k) {
        ContactAtom a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)};
        ASSERT_EQ(ContactDistance(a, b), Distance({a.x, a.y, a.z}, {b.x, b.y, b.z}));
    }
}

// The strength is the contact count over the square root of the product of both factors, times
// 100, rounded to two decimals. For 10 contacts the root is about 51.36, which gives 19.47.
TEST(Contacts, StrengthExamples)
{
    EXPECT_FLOAT_EQ(ContactStrength(10, 55.7551f, 47.3129f), 19.47f);
    EXPECT_FLOAT_EQ(ContactStrength(3, 55.7551f, 72.2517f), 4.73f);
    EXPECT_FLOAT_EQ(ContactStrength(12, 72.2517f, 72.2517f), 16.61f);
}

// Only two factors above 0 give a pair of nodes a link, and only of a finite
// strength: a node of factor 0 (a ligand that touched nothing where its
// factor was computed) forms none, whatever it touches later.
TEST(Contacts, LinkStrengthNeedsTwoFactorsAboveZero)
{
    // The row with -5 twice has a positive product, so testing the product alone would let it
    // through; each factor must be above 0. In the last row the product 1e-20 is tiny but still
    // gives a finite strength.
    struct Case {
        float f1, f2;
        bool link;
    } cases[] = {
        {55.7551f, 47.3129f, true}, {0.0f, 47.3129f, false}, {55.7551f, 0.0f, false}, {0.0f, 0.0f, false},
        {-5.0f, 47.3129f, false},   {-5.0f, -5.0f, false},   {1e-30f, 1e-30f, false}, // a product that underflows
        {1e-20f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.f1) + " " + std::to_string(c.f2));
        // The output is read only when a link is reported, and must then equal the plain strength
        // bit for bit.
        float s = -1.0f;
        EXPECT_EQ(LinkStrength(10, c.f1, c.f2, s), c.link);
        if (c.link) {
            EXPECT_EQ(s, ContactStrength(10, c.f1, c.f2));
        }
    }

    // A ligand of factor 0 touching the first of three residues: the
    // network of the residues is that without the ligand.
    const std::vector<ContactNode> residues = {Node("A", 50, {{0, 0, 0}}), Node("B", 60, {{3, 0, 0}}),
                                               Node("C", 70, {{6, 0, 0}})};
    std::vector<ContactNode> withLigand = residues;
    withLigand.push_back(Node("L", 0, {{0, 2, 0}, {1, 2, 0}}));
    // Both calls get the same name list, with "L" in it, so the ligand's atoms are the only
    // difference between the two networks.
    const ContactNetwork without = CalcContactNetwork(residues, {"A", "B", "C", "L"}, "sum");
    const ContactNetwork with = CalcContactNetwork(withLigand, {"A", "B", "C", "L"}, "sum");
    // The ligand's atoms come within 4.5 of A and also of B, the nearest distance to B being about
    // 2.83, while C stays at least 5.39 away. That makes two more contact pairs, and neither may
    // turn into a link.
    EXPECT_EQ(CountNodeContacts(withLigand).size(), CountNodeContacts(residues).size() + 2);
    EXPECT_EQ(with.vsLinks, without.vsLinks);
    EXPECT_EQ(with.mLinkForce, without.mLinkForce);
    EXPECT_EQ(with.fImin, without.fImin);
    EXPECT_EQ(with.mNodeDegree, without.mNodeDegree);
}

TEST(Contacts, GridEqualsAllPairsOnRandomClouds)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 30; ++trial) {
        // Every third trial packs the nodes into a small cloud, where many pairs touch; the others
        // are spread wider and mostly sparse. The node count grows from 20 to 107 over the trials.
        float extent = (trial % 3 == 0) ? 8.0f : 40.0f;
        std::uniform_real_distribution<float> u(-extent, extent);
        std::uniform_int_distribution<int> natoms(1, 12);
        std::vector<ContactNode> nodes;
        int nn = 20 + trial * 3;
        for (int i = 0; i < nn; ++i) {
            ContactNode n = Node("N" + std::to_string(i), 50.0f + static_cast<float>(i), {});
            int na = natoms(rng);
            float cx = u(rng), cy = u(rng), cz = u(rng);
            // Atoms scatter around the node's centre by up to an eighth of the extent, so a node
            // is a compact clump and not spread over the whole cloud.
            for (int a = 0; a < na; ++a) n.vAtoms.push_back({cx + u(rng) / 8, cy + u(rng) / 8, cz + u(rng) / 8});
            // An atom right at the threshold distance of an atom of the previous node.
            if (i > 0) {
                // The new node is not in the list yet, so back() is still the previous one.
                const ContactAtom& o = nodes.back().vAtoms[0];
                std::uniform_real_distribution<float> dir(-1.0f, 1.0f);
                float vx = dir(rng), vy = dir(rng), vz = dir(rng);
                // The small addend keeps the division defined if the random direction is the zero
                // vector.
                float len = std::sqrt(vx * vx + vy * vy + vz * vz) + 1e-6f;
                // The two radii lie just either side of the rounding edge: 4.5049 becomes 4.50, a
                // contact, and 4.5051 becomes 4.51, none.
                float r = (i % 2) ? 4.5049f : 4.5051f;
                n.vAtoms.push_back({o.x + vx / len * r, o.y + vy / len * r, o.z + vz / len * r});
            }
            nodes.push_back(n);
        }
        auto fast = CountNodeContacts(nodes);
        auto slow = calcref::CountAllPairs(nodes);
        // The sizes must agree before the loop indexes both lists. Comparing entry by entry also
        // fixes the order of the pairs, not only their set.
        ASSERT_EQ(fast.size(), slow.size());
        for (std::size_t k = 0; k < fast.size(); ++k) {
            EXPECT_EQ(fast[k].i, slow[k].i);
            EXPECT_EQ(fast[k].j, slow[k].j);
            EXPECT_EQ(fast[k].n, slow[k].n);
        }
    }
}

// The grid equals the plain loop on every layout of the search: a compact
// cloud of few nodes, one of more nodes than a table of every node pair
// holds, two clouds far apart (a sparse grid), many atoms to a cell, and
// distances around the contact threshold where the squared distance alone
// does not decide.
TEST(Contacts, GridEqualsAllPairsOnEveryLayout)
{
    // One shape of input. The shift and the near-pair distance are switched off by 0; otherwise
    // atoms are drawn evenly from a cube of twice the extent.
    const struct Layout {
        const char* what;
        int nodes;
        int atomsPerNode;
        float extent;     // half the edge of the cloud
        float farShift;   // every other node moved this far
        float nearPairs;  // > 0: atoms put at distances within 0.04 of this
    } layouts[] = {
        {"compact few nodes", 60, 8, 12.0f, 0.0f, 0.0f},
        {"more nodes than the pair table", 1300, 2, 30.0f, 0.0f, 0.0f},
        {"two clouds far apart", 80, 6, 10.0f, 5000.0f, 0.0f},
        {"crowded cells", 30, 40, 4.0f, 0.0f, 0.0f},
        {"distances at the threshold", 200, 3, 20.0f, 0.0f, 4.49f},
        {"distances just past it", 200, 3, 20.0f, 0.0f, 4.505f},
    };
    std::mt19937 rng(5);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        // The jitter of 0.04 spreads the near pairs across the rounding edge at 4.505: a centre of
        // 4.49 gives distances from 4.45 to 4.53.
        std::uniform_real_distribution<float> u(-l.extent, l.extent), jitter(-0.04f, 0.04f), dir(-1.0f, 1.0f);
        std::vector<ContactNode> nodes;
        for (int i = 0; i < l.nodes; ++i) {
            ContactNode n = Node("N" + std::to_string(i), 40.0f + static_cast<float>(i % 50), {});
            // Odd nodes move along x only, which leaves two dense clouds with a wide empty gap
            // between them.
            const float shift = (i % 2) ? l.farShift : 0.0f;
            for (int a = 0; a < l.atomsPerNode; ++a) {
                // Node 0 has no predecessor to be near, so its atoms are drawn at random even in
                // the near-pair layouts. Later nodes place each atom next to one of the node
                // before, which forms a chain.
                if (l.nearPairs > 0.0f && i > 0) {
                    const ContactAtom& o = nodes.back().vAtoms[static_cast<std::size_t>(a) % nodes.back().vAtoms.size()];
                    float vx = dir(rng), vy = dir(rng), vz = dir(rng);
                    const float len = std::sqrt(vx * vx + vy * vy + vz * vz) + 1e-6f;
                    const float r = l.nearPairs + jitter(rng);
                    n.vAtoms.push_back({o.x + vx / len * r, o.y + vy / len * r, o.z + vz / len * r});
                } else {
                    n.vAtoms.push_back({u(rng) + shift, u(rng), u(rng)});
                }
            }
            nodes.push_back(n);
        }
        const auto fast = CountNodeContacts(nodes);
        const auto slow = calcref::CountAllPairs(nodes);
        ASSERT_EQ(fast.size(), slow.size());
        // Without this, two empty lists would agree and the layout would prove nothing.
        ASSERT_FALSE(fast.empty());
        for (std::size_t k = 0; k < fast.size(); ++k) {
            EXPECT_EQ(fast[k].i, slow[k].i);
            EXPECT_EQ(fast[k].j, slow[k].j);
            EXPECT_EQ(fast[k].n, slow[k].n);
        }
        // Again on the same thread: the search keeps nothing of the call before.
        const auto again = CountNodeContacts(nodes);
        ASSERT_EQ(again.size(), fast.size());
        for (std::size_t k = 0; k < fast.size(); ++k) EXPECT_EQ(again[k].n, fast[k].n);
    }
}

// Nodes without atoms, for tests that supply the contact counts themselves. With equal factors of
// 50, a pair of n contacts has strength 2n.
std::vector<ContactNode> ChainNodes(int n)
{
    std::vector<ContactNode> nodes;
    for (int i = 0; i < n; ++i) nodes.push_back(Node("N" + std::to_string(i), 50.0f, {}));
    return nodes;
}

TEST(Contacts, SharedLabelModes)
{
    // Two node-id pairs on one key (X-Y through labels) with strengths 3.25 and 4.1.
    struct Case { const char* mode; float expect; } cases[] = {{"sum", 7.35f}, {"avg", 3.675f}, {"max", 4.1f}};
    for (const auto& c : cases) {
        // Nodes 0 and 2 share the name X and nodes 1 and 3 the name Y, so the pairs (0,1) and
        // (2,3) fall on the same link key and their strengths have to be combined.
        std::vector<ContactNode> nodes = {Node("X", 1, {}), Node("Y", 1, {}), Node("X", 1, {}), Node("Y", 1, {})};
        // strength = n / sqrt(f1 f2) * 100: choose factors that give the wanted strengths.
        nodes[0].fNormFactor = 100.0f; nodes[1].fNormFactor = 100.0f * 100.0f / (3.25f * 3.25f) / 100.0f;
        std::vector<NodePairContacts> counts;
        // Pair (0,1): 1 contact, factors 1 and (100/3.25)^2 -> 3.25.
        nodes[0].fNormFactor = 1.0f;
        // With one contact and a partner factor of 1, the strength is 100 over the root of this
        // factor, so squaring 100/3.25 gives back 3.25. The factor for 4.1 is built the same way.
        nodes[1].fNormFactor = (100.0f / 3.25f) * (100.0f / 3.25f);
        nodes[2].fNormFactor = 1.0f;
        nodes[3].fNormFactor = (100.0f / 4.1f) * (100.0f / 4.1f);
        counts.push_back({0, 1, 1});
        counts.push_back({2, 3, 1});
        // Checks the inputs first, so that a failure further down points at the combining and not
        // at the strengths.
        ASSERT_FLOAT_EQ(ContactStrength(1, nodes[0].fNormFactor, nodes[1].fNormFactor), 3.25f);
        ASSERT_FLOAT_EQ(ContactStrength(1, nodes[2].fNormFactor, nodes[3].fNormFactor), 4.1f);
        ContactNetwork net = BuildContactNetwork(nodes, counts, {"X", "Y"}, c.mode);
        ASSERT_EQ(net.vsLinks.size(), 1u);
        // The average of 3.25 and 4.1 is expected as 3.675, so the combined value is not cut back
        // to two decimals.
        EXPECT_FLOAT_EQ(net.mLinkForce[K("X", "Y")], c.expect) << c.mode;
    }
    // The second argument is the sum of the listed strengths, handed over beside the list.
    EXPECT_FLOAT_EQ(CombineSharedStrengths({3.25f, 4.1f}, 3.25f + 4.1f, "sum"), 7.35f);
}

// Three spokes leave the centre an ordinary node of degree 3, while a fourth makes it a hub. The
// hub maps hold an entry for hubs only, so the test counts keys.
TEST(Contacts, HubNeedsFourKeptLinks)
{
    for (int spokes : {3, 4}) {
        // A star: centre node 0 touching `spokes` others with equal strength.
        std::vector<ContactNode> nodes = ChainNodes(spokes + 1);
        std::vector<NodePairContacts> counts;
        // Five contacts with factors of 50 give each spoke strength 10. As all are equal, no
        // threshold can keep some spokes and drop others.
        for (int s = 1; s <= spokes; ++s) counts.push_back({0, s, 5});
        std::vector<std::string> names;
        for (const auto& n : nodes) names.push_back(n.sName);
        ContactNetwork net = BuildContactNetwork(nodes, counts, names, "sum");
        EXPECT_EQ(net.mNodeDegree["N0"], spokes);
        EXPECT_EQ(net.mHubFreq.count("N0"), spokes == 4 ? 1u : 0u);
        EXPECT_EQ(net.mHubCons.count("N0"), spokes == 4 ? 1u : 0u);
        // A network built from a single structure has each of its links at a frequency of 100
        // percent.
        for (const auto& key : net.vsLinks) EXPECT_FLOAT_EQ(net.mLinkFreq[key], 100.0f);
    }
}

// Two nodes of one label touch, which gives a link from L to itself. Both of its ends add to the
// same degree, hence 2 from one link.
TEST(Contacts, SelfLabelLinkCountsTwiceTowardDegree)
{
    std::vector<ContactNode> nodes = {Node("L", 50, {{0, 0, 0}}), Node("L", 50, {{1, 0, 0}})};
    ContactNetwork net = CalcContactNetwork(nodes, {"L"}, "sum");
    ASSERT_EQ(net.vsLinks.size(), 1u);
    EXPECT_EQ(net.vsLinks[0], K("L", "L"));
    EXPECT_EQ(net.mNodeDegree["L"], 2);
}

TEST(Contacts, NoContactsGivesEmptyLinksAndEmptyImin)
{
    std::vector<ContactNode> nodes = {Node("A", 50, {{0, 0, 0}}), Node("B", 50, {{10, 0, 0}})};
    ContactNetwork net = CalcContactNetwork(nodes, {"A", "B"}, "sum");
    EXPECT_TRUE(net.vsLinks.empty());
    // With no links the search settles at 0, and its fixed offsets of three and then two steps of
    // 0.01 leave about -0.05. The literal is the exact float that this arithmetic yields.
    EXPECT_EQ(net.fImin, -0.049999997f);
    EXPECT_EQ(net.mNodeDegree["A"], 0);
    EXPECT_TRUE(net.mHubFreq.empty());
}

// ---- largest cluster and Imin ----

struct Links {
    // The list keeps the order in which links are processed and the map holds their strengths by
    // key. Add does not look for duplicates: a repeated key would stand twice in the list with
    // only its last strength, so the random tests skip repeats.
    std::vector<std::string> list;
    std::map<std::string, float> s;
    void Add(const std::string& a, const std::string& b, float v)
    {
        list.push_back(K(a, b));
        s[K(a, b)] = v;
    }
};

TEST(Imin, ChainLargestClusterTable)
{
    Links l;
    l.Add("A", "B", 8.0f);
    l.Add("B", "C", 3.0f);
    l.Add("C", "D", 1.0f);
    struct Case { float imin; float pct; } cases[] = {{0, 100}, {1.0f, 100}, {1.01f, 75}, {3.0f, 75}, {3.01f, 50}, {8.0f, 50}, {8.01f, 0}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(CalcLargestClusterSize(l.list, l.s, 4, c.imin), c.pct) << c.imin;
}

TEST(Imin, CriticalExamples)
{
    Links chain;
    chain.Add("A", "B", 8.0f);
    chain.Add("B", "C", 3.0f);
    chain.Add("C", "D", 1.0f);
    // Half of the full cluster is 50 percent. At 3.00 three of four nodes remain, which is above
    // it, and at 3.01 two remain, which is not, so 3.00 is the answer.
    EXPECT_EQ(CalcIminCritical(chain.list, chain.s, 4, 2), 3.0f);
    // Spare nodes scale the cluster and its half alike: 40 percent and 20, with 30 at 3.00 and 20
    // at 3.01, so the result stays the same.
    EXPECT_EQ(CalcIminCritical(chain.list, chain.s, 10, 2), 3.0f);

    Links high;
    high.Add("A", "B", 12.0f);
    high.Add("B", "C", 15.5f);
    high.Add("C", "D", 20.0f);
    // All strengths lie above the bisected range, so the search climbs from about 10 in steps of
    // 0.01 and collects float error on the way. The last threshold not above 15.5 is therefore
    // 15.490127 and not 15.5, and this drift must be reproduced exactly.
    EXPECT_EQ(CalcIminCritical(high.list, high.s, 4, 2), 15.490127f);

    Links none;
    EXPECT_EQ(CalcIminCritical(none.list, none.s, 5, 2), -0.049999997f);
}

TEST(Imin, MergeOrderAndMissingStrength)
{
    // A-B and C-D start as separate clusters and the third link joins them, while E-F stays apart.
    // The largest then has 4 of 10 nodes.
    Links l;
    l.Add("A", "B", 1);
    l.Add("C", "D", 1);
    l.Add("B", "C", 1);
    l.Add("E", "F", 1);
    EXPECT_FLOAT_EQ(CalcLargestClusterSize(l.list, l.s, 10, 0.0f), 40.0f);
    // A link absent from the map reads as 0: selected at 0, not above.
    std::vector<std::string> list = {K("A", "B")};
    EXPECT_FLOAT_EQ(CalcLargestClusterSize(list, {}, 2, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(CalcLargestClusterSize(list, {}, 2, 0.001f), 0.0f);
    // NaN fails every comparison, so the link is not selected even below 0.
    std::map<std::string, float> nan = {{K("A", "B"), std::nanf("")}};
    EXPECT_FLOAT_EQ(CalcLargestClusterSize(list, nan, 2, -1.0f), 0.0f);
}

TEST(Imin, EndsOnDegenerateInputs)
{
    // An infinite strength passes every threshold, so the cluster never shrinks to half. The call
    // must return all the same, with a value beyond the bisected range.
    Links inf;
    inf.Add("A", "B", std::numeric_limits<float>::infinity());
    inf.Add("B", "C", std::numeric_limits<float>::infinity());
    float r = CalcIminCritical(inf.list, inf.s, 3, 2);
    EXPECT_TRUE(r > 10.0f);
    // Only the return itself matters for the next three calls, which take a node count of 0 and
    // digit counts of 60 and -5; their results are dropped.
    Links one;
    one.Add("A", "B", 4.0f);
    (void)CalcIminCritical(one.list, one.s, 0, 2);
    (void)CalcIminCritical(one.list, one.s, 2, 60);
    (void)CalcIminCritical(one.list, one.s, 2, -5);
}

TEST(Imin, FastEqualsLiteralOnRandomGraphs)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 60; ++trial) {
        int nodes = 3 + trial % 25;
        std::uniform_int_distribution<int> pick(0, nodes - 1);
        // Strengths reach 14, so some graphs have their transition above 10, where only the upward
        // scan can find it.
        std::uniform_real_distribution<float> str(0.0f, 14.0f);
        Links l;
        int nl = 2 + trial % 40;
        for (int k = 0; k < nl; ++k) {
            std::string a = "n" + std::to_string(pick(rng)), b = "n" + std::to_string(pick(rng));
            // Each key is entered once, since a repeat would change the strength of the link
            // already listed.
            if (std::find(l.list.begin(), l.list.end(), K(a, b)) != l.list.end()) continue;
            l.Add(a, b, RoundFloat(2, str(rng)));
        }
        ASSERT_EQ(CalcIminCritical(l.list, l.s, nodes, 2), calcref::IminCriticalLiteral(l.list, l.s, nodes, 2));
        std::vector<float> imins;
        // The thresholds run past the largest possible strength, so the profile also covers the
        // case where no link is left.
        for (float v = 0.0f; v < 15.0f; v += 0.37f) imins.push_back(v);
        // One call answers all thresholds, and each answer must equal both the single query and
        // the literal count.
        std::vector<float> prof = CalcLargestClusterProfile(l.list, l.s, nodes, imins);
        for (std::size_t k = 0; k < imins.size(); ++k) {
            float lit = calcref::LargestClusterLiteral(l.list, l.s, nodes, imins[k]);
            ASSERT_EQ(CalcLargestClusterSize(l.list, l.s, nodes, imins[k]), lit);
            ASSERT_EQ(prof[k], lit);
        }
    }
}

// The id-keyed search on its own: ids with gaps, self-links, NaN and negative
// strengths, ties, and other digit counts, against the literal search on the
// same links written as names.
TEST(Imin, ByIdEqualsLiteralOnRandomGraphs)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 80; ++trial) {
        int ids = 2 + trial % 30;
        std::uniform_int_distribution<int> pick(0, ids - 1);
        // The lower bound of -1 brings in negative strengths, which even threshold 0 leaves out.
        // Every fourth trial reaches up to 25, well past the bisected range.
        std::uniform_real_distribution<float> str(-1.0f, trial % 4 == 0 ? 25.0f : 9.0f);
        std::vector<IdLink> byId;
        Links l;
        int nl = 1 + trial % 45;
        for (int k = 0; k < nl; ++k) {
            int a = pick(rng), b = pick(rng);
            std::string key = K("n" + std::to_string(a), "n" + std::to_string(b));
            if (l.s.count(key)) continue;
            // Some links get NaN. Rounding to one decimal in odd trials makes equal strengths more
            // likely.
            float s = k % 11 == 5 ? std::nanf("") : RoundFloat(trial % 2 ? 1 : 2, str(rng));
            // Both forms take the link at the same point, so their orders agree and any difference
            // comes from the search.
            byId.push_back({a, b, s});
            l.Add("n" + std::to_string(a), "n" + std::to_string(b), s);
        }
        int nodes = ids + trial % 3;  // the node count may exceed the ids in use
        int digits = 1 + trial % 3;
        float fast = CalcIminCriticalById(byId, nodes, digits);
        float lit = calcref::IminCriticalLiteral(l.list, l.s, nodes, digits);
        // Compares the bits, so 0 and -0 would count as different.
        ASSERT_EQ(std::memcmp(&fast, &lit, sizeof fast), 0) << trial << ": " << fast << " vs " << lit;
        ASSERT_EQ(CalcIminCritical(l.list, l.s, nodes, digits), fast) << trial;
    }
}

// A single negative id is refused with an exception, here as the second end of a link. An empty
// list is valid and gives the same value as the search by name.
TEST(Imin, ByIdRejectsNegativeIds)
{
    EXPECT_THROW((void)CalcIminCriticalById({{0, -1, 2.0f}}, 2, 2), std::invalid_argument);
    EXPECT_EQ(CalcIminCriticalById({}, 5, 2), -0.049999997f);
}

}  // namespace

