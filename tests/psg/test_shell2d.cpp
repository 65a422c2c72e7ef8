// Shells of nodes around roots and their graphviz drawing.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "network/shells.h"
#include "psg/shell2d.h"
#include "psgfixtures.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/linkkey.h"
#include "lifecycle/process.h"
#include "util/strings.h"

namespace {

using nettest::K;
using nettest::L;
using tvtest::ReadAll;

// The layer walk and root pruning written out step by step: the layer list
// grows by GetNextShellNodes exactly radius times, the shell links come from
// GetNextShellLinks, links between roots are dropped and layer 0 keeps the
// roots with a drawn link. Trailing empty layers are cut, as the fast walk
// never makes them.
ShellLayers LiteralLayers(const VGRClass& net, const std::vector<std::string>& roots, int radius)
{
    std::vector<std::vector<std::string>> layers{roots};
    for (int k = 0; k < radius; ++k) layers.push_back(GetNextShellNodes(layers, net.vsSeleLinks));
    ShellLayers out;
    std::map<std::string, int> count;
    // The links are collected while layer 0 still holds the full root list. Pruning has to wait,
    // since it depends on which links remain.
    for (const std::string& link : GetNextShellLinks(layers, net.vsSeleLinks)) {
        auto ends = SplitLink(link);
        const bool a = VecContains(roots, ends[0]), b = VecContains(roots, ends[1]);
        // A dropped link counts for neither root. With roots R1, R2, R3 and links R1-R2, R1-A,
        // R2-R3, only R1 gets a count.
        if (a && b) continue;
        out.vsDrawnLinks.push_back(link);
        if (a) ++count[ends[0]];
        if (b) ++count[ends[1]];
    }
    // Walking the roots rather than the map keeps their given order; the map would sort them. A
    // root without a count reads as 0 and falls out.
    std::vector<std::string> kept;
    for (const std::string& r : roots)
        if (count[r] > 0) kept.push_back(r);
    // Layer 0 stays even when it ends up empty, because the trimming below stops at one layer.
    layers[0] = kept;
    while (layers.size() > 1 && layers.back().empty()) layers.pop_back();
    out.vvsLayers = layers;
    return out;
}

// Selects all links of the copy it receives; the shells are built from vsSeleLinks, not from
// vsLinks.
VGRClass Selected(VGRClass net)
{
    net.vsSeleLinks = net.vsLinks;
    net.iNumOfSeleLinks = static_cast<int>(net.vsLinks.size());
    return net;
}

// Compares BuildShellLayers with the literal walk on 300 small networks, including the order
// inside layers and links. The seed is fixed, so a failing trial comes back on the next run with
// the same standard library.
TEST(ShellLayers, FastWalkEqualsTheLiteralWalkOnRandomNetworks)
{
    std::mt19937 rng(20261215);
    for (int trial = 0; trial < 300; ++trial) {
        // Gives 2 to 31 nodes and, below, 0 to 2n link attempts. Sparse draws leave nodes that no
        // root can reach.
        const int n = 2 + static_cast<int>(rng() % 30);
        std::vector<std::string> nodes;
        for (int i = 0; i < n; ++i) nodes.push_back("N" + std::to_string(i));
        std::vector<L> links;
        const int m = static_cast<int>(rng() % (2 * n + 1));
        std::set<std::string> seen;
        for (int i = 0; i < m; ++i) {
            const std::string& a = nodes[rng() % nodes.size()];
            const std::string& b = nodes[rng() % nodes.size()];
            // Self links and pairs already drawn are skipped, so a network can have fewer than m
            // links. K gives the same key for both orders of a pair.
            if (a == b || !seen.insert(K(a, b)).second) continue;
            links.push_back(L{a, b});
        }
        VGRClass net = Selected(nettest::Net(nodes, links));
        // The order of nodes within a layer follows the order of the links, so shuffling keeps the
        // comparison from depending on the order of generation.
        std::shuffle(net.vsSeleLinks.begin(), net.vsSeleLinks.end(), rng);
        std::vector<std::string> roots;
        const int nr = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < nr; ++i) {
            // About one root in five is not in the network. It can have no drawn link, so both
            // walks must leave it out of layer 0.
            std::string r = rng() % 5 == 0 ? "absent" + std::to_string(i) : nodes[rng() % nodes.size()];
            // Repeated roots are kept out because the literal walk would list them twice; the next
            // test covers them.
            if (!VecContains(roots, r)) roots.push_back(r);
        }
        // Radius 0 to 5, so that runs with no step and runs past the last reachable node both
        // occur.
        const int radius = static_cast<int>(rng() % 6);
        const ShellLayers fast = BuildShellLayers(net.vsSeleLinks, roots, radius);
        const ShellLayers literal = LiteralLayers(net, roots, radius);
        ASSERT_EQ(fast.vvsLayers, literal.vvsLayers) << "trial " << trial;
        ASSERT_EQ(fast.vsDrawnLinks, literal.vsDrawnLinks) << "trial " << trial;
    }
}

