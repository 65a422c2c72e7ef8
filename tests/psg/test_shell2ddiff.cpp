// The shells of two networks drawn together.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "psg/shell2ddiff.h"
#include "psgfixtures.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/strings.h"

namespace {

using nettest::K;
using nettest::L;

// Selects all links and sets the name, which the difference table prints as the owner of a link
// found in only one network.
VGRClass Selected(VGRClass net, const std::string& name)
{
    net.sName = name;
    net.vsSeleLinks = net.vsLinks;
    net.iNumOfSeleLinks = static_cast<int>(net.vsLinks.size());
    return net;
}

// Holds two small networks that share the link R-A; A-B is only in the first and R-C only in the
// second. They are rebuilt for each test, so a test may change them freely.
class ShellDiff : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultEnv();
        // Network 1: R-A and A-B; network 2: R-A and R-C.
        n1 = Selected(nettest::Net({"R", "A", "B"}, {L{"R", "A", 10, 50}, L{"A", "B", 4, 60}}), "one");
        n2 = Selected(nettest::Net({"R", "A", "C"}, {L{"R", "A", 12, 70}, L{"R", "C", 3, 80}}), "two");
    }
    // The settings are global, so they are put back for whatever runs next in this process.
    void TearDown() override { SetDefaultEnv(); }
    VGRClass n1, n2;
    // The comparison colours of a run with the default settings.
    OwnerColours colours{"#80FF00", "#FF8000", "#CD80FF"};
};

// A-R is in both networks and is listed once, at its place in network 1.
TEST_F(ShellDiff, JointListKeepsNetworkOneOrderThenAddsNetworkTwo)
{
    EXPECT_EQ(JointLinkList(n1, n2), (std::vector<std::string>{K("A", "R"), K("A", "B"), K("C", "R")}));
}

// A node takes the shared colour if it ends a shared link: R and A do, through R-A. B ends only a
// link of network 1 and C only one of network 2. The layers number the nodes R 0, A 1, C 2, B 3,
// so A-B is drawn as "1 -- 3".
TEST_F(ShellDiff, WorkedExample)
{
    const ShellLayers s = BuildShellLayers(JointLinkList(n1, n2), {"R"}, 2);
    EXPECT_EQ(s.vvsLayers, (std::vector<std::vector<std::string>>{{"R"}, {"A", "C"}, {"B"}}));
    const std::string text = Shell2DDiffText(n1, n2, s, "neato -Tpng -o d.png d.dot", colours);
    EXPECT_EQ(text.rfind("graph s2d_diff\n{\n    // use this command: neato -Tpng -o d.png d.dot\n", 0), 0u);
    // Builds the full expected line of a node drawn as a circle, the shape of a node that is a hub
    // in neither network.
    auto node = [](int i, const char* id, const char* pos, const char* fill) {
        return "    " + std::to_string(i) + " [label=\"" + id + "\", pos=\"" + pos +
               "!\", fontcolor=\"#000000\", fillcolor=\"" + fill +
               "\", shape=\"circle\", width=2, height=2, fontsize=20];\n";
    };
    EXPECT_NE(text.find(node(0, "R", "0,0", "#80FF00")), std::string::npos) << text;
    EXPECT_NE(text.find(node(1, "A", "0,4.66667", "#80FF00")), std::string::npos) << text;
    EXPECT_NE(text.find(node(3, "B", "0,8", "#FF8000")), std::string::npos) << text;
    // Only C has this fill, so its position need not be spelled out.
    EXPECT_NE(text.find("\", fillcolor=\"#CD80FF\""), std::string::npos);
    EXPECT_NE(text.find("    1 -- 0 [color=\"#80FF00\", style=\"setlinewidth(5)\"];\n"), std::string::npos);
    EXPECT_NE(text.find("    1 -- 3 [color=\"#FF8000\", style=\"setlinewidth(5)\"];\n"), std::string::npos);
    EXPECT_NE(text.find("    2 -- 0 [color=\"#CD80FF\", style=\"setlinewidth(5)\"];\n"), std::string::npos);

    std::istringstream in(Shell2DDiffTable(n1, n2, s));
    std::vector<std::vector<std::string>> table;
    for (std::string line; std::getline(in, line);) table.push_back(Split(line, ","));
    ASSERT_EQ(table.size(), 4u);
    // The header is checked too: it must have as many columns as the rows.
    for (const auto& r : table) EXPECT_EQ(r.size(), 19u);
    // Values come in pairs, network 1 before network 2: forces 10 and 12, frequencies 50 and 70.
    // The last two columns are the layers of the two nodes.
    EXPECT_EQ(table[1], (std::vector<std::string>{"A", "R", "Shared", "10", "12", "50", "70", "0", "0", "No", "No",
                                                  "No", "No", "0", "0", "0", "0", "1", "0"}));
    // The network that lacks the link prints 0 for its force and frequency.
    EXPECT_EQ(table[2], (std::vector<std::string>{"A", "B", "one", "4", "0", "60", "0", "0", "0", "No", "No", "No",
                                                  "No", "0", "0", "0", "0", "1", "2"}));
    EXPECT_EQ(table[3][2], "two");
    EXPECT_EQ(table[3][3], "0");
    EXPECT_EQ(table[3][4], "3");
}

