// The summary tables of one network.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "psg/nettables.h"
#include "psgfixtures.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace {

using nettest::K;
using psgtest::Rows;
using tvtest::ReadAll;
using psgtest::StarNet;
using Row = std::vector<std::string>;

// Adds to the star network the fields the tables print. The counts are set by hand and must agree
// with the maps and lists: iNumOfHubLinks is 4 because A ends four of the five links, and
// iNumOfCommNodes is 3 for A, B and C. D and E get no community, so the link A-D prints 0 there.
VGRClass LoadedStar()
{
    VGRClass net = StarNet();
    net.sName = "star";
    net.sMol = "star.pdb";
    net.sSourceFile = "star.vgr";
    net.fMinFreq = 100;
    net.fMinCons = 0.5f;
    net.sMergeClust = "imin";
    net.fImin = 3.25f;
    net.iNumOfHubLinks = 4;
    net.iNumOfComms = 2;
    net.iNumOfCommNodes = 3;
    net.iNumOfCommLinks = 3;
    // The outer index is the community number less one: entry 0 is printed under "Comm : 1". The
    // grouping repeats the mLinkComm values from StarNet (1, 1, 2), which the links table shows.
    net.vvsCommLinks = {{K("A", "B"), K("A", "C")}, {K("B", "C")}};
    // With A already in community 1, that community has two nodes and community 2 has one, C. B-C
    // belongs to community 2 although its end B counts in community 1.
    net.mNodeComm["B"] = 1;
    net.mNodeComm["C"] = 2;
    // Differs from the mNodeForce of 40 that StarNet gives A, so the 7.5 in the hubs table shows
    // which map its Force column reads.
    net.mHubForce["A"] = 7.5f;
    net.mNodeCluster["A"] = 1;
    net.mLinkCluster[K("A", "B")] = 1;
    return net;
}

// GoogleTest builds a new fixture for each test, so each has its own directory. WriteNetTables
// appends _info.csv, _hubs.csv, _links.csv and _comm.txt to the stem.
class NetTables : public ::testing::Test {
protected:
    std::string Stem() const { return dir.file("s"); }
    tvtest::TempDir dir;
};

TEST_F(NetTables, PropertyTableRowsInOrder)
{
    VGRClass net = LoadedStar();
    net.sBaseName = Stem();
    WriteNetTables(net);
    EXPECT_EQ(ReadAll(Stem() + "_info.csv"),
              "Property,Value\nNetName,star\nPDBFile,star.pdb\nNetFile,star.vgr\nMinFreq,100\nMinCons,0.5\n"
              "MergeClust,imin\nGly,Yes\nImin,3.25\nLNodes,5\nLinks,5\nHubs,1\nHLinks,4\nCommunities,2\n"
              "CommNodes,3\nCommLinks,3\n");
}

// A single network gives 16 lines, header included; NetNum and NetList make it 18 and stand right
// after NetName.
TEST_F(NetTables, CombinedNetworkListsItsSourcesAndQuotesCommas)
{
    VGRClass net = LoadedStar();
    net.sBaseName = Stem();
    net.iNumOfNets = 3;
    net.vsNets = {"a", "b,1", "c\"q"};
    WriteNetTables(net);
    // Reading has already cut the text at newlines, so this separator leaves each line whole in
    // field 0. Splitting at commas would break the quoted names apart.
    auto rows = Rows(Stem() + "_info.csv", "\n");
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[2][0], "NetNum,3");
    EXPECT_EQ(rows[3][0], "NetList,a,\"b,1\",\"c\"\"q\"");
}

TEST_F(NetTables, HubAndLinkTablesWithAndWithoutOutValues)
{
    for (bool outVal : {false, true}) {
        SCOPED_TRACE(outVal);
        VGRClass net = LoadedStar();
        net.sBaseName = Stem();
        net.bOutValLoaded = outVal;
        // Set in both passes, so the first pass shows that bOutValLoaded, and not the presence of
        // a value, decides on the extra columns.
        net.mNodeOutVal["A"] = 1.5f;
        WriteNetTables(net);
        auto hubs = Rows(Stem() + "_hubs.csv", ",");
        auto links = Rows(Stem() + "_links.csv", ",");
        ASSERT_EQ(hubs.size(), 2u);
        ASSERT_EQ(links.size(), 6u);
        if (outVal) {
            EXPECT_EQ(hubs[0], (Row{"N", "Hub", "OutValue", "Freq", "Force", "Clust", "Comm"}));
            EXPECT_EQ(hubs[1], (Row{"1", "A", "1.5", "65", "7.5", "1", "1"}));
            EXPECT_EQ(links[0], (Row{"N", "Node1", "Node2", "OutValue1", "OutValue2", "Freq", "Force",
                                     "IsNode1Hub?", "IsNode2Hub?", "Clust", "Comm"}));
            // B has no out value and prints 0, while A prints its 1.5.
            EXPECT_EQ(links[1], (Row{"1", "A", "B", "1.5", "0", "50", "10", "Yes", "No", "1", "1"}));
        } else {
            EXPECT_EQ(hubs[0], (Row{"N", "Hub", "Freq", "Force", "Clust", "Comm"}));
            EXPECT_EQ(hubs[1], (Row{"1", "A", "65", "7.5", "1", "1"}));
            EXPECT_EQ(links[0], (Row{"N", "Node1", "Node2", "Freq", "Force", "IsNode1Hub?", "IsNode2Hub?", "Clust",
                                     "Comm"}));
            // Numbers come out with six significant digits: 1234567 becomes 1.23457e+06, and
            // 12.34567 in row 5 becomes 12.3457.
            EXPECT_EQ(links[3], (Row{"3", "A", "D", "70", "1.23457e+06", "Yes", "No", "0", "0"}));
            EXPECT_EQ(links[5], (Row{"5", "B", "C", "90", "12.3457", "No", "No", "0", "2"}));
        }
    }
}

