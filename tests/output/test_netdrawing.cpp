/*
 * Checks the scripts that draw a network on a structure in the PML, VMD and PV formats, and the
 * side file of values that can accompany a PV script. The tests take a network from MakeNetwork,
 * pass link keys and node ids to BuildNetDrawing, cut off the known header with BodyLines and
 * compare the remaining lines in order. Later tests go through WriteNetDrawing and hold the files
 * on disk against the text BuildNetDrawing returns for the same path. The error cases expect a
 * FatalError, and the last test runs eight writers at once over one shared network.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "output/diffdrawing.h"
#include "output/netdrawing.h"
#include "output/preambles.h"
#include "script_fixture.h"
#include "script_lines.h"
#include "support/files.h"
#include "util/error.h"
#include "lifecycle/scratch.h"

namespace {

using namespace scriptfix;

// The lines after the preamble of a format.
std::vector<std::string> BodyLines(const std::string& script, const std::string& preamble)
{
    // compare clips its range to the script's length, so a script shorter than the preamble gives
    // a mismatch here and no exception. The failure is non-fatal, so the next line still runs.
    EXPECT_EQ(script.compare(0, preamble.size(), preamble), 0);
    // Without the min, substr would throw std::out_of_range for a script shorter than the
    // preamble. With it the body is simply empty, and the calling test reports the difference.
    return LinesOf(script.substr(std::min(preamble.size(), script.size())));
}

// True for whatever stat can reach, a directory included, so it shows that a path is taken, not
// that it is a regular file.
bool Exists(const std::string& path)
{
    // The struct keyword is needed because the function stat shares the name and hides the type.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Joins the node ids in a link key. Skip lines print the key as given, so the expected texts carry
// this control character too.
const std::string kSep(1, '\x07');

// Missing parts drop out of a PML selection: A::L12 has no segment and becomes A/12/CA, while
// ::E13 has no chain either and shrinks to 13/CA. S99 cannot be drawn but still uses up number 5,
// so E13 is node6.
TEST(NetDrawing, PmlGroupsNumbersAndSkips)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    const auto text = BuildNetDrawing("fx.pml", "pml", net, net.vsLinks, net.vsNodes, "comm", "fix", settings);
    // Links and nodes are numbered separately, both from 1. Size mode "fix" still tells hubs
    // apart: K11 gets hub_fixed_size_value, the other drawn nodes node_fixed_size_value. A skipped
    // node is a single comment line, without the empty line that closes a drawn one.
    const std::vector<std::string> expected = {
        "# link: A:P:D10 A:P:K11",
        "cmd.dist(\"link1\", \"psg and P/A/10/CA\", \"psg and P/A/11/CA\", label = 0, width = link_fixed_size_value)",
        "color color_num_8, link1",
        "# link: A::L12 A:P:K11",
        "cmd.dist(\"link2\", \"psg and A/12/CA\", \"psg and P/A/11/CA\", label = 0, width = link_fixed_size_value)",
        "color color_num_8, link2",
        "# link: A::L12 B:P:A20",
        "cmd.dist(\"link3\", \"psg and A/12/CA\", \"psg and P/B/20/C1'\", label = 0, width = link_fixed_size_value)",
        "color color_num_3, link3",
        "# skipping link: A:P:D10" + kSep + "A:P:S99 'cause there are no mapping info for one or both its nodes",
        "# node: A:P:D10",
        "sele node1, psg and P/A/10/CA",
        "color color_num_8, node1",
        "alter node1, vdw = node_fixed_size_value",
        "show sphere, node1",
        "",
        "# node: A:P:K11",
        "sele node2, psg and P/A/11/CA",
        "color color_num_8, node2",
        "alter node2, vdw = hub_fixed_size_value",
        "show sphere, node2",
        "",
        "# node: A::L12",
        "sele node3, psg and A/12/CA",
        "color color_num_3, node3",
        "alter node3, vdw = node_fixed_size_value",
        "show sphere, node3",
        "",
        "# node: B:P:A20",
        "sele node4, psg and P/B/20/C1'",
        "color color_num_3, node4",
        "alter node4, vdw = node_fixed_size_value",
        "show sphere, node4",
        "",
        "# skipping node: A:P:S99 'cause there are no mapping info",
        "# node: ::E13",
        "sele node6, psg and 13/CA",
        "color color_num_0, node6",
        "alter node6, vdw = node_fixed_size_value",
        "show sphere, node6",
        "",
    };
    EXPECT_EQ(BodyLines(text.sScript, GetPmlHeader("fixture.pdb", "fx.pml", "/")), expected);
    EXPECT_TRUE(text.sInfo.empty());
}

TEST(NetDrawing, VmdGroupsEndWithEmptyLines)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    // The unmapped link comes first here, against the fixture's order, so the expected text shows
    // that the output follows the caller's lists and not the order inside the network.
    const std::vector<std::string> links = {net.vsLinks[3], net.vsLinks[2]};
    const std::vector<std::string> nodes = {kS99, kA20, kE13};
    const auto text = BuildNetDrawing("fx.vmd", "vmd", net, links, nodes, "force", "force", settings);
    // Skipped entries are closed by an empty line as well, unlike in PML. The selection is itself
    // a double-quoted Tcl string, so the quotes needed around C1' are escaped inside it. Groups
    // carry no numbers because each one sets its variables anew before using them.
    const std::vector<std::string> expected = {
        "# skipping link: A:P:D10" + kSep + "A:P:S99 'cause there are no mapping info for one or both its nodes",
        "",
        "# link: A::L12 B:P:A20",
        "set sele1 [ atomselect top \"chain A and resid 12 and name CA\" ]",
        "set sele2 [ atomselect top \"segname P and chain B and resid 20 and name \\\"C1'\\\"\" ]",
        "lassign [$sele1 get {x y z}] pos1",
        "lassign [$sele2 get {x y z}] pos2",
        "draw color $color_value_from_0_to_10",
        "graphics top cylinder $pos1 $pos2 radius $link_size_value_from_0_to_10 resolution 60 filled yes",
        "",
        "# skipping node: A:P:S99 'cause there are no mapping info",
        "",
        "# node: B:P:A20",
        "set sele [ atomselect top \"segname P and chain B and resid 20 and name \\\"C1'\\\"\" ]",
        "lassign [$sele get {x y z}] pos",
        "draw color $color_value_from_0_to_10",
        "graphics top sphere $pos radius $node_size_value_from_0_to_10 resolution 60",
        "",
        "# node: ::E13",
        "set sele [ atomselect top \"resid 13 and name CA\" ]",
        "lassign [$sele get {x y z}] pos",
        "draw color $color_value_from_0_to_10",
        "graphics top sphere $pos radius $node_size_value_from_0_to_10 resolution 60",
        "",
    };
    EXPECT_EQ(BodyLines(text.sScript, GetVmdHeader("fixture.pdb")), expected);
}

TEST(NetDrawing, PvGroupsAndInfoRows)
{
    ScriptSettings settings;
    EnvScope env;
    settings.bInfoFile = true;
    const VGRClass net = MakeNetwork();
    const auto text = BuildNetDrawing("fx.pv", "pv", net, net.vsLinks, net.vsNodes, "lpert", "lpert", settings);
    // Atom paths sit in single-quoted JavaScript strings, so the prime of C1' needs a backslash.
    // The path has no segment, and a missing chain leaves an empty field before the first dot, as
    // in '.13.CA'.
    const std::vector<std::string> expected = {
        "cm.addTube(structure.atom('A.10.CA').pos(), structure.atom('A.11.CA').pos(), link_size_value_from_20_to_30, "
        "{ cap : true, color : color_pert_pos_25_50 })",
        "cm.addTube(structure.atom('A.12.CA').pos(), structure.atom('A.11.CA').pos(), link_size_value_from_60_to_70, "
        "{ cap : true, color : color_pert_neg_50_75 })",
        "cm.addTube(structure.atom('A.12.CA').pos(), structure.atom('B.20.C1\\'').pos(), link_size_value_from_0_to_10, "
        "{ cap : true, color : color_pert_zero })",
        "// skipping link: A:P:D10" + kSep + "A:P:S99 'cause there are no mapping info for one or both its nodes",
        "cm.addSphere(structure.atom('A.10.CA').pos(), node_size_value_from_20_to_30, { color : color_pert_pos_25_50 });",
        "cm.addSphere(structure.atom('A.11.CA').pos(), node_size_value_from_30_to_40, { color : color_pert_neg_25_50 });",
        "cm.addSphere(structure.atom('A.12.CA').pos(), node_size_value_from_60_to_70, { color : color_pert_neg_50_75 });",
        "cm.addSphere(structure.atom('B.20.C1\\'').pos(), node_size_value_from_90_to_100, { color : color_pert_pos_75_100 });",
        "// skipping node: A:P:S99 'cause there are no mapping info",
        "cm.addSphere(structure.atom('.13.CA').pos(), node_size_value_from_0_to_10, { color : color_pert_zero });",
    };
    EXPECT_EQ(BodyLines(text.sScript, GetPvHeader()), expected);
    // A row's value is the lower bound of the colour class, not of the size class: A.11.CA has
    // size 30 to 40 but colour color_pert_neg_25_50, so it lists 25. The sign is lost, skipped
    // entries leave no row, and C1' appears without a backslash.
    EXPECT_EQ(text.sInfo,
              "Tube,A.10.CA,A.11.CA,25\n"
              "Tube,A.12.CA,A.11.CA,50\n"
              "Tube,A.12.CA,B.20.C1',0\n"
              "Sphere,A.10.CA,25\n"
              "Sphere,A.11.CA,25\n"
              "Sphere,A.12.CA,50\n"
              "Sphere,B.20.C1',75\n"
              "Sphere,.13.CA,0\n");
}

TEST(NetDrawing, InfoRowsKeepClusterAndCommunityNumbersAbovePalette)
{
    ScriptSettings settings;
    EnvScope env;
    settings.bInfoFile = true;
    VGRClass net = MakeNetwork();
    const std::string l1 = net.vsLinks[0], l2 = net.vsLinks[1], l3 = net.vsLinks[2];
    // 62 is the last palette colour; 63 wraps onto 1, 124 onto 62 and 125 onto 1.
    net.mLinkCluster = {{l1, 63}, {l2, 62}, {l3, 125}};
    // The wrap amounts to (n - 1) % 62 + 1: for 124 that is 123 % 62 + 1 = 62. Cluster 0 stays 0,
    // and A20 and E13, which have no entry, also end up as color_num_0.
    net.mNodeCluster = {{kD10, 124}, {kK11, 1}, {kL12, 0}};
    const struct {
        const char* mode;
        std::vector<std::string> colours;  // of the three drawn links, then the five drawn nodes
        std::string info;
    } cases[] = {
        {"cls",
         {"color_num_1", "color_num_62", "color_num_1", "color_num_62", "color_num_1", "color_num_0", "color_num_0",
          "color_num_0"},
         "Tube,A.10.CA,A.11.CA,63\nTube,A.12.CA,A.11.CA,62\nTube,A.12.CA,B.20.C1',125\nSphere,A.10.CA,124\n"
         "Sphere,A.11.CA,1\nSphere,A.12.CA,0\nSphere,B.20.C1',0\nSphere,.13.CA,0\n"},
        // The fixture's community 70 is drawn in colour 8.
        {"comm",
         {"color_num_8", "color_num_8", "color_num_3", "color_num_8", "color_num_8", "color_num_3", "color_num_3",
          "color_num_0"},
         "Tube,A.10.CA,A.11.CA,70\nTube,A.12.CA,A.11.CA,70\nTube,A.12.CA,B.20.C1',3\nSphere,A.10.CA,70\n"
         "Sphere,A.11.CA,70\nSphere,A.12.CA,3\nSphere,B.20.C1',3\nSphere,.13.CA,0\n"},
    };
    for (const auto& c : cases) {
        const auto text = BuildNetDrawing("fx.pv", "pv", net, net.vsLinks, net.vsNodes, c.mode, "fix", settings);
        std::vector<std::string> colours;
        for (const std::string& line : LinesOf(text.sScript.substr(GetPvHeader().size()))) {
            const auto at = line.find("color : ");
            // The marker is 8 characters long, and the class runs from there to the next blank, so
            // "color : color_num_1 })" yields color_num_1. Skip lines lack the marker and add
            // nothing, which keeps the list at three links and five nodes.
            if (at != std::string::npos) colours.push_back(line.substr(at + 8, line.find(' ', at + 8) - at - 8));
        }
        EXPECT_EQ(colours, c.colours) << c.mode;
        // The rows must hold the number before wrapping: the first link is drawn in color_num_1
        // but listed as 63. Otherwise clusters 63 and 125 could not be told apart.
        EXPECT_EQ(text.sInfo, c.info) << c.mode;
    }
}

// A drawing without a colour mode of its own is coloured in the run's mode.
TEST(NetDrawing, EmptyColourModeDrawsInTheRunsMode)
{
    EnvScope env;
    const VGRClass net = MakeNetwork();
    for (const char* mode : {"rec", "comm"}) {
        ScriptSettings settings;
        settings.bInfoFile = true;
        settings.sColourMode = mode;
        const auto own = BuildNetDrawing("e.pv", "pv", net, net.vsLinks, net.vsNodes, mode, "fix", settings);
        // The empty mode has to resolve to settings.sColourMode, so both the script and the rows
        // must equal those of the drawing that names the mode itself.
        const auto run = BuildNetDrawing("e.pv", "pv", net, net.vsLinks, net.vsNodes, "", "fix", settings);
        EXPECT_EQ(run.sScript, own.sScript) << mode;
        EXPECT_EQ(run.sInfo, own.sInfo) << mode;
        // With a different run mode, a drawing that names its own mode must not change: the
        // argument wins over the setting.
        settings.sColourMode = "force";
        EXPECT_EQ(BuildNetDrawing("e.pv", "pv", net, net.vsLinks, net.vsNodes, mode, "fix", settings).sScript,
                  own.sScript)
            << mode;
    }
}

// A range class gives its lower bound, with the sign dropped, and a numbered class gives its
// number. Classes without a number, the empty one included, give "0".
TEST(NetDrawing, InfoValueOfClass)
{
    const struct {
        const char* cls;
        const char* value;
    } cases[] = {
        {"color_value_from_90_to_100", "90"}, {"color_value_from_30_to_40", "30"}, {"color_num_0", "0"},
        {"color_num_12", "12"},               {"color_consurf_7", "7"},           {"color_pert_zero", "0"},
        {"color_pert_neg_75_100", "75"},      {"color_pert_pos_50_75", "50"},     {"", "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(InfoValueOfClass(c.cls), c.value) << c.cls;
}

TEST(NetDrawing, EmptyListsDuplicatesAndOtherFormats)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    // With nothing to draw the script is exactly the header, without even a closing empty line.
    EXPECT_EQ(BuildNetDrawing("a.pml", "pml", net, {}, {}, "rec", "rec", settings).sScript, GetPmlHeader("fixture.pdb", "a.pml", "/"));
    EXPECT_EQ(BuildNetDrawing("a.pv", "pv", net, {}, {}, "rec", "rec", settings).sScript, GetPvHeader());
    // The "pdb" format yields an empty script and no error, although there are links and nodes to
    // draw.
    EXPECT_TRUE(BuildNetDrawing("a.pdb", "pdb", net, net.vsLinks, net.vsNodes, "rec", "rec", settings).sScript.empty());

    // The same link twice: two numbers, same classes; a skipped entry uses up its number.
    const std::vector<std::string> links = {net.vsLinks[0], net.vsLinks[3], net.vsLinks[0]};
    const auto body = BodyLines(BuildNetDrawing("a.pml", "pml", net, links, {}, "rec", "rec", settings).sScript,
                                GetPmlHeader("fixture.pdb", "a.pml", "/"));
    // A drawn link takes three lines and a skipped one takes one: 3 + 1 + 3 = 7, with the colour
    // lines at 2 and 6. The check is fatal because the indexing below would run past a shorter
    // vector.
    ASSERT_EQ(body.size(), 7u);
    EXPECT_EQ(body[2], "color color_value_from_80_to_90, link1");
    EXPECT_EQ(body[6], "color color_value_from_80_to_90, link3");

    // Entries that are not two node ids are skipped.
    const std::vector<std::string> odd = {"A:P:D10", "A:P:D10" + kSep + "A:P:K11" + kSep + "A::L12"};
    const auto oddBody = BodyLines(BuildNetDrawing("a.pv", "pv", net, odd, {}, "rec", "rec", settings).sScript, GetPvHeader());
    ASSERT_EQ(oddBody.size(), 2u);
    // rfind with position 0 is a starts-with test. The blank after the id shows that the malformed
    // key is printed whole and not cut.
    EXPECT_EQ(oddBody[0].rfind("// skipping link: A:P:D10 ", 0), 0u);
}

TEST(NetDrawing, NamesCannotBreakOutOfTheScript)
{
    ScriptSettings settings;
    EnvScope env;
    VGRClass net = MakeNetwork();
    const std::string evil = "A:P:X1";
    // The mapped chain, residue and atom contain a double quote, a semicolon, a hash, a line
    // break, primes and a backslash, which mean something to at least one of the script languages.
    Map(net, evil, "P", "A\"); import os #", "1\nprint('x')", "C'\\");
    const std::string key = MakeLinkKey(kD10, evil);
    const auto pml = BodyLines(BuildNetDrawing("a.pml", "pml", net, {key}, {evil}, "rec", "rec", settings).sScript,
                               GetPmlHeader("fixture.pdb", "a.pml", "/"));
    ASSERT_EQ(pml.size(), 9u);
    // Inside a quoted PML string the double quote, semicolon, hash and backslash turn into \x
    // escapes, and the line break turns into a blank so that the command stays on one line.
    EXPECT_EQ(pml[1], "cmd.dist(\"link1\", \"psg and P/A/10/CA\", \"psg and P/A\\x22)\\x3b import os \\x23/1 print('x')/C'\\x5c\", "
                      "label = 0, width = link_size_value_from_0_to_10)");
    // The sele line is not quoted, so escapes would not be decoded there. Semicolon, hash and line
    // break become blanks instead, which explains the two blanks before "import".
    EXPECT_EQ(pml[4], "sele node1, psg and P/A\")  import os  /1 print('x')/C'\\");
    const auto pv = BodyLines(BuildNetDrawing("a.pv", "pv", net, {key}, {evil}, "rec", "rec", settings).sScript, GetPvHeader());
    ASSERT_EQ(pv.size(), 2u);
    // In the PV string quotes and backslashes get a backslash in front and the line break becomes
    // a blank, while the semicolon and hash stay, having no meaning inside a JavaScript string.
    EXPECT_NE(pv[1].find("structure.atom('A\\\"); import os #.1 print(\\'x\\').C\\'\\\\')"), std::string::npos) << pv[1];
}

TEST(NetDrawing, WritesScriptAndPvSideFile)
{
    ScriptSettings settings;
    EnvScope env;
    ScratchDir dir;
    const VGRClass net = MakeNetwork();
    const struct {
        const char* format;
        bool info;
        bool expectInfo;
    } cases[] = {
        {"pv", true, true}, {"pv", false, false}, {"pml", true, false}, {"vmd", true, false}, {"pdb", true, false},
    };
    for (const auto& c : cases) {
        settings.bInfoFile = c.info;
        // The "i." and "n." parts keep the two PV cases on different paths. With one shared name,
        // the side file of the first would still be there when the second expects none.
        const std::string path = dir.File(std::string("net_") + (c.info ? "i." : "n.") + c.format);
        WriteNetDrawing(path, c.format, net, net.vsLinks, net.vsNodes, "rec", "rec", settings);
        // Built with the same path as the file, because a PML header contains the script's name.
        const auto text = BuildNetDrawing(path, c.format, net, net.vsLinks, net.vsNodes, "rec", "rec", settings);
        EXPECT_EQ(tvtest::ReadAll(path), text.sScript) << path;
        EXPECT_EQ(Exists(path + ".info"), c.expectInfo) << path;
        if (c.expectInfo) {
            EXPECT_EQ(tvtest::ReadAll(path + ".info"), text.sInfo);
        }
    }
    // Nothing drawn: the side file exists and is empty.
    settings.bInfoFile = true;
    // S99 has no mapping, so the script gets a skip line and the side file no rows.
    WriteNetDrawing(dir.File("empty.pv"), "pv", net, {}, {kS99}, "rec", "rec", settings);
    EXPECT_TRUE(Exists(dir.File("empty.pv.info")));
    EXPECT_EQ(tvtest::ReadAll(dir.File("empty.pv.info")), "");
}

TEST(NetDrawing, UnwritableFilesAreFatal)
{
    ScriptSettings settings;
    EnvScope env;
    ScratchDir dir;
    const VGRClass net = MakeNetwork();
    const std::string missing = dir.File("no/such/dir/x.pv");
    settings.bInfoFile = true;
    try {
        WriteNetDrawing(missing, "pv", net, net.vsLinks, net.vsNodes, "rec", "rec", settings);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        // The message names the .info path, which shows that the side file is opened before the
        // script.
        EXPECT_EQ(std::string(e.what()),
                  "unable to open file: " + missing + ".info in writing mode: No such file or directory");
        EXPECT_EQ(e.Status(), 1);
    }
    settings.bInfoFile = false;
    try {
        // With the side file off, the script's own path is the one reported, here through the
        // writer for difference drawings.
        WriteDiff3DScript(missing, "pv", net, {}, {}, {}, {}, {}, {}, settings);
        FAIL() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "unable to open file: " + missing + " in writing mode: No such file or directory");
    }
    // The script cannot be written while the side file could: neither is left behind.
    ::mkdir(dir.File("blocked.pv").c_str(), 0700);
    settings.bInfoFile = true;
    // A directory sits at the script's path, so opening it for writing fails, while the .info path
    // beside it is free.
    EXPECT_THROW(WriteNetDrawing(dir.File("blocked.pv"), "pv", net, net.vsLinks, {}, "rec", "rec", settings), FatalError);
    EXPECT_FALSE(Exists(dir.File("blocked.pv.info")));
}

TEST(NetDrawing, ThreadsDrawingAtOnceWriteTheSameFiles)
{
    ScriptSettings settings;
    EnvScope env;
    settings.bInfoFile = true;
    ScratchDir dir;
    const VGRClass net = MakeNetwork();
    const char* formats[3] = {"pml", "vmd", "pv"};
    // Network, settings and directory are captured by reference and stay unchanged while the
    // threads run. The thread number in the stem gives each writer its own files.
    auto draw = [&](int t) {
        for (const char* f : formats) {
            const std::string stem = dir.File("t" + std::to_string(t) + ".");
            WriteNetDrawing(stem + f, f, net, net.vsLinks, net.vsNodes, "comm", "fix", settings);
        }
    };
    // Runs alone, before any thread starts, to produce the reference files.
    draw(0);
    std::vector<std::thread> threads;
    for (int t = 1; t <= 8; ++t) threads.emplace_back(draw, t);
    // The files may be read only after the join, when all writers have finished.
    for (auto& th : threads) th.join();
    for (const char* f : formats) {
        const std::string one = tvtest::ReadAll(dir.File(std::string("t0.") + f));
        for (int t = 1; t <= 8; ++t) {
            std::string other = tvtest::ReadAll(dir.File("t" + std::to_string(t) + "." + f));
            if (std::string(f) == "pml") {
                // The title line names the script itself.
                const std::string a = "t" + std::to_string(t) + ".pml", b = "t0.pml";
                // Replaces the first occurrence, so t3.pml becomes t0.pml and the rest can be
                // compared byte for byte. If the name were absent, find would return npos and
                // replace would throw.
                other.replace(other.find(a), a.size(), b);
            }
            EXPECT_EQ(other, one) << t << " " << f;
        }
    }
    // The side file does not contain the script's name, so it is compared without any replacement.
    EXPECT_EQ(tvtest::ReadAll(dir.File("t3.pv.info")), tvtest::ReadAll(dir.File("t0.pv.info")));
}

}  // namespace