// On the chain R-A-B the walk must stop once a layer comes out empty: a radius of 100000000 gives
// the same three layers as 3. Going on for the full radius would take far too long.
TEST(ShellLayers, RepeatedRootIsKeptOnceAndHugeRadiusEndsAtTheExtent)
{
    VGRClass net = Selected(nettest::Net({"R", "A", "B"}, {L{"R", "A"}, L{"A", "B"}}));
    const ShellLayers once = BuildShellLayers(net.vsSeleLinks, {"R", "R"}, 100000000);
    EXPECT_EQ(once.vvsLayers, (std::vector<std::vector<std::string>>{{"R"}, {"A"}, {"B"}}));
    const ShellLayers r3 = BuildShellLayers(net.vsSeleLinks, {"R"}, 3);
    EXPECT_EQ(r3.vvsLayers, once.vvsLayers);
    EXPECT_EQ(r3.vsDrawnLinks, once.vsDrawnLinks);
}

// Only R1-A leaves the root set, so R2 and R3 lose their place in layer 0 although both were given
// as roots.
TEST(ShellLayers, LinksBetweenRootsAreNotDrawn)
{
    VGRClass net = Selected(nettest::Net({"R1", "R2", "R3", "A"}, {L{"R1", "R2"}, L{"R1", "A"}, L{"R2", "R3"}}));
    const ShellLayers s = BuildShellLayers(net.vsSeleLinks, {"R1", "R2", "R3"}, 1);
    EXPECT_EQ(s.vvsLayers.front(), (std::vector<std::string>{"R1"}));
    EXPECT_EQ(s.vsDrawnLinks, (std::vector<std::string>{K("A", "R1")}));
    // With radius 0 there are no links, so even the single root is pruned. Layer 0 still exists,
    // which is why front() may be called.
    const ShellLayers r0 = BuildShellLayers(net.vsSeleLinks, {"R1"}, 0);
    EXPECT_TRUE(r0.vsDrawnLinks.empty());
    EXPECT_TRUE(r0.vvsLayers.front().empty());
}

// A hub R with four neighbours, strength 10 everywhere.
VGRClass Star()
{
    VGRClass net = Selected(nettest::Net({"R", "A", "B", "C", "D"},
                                         {L{"R", "A"}, L{"R", "B"}, L{"R", "C"}, L{"R", "D"}}));
    net.vsHubs = {"R"};
    // The neighbours get no node force, so in "force" mode R is filled red and they are black,
    // while the links, at strength 10, are red.
    net.mNodeForce["R"] = 10;
    // Appears as the Comm value of the row A,R although the link itself has no community: the
    // table takes it from the node.
    net.mNodeComm["A"] = 3;
    return net;
}

