// The orbit distributions of small networks whose counts can be told by hand.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "reference.h"
#include "topology/graphlets.h"

namespace {

using topotest::DistOf;
using topotest::NetOf;

const char* const kK5 = "A-B A-C A-D A-E B-C B-D B-E C-D C-E D-E";
const char* const kK6 = "A-B A-C A-D A-E A-F B-C B-D B-E B-F C-D C-E C-F D-E D-F E-F";

struct OrbitCase {
    const char* name;
    std::string links;
    // "orbit=count:nodes,count:nodes;..." ; an orbit with nothing after '=' is empty.
    const char* expected;
};

const OrbitCase kCases[] = {
    {"single link", "A-B", "0=1:2;1=;2=;3="},
    {"triangle", "A-B B-C C-A", "0=2:3;1=1:3;2=2:3;3=1:3;14="},
    {"path of three", "A-B B-C", "0=1:2,2:1;1=1:1;2=1:2;3="},
    {"two separate links", "A-B C-D", "0=1:4;1=;2="},
    {"star of three", "X-L1 X-L2 X-L3", "0=1:3,3:1;1=3:1;2=2:3;4=;5=;6=2:3;7=6:1;8=;9=;10=;11=;12=;13="},
    {"four-clique", "A-B A-C A-D B-C B-D C-D",
     "0=3:4;1=3:4;2=6:4;3=3:4;4=6:4;5=6:4;6=6:4;7=6:4;8=6:4;9=6:4;10=6:4;11=6:4;12=6:4;13=6:4;14=1:4;"
     "22=;23=;34=;54=;55="},
    {"path of four", "A-B B-C C-D", "4=1:2;5=1:2;6=;7=;8="},
    {"path of five", "A-B B-C C-D D-E", "4=1:4;5=1:2,2:1;15=1:2;16=1:2;17=2:1;68=;69=;70=;71="},
    {"four-cycle", "A-B B-C C-D D-A", "4=2:4;5=2:4;6=;7=;8=2:4;12=;13="},
    {"triangle with a tail", "A-B B-C C-A D-A", "4=1:2,2:1;5=1:2,2:1;6=2:3;7=6:1;8=;9=2:1;10=2:1;11=1:2;12=;13="},
    {"triangle with two tails on one corner", "X-Y Y-Z Z-X V-X W-X", "9=2:2;10=4:1;11=2:2"},
    {"triangle with tails on two corners", "X-Y Y-Z Z-X W-X V-Y", "9=2:2;10=2:2;11=1:2,2:1"},
    {"diamond", "P-Q P-R P-S Q-R Q-S", "9=4:2;10=4:2;11=2:4;12=2:2;13=2:2"},
    {"tail entered twice", "X-Y Y-Z Z-X X-W X-W", "9=4:1;10=4:1;11=2:2"},
    {"three diamonds on one chord", "C-D A-C A-D B-C B-D E-C E-D", "12=4:3;13=6:2"},
    {"five-star", "X-L1 X-L2 X-L3 X-L4", "22=6:4;23=24:1;34="},
    {"five-star with a link between leaves", "X-L1 X-L2 X-L3 X-L4 L1-L2", "22=6:4;23=24:1"},
    {"six-star", "X-L1 X-L2 X-L3 X-L4 X-L5", "22=24:5;23=120:1"},
    {"centre entering a leaf twice", "X-L1 X-L1 X-L2 X-L3 X-L4", "23=48:1"},
    {"ring of five", "A-B B-C C-D D-E E-A", "15=2:5;16=2:5;17=2:5;22=;23=;34=2:5"},
    {"ring of five with a chord", "A-B B-C C-D D-E E-A A-C", "34=2:5"},
    {"three triangles on one link", "H-I H-A H-B H-C I-A I-B I-C", "54=4:3;55=6:2"},
    {"four triangles on one link", "H-I H-A H-B H-C H-D I-A I-B I-C I-D", "54=12:4;55=24:2"},
    {"three triangles on one link and a side link", "H-I H-A H-B H-C I-A I-B I-C A-B", "54=4:3;55=6:2"},
    {"hubs without their link", "H-A H-B H-C I-A I-B I-C", "54=;55=;49=4:3;50=6:2;43=;44="},
    {"G10 alone", "A-B B-C C-D C-E",
     "18=2:1;19=1:2;20=2:1;21=2:1;27=;28=;29=;30=;35=;36=;37=;38="},
    {"G13 alone", "A-B B-C C-A C-D D-E",
     "27=1:2;28=2:1;29=2:1;30=2:1;18=2:1;19=1:2;20=2:1;21=2:1;35=;36=;37=;38="},
    {"G16 alone", "A-B B-C C-D D-A C-E",
     "35=2:1;36=1:2;37=2:1;38=2:1;18=4:1;19=1:2,2:1;20=2:2;21=4:1;27=;28=;29=;30="},
    {"G17 alone", "H-K H-W1 H-W2 H-P K-W1 K-W2",
     "39=2:1;40=1:2;41=2:1;42=2:1;45=;46=;47=;48=;59=;60=;61="},
    {"G19 alone", "S1-S2 S1-W1 S1-W2 S2-W1 S2-W2 P-W2", "45=2:1;46=1:2;47=2:1;48=2:1;39=;40=;41=;42=;59=;60=;61="},
    {"G24 alone", "H-P H-Q H-R H-S P-Q Q-R R-S",
     "59=1:2;60=2:1;61=1:2;39=2:2;40=1:4;41=4:1;42=2:2;45=2:2;46=1:2,2:1;47=2:2;48=2:2"},
    {"G14 alone", "H-U H-V U-V H-P H-Q", "31=2:2;32=4:1;33=2:2;51=;52=;53=;62=;63=;64="},
    {"two triangles sharing a node", "H-U H-V U-V H-P H-Q P-Q", "31=2:4;32=8:1;33=2:4;43=8:1;44=2:4"},
    {"G21 alone", "T-U T-V U-V U-X V-Y X-Y", "51=2:1;52=1:2;53=1:2;31=;32=;33=;62=;63=;64="},
    {"G25 alone", "M-S M-R X-Y X-S X-R Y-S Y-R", "62=2:2;63=2:2;64=4:1;31=;32=;33=;51=4:2;52=2:4;53=2:2,4:1"},
    {"G12 alone", "T-U1 T-U2 U1-U2 U1-P1 U2-P2", "24=2:1;25=1:2;26=1:2;56=;57=;58=;65=;66=;67="},
    {"four-clique with a tail", "A-B A-C A-D B-C B-D C-D E-A",
     "56=2:3;57=6:1;58=6:1;24=4:3;25=2:3,6:1;26=2:3,6:1;65=;66=;67="},
    {"five-clique without two links at A", "A-D A-E B-C B-D B-E C-D C-E D-E",
     "65=4:1;66=2:2;67=2:2;56=2:2,4:2;57=6:2;58=12:1"},
    {"wheel", "H-R1 H-R2 H-R3 H-R4 R1-R2 R2-R3 R3-R4 R4-R1",
     "68=2:4;69=8:1;70=;71=;15=8:1,10:4;16=8:1,10:4;17=8:4,16:1"},
    {"five-clique without X-Y", "X-A X-B X-C Y-A Y-B Y-C A-B A-C B-C", "70=6:2;71=4:3;68=4:3,6:2;69=8:3"},
    {"G20 alone", "H1-S1 H1-S2 H1-S3 H2-S1 H2-S2 H2-S3", "49=4:3;50=6:2;43=;44="},
    {"G20 with the hub link", "H1-S1 H1-S2 H1-S3 H2-S1 H2-S2 H2-S3 H1-H2", "49=4:3;50=6:2"},
    {"G18 alone", "C-P1 C-P2 P1-P2 C-Q1 C-Q2 Q1-Q2", "43=8:1;44=2:4;49=;50="},
    {"G18 with a link between the pairs", "C-P1 C-P2 P1-P2 C-Q1 C-Q2 Q1-Q2 P1-Q1", "43=8:1;44=2:4;49=;50="},
    {"two hubs on four sides", "H1-S1 H1-S2 H1-S3 H1-S4 H2-S1 H2-S2 H2-S3 H2-S4", "49=12:4;50=24:2"},
    {"three by three", "A-X A-Y A-Z B-X B-Y B-Z C-X C-Y C-Z", "49=12:6;50=12:6;43=;44="},
};

std::vector<std::pair<int, OrbitDistribution>> Expected(const std::string& text)
{
    std::vector<std::pair<int, OrbitDistribution>> out;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        auto eq = item.find('=');
        out.emplace_back(std::stoi(item.substr(0, eq)), DistOf(item.substr(eq + 1)));
    }
    return out;
}