TEST_F(NetTables, LabelWithCommaStaysOneField)
{
    VGRClass net = nettest::Net({"x,1", "y"}, {nettest::L{"x,1", "y"}});
    net.vsSeleLinks = net.vsLinks;
    net.iNumOfSeleLinks = 1;
    net.sBaseName = Stem();
    WriteNetTables(net);
    auto lines = Rows(Stem() + "_links.csv", "\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][0], "1,\"x,1\",y,100,10,No,No,0,0");
}

// Community 1 has 2 links, 2 nodes, 1 hub and 2 hub links, hence 2/2 = 1, 1/2 = 0.5, 2/2 = 1 and
// 2/2 = 1 for the four ratios. Link numbers start again at 1 in the next block.
TEST_F(NetTables, CommunityReportBlocks)
{
    VGRClass net = LoadedStar();
    net.sBaseName = Stem();
    WriteNetTables(net);
    // The first column is 12 characters wide and the others 15, right-aligned, as in the rows
    // below it.
    const std::string head =
        "           N          Node1          Node2           Freq         AvgInt    IsNode1Hub?    IsNode2Hub?\n";
    EXPECT_EQ(ReadAll(Stem() + "_comm.txt"),
              "Comm       : 1\nLinks      : 2\nNodes      : 2\nHubs       : 1\nHLinks     : 2\n"
              "L/N Ratio  : 1\nH/N Ratio  : 0.5\nHL/N Ratio : 1\nHL/L Ratio : 1\n" +
                  head +
                  "           1              A              B             50             10            Yes"
                  "             No\n"
                  "           2              A              C             60           12.5            Yes"
                  "             No\n\n"
                  "Comm       : 2\nLinks      : 1\nNodes      : 1\nHubs       : 0\nHLinks     : 0\n"
                  "L/N Ratio  : 1\nH/N Ratio  : 0\nHL/N Ratio : 0\nHL/L Ratio : 0\n" +
                  head +
                  "           1              B              C             90        12.3457             No"
                  "             No\n\n");
}

// Community 2 would divide 1 by 0 for L/N, and community 3 has neither nodes nor links. Plain
// floating-point division would print inf or nan there.
TEST_F(NetTables, RatiosOverNothingAreZero)
{
    VGRClass net = LoadedStar();
    net.sBaseName = Stem();
    net.iNumOfComms = 3;
    net.vvsCommLinks.push_back({});  // community 3: no links, no nodes
    net.mNodeComm["C"] = 1;          // community 2 keeps its link but no node
    WriteNetTables(net);
    const std::string text = ReadAll(Stem() + "_comm.txt");
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_NE(text.find("Comm       : 2\nLinks      : 1\nNodes      : 0\nHubs       : 0\nHLinks     : 0\n"
                        "L/N Ratio  : 0\nH/N Ratio  : 0\nHL/N Ratio : 0\nHL/L Ratio : 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("Comm       : 3\nLinks      : 0\n"), std::string::npos);
}

TEST_F(NetTables, EmptyNetworkHeadersOnly)
{
    VGRClass net = nettest::Net({"A"}, {});
    net.sBaseName = Stem();
    WriteNetTables(net);
    EXPECT_EQ(ReadAll(Stem() + "_hubs.csv"), "N,Hub,Freq,Force,Clust,Comm\n");
    EXPECT_EQ(ReadAll(Stem() + "_links.csv"), "N,Node1,Node2,Freq,Force,IsNode1Hub?,IsNode2Hub?,Clust,Comm\n");
    EXPECT_EQ(ReadAll(Stem() + "_comm.txt"), "");
    // The newline in front keeps "HLinks,0" and "CommLinks,0" from matching.
    EXPECT_NE(ReadAll(Stem() + "_info.csv").find("\nLinks,0\n"), std::string::npos);
}

// A table that cannot be made is one that could not be opened; one made and
// then not written (a full device under its name) could not be written.
TEST_F(NetTables, UnwritableStemEndsTheStep)
{
    // On Linux /dev/full opens normally and then fails writes with "No space left on device", so
    // this case gets past the open and fails later.
    std::filesystem::create_symlink("/dev/full", dir.file("full_info.csv"));
    const struct {
        std::string stem;
        const char* message;
    } cases[] = {
        {dir.file("none/s"), "^unable to open text file: .*none/s_info.csv: No such file or directory\n$"},
        {dir.file("full"), "^unable to write file: .*full_info.csv: No space left on device\n$"},
    };
    for (const auto& c : cases) {
        VGRClass net = LoadedStar();
        net.sBaseName = c.stem;
        // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test
        // run, and matches the message against the child's stderr.
        EXPECT_EXIT(tvtest::Guard([&] { WriteNetTables(net); }), ::testing::ExitedWithCode(1), c.message) << c.stem;
    }
}

}  // namespace