// Nodes are numbered layer by layer from the root, and edges use those numbers: "1 -- 0" is the
// link A-R. The four neighbours sit a quarter turn apart, clockwise from the top. Values such as
// -2.03986e-07 are single-precision remains of zero and part of the exact text, so a change of
// float type or of the order of the arithmetic alters it.
TEST(ShellDrawing, WorkedExampleOfOneHubWithFourNeighbours)
{
    VGRClass net = Star();
    const ShellLayers s = BuildShellLayers(net.vsSeleLinks, {"R"}, 1);
    const std::string text = Shell2DText(net, s, "force", "neato -Tpng -o s.png s.dot");
    const std::string expected =
        "graph ligshell2d\n{\n    // use this command: neato -Tpng -o s.png s.dot\n"
        "    graph [ranksep=0.7, nodesep=0.7, color=black, splines=true, pack=true, packmode=clust, overlap=false, "
        "outputorder=edgesfirst];\n"
        "    node  [style=filled, fixedsize=true, fontname=\"Arial Black\"];\n\n    // nodes\n"
        "    0 [label=\"R\", pos=\"0,0!\", fontcolor=\"#000000\", fillcolor=\"#FF0000\", shape=\"pentagon\", width=2, "
        "height=2, fontsize=20];\n"
        "    1 [label=\"A\", pos=\"0,4.66667!\", fontcolor=\"#FFFFFF\", fillcolor=\"#000000\", shape=\"circle\", "
        "width=2, height=2, fontsize=20];\n"
        "    2 [label=\"B\", pos=\"4.66667,-2.03986e-07!\", fontcolor=\"#FFFFFF\", fillcolor=\"#000000\", "
        "shape=\"circle\", width=2, height=2, fontsize=20];\n"
        "    3 [label=\"C\", pos=\"-4.07973e-07,-4.66667!\", fontcolor=\"#FFFFFF\", fillcolor=\"#000000\", "
        "shape=\"circle\", width=2, height=2, fontsize=20];\n"
        "    4 [label=\"D\", pos=\"-4.66667,5.56494e-08!\", fontcolor=\"#FFFFFF\", fillcolor=\"#000000\", "
        "shape=\"circle\", width=2, height=2, fontsize=20];\n"
        "\n    // edges\n"
        "    1 -- 0 [color=\"#FF0000\", style=\"setlinewidth(5)\"];\n"
        "    2 -- 0 [color=\"#FF0000\", style=\"setlinewidth(5)\"];\n"
        "    3 -- 0 [color=\"#FF0000\", style=\"setlinewidth(5)\"];\n"
        "    4 -- 0 [color=\"#FF0000\", style=\"setlinewidth(5)\"];\n"
        "\n}\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(Shell2DTable(net, s),
              "Node1,Node2,LinkForce,LinkFreq,Comm,IsNode1Hub?,IsNode2Hub?,Node1Value,Node2Value,Node1Layer,"
              "Node2Layer\n"
              "A,R,10,100,3,No,Yes,0,0,1,0\nB,R,10,100,0,No,Yes,0,0,1,0\nC,R,10,100,0,No,Yes,0,0,1,0\n"
              "D,R,10,100,0,No,Yes,0,0,1,0\n");
}

// The arguments are layer, index in the layer, number of nodes in the layer and base step. Index 0
// is at the top and the rest follow clockwise: of three nodes on a ring of 4.66667, index 1 is at
// 120 degrees, giving x = 4.66667 * sin 120 = 4.04145 and y = 4.66667 * cos 120 = -2.33333.
TEST(ShellDrawing, RingPositions)
{
    // Two roots on the inner ring, three neighbours on the next.
    EXPECT_EQ(ShellNodePos(0, 0, 2, 5.0f), "0,2");
    // Half a turn from the top; the tiny x is what the float sine of pi leaves.
    EXPECT_EQ(ShellNodePos(0, 1, 2, 5.0f), "-1.74846e-07,-2");
    EXPECT_EQ(ShellNodePos(1, 0, 3, 5.0f), "0,4.66667");
    EXPECT_EQ(ShellNodePos(1, 1, 3, 5.0f), "4.04145,-2.33333");
    EXPECT_EQ(ShellNodePos(1, 2, 3, 5.0f), "-4.04145,-2.33333");
    // Ten drawn nodes: step 3, ring 3.33333; nine: step 5, ring 4.66667.
    EXPECT_EQ(ShellNodePos(1, 0, 9, ShellBaseStep(10)), "0,3.33333");
    EXPECT_EQ(ShellNodePos(1, 0, 8, ShellBaseStep(9)), "0,4.66667");
}

