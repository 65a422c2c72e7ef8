/*
 * Checks what a labels file does to a network as it is loaded: nodes are renamed, and what is
 * keyed by their ids has to follow, from attributes and links to the statistics named after a
 * ligand. Files writes one small network in binary and text form beside the labels under test, and
 * LoadWith loads either of them, so the two loaders can be compared. The last tests call
 * LoadLabFile directly, for how it parses lines and how it ends on a bad file.
 */
#include <gtest/gtest.h>

#include <string>

#include "netfile/binnet.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"
#include "support/guard.h"

namespace {

struct Files {
    tvtest::TempDir dir;
    std::string bin, text, lab;
    explicit Files(const std::string& labels)
    {
        VGRClass net = nftest::SmallNetwork();
        bin = dir.file("b.vgr");
        text = dir.file("t.vgr");
        lab = dir.file("l.lab");
        tvtest::WriteAll(bin, "VGR3X" + CompressString(NetworkToArchive(net)));
        tvtest::WriteAll(text, FormatTextNetwork(net));
        tvtest::WriteAll(lab, labels);
    }
};

VGRClass LoadWith(const std::string& file, const std::string& lab)
{
    VGRClass net;
    // The braces fill the parameters by position, with the labels path fourth, so a change in
    // their order must be followed here.
    LoadNetwork(net, file, {"no", true, "", lab, 0.0f, 0.0f});
    return net;
}

const std::string kD10 = "A:P:D10", kK11 = "A::K11", kL12 = "A:P:L12", kS13 = "A:P:S13", kLig = "A:P:?501";

}  // namespace

// A swap needs both renames made as one step: done in place one after the other, D10's values
// would overwrite L12's before those had moved.
TEST(Relabel, SwappedLabelsLoseNothing)
{
    // D10 and L12 trade ids; the ligand becomes HEM1.
    Files f(kD10 + " " + kL12 + "\n" + kL12 + " " + kD10 + "\n" + kLig + " HEM1\n" + kK11 + " " + kK11 + "\n" +
            kS13 + " S13\n" + "A:P:G14 G14\n");
    VGRClass net = LoadWith(f.bin, f.lab);
    // Renaming keeps each node's position: the first slot held D10 and now reads L12.
    EXPECT_EQ(net.vsNodes, (std::vector<std::string>{kL12, kK11, kD10, "S13", "G14", "HEM1"}));
    EXPECT_EQ(net.sLab, f.lab);
    EXPECT_EQ(net.mNodeAttribs["small.pdb"][kL12]["mol3"], "ASP");
    EXPECT_EQ(net.mNodeAttribs["small.pdb"][kD10]["mol3"], "LEU");
    EXPECT_EQ(net.mNodeAttribs["small.pdb"]["HEM1"]["mol3"], "HEM");
    // Uses count because operator[] on a map would insert the very key that must be absent.
    EXPECT_EQ(net.mNodeAttribs["small.pdb"].count(kLig), 0u);
    EXPECT_EQ(net.mNodeIsCharged[kL12], 1);
    EXPECT_EQ(net.mNodeIsCharged[kD10], 0);
    EXPECT_EQ(net.mHubFreq[kD10], 100.0f);
    EXPECT_EQ(net.mHubFreq[kL12], 0.0f);
    EXPECT_EQ(net.mLinkForce[MakeLinkKey(kL12, kK11)], 12.5f);  // was D10-K11
    EXPECT_EQ(net.mLinkForce[MakeLinkKey(kD10, kK11)], 3.0f);   // was L12-K11
    EXPECT_EQ(net.mLinkForce[MakeLinkKey(kD10, kL12)], 4.25f);  // the swapped pair keeps its key
    EXPECT_EQ(net.mLinkForce[MakeLinkKey(kD10, "HEM1")], 21.5f);
    EXPECT_EQ(net.mLinkCorr[MakeLinkKey(kL12, kK11)], 0.8125f);
    EXPECT_EQ(net.mLinkCorr[MakeLinkKey(kD10, "HEM1")], -0.333333f);
    EXPECT_EQ(net.mLinkCorr.size(), 2u);
    EXPECT_EQ(net.mTrjStatsLigStat.size(), 1u);
    // Statistic names start with the ligand's id, so "A:P:?501Links" has to become "HEM1Links"
    // here and as a key of the statistics tables below.
    EXPECT_EQ(net.mTrjStatsLigStat["HEM1"], (std::vector<std::string>{"HEM1Links", "HEM1Hubs"}));
    EXPECT_EQ(net.mTrjStatsRange["HEM1Links"], (std::vector<float>{0.0f, 3.0f, 1.0f}));
    EXPECT_EQ(net.mTrjStatsRange.count(kLig + "Links"), 0u);
    EXPECT_EQ(net.mTrjStatsSingle["HEM1Links"].at(2.0f), 100.0f);
    EXPECT_EQ(net.mTrjStatsPair.size(), 1u);
    const TrjStatPairs::MapForm pairs = net.mTrjStatsPair.ToMap();
    // "Links" carries no ligand id and stays as it is; the pair also keeps its order, though
    // "HEM1Links" sorts first.
    EXPECT_EQ(pairs.begin()->first, (std::pair<std::string, std::string>("Links", "HEM1Links")));
    EXPECT_EQ(pairs.begin()->second.size(), 2u);
    EXPECT_EQ(net.vsHubs, std::vector<std::string>{kD10});  // the old L12 has four selected links

    // The text loader applies the same labels to the same effect.
    VGRClass text = LoadWith(f.text, f.lab);
    EXPECT_EQ(text.vsNodes, net.vsNodes);
    EXPECT_EQ(text.vsLinks, net.vsLinks);
    EXPECT_EQ(text.mNodeAttribs, net.mNodeAttribs);
    EXPECT_EQ(text.mLinkForce, net.mLinkForce);
    // Floats are compared exactly, so the fixture's values must survive being printed and parsed
    // again.
    EXPECT_EQ(text.mLinkCorr, net.mLinkCorr);
    EXPECT_EQ(text.mTrjStatsLigStat, net.mTrjStatsLigStat);
    EXPECT_EQ(text.mTrjStatsRange, net.mTrjStatsRange);
    EXPECT_EQ(text.mTrjStatsSingle, net.mTrjStatsSingle);
    EXPECT_EQ(text.mTrjStatsPair, net.mTrjStatsPair);
    nftest::ExpectSameDerived(net, text);
}

