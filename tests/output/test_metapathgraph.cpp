/*
 * Checks the exact text of the two meta-path graphs and the files left when they are written and
 * drawn. The first tests pass small in-memory networks to the Build functions and compare the
 * result line by line; the later ones call the Write functions in scratch directories and inspect
 * what is there afterwards. Tests that need real pictures are skipped when no dot program is on
 * PATH. Some tests change PATH, the working directory or the captured stderr, which belong to the
 * whole process, so each puts them back before its checks.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include "output/metapathgraph.h"
#include "script_fixture.h"
#include "script_lines.h"
#include "support/files.h"
#include "util/error.h"
#include "lifecycle/scratch.h"

namespace {

using namespace scriptfix;

const std::string kSep(1, '\x07');

// The empty strings are the blank lines of the text: one after the command lines and two before
// the nodes heading. Line counts and indexes in the tests include them.
const std::vector<std::string> kHead = {
    "",
    "  graph [ranksep=0.7, nodesep=0.7, color=black, splines=true, pack=true, packmode=clust, overlap=false, "
    "outputorder=edgesfirst];",
    "  node  [style=filled, fixedsize=true, fontname=\"Arial Black\"];",
    "",
    "",
};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A network whose path links are the fixture links with chosen recurrences.
VGRClass PathNetwork()
{
    VGRClass net = MakeNetwork();
    net.sBaseName = "mp";
    const std::string l1 = net.vsLinks[0], l2 = net.vsLinks[1], l3 = net.vsLinks[2], l4 = net.vsLinks[3];
    // The first link is listed twice to show that a repeat is drawn again without numbering its
    // nodes again.
    net.vsPathsLinks = {l1, l2, l3, l4, l1};
    // With the threshold at 20, the second link sits exactly on it and is kept. The third is NaN
    // and the fourth has no entry, so both are dropped.
    net.mLinkRec = {{l1, 45.0f}, {l2, 20.0f}, {l3, std::numeric_limits<float>::quiet_NaN()}};
    net.mNodeRec = {{kD10, 45.0f}, {kK11, 55.0f}, {kL12, 0.0f}};
    net.fMinRec = 20.0f;
    return net;
}

TEST(MetaPaths2D, GraphLines)
{
    EnvScope env;
    const std::string colourMode = "force";  // anything but consurf draws recurrences
    const VGRClass net = PathNetwork();
    const auto lines = LinesOf(BuildMetaPaths2DGraph(net, colourMode));
    // D10 and K11 get 1 and 2 from the first link, and L12 gets 3 from the second, hence "3 -- 2".
    // A recurrence of exactly 20 takes the colour of the class from 20 to 30, so the lower bound
    // belongs to the class.
    const auto expected = Concat({
        {"graph tarvelix", "{", "  // use this command: dot -Tpdf -o mp_mpaths2d.pdf mp_mpaths2d.dot",
         "  // use this command: dot -Tpng -o mp_mpaths2d.png mp_mpaths2d.dot"},
        kHead,
        {"  // nodes",
         "  1 [label=\"A:P:D10\", fontcolor=\"#FFFFFF\", fillcolor=\"#0000FF\", shape=\"circle\", width=1, height=1, "
         "fontsize=12];",
         "  2 [label=\"A:P:K11\", fontcolor=\"#000000\", fillcolor=\"#007FFF\", shape=\"pentagon\", width=1, "
         "height=1, fontsize=12];",
         "  3 [label=\"A::L12\", fontcolor=\"#FFFFFF\", fillcolor=\"#000000\", shape=\"circle\", width=1, height=1, "
         "fontsize=12];",
         "", "", "  // edges",
         "  1 -- 2[color=\"#0000FF\", style=\"setlinewidth(6)\"]",
         "  3 -- 2[color=\"#4C4C4C\", style=\"setlinewidth(6)\"]",
         "  1 -- 2[color=\"#0000FF\", style=\"setlinewidth(6)\"]",
         "", "", "}"},
    });
    EXPECT_EQ(lines, expected);
}

TEST(MetaPaths2D, NothingKeptAndConsurfColours)
{
    std::string colourMode = "auto";
    EnvScope env;
    VGRClass net = PathNetwork();
    net.fMinRec = 1000.0f;
    const auto empty = LinesOf(BuildMetaPaths2DGraph(net, colourMode));
    // The frame alone is 16 lines: 4 opening lines, 5 from kHead, the nodes heading, 2 blank, the
    // edges heading, 2 blank and the closing brace.
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(empty[9], "  // nodes");
    EXPECT_EQ(empty[12], "  // edges");

    // A link without recurrence counts 0 and is kept when fMinRec is 0 or less.
    net.fMinRec = 0.0f;
    net.vsPathsLinks = {net.vsLinks[3]};
    // One kept link adds two node lines and one edge line to the 16 of the empty graph.
    EXPECT_EQ(LinesOf(BuildMetaPaths2DGraph(net, colourMode)).size(), 19u);

    colourMode = "consurf";
    net.vsPathsLinks = {net.vsLinks[0]};
    // In consurf mode the colours come from the mLinkOutVal and mNodeOutVal values instead of the
    // recurrences, though the recurrence of 45 still decides that the link is kept.
    net.mLinkOutVal[net.vsLinks[0]] = 5.0f;
    net.mNodeOutVal[kD10] = 5.0f;
    net.mNodeOutVal[kK11] = 9.0f;
    const auto lines = LinesOf(BuildMetaPaths2DGraph(net, colourMode));
    ASSERT_EQ(lines.size(), 19u);
    // Node lines start at index 10, right after the heading; with two nodes, the single edge line
    // is at index 15.
    EXPECT_NE(lines[10].find("fontcolor=\"#000000\", fillcolor=\"#ffffff\""), std::string::npos) << lines[10];
    EXPECT_NE(lines[11].find("fontcolor=\"#FFFFFF\", fillcolor=\"#a02560\", shape=\"pentagon\""), std::string::npos)
        << lines[11];
    EXPECT_EQ(lines[15], "  1 -- 2[color=\"#e7e7e7\", style=\"setlinewidth(6)\"]");
}

TEST(MetaPaths2D, LabelsAreQuotedForGraphviz)
{
    std::string colourMode = "auto";
    EnvScope env;
    VGRClass net;
    net.sBaseName = "q";
    // The key holds a quote, a backslash and a line break. In the label the first two are escaped
    // with a backslash, and the line break becomes a space so the node stays on one line.
    const std::string key = MakeLinkKey("A:\"x\\N", "B:y\nz");
    net.vsPathsLinks = {key};
    const auto lines = LinesOf(BuildMetaPaths2DGraph(net, colourMode));
    EXPECT_EQ(lines[10].substr(0, 23), "  1 [label=\"A:\\\"x\\\\N\", ");
    EXPECT_EQ(lines[11].substr(0, 20), "  2 [label=\"B:y z\", ");
}

TEST(MetaPathsDiff2D, GraphLines)
{
    const std::string a = MakeLinkKey("n1", "n2"), b = MakeLinkKey("n2", "n3"), c = MakeLinkKey("n3", "n4"),
                      d = MakeLinkKey("n5", "n6"), e = MakeLinkKey("n1", "n5");
    // The third list repeats c, which must give two equal edge lines but no further nodes.
    const auto lines = LinesOf(BuildMetaPathsDiff2DGraph("run_net1_vs_net2_mpdiff2d.dot", {a, d}, {b}, {c, e, c}));
    auto node = [](int n, const char* id, const char* fill) {
        return "  " + std::to_string(n) + " [label=\"" + id + "\", fontcolor=\"#000000\", fillcolor=\"" + fill +
               "\", shape=\"circle\", width=1, height=1, fontsize=12];";
    };
    auto edge = [](const char* ends, const char* colour, const std::string& key) {
        return std::string("  ") + ends + "[color=\"" + colour + "\", style=\"setlinewidth(6)\"] // link " + key;
    };
    // n1 and n5 are green although no shared link touches them, because each occurs in both outer
    // lists. n6 occurs only in the first list and n4 only in the third, so they take those
    // colours.
    const auto expected = Concat({
        {"graph mpdiff2d", "{", "  // use this command: dot -Tpdf -o run_net1_vs_net2_mpdiff2d.pdf run_net1_vs_net2_mpdiff2d.dot",
         "  // use this command: dot -Tpng -o run_net1_vs_net2_mpdiff2d.png run_net1_vs_net2_mpdiff2d.dot"},
        kHead,
        {"  // nodes", node(1, "n1", "#7FFF00"), node(2, "n2", "#7FFF00"), node(3, "n5", "#7FFF00"),
         node(4, "n6", "#FF7F00"), node(5, "n3", "#7FFF00"), node(6, "n4", "#CC7FFF"), "", "",
         "  // net1 spec edges", edge("1 -- 2", "#FF7F00", a), edge("3 -- 4", "#FF7F00", d), "", "",
         "  // shared edges", edge("2 -- 5", "#7FFF00", b), "", "", "  // net2 spec edges",
         edge("5 -- 6", "#CC7FFF", c), edge("1 -- 3", "#CC7FFF", e), edge("5 -- 6", "#CC7FFF", c), "", "", "}"},
    });
    EXPECT_EQ(lines, expected);

    const auto empty = LinesOf(BuildMetaPathsDiff2DGraph("x", {}, {}, {}));
    ASSERT_EQ(empty.size(), 22u);
    // A name without an ending gets .pdf appended, while the input name stays as given.
    EXPECT_EQ(empty[2], "  // use this command: dot -Tpdf -o x.pdf x");
}

// The names of the regular files in a directory.
std::set<std::string> FilesIn(const std::string& dir)
{
    // Every entry but "." and ".." is listed, whatever its type, and the set makes comparisons
    // independent of directory order. A directory that cannot be opened gives an empty set.
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        ::closedir(d);
    }
    return names;
}

// Compares the first 8 bytes with the PNG signature. A missing or shorter file leaves gcount below
// 8 and gives false.
bool IsPng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    return in.gcount() == 8 && std::string(sig, 8) == "\x89PNG\r\n\x1a\n";
}

// Looks for an executable of that name in each non-empty PATH entry, in order; an unset PATH gives
// false.
bool HaveProgram(const char* name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// Runs a step inside a directory and comes back.
TEST(MetaPathGraphs, RealDotDrawsPngsBesideTheirDotFiles)
{
    std::string colourMode = "auto";
    if (!HaveProgram("dot")) GTEST_SKIP() << "graphviz dot is not installed";
    EnvScope env;
    ScratchDir dir;
    VGRClass net = PathNetwork();
    // A stem with shell characters draws its PNG and runs nothing else.
    net.sBaseName = "it's \"$(touch pwned)\" `touch pwned2`";
    // The leading "-d" would read as an option if the name reached dot as a bare argument, and the
    // $( ) part would run if a shell expanded it.
    const std::string diffDot = "-d $(touch pwned3)_net1_vs_net2_mpdiff2d.dot";
    {
        // The relative names land in the scratch directory only while this object lives; the block
        // ends it before the checks.
        tvtest::InDirectory cwd(dir.Path());
        WriteMetaPaths2D(net, colourMode);
        WriteMetaPathsDiff2D(diffDot, {net.vsLinks[0]}, {net.vsLinks[1]}, {net.vsLinks[2]});
    }
    const std::string png1 = net.sBaseName + "_mpaths2d.png", png2 = "-d $(touch pwned3)_net1_vs_net2_mpdiff2d.png";
    const std::string dot1 = net.sBaseName + "_mpaths2d.dot";
    EXPECT_TRUE(IsPng(dir.File(png1)));
    EXPECT_TRUE(IsPng(dir.File(png2)));
    // The graph text dot was given stays beside each picture.
    EXPECT_EQ(tvtest::ReadAll(dir.File(dot1)), BuildMetaPaths2DGraph(net, colourMode));
    EXPECT_EQ(tvtest::ReadAll(dir.File(diffDot)),
              BuildMetaPathsDiff2DGraph(diffDot, {net.vsLinks[0]}, {net.vsLinks[1]}, {net.vsLinks[2]}));
    // The exact set matters: a pwned file created by an expanded name would be an extra entry and
    // fail the test.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{png1, png2, dot1, diffDot}));
}

TEST(MetaPathGraphs, EightThreadsDrawTheSamePicturesAsOne)
{
    if (!HaveProgram("dot")) GTEST_SKIP() << "graphviz dot is not installed";
    ScratchDir dir;
    const std::vector<std::string> l1 = {MakeLinkKey("a", "b"), MakeLinkKey("b", "c")},
                                   ls = {MakeLinkKey("c", "d")}, l2 = {MakeLinkKey("d", "a")};
    // Each thread writes its own file under an absolute path and only reads the shared lists. The
    // file name appears in the graph text only within comments, which dot ignores, so the pictures
    // can be equal byte for byte.
    auto draw = [&](int t) { WriteMetaPathsDiff2D(dir.File("t" + std::to_string(t) + ".dot"), l1, ls, l2); };
    draw(0);
    std::vector<std::thread> threads;
    for (int t = 1; t <= 8; ++t) threads.emplace_back(draw, t);
    for (auto& th : threads) th.join();
    const std::string one = tvtest::ReadAll(dir.File("t0.png"));
    // Confirms that the reference is a real picture; otherwise nine missing or empty files would
    // compare as equal.
    ASSERT_TRUE(IsPng(dir.File("t0.png")));
    for (int t = 1; t <= 8; ++t) EXPECT_EQ(tvtest::ReadAll(dir.File("t" + std::to_string(t) + ".png")), one) << t;
}

TEST(MetaPathGraphs, MissingDotWarnsAndGoesOn)
{
    EnvScope env;
    ScratchDir dir;
    const char* oldPath = std::getenv("PATH");
    // The value is copied because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", dir.Path().c_str(), 1);
    testing::internal::CaptureStderr();
    {
        tvtest::InDirectory cwd(dir.Path());
        WriteMetaPathsDiff2D("x_mpdiff2d.dot", {}, {}, {});
    }
    // The capture ends and PATH is restored before any check, so a failed expectation cannot leave
    // them changed for later tests.
    const std::string err = testing::internal::GetCapturedStderr();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(err.rfind("warning: unable to draw x_mpdiff2d.png: dot ", 0), 0u) << err;
    // One line break means a single warning and nothing else on stderr.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    // The graph text is kept when drawing fails, and no empty or partial picture remains beside
    // it.
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"x_mpdiff2d.dot"});
}

TEST(MetaPathGraphs, ADotFileThatCannotBeWrittenEndsTheRun)
{
    std::string colourMode = "auto";
    EnvScope env;
    ScratchDir dir;
    VGRClass net = PathNetwork();
    net.sBaseName = dir.File("no/such/dir/mp");
    // Joins the message and the exit status into one string, so a single comparison checks both;
    // the " 1" at the end of the expected texts is the status. A step that returns normally gives
    // "no failure".
    const auto message = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const FatalError& e) {
            return std::string(e.what()) + " " + std::to_string(e.Status());
        }
        return std::string("no failure");
    };
    EXPECT_EQ(message([&] { WriteMetaPaths2D(net, colourMode); }), "unable to write temporary file 1");
    EXPECT_EQ(message([&] { WriteMetaPathsDiff2D(dir.File("none/x_mpdiff2d.dot"), {}, {}, {}); }),
              "unable to write temporary file 1");
    // Neither failed call may leave a file or create the missing directories.
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

}  // namespace