// The step does not simply grow with the number of nodes: it is 5 up to 9 nodes, falls to 3 at 10,
// then climbs back to 5 at 50. The drawing tool changes between 100 and 101 drawn links.
TEST(ShellDrawing, BaseStepBandsAndTool)
{
    const std::vector<std::pair<std::size_t, float>> steps = {{0, 5.0f},  {9, 5.0f},  {10, 3.0f},
                                                              {19, 3.0f}, {20, 3.5f}, {30, 4.0f},
                                                              {45, 4.5f}, {50, 5.0f}, {5000, 5.0f}};
    for (const auto& [n, b] : steps) EXPECT_EQ(ShellBaseStep(n), b) << n;
    EXPECT_EQ(ShellDrawingTool(0), "neato");
    EXPECT_EQ(ShellDrawingTool(100), "neato");
    EXPECT_EQ(ShellDrawingTool(101), "dot");
}

// One row of the colour test: the values put on node A and on link A-R of the star, then the
// expected fill of A, its font colour and the colour of the link.
struct ColourCase {
    const char* mode;
    float nodeForce, nodeFreq, nodeOutVal, linkForce, linkOutVal;
    const char* fill;
    const char* font;
    const char* edge;
};

// Force is scaled by ten before the bands are looked up: 5 becomes 50 and is blue, 10 becomes 100
// and is still red, and 10.01 is already past the last band. The "comm" row sets force, frequency
// and out values and still expects black, so that mode must not take its colour from them.
TEST(ShellDrawing, ColourModes)
{
    const std::vector<ColourCase> cases = {
        {"comm", 10, 100, 9, 10, 5, "#000000", "#FFFFFF", "#000000"},
        {"force", 10, 0, 0, 5, 0, "#FF0000", "#000000", "#0000FF"},
        {"force", 0, 0, 0, 0, 0, "#000000", "#FFFFFF", "#000000"},
        // Beyond 100 after scaling falls in no band: black, as for a mean force of 18.51.
        {"force", 12, 0, 0, 11, 0, "#000000", "#FFFFFF", "#000000"},
        {"force", 18.51f, 0, 0, 18.51f, 0, "#000000", "#FFFFFF", "#000000"},
        {"force", 10.01f, 0, 0, 10.0f, 0, "#000000", "#FFFFFF", "#FF0000"},
        {"freq", 0, 55, 0, 0, 0, "#007FFF", "#000000", "#000000"},
        {"consurf", 0, 0, 9, 0, 5, "#A02560", "#FFFFFF", "#E7E7E7"},
        {"consurf", 0, 0, 0, 0, 1, "#000000", "#FFFFFF", "#10C8D2"},
    };
    for (const ColourCase& tc : cases) {
        VGRClass net = Star();
        net.mNodeForce["A"] = tc.nodeForce;
        net.mNodeFreq["A"] = tc.nodeFreq;
        net.mNodeOutVal["A"] = tc.nodeOutVal;
        net.mLinkForce[K("A", "R")] = tc.linkForce;
        // Zero in every row, which is why the "freq" row has a coloured node and a black edge.
        net.mLinkFreq[K("A", "R")] = 0;
        net.mLinkOutVal[K("A", "R")] = tc.linkOutVal;
        const std::string fill = ShellNodeFill(net, "A", tc.mode);
        EXPECT_EQ(fill, tc.fill) << tc.mode << " " << tc.nodeForce;
        // The font colour is derived from the fill alone: white on black and on the dark #A02560,
        // black on the brighter fills.
        EXPECT_EQ(ShellFontColour(fill), tc.font) << tc.mode;
        EXPECT_EQ(ShellEdgeColour(net, K("A", "R"), tc.mode), tc.edge) << tc.mode << " " << tc.linkForce;
    }
}