TEST(Relabel, SharedLabelKeepsTheLastOldId)
{
    Files f(kD10 + " X\n" + kK11 + " X\n");
    testing::internal::CaptureStderr();
    VGRClass net = LoadWith(f.bin, f.lab);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(net.vsNodes[0], "X");
    EXPECT_EQ(net.vsNodes[1], "X");
    // "A::K11" sorts before "A:P:D10", so D10's values win.
    EXPECT_EQ(net.mNodeAttribs["small.pdb"]["X"]["mol3"], "ASP");
    EXPECT_EQ(net.mLinkForce[MakeLinkKey("X", "X")], 12.5f);
    // The reverse map follows file order, where K11's line comes last, while the attributes above
    // follow the sorted old ids, where D10 comes last.
    EXPECT_EQ(net.mLabelNode["X"], kK11);
    EXPECT_EQ(net.mNodeLabel[kD10], "X");
    // Four warnings, in vsNodes order, for the nodes without a label.
    EXPECT_EQ(err,
              "warning: node A:P:L12 has not a label defined in passed labels file " + f.lab + "\n" +
                  "warning: node A:P:S13 has not a label defined in passed labels file " + f.lab + "\n" +
                  "warning: node A:P:G14 has not a label defined in passed labels file " + f.lab + "\n" +
                  "warning: node A:P:?501 has not a label defined in passed labels file " + f.lab + "\n");
}

TEST(Relabel, LabelsOfNoNodeChangeNothing)
{
    Files f("# labels\n\nZ:Z:Z1 Q\n");
    testing::internal::CaptureStderr();
    VGRClass net = LoadWith(f.bin, f.lab);
    const std::string err = testing::internal::GetCapturedStderr();
    VGRClass plain = LoadWith(f.bin, "");
    EXPECT_EQ(net.vsNodes, plain.vsNodes);
    EXPECT_EQ(net.vsLinks, plain.vsLinks);
    EXPECT_EQ(net.mTrjStatsPair, plain.mTrjStatsPair);
    EXPECT_EQ(net.sLab, f.lab);
    EXPECT_EQ(plain.sLab, "-");
    EXPECT_EQ(net.mNodeLabel.size(), 1u);
    // One warning line for each of the six nodes, as Z:Z:Z1 matches none.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 6);
}

TEST(LabFile, BothDirectionsAndFileOrder)
{
    tvtest::TempDir dir;
    const std::string lab = dir.file("a.lab");
    // Covers a comment, a line of blanks, words after the label, a carriage return, a repeated id
    // and a last line without a newline.
    tvtest::WriteAll(lab, "A:1 X\n#c\n  \nB:2 X extra words\r\nC:3 Y\nC:3 Z");
    VGRClass net;
    const auto labels = net.LoadLabFile(lab);
    EXPECT_EQ(labels, (std::map<std::string, std::string>{{"A:1", "X"}, {"B:2", "X"}, {"C:3", "Z"}}));
    EXPECT_EQ(net.mLabelNode["X"], "B:2");
    // C:3 was relabelled Z by the later line, yet its earlier label Y still leads back to it.
    EXPECT_EQ(net.mLabelNode["Y"], "C:3");
    EXPECT_EQ(net.mNodeLabel, labels);
    // An empty path is no error: it gives no labels and clears both maps left by the previous
    // load.
    EXPECT_TRUE(net.LoadLabFile("").empty());
    EXPECT_TRUE(net.mNodeLabel.empty());
    EXPECT_TRUE(net.mLabelNode.empty());
}

TEST(LabFileDeath, BadFiles)
{
    tvtest::TempDir dir;
    const std::string lab = dir.file("bad.lab");
    // The literal is split because a hex escape takes every hex digit that follows, and "ad" would
    // be read as part of it.
    tvtest::WriteAll(lab, "A:1 X\n\nB:2 b\x07" "ad\n");
    VGRClass net;
    EXPECT_EXIT(tvtest::Guard([&] { net.LoadLabFile(lab); }), ::testing::ExitedWithCode(1),
                "invalid label defined in file: " + lab + " at line: 3; ``\x07'' character is not allowed");
    EXPECT_EXIT(tvtest::Guard([&] { net.LoadLabFile(dir.file("none.lab")); }), ::testing::ExitedWithCode(1),
                "unable to open lab file: " + dir.file("none.lab"));
}