void ExpectShape(const OrbitDistributions& d, const std::string& name)
{
    ASSERT_EQ(d.size(), 73u) << name;
    for (const auto& dist : d)
        for (const auto& [k, v] : dist) {
            EXPECT_GE(k, 1) << name;
            EXPECT_GE(v, 1) << name;
        }
}

TEST(GraphletDistributions, SmallNetworks) {
    for (const OrbitCase& c : kCases) {
        AdjacencyMap adj = NetOf(c.links);
        const AdjacencyMap before = adj;
        OrbitDistributions d = CalcGraphletDegreeDistributions(adj);
        ExpectShape(d, c.name);
        for (const auto& [orbit, want] : Expected(c.expected))
            EXPECT_EQ(d[static_cast<std::size_t>(orbit)], want) << c.name << ", orbit " << orbit;
        EXPECT_EQ(adj, before) << c.name;
        EXPECT_EQ(CalcGraphletDegreeDistributions(adj), d) << c.name;
    }
}

TEST(GraphletDistributions, CompleteGraphsGiveEveryOrderingOfTheOthers) {
    OrbitDistributions k5 = CalcGraphletDegreeDistributions(NetOf(kK5));
    OrbitDistributions k6 = CalcGraphletDegreeDistributions(NetOf(kK6));
    ExpectShape(k5, "K5");
    for (int orbit = 15; orbit <= 71; ++orbit) {
        EXPECT_EQ(k5[static_cast<std::size_t>(orbit)], DistOf("24:5")) << orbit;
        EXPECT_EQ(k6[static_cast<std::size_t>(orbit)], DistOf("120:6")) << orbit;
    }
    EXPECT_EQ(k5[72], DistOf("1:5"));
    EXPECT_EQ(k6[72], DistOf("5:6"));
    EXPECT_EQ(k5[14], DistOf("4:5"));
}