// R is a hub in both networks and becomes a pentagon; A is a hub in the first only and becomes a
// square. C ends B-C from network 1 and C-R from network 2, so it is coloured as shared although
// no single link of it is.
TEST_F(ShellDiff, ShapesByHubsOfBothNetworksAndMixedOwnersAreShared)
{
    n1.vsHubs = {"A", "R"};
    n2.vsHubs = {"R"};
    // B ends a network-1 link, C a network-2 link; a node ending one of
    // each is shared.
    n1.vsLinks.push_back(K("B", "C"));
    // Added as a bare key, without force or frequency; this test looks only at shapes and node
    // colours.
    n1.vsSeleLinks.push_back(K("B", "C"));
    n2.vsLinks.push_back(K("C", "D"));
    n2.vsSeleLinks.push_back(K("C", "D"));
    const ShellLayers s = BuildShellLayers(JointLinkList(n1, n2), {"R"}, 3);
    const std::string text = Shell2DDiffText(n1, n2, s, "x", colours);
    EXPECT_NE(text.find("[label=\"R\", pos=\"0,0!\", fontcolor=\"#000000\", fillcolor=\"#80FF00\", shape=\"pentagon\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[label=\"A\", pos=\"0,4.66667!\", fontcolor=\"#000000\", fillcolor=\"#80FF00\", "
                        "shape=\"square\""),
              std::string::npos)
        << text;
    // C is found by its label and its line cut out, so the check does not depend on its position.
    // The assertion comes first because substr throws if the label is missing.
    const auto c = text.find("[label=\"C\"");
    ASSERT_NE(c, std::string::npos);
    const std::string lineC = text.substr(c, text.find('\n', c) - c);
    EXPECT_NE(lineC.find("fillcolor=\"#80FF00\", shape=\"circle\""), std::string::npos) << lineC;
    const auto d = text.find("[label=\"D\"");
    ASSERT_NE(d, std::string::npos);
    // D ends only C-D, a link of network 2, and takes that network's colour.
    EXPECT_NE(text.substr(d, text.find('\n', d) - d).find("fillcolor=\"#CD80FF\""), std::string::npos);
}

// Without a step there are no links, so the table is its header alone.
TEST_F(ShellDiff, RadiusZeroDrawsNothing)
{
    tvtest::TempDir dir;
    WriteShell2DDiff(n1, n2, {"R"}, 0, dir.file("z"), colours);
    EXPECT_EQ(psgtest::Rows(dir.file("z.csv"), ",").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("z.dot")));
}

// Here the base name is an argument and not a field of the network, and its directory does not
// exist. The error names the picture.
TEST_F(ShellDiff, UncreatableOutputsEndTheStep)
{
    tvtest::TempDir dir;
    EXPECT_EXIT(tvtest::Guard([&] { WriteShell2DDiff(n1, n2, {"R"}, 1, dir.file("none/z"), colours); }),
                ::testing::ExitedWithCode(1),
                "^unable to create a shell2D diff representation: .*none/z.png: No such file or directory\n$");
}

}  // namespace