TEST(ShellDrawing, QuotedLabelsAndShellWords)
{
    VGRClass net = Selected(nettest::Net({"R", "a\"b"}, {L{"R", "a\"b"}}));
    const std::string text = Shell2DText(net, BuildShellLayers(net.vsSeleLinks, {"R"}, 1), "comm", "x");
    // In the dot text a quote inside a label needs a backslash, or the label would end early.
    EXPECT_NE(text.find("[label=\"a\\\"b\""), std::string::npos) << text;
    // A word made only of letters, digits and characters such as _ - . / + : stays unquoted.
    EXPECT_EQ(ShellWord("net_1-a.b/c+d:e.png"), "net_1-a.b/c+d:e.png");
    // Anything else goes into single quotes, where the shell expands nothing. A single quote in
    // the name closes the quoting, is written as \' and opens it again.
    EXPECT_EQ(ShellWord("a b'$(touch x).png"), "'a b'\\''$(touch x).png'");
    EXPECT_EQ(ShellCommandText("dot", "a b.png", "c.dot"), "dot -Tpng -o 'a b.png' c.dot");
}

TEST(ShellDrawing, WritesPictureAndTableAndNoDotFile)
{
    tvtest::TempDir dir;
    VGRClass net = Star();
    net.sBaseName = dir.file("s");
    WriteShell2D(net, {"R"}, 1, "force");
    // The header and four links.
    EXPECT_EQ(psgtest::Rows(dir.file("s.csv"), ",").size(), 5u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("s.dot")));
    // The picture is checked only where neato is installed; the table is expected either way. The
    // eight bytes are the PNG signature.
    if (std::filesystem::exists("/usr/bin/neato")) {
        EXPECT_EQ(ReadAll(dir.file("s.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    }
}

// The message names the .png although a table is written too, so the picture must be the first
// output whose creation fails.
TEST(ShellDrawing, UncreatableOutputsEndTheStep)
{
    tvtest::TempDir dir;
    VGRClass net = Star();
    net.sBaseName = dir.file("none/s");
    EXPECT_EXIT(tvtest::Guard([&] { WriteShell2D(net, {"R"}, 1, "force"); }), ::testing::ExitedWithCode(1),
                "^unable to create a shell2D representation: .*none/s.png: No such file or directory\n$");
}

}  // namespace

namespace {

// Stand-ins for neato and dot on PATH: each records its name, its arguments
// and the text it reads, and writes the smallest whole PNG (signature and end
// chunk) into the -o file.
class FakeGraphviz : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string before setenv, which may invalidate the pointer from getenv.
        oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        Install("printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$3\"");
        ::setenv("PATH", (bin.str() + ":" + oldPath_).c_str(), 1);
    }
    // The tools with `draw` as their last shell line.
    void Install(const std::string& draw)
    {
        for (const char* tool : {"neato", "dot"}) {
            const std::string path = bin.file(tool);
            // The script reads its whole input before it runs `draw`, so the sender is not cut off
            // by a tool that ends early. In `draw`, "$3" is the picture, as the arguments are
            // -Tpng, -o and the file.
            tvtest::WriteAll(path, std::string("#!/bin/sh\necho \"") + tool + " $*\" > \"" + log.file("args") +
                                       "\"\ncat > \"" + log.file("stdin") + "\"\n" + draw + "\n");
            // The shell scripts can be started only once they have the execute bit.
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
    }
    // PATH belongs to the whole process, so later tests would otherwise still look in this
    // directory.
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }
    // A hub with n neighbours drawn at radius 1: n drawn links.
    void DrawStar(int n)
    {
        std::vector<std::string> nodes{"R"};
        std::vector<L> links;
        for (int i = 0; i < n; ++i) {
            nodes.push_back("N" + std::to_string(1000 + i));
            links.push_back(L{"R", nodes.back()});
        }
        VGRClass net = Selected(nettest::Net(nodes, links));
        net.sBaseName = out.file("-star");
        WriteShell2D(net, {"R"}, 1, "force");
    }
    // Kept apart so that `out` holds only what WriteShell2D leaves there; one test compares its
    // full listing.
    tvtest::TempDir bin, log, out;
    std::string oldPath_;
};

TEST_F(FakeGraphviz, ToolByDrawnLinksTextOnStandardInput)
{
    for (const auto& [n, tool] : std::vector<std::pair<int, std::string>>{{100, "neato"}, {101, "dot"}}) {
        DrawStar(n);
        // The tool draws through a descriptor of a hidden file beside the
        // picture, which then takes its name.
        const std::string args = ReadAll(log.file("args"));
        // rfind with position 0 tests for a prefix.
        EXPECT_EQ(args.rfind(tool + " -Tpng -o /dev/fd/" + std::to_string(kHandedFd), 0), 0u) << args;
        const std::string text = ReadAll(log.file("stdin"));
        // The comment in the dot text must name the same tool that was started, though its -o
        // shows a file name and not the descriptor.
        EXPECT_EQ(text.rfind("graph ligshell2d\n{\n    // use this command: " + tool + " -Tpng -o ", 0), 0u) << n;
        EXPECT_EQ(psgtest::Rows(out.file("-star.csv"), ",").size(), static_cast<std::size_t>(n) + 1);
        // The length is given because the text contains zero bytes: 8 for the signature, 4 zeros,
        // 4 for IEND and 4 for its checksum make 20.
        EXPECT_EQ(ReadAll(out.file("-star.png")), std::string("\x89PNG\r\n\x1a\n\0\0\0\0IEND\xae\x42\x60\x82", 20));
        EXPECT_FALSE(std::filesystem::exists(out.file("-star.dot")));
    }
}

// A failed drawing is a warning and the step goes on, unlike an output that cannot be created. The
// first case has a signature but no end chunk and exits 0; the second leaves a whole picture but
// exits 1, and its stderr text becomes part of the reason.
TEST_F(FakeGraphviz, ACutPictureIsNotKept)
{
    // A full disk cuts the picture short: the tool still exits 0. A tool that
    // fails after drawing is not trusted either.
    const struct {
        std::string draw;
        std::string reason;
    } cases[] = {
        {"printf '\\211PNG\\r\\n\\032\\n' > \"$3\"; head -c 12000 /dev/zero >> \"$3\"", "neato left a truncated picture"},
        {"printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$3\"; echo 'out of memory' >&2; exit 1",
         "neato exited with status 1 (out of memory)"},
    };
    for (const auto& c : cases) {
        Install(c.draw);
        testing::internal::CaptureStderr();
        // Four links are well under the limit for dot, hence "neato" in both reasons.
        DrawStar(4);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "warning: unable to draw " + out.file("-star.png") + ": " + c.reason + "\n");
        std::set<std::string> files;
        // The listing includes hidden files, so a leftover of the temporary picture would fail the
        // comparison as well.
        for (const auto& e : std::filesystem::directory_iterator(out.str())) files.insert(e.path().filename().string());
        EXPECT_EQ(files, std::set<std::string>{"-star.csv"});
        // Removed so that the table found in the next case is one that case wrote.
        std::filesystem::remove(out.file("-star.csv"));
    }
}

}  // namespace
