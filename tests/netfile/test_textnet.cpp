/*
 * Checks the text form of a network against a golden file, against hand-written input and by
 * loading back what was written. FormatTextNetwork gives the text as a string, while
 * WriteTextNetwork and SaveBinaryNetwork put it where sFileName points, so a test sets that member
 * before each save. Load then reads the file into another network, and the round trips compare the
 * two member by member. Chains through both forms show what survives exactly and what the text
 * form rounds. The death tests cover a path that cannot be written, a damaged stored structure and
 * a mapping PDB the network does not list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "netfile/binnet.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/zlibtext.h"
#include "netfixtures.h"
#include "support/run_binary.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "support/guard.h"

namespace {

const std::string kGolden = std::string(TV_TEST_DATA) + "/netfile/small_text.vgr";

// Reads either form: the tests give text and binary files the same .vgr ending. The network is
// cleared first, so one that was used before brings nothing into the comparison. Both thresholds
// are 0 and the mapping PDB is left empty.
void Load(VGRClass& net, const std::string& file, bool gly = true, const std::string& lab = "")
{
    net.Clear();
    LoadNetwork(net, file, {"no", gly, "", lab, 0.0f, 0.0f});
}

// Maps compared with a missing entry read as the empty value (the writers and
// loaders add such entries).
template <class M>
bool SameUpToEmpty(M a, M b)
{
    // Reading through operator[] inserts the missing key with an empty value. The first loop gives
    // b the keys of a, the second gives a those of b, so afterwards only values can differ. The
    // maps are taken by value because of these insertions.
    for (const auto& [k, v] : a) b[k];
    for (const auto& [k, v] : b) a[k];
    return a == b;
}

}  // namespace

// The sections after the header, empty.
const std::string kEmptySections =
    "BEG MAP\nEND MAP\nBEG LINKS\nEND LINKS\nBEG HUBS\nEND HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n";

TEST(TextNetwork, GoldenFile)
{
    VGRClass net = nftest::SmallNetwork();
    const std::string text = FormatTextNetwork(net);
    // The whole text is compared byte for byte, so a change in one column width or blank line of
    // the writer shows here.
    EXPECT_EQ(text, tvtest::ReadAll(kGolden));
}

TEST(TextNetwork, EmptyNetworkLayout)
{
    VGRClass net;
    net.sDate = "01-01-2026 01:02:03";
    const std::string text = FormatTextNetwork(net);
    EXPECT_NE(text.find("TRJ \n"), std::string::npos);
    EXPECT_NE(text.find("LAB -\n"), std::string::npos);
    EXPECT_NE(text.find("NETs \nPDBs \n"), std::string::npos);
    // PDB column of width 3 without PDB names.
    EXPECT_NE(text.find("BEG MAP\n#Node          PDBMol3           "), std::string::npos);
    // The last 14 characters are the 12 of the closing marker and two line feeds: the text ends
    // with an empty line.
    EXPECT_EQ(text.substr(text.size() - 14), "END TRJSTATS\n\n");
    EXPECT_EQ(net.sLab, "");  // written as "-", the network is left as it is
}

TEST(TextNetwork, LongValuesStayReadable)
{
    // Values as long as their column or longer get one blank behind them.
    VGRClass net = nftest::SmallNetwork();
    const std::string longId = "CHAIN:SEGMENT:L1234";  // 19 characters
    nftest::AddNode(net, "small.pdb", longId, "LEU", "L", "SEGMENT");
    const std::string exact = "A:PQRS:L123456";  // 14 + 1 = 15 with nothing else
    // With the added 7 the name has exactly 15 characters, the width of the node column, so
    // padding alone would leave no blank before the next value. The 19 characters of longId are
    // the case beyond the width.
    nftest::AddNode(net, "small.pdb", exact + "7", "LEU", "L", "PQRS");
    nftest::AddLink(net, longId, exact + "7", 9.5f, 100.0f, 100.0f);
    net.mTrjStatsLigStat["A:P:?501"].push_back("A:P:?501AVeryLongStatisticName");
    tvtest::TempDir dir;
    // The name has no ending here and the file is read back as long.vgr: the writer adds .vgr when
    // it is absent and does not double it when it is there.
    net.sFileName = dir.file("long");
    WriteTextNetwork(net);
    VGRClass back;
    Load(back, dir.file("long.vgr"));
    EXPECT_EQ(back.vsNodes, net.vsNodes);
    EXPECT_EQ(back.mNodeAttribs, net.mNodeAttribs);
    EXPECT_EQ(back.vsLinks, net.vsLinks);
    EXPECT_EQ(back.mTrjStatsLigStat, net.mTrjStatsLigStat);
    // Short values keep the exact column layout.
    const std::string text = tvtest::ReadAll(dir.file("long.vgr"));
    EXPECT_NE(text.find("\nA::K11         small.pdb   LYS            K              6.25           A              "
                        "               11             CA             \n"),
              std::string::npos);
}

TEST(TextNetwork, ReadBackGivesTheSameNetwork)
{
    tvtest::TempDir dir;
    VGRClass net = nftest::SmallNetwork();
    net.sFileName = dir.file("small.vgr");
    WriteTextNetwork(net);
    VGRClass back;
    Load(back, dir.file("small.vgr"));
    // The empty segment of A::K11 reads back empty, in place.
    EXPECT_EQ(back.mNodeAttribs["small.pdb"]["A::K11"]["seg"], "");
    EXPECT_EQ(back.mNodeAttribs["small.pdb"]["A::K11"]["pos"], "11");
    EXPECT_EQ(back.mNodeAttribs["small.pdb"]["A::K11"]["atm"], "CA");
    // The stored structure text comes back byte for byte.
    EXPECT_EQ(DecompressString(back.mStoredPdbs["small.pdb"]), DecompressString(net.mStoredPdbs["small.pdb"]));
    back.sSourceFile = net.sSourceFile;
    EXPECT_TRUE(SameUpToEmpty(back.mHubCons, net.mHubCons));
    EXPECT_TRUE(SameUpToEmpty(back.mHubFreq, net.mHubFreq));
    // The hub maps were compared above with empty entries allowed for. They are levelled now so
    // that the comparison of all stored members does not stumble over entries the loader added.
    back.mHubCons = net.mHubCons;
    back.mHubFreq = net.mHubFreq;
    nftest::ExpectSameStored(net, back);
}

TEST(TextNetwork, StoredTextsKeepEveryLine)
{
    // Texts that a line-based section could spoil: none at all, only line feeds, a last line
    // without its line feed, lines starting with the comment sign, CR line ends, and a line that
    // looks like a section marker.
    const std::vector<std::string> texts = {
        "", "\n", "\n\n", "no final line feed", "ends\n\n", "#x\n\n#y\n", "crlf\r\nline\r\n", " BEG COORD x\n",
    };
    tvtest::TempDir dir;
    for (const auto& t : texts) {
        VGRClass net;
        net.sName = "t";
        net.sType = "VGR";
        net.iNumOfFrames = 1;
        net.mStoredPdbs["a.pdb"] = CompressString(t);
        // A second structure follows the first, so a text whose end is misjudged would also spoil
        // or swallow its neighbour.
        net.mStoredPdbs["b.pdb"] = CompressString("B\n");
        net.sFileName = dir.file("t.vgr");
        WriteTextNetwork(net);
        VGRClass back;
        Load(back, dir.file("t.vgr"));
        ASSERT_EQ(back.mStoredPdbs.size(), 2u);
        EXPECT_EQ(DecompressString(back.mStoredPdbs["a.pdb"]), t);
        EXPECT_EQ(DecompressString(back.mStoredPdbs["b.pdb"]), "B\n");
    }
}

TEST(TextNetwork, TextBinaryTextIsByteIdentical)
{
    // The golden text is loaded, saved as binary, loaded again and written as text. Equal bytes at
    // the end mean that the binary form keeps everything the text shows, the order of the rows
    // included.
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("in.vgr"), tvtest::ReadAll(kGolden));
    VGRClass a;
    Load(a, dir.file("in.vgr"));
    a.sFileName = dir.file("mid.vgr");
    SaveBinaryNetwork(a, 1);
    VGRClass b;
    Load(b, dir.file("mid.vgr"));
    b.sFileName = dir.file("out.vgr");
    WriteTextNetwork(b);
    EXPECT_EQ(tvtest::ReadAll(dir.file("out.vgr")), tvtest::ReadAll(kGolden));
    nftest::ExpectSameDerived(a, b);
}

TEST(TextNetwork, BinaryTextBinaryKeepsTheMembers)
{
    tvtest::TempDir dir;
    VGRClass src = nftest::SmallNetwork();
    // Values that the text form rounds: links to two decimals on reading.
    src.mLinkForce[src.vsLinks[0]] = 12.3456f;
    src.mHubFreq["A:P:L12"] = 87.654321f;
    src.sFileName = dir.file("b1.vgr");
    SaveBinaryNetwork(src, 1);
    VGRClass a;
    Load(a, dir.file("b1.vgr"));
    a.sFileName = dir.file("t.vgr");
    WriteTextNetwork(a);
    VGRClass b;
    Load(b, dir.file("t.vgr"));
    b.sFileName = dir.file("b2.vgr");
    SaveBinaryNetwork(b, 1);
    VGRClass c;
    Load(c, dir.file("b2.vgr"));

    // The text form rounds link values to two decimals and hub values to six digits.
    VGRClass expect = a;
    // The expected network is the first loaded one with the text form's rounding applied by hand:
    // link values to two decimals (12.3456 becomes 12.35), hub values through their printed six
    // digits (87.654321 becomes 87.6543).
    for (auto* m : {&expect.mLinkForce, &expect.mLinkFreq, &expect.mLinkCons}) {
        for (auto& [k, v] : *m) v = RoundFloat(2, v);
    }
    for (auto* m : {&expect.mHubFreq, &expect.mHubCons}) {
        for (auto& [k, v] : *m) v = std::stof(FloatToString(v));
    }
    // The text load names its own file as the source, and the binary save and load after it carry
    // that name on unchanged.
    expect.sSourceFile = dir.file("t.vgr");
    EXPECT_EQ(c.mLinkForce[src.vsLinks[0]], 12.35f);
    EXPECT_EQ(c.mHubFreq["A:P:L12"], 87.6543f);
    EXPECT_TRUE(SameUpToEmpty(c.mHubCons, expect.mHubCons));
    EXPECT_TRUE(SameUpToEmpty(c.mHubFreq, expect.mHubFreq));
    c.mHubCons = expect.mHubCons;
    c.mHubFreq = expect.mHubFreq;
    nftest::ExpectSameStored(expect, c);
    nftest::ExpectSameDerived(a, c);
}

TEST(TextNetworkDeath, UnwritableAndInvalidMappingPdb)
{
    tvtest::TempDir dir;
    VGRClass net = nftest::SmallNetwork();
    net.sFileName = dir.file("no/dir/x");
    EXPECT_EXIT(tvtest::Guard([&] { WriteTextNetwork(net); }), ::testing::ExitedWithCode(1), "unable to write file: .*no/dir/x.vgr");
    // A damaged stored structure text: reported, and no file is left.
    VGRClass damaged = nftest::SmallNetwork();
    damaged.mStoredPdbs["small.pdb"] = "garbage";
    damaged.sFileName = dir.file("damaged.vgr");
    EXPECT_EXIT(tvtest::Guard([&] { WriteTextNetwork(damaged); }), ::testing::ExitedWithCode(1),
                "error: invalid coordinate data stored for small.pdb: the compressed data is damaged");
    // The stored text is unpacked while the file is being made, so the failure must not leave a
    // partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("damaged.vgr")));
    // A mapping PDB given without a PDBs line is never checked until the end.
    tvtest::WriteAll(dir.file("nopdbs.vgr"), "VGR 3.0\nBEG HEADER\nNAME x\nNFR 1\nImin 0\nNODES 0\nEND HEADER\n" + kEmptySections);
    VGRClass back;
    // The mapping PDB is compared with the names of the PDBs line. Without that line the list is
    // empty, so the message ends right after its colon.
    EXPECT_EXIT(tvtest::Guard([&] {
                    LoadNetwork(back, dir.file("nopdbs.vgr"), {"no", false, "m.pdb", "", 0.0f, 0.0f});
                }),
                ::testing::ExitedWithCode(1), "invalid mapping pdb: m.pdb; valid pdb files are: ");
}

TEST(TextNetwork, HandAlignedMapRowsStillRead)
{
    tvtest::TempDir dir;
    // Columns are told apart by blanks or tabs and not by position, and the header values count
    // even outside the header block, which comes later and empty. The link strength 5.556 is
    // stored as 5.56, and the link is owned by the network's name, h.
    tvtest::WriteAll(dir.file("h.vgr"),
                     "VGR 3.0\nNAME h\nNFR 1\nImin 0\nNODES 0\nNETs h\nPDBs h.pdb\nBEG MAP\n"
                     "A:P:L1 h.pdb LEU L 6 A P 1 CA\n"
                     "A:P:K2\th.pdb\tLYS\tK\t6\tA\tP\t2\tCA\n"
                     "END MAP\nBEG LINKS\nA:P:L1 A:P:K2 5.556 100 100\nEND LINKS\n"
                     "BEG HEADER\nEND HEADER\nBEG HUBS\nEND HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n");
    VGRClass net;
    Load(net, dir.file("h.vgr"));
    ASSERT_EQ(net.vsNodes, (std::vector<std::string>{"A:P:L1", "A:P:K2"}));
    EXPECT_EQ(net.mNodeAttribs["h.pdb"]["A:P:K2"]["seg"], "P");
    EXPECT_EQ(net.mNodeIsCharged["A:P:K2"], 1);
    EXPECT_EQ(net.mLinkForce[MakeLinkKey("A:P:L1", "A:P:K2")], 5.56f);
    EXPECT_EQ(net.mLinkOwner[MakeLinkKey("A:P:L1", "A:P:K2")], "h");
}