TEST(GraphletDistributions, EmptyMapGivesSeventyThreeEmptyDistributions) {
    OrbitDistributions d = CalcGraphletDegreeDistributions(AdjacencyMap());
    ASSERT_EQ(d.size(), 73u);
    for (const auto& dist : d) EXPECT_TRUE(dist.empty());
}

using Counter = std::vector<OrbitDistribution> (*)(const std::vector<std::string>&, const AdjacencyMap&);

struct CounterRow {
    int graphlet;
    Counter count;
};

const CounterRow kCounters[] = {
    {0, CountG0Orbits},   {1, CountG1Orbits},   {3, CountG3Orbits},   {4, CountG4Orbits},   {5, CountG5Orbits},
    {6, CountG6Orbits},   {7, CountG7Orbits},   {9, CountG9Orbits},   {10, CountG10Orbits}, {11, CountG11Orbits},
    {12, CountG12Orbits}, {13, CountG13Orbits}, {14, CountG14Orbits}, {15, CountG15Orbits}, {16, CountG16Orbits},
    {17, CountG17Orbits}, {18, CountG18Orbits}, {19, CountG19Orbits}, {20, CountG20Orbits}, {21, CountG21Orbits},
    {22, CountG22Orbits}, {23, CountG23Orbits}, {24, CountG24Orbits}, {25, CountG25Orbits}, {26, CountG26Orbits},
    {27, CountG27Orbits}, {28, CountG28Orbits},
};

TEST(GraphletCounters, EachCounterReturnsItsOrbitsInTheJoinedOrder) {
    AdjacencyMap adj = NetOf("A-B A-C A-D B-C B-D C-D D-E E-F F-A C-E X-Y");
    OrbitDistributions all = CalcGraphletDegreeDistributions(adj);
    std::vector<std::string> nodes = AdjacencyNodeList(adj);
    for (const CounterRow& row : kCounters) {
        const GraphletOrbits& info = kGraphletTable[row.graphlet];
        std::vector<OrbitDistribution> own = row.count(nodes, adj);
        ASSERT_EQ(static_cast<int>(own.size()), info.orbits) << "G" << row.graphlet;
        for (int j = 0; j < info.orbits; ++j)
            EXPECT_EQ(own[static_cast<std::size_t>(j)], all[static_cast<std::size_t>(info.firstOrbit + j)])
                << "G" << row.graphlet << " orbit " << info.firstOrbit + j;
        std::vector<OrbitDistribution> none = row.count({}, adj);
        EXPECT_EQ(static_cast<int>(none.size()), info.orbits);
        for (const auto& d : none) EXPECT_TRUE(d.empty());
    }
    int next = 0;
    for (const GraphletOrbits& info : kGraphletTable) {
        EXPECT_EQ(info.firstOrbit, next) << "G" << info.graphlet;
        next += info.orbits;
    }
    EXPECT_EQ(next, kOrbitCount);
}

