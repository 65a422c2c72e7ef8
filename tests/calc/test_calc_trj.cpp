// Readers of the trajectory road: the "zendok -head" atom count and zendok's
// averaged network file.
#include <gtest/gtest.h>

#include "calc/calc_trj.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

TEST(CalcTrjHead, AtomCountOfTheFifthLine)
{
    // Two failures are kept apart: -1 means that the fifth line or its third word is missing,
    // while 0 means that the word is there but does not start with a number. Trailing letters are
    // ignored, so "12abc" gives 12.
    struct Case {
        const char* out;
        long count;
    } cases[] = {
        {"file : x\nformat : y\nframes : 98\ntstep : 1\nnatoms : 3341\nucell : no\n", 3341},
        {"a\nb\nc\nd\nnatoms : 12abc\n", 12},
        {"a\nb\nc\nd\nnatoms : abc\n", 0},
        {"", -1},
        {"a\nb\nc\nd\n", -1},                // four lines only
        {"a\nb\nc\nd\nnatoms :\n", -1},      // fifth line without its third word
        {"a\nb\nc\nd\n\n", -1},              // empty fifth line
    };
    for (const Case& c : cases) EXPECT_EQ(HeadAtomCount(c.out), c.count) << c.out;
}

namespace {

// Besides regular rows the text holds a blank line inside the links, a row with extra words and a
// repeated hub, all of which the reader must accept.
const char kAvg[] =
    "# zendok averaged network\n"
    "# Frame Num     : 98\n"
    "# Imin          : 2.99489808\n"
    "BEG LINKS\n"
    "A::L1 A::K2 12.3456 55.5\n"
    "\n"
    "A::L1 A::E4 7.891 100 extra words\n"
    "A::K2 A::E4 3.004 40\n"
    "END LINKS\n"
    "BEG HUBS\n"
    "A::L1 12.3456\n"
    "A::K2 10\n"
    "A::K2 20\n"
    "END HUBS\n";

// The file exists only during this call: the directory object goes out of scope on return, and the
// network is handed back by value.
VGRClass Read(const std::string& text, const std::map<std::string, std::string>& labels, const std::string& mode)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("n.avg"), text);
    VGRClass net;
    net.Clear();
    // A value no header would give, so a test can tell a frame count that was read from one that
    // was left alone.
    net.iNumOfFrames = -999;
    ReadZendokAvgFile(dir.file("n.avg"), "n.avg", labels, mode, net);
    return net;
}

}  // namespace

TEST(CalcTrjAvg, HeaderLinksAndHubs)
{
    VGRClass net = Read(kAvg, {}, "sum");
    EXPECT_EQ(net.iNumOfFrames, 98);
    EXPECT_FLOAT_EQ(net.fImin, 2.99489808f);
    ASSERT_EQ(net.vsLinks.size(), 3u);
    const std::string a = MakeLinkKey("A::L1", "A::K2"), b = MakeLinkKey("A::L1", "A::E4");
    EXPECT_EQ(net.vsLinks[0], a);
    EXPECT_EQ(net.mLinkForce[a], 12.35f);  // rounded to two decimals
    EXPECT_EQ(net.mLinkFreq[a], 55.5f);
    EXPECT_EQ(net.mLinkForce[b], 7.89f);
    // The percentage of a row is also found in mLinkCons, and the words after it are ignored.
    EXPECT_EQ(net.mLinkCons[b], 100.0f);
    EXPECT_EQ(net.mHubFreq["A::L1"], 12.3456f);  // hub values stay unrounded
    EXPECT_EQ(net.mHubFreq["A::K2"], 20.0f);     // the last row wins
}

TEST(CalcTrjAvg, RowsMergedByLabelsAreCombined)
{
    // K2 and E4 share one label: L1-K2 and L1-E4 fall on one key, K2-E4 on
    // the key of the label with itself.
    const std::map<std::string, std::string> labels = {{"A::K2", "X"}, {"A::E4", "X"}};
    const std::string key = MakeLinkKey("A::L1", "X");
    struct Case {
        const char* mode;
        float force;
    } cases[] = {{"sum", 12.35f + 7.89f}, {"avg", (12.35f + 7.89f) / 2.0f}, {"max", 12.35f}};
    // The two merged rows carry 12.35 and 7.89, so the expected forces are 20.24 for "sum", 10.12
    // for "avg" and 12.35 for "max".
    for (const Case& c : cases) {
        VGRClass net = Read(kAvg, labels, c.mode);
        // The K2-E4 row is not dropped when both its ends become X; it stays as a second link.
        ASSERT_EQ(net.vsLinks.size(), 2u) << c.mode;
        EXPECT_EQ(net.vsLinks[0], key);
        EXPECT_FLOAT_EQ(net.mLinkForce[key], c.force) << c.mode;
        EXPECT_EQ(net.mLinkFreq[key], 100.0f) << c.mode;  // the larger of 55.5 and 100, not their sum
        EXPECT_EQ(net.vsLinks[1], MakeLinkKey("X", "X"));
        EXPECT_EQ(net.mHubFreq.count("X"), 1u);
    }
    // Frequencies never exceed 100.
    VGRClass big = Read("BEG LINKS\nA::L1 A::K2 1 150\nEND LINKS\n", {}, "sum");
    EXPECT_EQ(big.mLinkFreq[MakeLinkKey("A::L1", "A::K2")], 100.0f);
}

TEST(CalcTrjAvg, MissingHeaderLinesKeepTheirDefaults)
{
    // The frame line stands after the links and has no value behind its colon, so the preset -999
    // survives; the Imin line is absent altogether, which leaves 0.
    VGRClass net = Read("BEG LINKS\nA::L1 A::K2 5 50\nEND LINKS\n# Frame Num     :\n", {}, "sum");
    EXPECT_EQ(net.iNumOfFrames, -999);
    EXPECT_EQ(net.fImin, 0.0f);
    EXPECT_EQ(net.vsLinks.size(), 1u);
}

TEST(CalcTrjAvgDeathTest, ShortRowsAndMissingFileAreReported)
{
    EXPECT_EXIT(tvtest::Guard([&] { Read("BEG LINKS\nA::L1 A::K2 5\nEND LINKS\n", {}, "sum"); }),
                ::testing::ExitedWithCode(1),
                "error: malformed row in zendok result file n.avg at line 2: A::L1 A::K2 5");
    EXPECT_EXIT(tvtest::Guard([&] { Read("BEG HUBS\nA::L1\nEND HUBS\n", {}, "sum"); }), ::testing::ExitedWithCode(1),
                "malformed row in zendok result file n.avg at line 2");
    VGRClass net;
    // The message carries the second argument, the display name, rather than the path that could
    // not be opened.
    EXPECT_EXIT(tvtest::Guard([&] { ReadZendokAvgFile("/nonexistent/x.avg", "x.avg", {}, "sum", net); }),
                ::testing::ExitedWithCode(1), "unable to read file: x.avg");
}
