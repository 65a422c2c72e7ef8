/*
 * Compares the scripts that draw the differences between two networks with their exact expected
 * lines, for the formats pml, vmd and pv. BuildDiff3DScript takes three pairs of lists, links
 * before nodes: those of the first network, the shared ones and those of the second. It writes the
 * groups in that order and returns the script together with an info text. The last test checks
 * that WriteDiff3DScript puts the same texts into files. The expected lines rest on the items and
 * mappings of the fixture network.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "output/diffdrawing.h"
#include "output/preambles.h"
#include "script_fixture.h"
#include "script_lines.h"
#include "support/files.h"
#include "lifecycle/scratch.h"

namespace {

using namespace scriptfix;

const std::string kSep(1, '\x07');

// Checks that the script opens with the given preamble and returns the lines after it. The check
// does not stop the test, so the length is capped: substr would throw if the script were shorter
// than the preamble.
std::vector<std::string> Body(const std::string& script, const std::string& preamble)
{
    EXPECT_EQ(script.compare(0, preamble.size(), preamble), 0);
    return LinesOf(script.substr(std::min(preamble.size(), script.size())));
}

TEST(DiffDrawing, OneNumberAcrossAllGroupsCountsDrawnItemsOnly)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    // The first and the last of these links have both ends mapped, while the middle one has an end
    // without mapping and must be skipped.
    const std::string a = net.vsLinks[0], b = net.vsLinks[3], c = net.vsLinks[2];
    // One counter runs through links and nodes of all groups and moves on only for drawn items.
    // The skipped link b and the skipped node kS99 use up no number, so the objects are link1,
    // node2, link3 and node4.
    const auto text = BuildDiff3DScript("d.pml", "pml", net, {a, b}, {kD10}, {c}, {}, {}, {kS99, kA20}, settings);
    const std::vector<std::string> expected = {
        "# link: A:P:D10 A:P:K11",
        "cmd.dist(\"link1\", \"psg and P/A/10/CA\", \"psg and P/A/11/CA\", label = 0, width = link_fixed_size_value)",
        "color net1_items_color, link1",
        "# skipping link: " + b + " 'cause there are no mapping info for one or both its nodes",
        "# node: A:P:D10",
        "sele node2, psg and P/A/10/CA",
        "color net1_items_color, node2",
        "alter node2, vdw = node_fixed_size_value",
        "show sphere, node2",
        "",
        "# link: A::L12 B:P:A20",
        "cmd.dist(\"link3\", \"psg and A/12/CA\", \"psg and P/B/20/C1'\", label = 0, width = link_fixed_size_value)",
        "color shared_items_color, link3",
        "# skipping node: A:P:S99 'cause there are no mapping info",
        "# node: B:P:A20",
        "sele node4, psg and P/B/20/C1'",
        "color net2_items_color, node4",
        "alter node4, vdw = node_fixed_size_value",
        "show sphere, node4",
        "",
    };
    EXPECT_EQ(Body(text.sScript, GetPmlHeader("fixture.pdb", "d.pml", "/")), expected);
}

TEST(DiffDrawing, VmdSkipLinesHaveNoEmptyLineAfterThem)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    const std::string firstUnmapped = MakeLinkKey(kS99, "Z:Z:Z1");
    // The skipped node stands before a drawn one, which shows that its line is followed directly
    // by the next item, while the drawn node ends with an empty line.
    const auto body =
        Body(BuildDiff3DScript("d.vmd", "vmd", net, {}, {}, {}, {kS99, kK11}, {firstUnmapped}, {}, settings).sScript,
             GetVmdHeader("fixture.pdb"));
    const std::vector<std::string> expected = {
        "# skipping node: A:P:S99 'cause there are no mapping info",
        "# node: A:P:K11",
        "set sele [ atomselect top \"segname P and chain A and resid 11 and name CA\" ]",
        "lassign [$sele get {x y z}] pos",
        "draw color $shared_items_color",
        "graphics top sphere $pos radius $node_fixed_size_value resolution 60",
        "",
        "# skipping link: " + firstUnmapped + " 'cause there are no mapping info for one or both its nodes",
    };
    EXPECT_EQ(body, expected);
}

TEST(DiffDrawing, PvOwnerCodesAndHubDrawing)
{
    ScriptSettings settings;
    EnvScope env;
    settings.bInfoFile = true;
    const VGRClass net = MakeNetwork();
    // The hub drawings pass three empty link lists.
    const auto text = BuildDiff3DScript("d.pv", "pv", net, {}, {kD10}, {}, {kK11, kK11}, {}, {kL12}, settings);
    const std::vector<std::string> expected = {
        "cm.addSphere(structure.atom('A.10.CA').pos(), node_fixed_size_value, { color : net1_items_color });",
        "cm.addSphere(structure.atom('A.11.CA').pos(), node_fixed_size_value, { color : shared_items_color });",
        "cm.addSphere(structure.atom('A.11.CA').pos(), node_fixed_size_value, { color : shared_items_color });",
        "cm.addSphere(structure.atom('A.12.CA').pos(), node_fixed_size_value, { color : net2_items_color });",
    };
    EXPECT_EQ(Body(text.sScript, GetPvHeader()), expected);
    // The last field names the owner: 1 for the first network, 2 for the second and 3 for shared
    // items. The lines follow the order of drawing, so 3 comes before 2.
    EXPECT_EQ(text.sInfo, "Sphere,A.10.CA,1\nSphere,A.11.CA,3\nSphere,A.11.CA,3\nSphere,A.12.CA,2\n");

    // Links give Tube lines with both end atoms, and the same owner codes apply to them.
    const auto links = BuildDiff3DScript("d.pv", "pv", net, {net.vsLinks[0]}, {}, {net.vsLinks[1]}, {}, {}, {}, settings);
    EXPECT_EQ(links.sInfo, "Tube,A.10.CA,A.11.CA,1\nTube,A.12.CA,A.11.CA,3\n");
}

TEST(DiffDrawing, EmptyListsAndOtherFormats)
{
    ScriptSettings settings;
    EnvScope env;
    const VGRClass net = MakeNetwork();
    // With nothing to draw the script is the preamble alone, whereas an unknown format gives no
    // text at all, even with links to draw.
    EXPECT_EQ(BuildDiff3DScript("d.vmd", "vmd", net, {}, {}, {}, {}, {}, {}, settings).sScript, GetVmdHeader("fixture.pdb"));
    EXPECT_TRUE(BuildDiff3DScript("d.x", "x", net, net.vsLinks, {}, {}, {}, {}, {}, settings).sScript.empty());
}

TEST(DiffDrawing, WritesScriptAndSideFile)
{
    ScriptSettings settings;
    EnvScope env;
    ScratchDir dir;
    const VGRClass net = MakeNetwork();
    auto exists = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0;
    };
    for (bool info : {true, false}) {
        settings.bInfoFile = info;
        for (const char* f : {"pml", "vmd", "pv"}) {
            // The prefix keeps the two rounds apart. With one name for both, the side file left by
            // the first round would still exist when the second expects none.
            const std::string path = dir.File(std::string(info ? "i." : "n.") + f);
            WriteDiff3DScript(path, f, net, {net.vsLinks[0]}, {kD10}, {}, {kS99}, {net.vsLinks[2]}, {}, settings);
            // Built with the same path as the written file, because the pml preamble contains the
            // script's path and would differ otherwise.
            const auto text = BuildDiff3DScript(path, f, net, {net.vsLinks[0]}, {kD10}, {}, {kS99}, {net.vsLinks[2]}, {}, settings);
            EXPECT_EQ(tvtest::ReadAll(path), text.sScript) << path;
            // The side file belongs to the pv format and needs the setting as well; either one
            // alone gives no file.
            const bool expectInfo = info && std::string(f) == "pv";
            EXPECT_EQ(exists(path + ".info"), expectInfo) << path;
            if (expectInfo) {
                // The node kS99 in the shared group has no mapping and leaves no line here, so the
                // owner codes go from 1 straight to 2.
                EXPECT_EQ(tvtest::ReadAll(path + ".info"),
                          "Tube,A.10.CA,A.11.CA,1\nSphere,A.10.CA,1\nTube,A.12.CA,B.20.C1',2\n");
            }
        }
    }
    // Nothing drawn: the side file exists and is empty.
    settings.bInfoFile = true;
    WriteDiff3DScript(dir.File("e.pv"), "pv", net, {}, {}, {}, {}, {}, {}, settings);
    EXPECT_TRUE(exists(dir.File("e.pv.info")));
    EXPECT_EQ(tvtest::ReadAll(dir.File("e.pv.info")), "");
}

}  // namespace