TEST(GraphletCounters, NodeListDecidesWhoIsCountedAndHowOften) {
    AdjacencyMap adj = NetOf("A-B B-C C-A");
    // A stranger has no neighbours; a node listed twice is entered twice; a
    // node left out is not entered.
    EXPECT_EQ(CountG0Orbits({"A", "A", "B", "Z"}, adj)[0], DistOf("2:3"));
    EXPECT_EQ(CountG1Orbits({"A", "Z"}, adj)[1], DistOf("2:1"));
}

TEST(CliqueOrbits, CountsListedCliquesHoldingTheNode) {
    std::vector<std::string> nodes = {"A", "B", "C", "D"};
    CliqueList cliques = {{"A", "B", "C"}, {"B", "C", "D"}, {"A", "A", "D"}};
    auto d = CountCliqueOrbits(nodes, AdjacencyMap(), cliques);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], DistOf("2:4"));  // A: 2 (once for the entry holding it twice), B 2, C 2, D 2
    EXPECT_EQ(CountCliqueOrbits(nodes, AdjacencyMap(), {})[0], OrbitDistribution());
    EXPECT_EQ(CountCliqueOrbits({}, AdjacencyMap(), cliques)[0], OrbitDistribution());
}

TEST(GraphletCounters, DegreesInTheHundredsDoNotOverflow) {
    // A centre of 300 leaves: 300*299*298*297 orderings of four leaves.
    std::string links;
    for (int i = 0; i < 300; ++i) links += "X-L" + std::to_string(i) + " ";
    OrbitDistributions d = CalcGraphletDegreeDistributions(NetOf(links));
    EXPECT_EQ(d[23], (OrbitDistribution{{std::int64_t{300} * 299 * 298 * 297, 1}}));
    EXPECT_EQ(d[22], (OrbitDistribution{{std::int64_t{299} * 298 * 297, 300}}));
}

}  // namespace

namespace {

// Beyond a few thousand nodes (8,192) the link test leaves the bitset for the
// pair table: disjoint copies of one small network and of a path of three
// give every count of each as often as it is copied. The small network,
// which nearly every orbit holds, is copied a hundred times; the paths, which
// cost next to nothing to count, take the network past the bitset's size.
TEST(GraphletDistributions, LargeNetworksCountLikeTheirParts) {
    std::mt19937 rng(5);
    std::vector<std::string> one = topotest::RandomLinks(rng, 10, 0.5, true, false);
    const std::vector<std::string> path = topotest::LinksOf("pa-pb pb-pc");
    OrbitDistributions single = CalcGraphletDegreeDistributions(BuildAdjacencyMap(one));
    OrbitDistributions pathCounts = CalcGraphletDegreeDistributions(BuildAdjacencyMap(path));
    constexpr std::int64_t kCopies = 100, kPaths = 2900;
    std::vector<std::string> many;
    auto copy = [&](const std::vector<std::string>& links, const std::string& prefix) {
        for (const std::string& key : links) {
            auto [a, b] = LinkEnds(key);
            many.push_back(MakeLinkKey(prefix + std::string(a), prefix + std::string(b)));
        }
    };
    // Named alike, so that the numbers of the paths' nodes lie among those
    // of the copies.
    for (std::int64_t c = 0; c < kPaths; ++c) {
        const std::string prefix = "g" + std::to_string(c) + "_";
        if (c < kCopies) copy(one, prefix);
        copy(path, prefix);
    }
    const AdjacencyMap adj = BuildAdjacencyMap(many);
    ASSERT_GT(adj.size(), 8192u);
    OrbitDistributions all = CalcGraphletDegreeDistributions(adj);
    ASSERT_EQ(all.size(), single.size());
    std::size_t held = 0;
    for (std::size_t o = 0; o < all.size(); ++o) {
        OrbitDistribution want;
        for (const auto& [k, v] : single[o]) want[k] += v * kCopies;
        for (const auto& [k, v] : pathCounts[o]) want[k] += v * kPaths;
        held += !single[o].empty();
        EXPECT_EQ(all[o], want) << "orbit " << o;
    }
    EXPECT_GT(held, 60u) << held;
}

}  // namespace
