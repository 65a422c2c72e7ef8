// Every per-node orbit count against a brute-force count of graphlet maps.
#include <gtest/gtest.h>

#include <sstream>

#include "reference.h"
#include "topology/graphlets.h"
#include "topology/orbit_counts.h"

namespace {

using topotest::BruteCounts;
using topotest::BruteGraphlet;

// The plain rule: the count of a node for an orbit is the number of one-to-one
// maps of the graphlet into the network that keep every link of the graphlet
// and send the orbit's vertex to the node, divided by the factor below.
// Shapes: vertex 0.. in the order given by each comment.
struct PlainOrbit {
    int orbit;
    int nodes;
    const char* links;
    int at;
    std::int64_t divisor;
};

const PlainOrbit kPlain[] = {
    // G0 link; G1 path 0-1-2: one map per ordered pair, the middle counts unordered pairs.
    {0, 2, "01", 0, 1},
    {1, 3, "01 12", 1, 2},
    {2, 3, "01 12", 0, 1},
    // G2 triangle: each clique once.
    {3, 3, "01 02 12", 0, 2},
    // G3 path 0-1-2-3; G4 star centre 0; G5 ring 0-1-2-3.
    {4, 4, "01 12 23", 0, 1},
    {5, 4, "01 12 23", 1, 1},
    {6, 4, "01 02 03", 1, 1},
    {7, 4, "01 02 03", 0, 1},
    {8, 4, "01 12 23 30", 0, 1},
    // G6 triangle 0,1,2 with pendant 3 on 0: pendant, attachment, base.
    {9, 4, "01 02 12 03", 3, 1},
    {10, 4, "01 02 12 03", 0, 1},
    {11, 4, "01 02 12 03", 1, 1},
    // G7 diamond, chord 1-2: a node of degree 2, a chord end.
    {12, 4, "01 02 12 13 23", 0, 1},
    {13, 4, "01 02 12 13 23", 1, 1},
    // G8 four-clique: each clique once.
    {14, 4, "01 02 03 12 13 23", 0, 6},
    // G9 path 0-1-2-3-4.
    {15, 5, "01 12 23 34", 0, 1},
    {16, 5, "01 12 23 34", 1, 1},
    {17, 5, "01 12 23 34", 2, 1},
    // G10 centre 0 with arm middle 1, leaves 2, 3, arm end 4 on 1.
    {18, 5, "01 02 03 14", 4, 1},
    {19, 5, "01 02 03 14", 2, 1},
    {20, 5, "01 02 03 14", 1, 1},
    {21, 5, "01 02 03 14", 0, 1},
    // G11 star centre 0.
    {22, 5, "01 02 03 04", 1, 1},
    {23, 5, "01 02 03 04", 0, 1},
    // G12 triangle top 0, base 1, 2, pendants 3 on 1 and 4 on 2.
    {24, 5, "01 02 12 13 24", 0, 1},
    {25, 5, "01 02 12 13 24", 1, 1},
    {26, 5, "01 02 12 13 24", 3, 1},
    // G13 triangle 0, 1, 2 with the path 2-3-4.
    {27, 5, "01 02 12 23 34", 0, 1},
    {28, 5, "01 02 12 23 34", 2, 1},
    {29, 5, "01 02 12 23 34", 3, 1},
    {30, 5, "01 02 12 23 34", 4, 1},
    // G14 hub 0 on the triangle 0, 1, 2 with pendants 3, 4.
    {31, 5, "01 02 12 03 04", 1, 1},
    {32, 5, "01 02 12 03 04", 0, 1},
    {33, 5, "01 02 12 03 04", 3, 1},
    // G15 ring of five.
    {34, 5, "01 12 23 34 40", 0, 1},
    // G16 ring 0-1-2-3-0 with pendant 4 on 0: opposite, neighbour, attachment, pendant.
    {35, 5, "01 12 23 30 04", 2, 1},
    {36, 5, "01 12 23 30 04", 1, 1},
    {37, 5, "01 12 23 30 04", 0, 1},
    {38, 5, "01 12 23 30 04", 4, 1},
    // G17 diamond spine 0-1, wings 2, 3, pendant 4 on 0: free spine end, wing, hub, pendant.
    {39, 5, "01 02 03 12 13 04", 1, 1},
    {40, 5, "01 02 03 12 13 04", 2, 1},
    {41, 5, "01 02 03 12 13 04", 0, 1},
    {42, 5, "01 02 03 12 13 04", 4, 1},
    // G18 two triangles sharing 0.
    {43, 5, "01 02 12 03 04 34", 0, 1},
    {44, 5, "01 02 12 03 04 34", 1, 1},
    // G19 diamond spine 0-1, wings 2, 3, pendant 4 on 3: free wing, spine end, bearing wing, pendant.
    {45, 5, "01 02 03 12 13 34", 2, 1},
    {46, 5, "01 02 03 12 13 34", 0, 1},
    {47, 5, "01 02 03 12 13 34", 3, 1},
    {48, 5, "01 02 03 12 13 34", 4, 1},
    // G20 hubs 0, 1; sides 2, 3, 4.
    {49, 5, "02 03 04 12 13 14", 2, 1},
    {50, 5, "02 03 04 12 13 14", 0, 1},
    // G21 top 0, chord 1-2, base 3 on 1 and 4 on 2, 3-4.
    {51, 5, "01 02 12 13 24 34", 0, 1},
    {52, 5, "01 02 12 13 24 34", 1, 1},
    {53, 5, "01 02 12 13 24 34", 3, 1},
    // G22 hubs 0-1, outer 2, 3, 4.
    {54, 5, "01 02 03 04 12 13 14", 2, 1},
    {55, 5, "01 02 03 04 12 13 14", 0, 1},
    // G23 four-clique 0..3 with pendant 4 on 0.
    {56, 5, "01 02 03 12 13 23 04", 1, 1},
    {57, 5, "01 02 03 12 13 23 04", 0, 1},
    {58, 5, "01 02 03 12 13 23 04", 4, 1},
    // G24 path 0-1-2-3 with hub 4.
    {59, 5, "01 12 23 40 41 42 43", 0, 1},
    {60, 5, "01 12 23 40 41 42 43", 4, 1},
    {61, 5, "01 12 23 40 41 42 43", 1, 1},
    // G25 centre 0 on sides 1, 2; ends 3-4 linked to both sides.
    {62, 5, "01 02 34 13 23 14 24", 1, 1},
    {63, 5, "01 02 34 13 23 14 24", 3, 1},
    {64, 5, "01 02 34 13 23 14 24", 0, 1},
    // G26 all pairs but 0-3 and 0-4: centre 0, full 1, 2, ends 3, 4.
    {65, 5, "01 02 12 13 14 23 24 34", 0, 1},
    {66, 5, "01 02 12 13 14 23 24 34", 1, 1},
    {67, 5, "01 02 12 13 14 23 24 34", 3, 1},
    // G27 wheel, hub 0, rim 1-2-3-4-1.
    {68, 5, "01 02 03 04 12 23 34 41", 1, 1},
    {69, 5, "01 02 03 04 12 23 34 41", 0, 1},
    // G28 all pairs but 0-1.
    {70, 5, "02 03 04 12 13 14 23 24 34", 0, 1},
    {71, 5, "02 03 04 12 13 14 23 24 34", 2, 1},
    // G29 five-clique: each clique once.
    {72, 5, "01 02 03 04 12 13 14 23 24 34", 0, 24},
};

std::vector<std::pair<int, int>> DigitLinks(const std::string& text)
{
    std::vector<std::pair<int, int>> links;
    std::istringstream in(text);
    std::string w;
    while (in >> w) links.emplace_back(w[0] - '0', w[1] - '0');
    return links;
}

// The same counts with repeated entries: a walk that takes a link from a list
// takes it once per entry. Vertices are the counters' positions a (the node),
// b, c, d, e; "xy*" is a link the counter walks, "xy" one it only tests. The
// four-cycle and diamond counters take d from the node list (no weight).
const char* const kWalked[73] = {
    "ab*", "ab* ac*", "ab* bc*", "ab ac bc",
    "ab* bc* cd*", "ab* ac* cd*", "ab* bc* bd*", "ab* ac* ad*", "ab* ac* bd cd",
    "ab* bc* bd* cd", "ab* ac* ad* cd", "ab* ac* bd* bc",
    "ab* ac* bc bd cd", "ab* ac* ad bc cd", "ab ac ad bc bd cd",
    "ab* bc* cd* de*", "ab* ac* cd* de*", "ab* bc* ad* de*",
    "ab* bc* cd* ce*", "ab* bc* cd* be*", "ab* ac* cd* ce*", "ab* bc* ad* ae*",
    "ab* bc* bd* be*", "ab* ac* ad* ae*",
    "ab* ac* bd* ce* bc", "ab* ac* ad* ce* bc", "ab* bc* cd* be* ce",
    "ab* ac* cd* de* bc", "ab* ac* ad* de* bc", "ab* ac* bd* be* de", "ab* bc* cd* ce* de",
    "ab* ac* cd* ce* bc", "ab* ac* ad* ae* bc", "ab* bc* bd* be* de",
    "ab* ac* cd* be* de",
    "ab* ac* bd* de* cd", "ab* ac* bd* ce* cd", "ab* ac* bd* ae* cd", "ab* bc* bd* ce* de",
    "ab* ac* bd* de* cd ad", "ab* ac* bd* ce* cd bc", "ab* ac* bd* ae* cd ad", "ab* bc* bd* ce* de be",
    "ab* ac* ad* ae* bc de", "ab* ac* cd* ce* bc de",
    "ab* ac* bd* de* cd bc", "ab* ac* bd* ce* cd ad", "ab* ac* bd* ae* cd bc", "ab* bc* bd* ce* de cd",
    "ab* ac* bd* be* cd ce", "ab* ac* ad* be* de ce",
    "ab* ac* bd* ce* bc de", "ab* ac* ad* ce* bc de", "ab* ac* cd* be* bd de",
    "ab* ac* bd* be* bc cd ce", "ab* ac* ad* ae* bc cd ce",
    "ab* ac* ad* be* bc bd cd", "ab* ac* ad* ae* bc bd cd", "ab* bc* bd* be* cd ce de",
    "ab* ac* bd* be* bc cd de", "ab* ac* ad* ae* bd ce de", "ab* ac* ad* be* bc cd ce",
    "ab* ac* ad* be* bd ce de", "ab* ac* ad* ce* bc bd de", "ab* ac* bd* de* be cd ce",
    "ab* ac* bd* be* bc cd ce de", "ab* ac* ad* ae* bc cd ce de", "ab* ac* ad* be* bc bd cd ce",
    "ab* ac* ad* be* bd cd ce de", "ab* ac* ad* ae* bc be cd de",
    "ab* ac* ad* be* bc bd cd ce de", "ab* ac* ad* ae* bc bd cd ce de",
    "ab ac ad ae bc bd be cd ce de",
};

struct WalkedOrbit {
    BruteGraphlet shape;
    std::vector<std::pair<int, int>> walked;
};

WalkedOrbit ParseWalked(const std::string& text)
{
    WalkedOrbit w{{0, {}}, {}};
    std::istringstream in(text);
    std::string t;
    while (in >> t) {
        std::pair<int, int> link{t[0] - 'a', t[1] - 'a'};
        w.shape.links.push_back(link);
        if (t.size() > 2) w.walked.push_back(link);
        w.shape.nodes = std::max({w.shape.nodes, link.first + 1, link.second + 1});
    }
    return w;
}

std::int64_t WalkedDivisor(int orbit)
{
    return orbit == 1 ? 2 : orbit == 3 ? 2 : orbit == 14 ? 6 : orbit == 72 ? 24 : 1;
}

void ExpectOrbitCounts(const AdjacencyMap& adj, const std::vector<std::vector<std::int64_t>>& fast, int orbit,
                       const topotest::Counts& want, const std::string& what)
{
    std::size_t i = 0;
    for (const auto& [id, list] : adj) {
        ASSERT_EQ(fast[static_cast<std::size_t>(orbit)][i], want.at(id)) << what << " orbit " << orbit << " node " << id;
        ++i;
    }
}

TEST(OrbitReference, EveryOrbitFollowsThePlainRuleOnSimpleNetworks) {
    std::mt19937 rng(20261215);
    for (int round = 0; round < 50; ++round) {
        int n = 8 + round % 5;
        double p = 0.25 + 0.05 * (round % 7);
        AdjacencyMap adj = BuildAdjacencyMap(topotest::RandomLinks(rng, n, p, false, false));
        auto fast = topo::CalcNodeOrbitCounts(adj);
        ASSERT_EQ(fast.size(), 73u);
        for (const PlainOrbit& o : kPlain) {
            BruteGraphlet g{o.nodes, DigitLinks(o.links)};
            ExpectOrbitCounts(adj, fast, o.orbit, BruteCounts(adj, g, o.at, {}, o.divisor),
                              "round " + std::to_string(round));
        }
    }
}

TEST(OrbitReference, RepeatedKeysWeighEveryWalkedEntry) {
    std::mt19937 rng(4242);
    for (int round = 0; round < 50; ++round) {
        int n = 8 + round % 5;
        double p = 0.25 + 0.05 * (round % 7);
        std::vector<std::string> links = topotest::RandomLinks(rng, n, p, true, false);
        AdjacencyMap adj = BuildAdjacencyMap(links);
        auto fast = topo::CalcNodeOrbitCounts(adj);
        // The node list of the public counters also holds nodes without links.
        std::vector<std::string> nodes = AdjacencyNodeList(adj);
        nodes.push_back("isolated1");
        nodes.insert(nodes.begin(), "isolated0");
        OrbitDistributions dists = CalcGraphletDegreeDistributions(adj);
        for (int orbit = 0; orbit < 73; ++orbit) {
            WalkedOrbit w = ParseWalked(kWalked[orbit]);
            topotest::Counts want = BruteCounts(adj, w.shape, 0, w.walked, WalkedDivisor(orbit));
            ExpectOrbitCounts(adj, fast, orbit, want, "round " + std::to_string(round));
            ASSERT_EQ(dists[static_cast<std::size_t>(orbit)], topotest::Distribution(nodes, want)) << orbit;
        }
    }
}

}  // namespace
