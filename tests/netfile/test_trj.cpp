// Network trajectory reader, frame ranges, and the trajectory statistics run
// on one thread and on several.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <tuple>

#include "netfile/frame_stats.h"
#include "netfile/trj.h"
#include "netfile/trjstats.h"
#include "reference_trj.h"
#include "support/run_binary.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"
#include "support/guard.h"

namespace {

const std::string kRun13 = std::string(TV_TEST_DATA) + "/trj/run13.trj";
const std::string kRun13Lab = std::string(TV_TEST_DATA) + "/trj/run13.lab";

// The thread count and the debug flag live in the global vgrenv, which several tests change.
// Resetting it before and after each test keeps a setting from reaching the next one, even when a
// test stops early at a failed ASSERT.
class TrjTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
};

// Copies run13.trj into a scratch directory as <stem>.trj and returns the
// network name (the path without ".trj").
std::string CopyRun13(const tvtest::TempDir& dir, const std::string& stem = "run")
{
    // copy_file throws when the target exists, so a stem can be used once per directory. The
    // returned path lacks the ending because the statistics add .trj to the network's sName
    // themselves.
    std::filesystem::copy_file(kRun13, dir.file(stem + ".trj"));
    return dir.file(stem);
}

std::string Key(const std::string& a, const std::string& b) { return MakeLinkKey(a, b); }

// Collects the numbers as they stand in the frame openings, the third word of a line such as "BEG
// FRM 4 3.2". It needs a number on every such line: the word is taken without a check and stoi
// throws on anything else.
std::vector<int> FrameNumbersOf(const std::string& file)
{
    std::vector<int> frames;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (StrContains(line, "BEG FRM")) frames.push_back(std::stoi(Split(line, "")[2]));
    return frames;
}

}  // namespace

TEST_F(TrjTest, OpenReadsHeaderMapAndGlycines)
{
    TrjClass trj;
    trj.OpenTrj(kRun13, "-");
    EXPECT_EQ(trj.iNumOfFrames, 13);
    EXPECT_EQ(trj.vgrFrame.iNumOfFrames, 13);
    EXPECT_FLOAT_EQ(trj.fImin, 3.0f);
    // The threshold of the current frame stays at -1 until a frame has been read; the first frame
    // of this file then sets it to 3.2.
    EXPECT_FLOAT_EQ(trj.fImin2, -1.0f);
    EXPECT_EQ(trj.vgrFrame.sMol, "run.pdb");
    EXPECT_EQ(trj.vgrFrame.vsNodes,
              (std::vector<std::string>{"A:P:L1", "A:P:K2", "A:P:G3", "A:P:E4", "A:P:R5", "A:P:?6"}));
    // The keys are the index numbers written in the node map, which start at 1, and not positions
    // in vsNodes: index 3 is A:P:G3, which stands at position 2.
    EXPECT_TRUE(trj.mIndexIsGly.at(3));
    EXPECT_FALSE(trj.mIndexIsGly.at(1));
    EXPECT_EQ(trj.vgrFrame.mNodeAttribs["run.pdb"]["A:P:?6"]["mol1"], "?");
    EXPECT_EQ(trj.vgrFrame.mNodeAttribs["run.pdb"]["A:P:G3"]["mol1"], "G");
}

TEST_F(TrjTest, FrameRowsSelectionRoundingAndHubs)
{
    TrjClass trj;
    trj.OpenTrj(kRun13, "-");
    // The arguments are, in order: select by the frame's own threshold, the cluster merge mode,
    // keep glycines, find hubs, find communities. With the first one false, the header's Imin of
    // 3.0 selects the links and not the 3.2 of this frame.
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    const VGRClass& f = trj.vgrFrame;
    EXPECT_EQ(trj.iCurFrame, 1);
    EXPECT_FLOAT_EQ(trj.fImin2, 3.2f);
    // vsLinks holds every row that was read, also those below the threshold; vsSeleLinks is the
    // part that passes it. Here 8 rows are read and 7 selected.
    EXPECT_EQ(f.vsLinks.size(), 8u);
    EXPECT_EQ(f.mLinkForce.at(Key("A:P:G3", "A:P:E4")), 3.46f);  // 3.456 stored as 3.46
    EXPECT_EQ(f.mLinkFreq.at(Key("A:P:G3", "A:P:E4")), 100.0f);
    EXPECT_EQ(f.vsSeleLinks.size(), 7u);  // 4-6 at 1.0 is below the header Imin 3.0
    // Four selected links make L1 a hub. G3 has three and stays an ordinary node, so the two sit
    // on either side of the limit.
    EXPECT_EQ(f.vsHubs, std::vector<std::string>{"A:P:L1"});
    EXPECT_EQ(f.iNumOfHubs, 1);
    EXPECT_EQ(f.iNumOfHubLinks, 4);
    EXPECT_FLOAT_EQ(f.mHubForce.at("A:P:L1"), 5.0f);
    EXPECT_EQ(f.mNodeDegree.at("A:P:G3"), 3);
    EXPECT_TRUE(f.IsHub("A:P:L1"));
    EXPECT_FALSE(f.IsHub("A:P:G3"));
    // Triangle L1-K2-G3 and L1-G3-E4: one community.
    EXPECT_EQ(f.iNumOfComms, 1);
    EXPECT_EQ(f.mNodeComm.at("A:P:L1"), 1);

    // Frame 2: the link 4-6 (4.5) is selected now; the hub list is rebuilt.
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_EQ(trj.iCurFrame, 2);
    EXPECT_EQ(trj.vgrFrame.vsSeleLinks.size(), 8u);
    // The frame network is reused from frame to frame. L1 is a hub in both frames and must be
    // listed once, which fails if the list of the frame before is kept.
    EXPECT_EQ(trj.vgrFrame.vsHubs, std::vector<std::string>{"A:P:L1"});
}

TEST_F(TrjTest, GlycineRowsDroppedWithoutGlyFlag)
{
    TrjClass trj;
    trj.OpenTrj(kRun13, "-");
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", false, true, true));
    for (const std::string& link : trj.vgrFrame.vsLinks) {
        auto ends = SplitLink(link);
        EXPECT_NE(ends[0], "A:P:G3");
        EXPECT_NE(ends[1], "A:P:G3");
    }
    // Of the 8 rows three have the glycine, index 3, as an end. L1 loses its link to it, goes from
    // four links to three and drops below the hub limit, so dropping glycines changes the hubs
    // too.
    EXPECT_EQ(trj.vgrFrame.vsLinks.size(), 5u);  // rows 1-3, 2-3, 3-4 gone
    EXPECT_TRUE(trj.vgrFrame.vsHubs.empty());    // L1 keeps only 3 links
}

TEST_F(TrjTest, FrameIminAndLabels)
{
    TrjClass trj;
    trj.OpenTrj(kRun13, kRun13Lab);
    // The label replaces the node name wherever it is used, so link keys have to be built from
    // K2lab and not from A:P:K2.
    EXPECT_EQ(trj.vgrFrame.vsNodes[1], "K2lab");
    trj.SeekFrame(4);
    // Selects by the frame's own threshold of 4.8. With the header's 3.0 the three rows named
    // below would pass too and all 8 links would be selected.
    ASSERT_TRUE(trj.ReadTrjFrame(true, "no", true, true, false));
    EXPECT_EQ(trj.iCurFrame, 4);
    EXPECT_FLOAT_EQ(trj.fImin2, 4.8f);
    // At 4.8 the rows 2-3 (4.0), 3-4 (3.46) and 4-6 (4.5) fall out.
    EXPECT_EQ(trj.vgrFrame.vsSeleLinks.size(), 5u);
    EXPECT_TRUE(trj.vgrFrame.IsSeleLink(Key("A:P:L1", "K2lab")));
    EXPECT_TRUE(trj.vgrFrame.mNodeComm.empty());  // communities not asked for
}

TEST_F(TrjTest, SeekEndOfFileAndRewind)
{
    TrjClass trj;
    trj.OpenTrj(kRun13, "-");
    // SeekFrame only moves the reader; the frame's values appear with the next ReadTrjFrame, which
    // delivers the frame asked for.
    trj.SeekFrame(5);
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_EQ(trj.iCurFrame, 5);
    trj.SeekFrame(3);  // backwards: rewinds first
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_EQ(trj.iCurFrame, 3);
    trj.SeekFrame(13);
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_EQ(trj.iCurFrame, 13);
    // After the last frame a read returns false and empties the selection and the hubs, so that
    // values of frame 13 cannot be taken for those of another frame.
    EXPECT_FALSE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_TRUE(trj.vgrFrame.vsSeleLinks.empty());
    EXPECT_TRUE(trj.vgrFrame.vsHubs.empty());
    // Seeking must work from the end of the file as well, where the stream has already run dry.
    trj.SeekFrame(1);
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, true, true));
    EXPECT_EQ(trj.iCurFrame, 1);
}

TEST_F(TrjTest, IndexedOffsetsReadTheSameFramesAsSequentialReading)
{
    // One reader goes through the file in order, the other jumps to the offset of each entry.
    // Taking the index moves the second reader through the file, so it must seek before its first
    // read.
    TrjClass a, b;
    a.OpenTrj(kRun13, "-");
    b.OpenTrj(kRun13, "-");
    std::vector<TrjFrameEntry> index = b.IndexFrames();
    ASSERT_EQ(index.size(), 13u);
    // The counter is tested before it is lowered, so i runs from 12 to 0 without wrapping below
    // zero. Entry 0 is frame 1 and entry 12 is frame 13.
    for (std::size_t i = 13; i-- > 0;) {  // backwards through the offsets
        EXPECT_EQ(index[i].iFrame, static_cast<int>(i) + 1);
        EXPECT_TRUE(index[i].bComplete);
    }
    for (const TrjFrameEntry& e : index) {
        ASSERT_TRUE(a.ReadTrjFrame(false, "imin2", true, true, true));
        // The offset is that of the line that opens the frame. One read from there must give the
        // same frame number, selection, hubs and communities as reading up to it, so nothing may
        // depend on the frames before.
        b.SeekOffset(e.iOffset);
        ASSERT_TRUE(b.ReadTrjFrame(false, "imin2", true, true, true));
        EXPECT_EQ(a.iCurFrame, b.iCurFrame);
        EXPECT_EQ(a.vgrFrame.vsSeleLinks, b.vgrFrame.vsSeleLinks);
        EXPECT_EQ(a.vgrFrame.vsHubs, b.vgrFrame.vsHubs);
        EXPECT_EQ(a.vgrFrame.mLinkComm, b.vgrFrame.mLinkComm);
    }
}

namespace {

// The frame index read line by line from the end of the node map, as the
// index was first taken: every line that is no comment and holds "BEG FRM"
// opens a block, one that holds "END FRM" closes it.
std::vector<TrjFrameEntry> LineByLineIndex(const std::string& file)
{
    std::ifstream in(file);
    std::string line;
    std::streamoff next = 0;
    auto get = [&](std::streamoff& start) {
        start = next;
        if (!std::getline(in, line)) return false;
        // Advances by the line and its line feed, so "END MAP" moves the offset by 8. The last
        // line may have no line feed, which shows as eof after getline, and then only its own
        // length counts. A CR stays in the line and is counted with it.
        next += static_cast<std::streamoff>(line.size()) + (in.eof() ? 0 : 1);
        return true;
    };
    std::streamoff start = 0;
    // The body is empty because get does the work: it moves the running offset past the node map,
    // so the offsets below are counted from the start of the file.
    while (get(start) && line != "END MAP") {
    }
    std::vector<TrjFrameEntry> frames;
    bool open = false;
    while (get(start)) {
        if (line.empty() || line[0] == '#') continue;
        // The opening marker is tested first. A line with both, such as "BEG FRM 3 1 END FRM 3",
        // therefore opens a block and does not close it.
        if (StrContains(line, "BEG FRM")) {
            std::vector<std::string> w = Split(line, "");
            // The third word is the number, read with atoi: 0 when it is missing or no number. In
            // "x BEG FRM" the third word is FRM itself, so that frame gets 0.
            frames.push_back({w.size() > 2 ? std::atoi(w[2].c_str()) : 0, start, false});
            open = true;
        } else if (StrContains(line, "END FRM")) {
            // Completes the newest entry only while it is open. A closing line with no open block
            // changes nothing, and a block followed by another opening line keeps bComplete false.
            if (open) frames.back().bComplete = true;
            open = false;
        }
    }
    return frames;
}

}  // namespace

// Random files, some past several blocks of the reader with lines longer
// than a block: comments and rows that hold the markers, both markers on one
// line, blocks never closed, numbers missing, CR line ends and a last line
// without its newline; the index equals the line-by-line one.
TEST_F(TrjTest, FrameIndexEqualsTheLineByLineIndexOnRandomFiles)
{
    tvtest::TempDir dir;
    const std::vector<std::string> lines = {
        "BEG FRM 7 2.5", "END FRM 7", "1 2 3.00", "# BEG FRM 9 1", "x BEG FRM", "END FRM", "BEG FRM",
        "2 3 END FRM 4", "BEG FRM 3 1 END FRM 3", "FRM", "FR", "", "BEG FRM 12 0.5\r", "END FRM 12\r", " BEG FRM 5 1",
        "#", "BEGFRM 4", "END  FRM 4", "1 1 FRM"};
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        std::string text = "# zendok network trajectory\n# Frame Num     : 3\n\nBEG MAP\n1 :A:M1\n2 :A:R2\nEND MAP\n";
        // Seeds 0, 16 and 32 give the big files of 4000 lines; the other 37 have 60 lines, which
        // keeps the test short.
        const bool big = seed % 16 == 0;
        const int count = big ? 4000 : 60;
        for (int k = 0; k < count; ++k) {
            // About one line in 400 of a big file is a run of F of up to 1572864 characters (a
            // remainder below 3 MiB, halved, plus one). It ends in a piece of a marker or a whole
            // one, so a marker may lie far into its line and across the border of two blocks.
            if (big && rng() % 400 == 0)
                text += std::string(1 + rng() % (3u << 20) / 2, 'F') + (rng() % 2 ? "RM" : "BEG FRM 1");
            else
                text += lines[rng() % lines.size()];
            // Every line but the last gets its line feed; the last one gets it in about half of
            // the files, so both ways to end are met.
            if (k + 1 < count || rng() % 2) text += '\n';
        }
        const std::string file = dir.file("r" + std::to_string(seed) + ".trj");
        std::ofstream(file, std::ios::binary) << text;
        TrjClass trj;
        trj.OpenTrj(file, "-");
        const std::vector<TrjFrameEntry> got = trj.IndexFrames(), want = LineByLineIndex(file);
        // Stops this test on unequal sizes, since the loop below uses positions of got in want.
        ASSERT_EQ(got.size(), want.size()) << "seed " << seed;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].iFrame, want[i].iFrame) << "seed " << seed << " entry " << i;
            EXPECT_EQ(got[i].iOffset, want[i].iOffset) << "seed " << seed << " entry " << i;
            EXPECT_EQ(got[i].bComplete, want[i].bComplete) << "seed " << seed << " entry " << i;
        }
    }
}

TEST_F(TrjTest, HeaderEdgeCases)
{
    tvtest::TempDir dir;
    // Each case gives the text of a trajectory and what opening it must find: the announced
    // frames, the threshold, and the number of nodes. A header value that is not recognised keeps
    // its default, 0 for the frames and -1 for the threshold.
    struct Case {
        const char* text;
        int frames;
        float imin;
        std::size_t nodes;
    } cases[] = {
        {"# Frame Num     : 7\n# Imin          : 3.5\n\nBEG MAP\n1 A::L1\nEND MAP\n", 7, 3.5f, 1},
        {"# Frame Num     : 7\n# Imin         : 3.5\n\nBEG MAP\n1 A::L1\nEND MAP\n", 7, -1.0f, 1},  // bad spacing
        {"# Imin          : 2\n  \nBEG MAP\n1 A::L1\nEND MAP\n", 0, 2.0f, 0},  // blank line does not end the header
        {"# Frame Num     :\n# Imin          :\n\nBEG MAP\n1\n2 A::L2\nEND MAP\n", 0, -1.0f, 1},  // short lines
    };
    for (const Case& c : cases) {
        tvtest::WriteAll(dir.file("h.trj"), c.text);
        TrjClass trj;
        trj.OpenTrj(dir.file("h.trj"), "");
        EXPECT_EQ(trj.iNumOfFrames, c.frames) << c.text;
        EXPECT_FLOAT_EQ(trj.fImin, c.imin) << c.text;
        EXPECT_EQ(trj.vgrFrame.vsNodes.size(), c.nodes) << c.text;
    }
}

TEST_F(TrjTest, DebugLinesOfOpen)
{
    // Must be set before the file is opened, because the lines are written while OpenTrj reads the
    // header and the map. The fixture's TearDown clears the flag again.
    vgrenv.bDebugFlag = true;
    ::testing::internal::CaptureStderr();
    TrjClass trj;
    trj.OpenTrj(kRun13, "-");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("{TrjClass::OpenTrj} number of frames: 13\n"), std::string::npos);
    EXPECT_NE(err.find("{TrjClass::OpenTrj} imin: 3\n"), std::string::npos);
    EXPECT_NE(err.find("{TrjClass::OpenTrj} mapping: 3 A:P:G3 Yes\n"), std::string::npos);
    EXPECT_NE(err.find("{TrjClass::OpenTrj} mapping: 1 A:P:L1 No\n"), std::string::npos);
}

TEST_F(TrjTest, ExtractFrameRanges)
{
    tvtest::TempDir dir;
    std::string src = dir.file("run.trj");
    std::filesystem::copy_file(kRun13, src);
    // Takes the first frame, the last frame and the step, and returns the name of the file it
    // wrote, which is made of the source name and these three numbers.
    std::string out = ExtractTrjFrames(src, 1, 10, 3);
    EXPECT_EQ(out, src + "_1_10_3");
    // The copied frames keep their numbers from the source, while the new header counts what was
    // copied: numbers 1, 4, 7 and 10, but a frame number of 4.
    EXPECT_EQ(FrameNumbersOf(out), (std::vector<int>{1, 4, 7, 10}));
    TrjClass trj;
    trj.OpenTrj(out, "-");
    EXPECT_EQ(trj.iNumOfFrames, 4);
    EXPECT_EQ(trj.vgrFrame.vsNodes.size(), 6u);
    int read = 0;
    while (trj.ReadTrjFrame(false, "no", true, true, true)) ++read;
    EXPECT_EQ(read, 4);

    // A range that ends before it starts holds no frame. The file is still written, with a header
    // announcing 0 and the whole node map, so it can be opened like any other.
    std::string none = ExtractTrjFrames(src, 5, 3, 1);
    EXPECT_TRUE(FrameNumbersOf(none).empty());
    EXPECT_NE(tvtest::ReadAll(none).find("# Frame Num     : 0\n"), std::string::npos);
    EXPECT_NE(tvtest::ReadAll(none).find("END MAP"), std::string::npos);

    // Writing elsewhere: the name keeps the source's base name.
    tvtest::TempDir other;
    std::string moved = ExtractTrjFrames(src, 2, 13, 5, other.str());
    EXPECT_EQ(moved, other.file("run.trj_2_13_5"));
    // From 2 in steps of 5 the next number would be 17, past the last frame 13, so three frames
    // are copied.
    EXPECT_EQ(FrameNumbersOf(moved), (std::vector<int>{2, 7, 12}));
}

TEST_F(TrjTest, ExtractStopsAtAMissingWantedFrame)
{
    tvtest::TempDir dir;
    std::string text = tvtest::ReadAll(kRun13);
    // Renumber frame 4 to 40: from then on nothing is copied.
    std::size_t at = text.find("BEG FRM 4 ");
    // The 10 characters replaced include the blank after the number, which keeps the search from
    // stopping at a number that only begins with 4.
    text.replace(at, 10, "BEG FRM 40 ");
    tvtest::WriteAll(dir.file("gap.trj"), text);
    std::string out = ExtractTrjFrames(dir.file("gap.trj"), 1, 13, 3);
    // Wanted are 1, 4, 7, 10 and 13. Frames 7, 10 and 13 are still in the file, but the copy ends
    // where 4 should have come.
    EXPECT_EQ(FrameNumbersOf(out), std::vector<int>{1});
}

TEST_F(TrjTest, ExtractIntoAnUnwritableDirectoryLeavesNothing)
{
    tvtest::TempDir dir;
    const std::string missing = dir.file("missing");
    const std::string outName = missing + "/run13.trj_1_3_1";
    // The message names the output file and not the source, which can be read. The check after it
    // shows that the missing directory was not created on the way.
    EXPECT_EXIT(tvtest::Guard([&] { ExtractTrjFrames(kRun13, 1, 3, 1, missing); }), ::testing::ExitedWithCode(1),
                "unable to open trj file: " + outName);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(TrjStatsPartition, BlocksAndSampling)
{
    // Every third frame from 1 on: 1, 4, ..., 100, which is 34 frames.
    std::vector<int> L = TrjSampledFrames(100, 3);
    ASSERT_EQ(L.size(), 34u);
    std::vector<std::size_t> s = TrjStatsBlockStarts(L.size(), 4);
    // The list holds one start per block and the total at its end, so block k covers s[k] up to
    // but not including s[k + 1]. 34 frames over 4 threads give 8 each, and the last block also
    // takes the remaining 2: 8, 8, 8 and 10.
    ASSERT_EQ(s, (std::vector<std::size_t>{0, 8, 16, 24, 34}));
    EXPECT_EQ(L[s[0]], 1);
    EXPECT_EQ(L[s[1] - 1], 22);
    // Position p of the sample is frame 1 + 3 * p. The second block starts at position 8, which is
    // frame 25, right after frame 22 at position 7.
    EXPECT_EQ(L[s[1]], 25);
    EXPECT_EQ(L[s[2] - 1], 46);
    EXPECT_EQ(L[s[3]], 73);
    EXPECT_EQ(L[s[4] - 1], 100);
    // More threads than frames: one block per frame.
    EXPECT_EQ(TrjStatsBlockStarts(3, 8), (std::vector<std::size_t>{0, 1, 2, 3}));
    // Without frames there is no block at all, not even the closing total, so a caller sees an
    // empty list and not one empty block.
    EXPECT_TRUE(TrjStatsBlockStarts(0, 4).empty());
    EXPECT_EQ(TrjStatsBlockStarts(5, 1), (std::vector<std::size_t>{0, 5}));
    EXPECT_TRUE(TrjSampledFrames(0, 3).empty());
    EXPECT_EQ(TrjSampledFrames(10, 3), (std::vector<int>{1, 4, 7, 10}));
}

namespace {

// The plain single-thread run: the sampled frames cut into a sub-file, read
// one after the other into one frame network, percentages over the frames
// read. The indexed, blockwise run must give exactly this.
void ReferenceTrjStats(VGRClass& net, const std::string& labFile, int s, const std::string& mergeMode, bool gly)
{
    std::string file = net.sName + ".trj";
    // Only a step above 1 needs the sub-file. Its header announces the sampled frames, so the loop
    // below reads exactly those.
    if (s > 1) file = ExtractTrjFrames(file, 1, net.iNumOfFrames, s);
    TrjClass trj;
    trj.OpenTrj(file, labFile);
    // Frequencies that the network brings along are not added to. Their keys stay, so a node that
    // is never a hub ends with 0 and does not vanish from the map.
    for (auto& e : net.mHubFreq) e.second = 0.0f;
    float frames = 0.0f;
    for (int i = 0; i < trj.iNumOfFrames; ++i) {
        frames += 1.0f;
        trj.ReadTrjFrame(false, mergeMode, gly, true, true);
        for (const auto& h : trj.vgrFrame.vsHubs) net.mHubFreq[h] += 1.0f;
        // Called after every frame on the same frame network, which collects the values of all
        // frames until they are turned into the final tables below.
        CalcFrameNetStats(trj.vgrFrame);
    }
    // With a step of 1 the name is still that of the trajectory itself, which must not be removed.
    if (s > 1) std::filesystem::remove(file);
    // Divides first and multiplies after, for example 3 / 4 * 100 = 75. The result is compared
    // exactly, so another order of the two steps could differ in the last bit.
    for (auto& e : net.mHubFreq) e.second = e.second / frames * 100.0f;
    // The number of frames really read is set before the tables are finished, so that their
    // percentages are taken over the sample and not over the whole trajectory.
    trj.vgrFrame.iNumOfFrames = static_cast<int>(frames);
    AccumulateTrjStats(trj.vgrFrame);
    net.mTrjStatsLigStat = trj.vgrFrame.mTrjStatsLigStat;
    net.mTrjStatsRange = trj.vgrFrame.mTrjStatsRange;
    net.mTrjStatsSingle = trj.vgrFrame.mTrjStatsSingle;
    net.mTrjStatsPair = trj.vgrFrame.mTrjStatsPair;
}

// Compares the floats exactly, without a tolerance: splitting the frames over threads must not
// change even the last bit. Each table is checked by itself, so one failure does not hide the
// others.
void ExpectSameStats(const VGRClass& a, const VGRClass& b)
{
    EXPECT_EQ(a.mHubFreq, b.mHubFreq);
    EXPECT_EQ(a.mTrjStatsLigStat, b.mTrjStatsLigStat);
    EXPECT_EQ(a.mTrjStatsRange, b.mTrjStatsRange);
    EXPECT_EQ(a.mTrjStatsSingle, b.mTrjStatsSingle);
    EXPECT_EQ(a.mTrjStatsPair, b.mTrjStatsPair);
}

// Makes a network holding just what the statistics start from. The name is the path of the
// trajectory without .trj, and the frame count is what the network claims, which need not be what
// the file holds.
VGRClass NetFor(const std::string& name, int frames)
{
    VGRClass net;
    net.Clear();
    net.sName = name;
    net.iNumOfFrames = frames;
    return net;
}

}  // namespace

// The frames carry only the one-letter codes of the node map; the residue
// names of the network's nodes decide which "?" nodes are ligands, on any
// thread count. A network without residue names keeps every "?" node.
TEST_F(TrjTest, TheNetworksResidueNamesTellWatersFromLigands)
{
    tvtest::TempDir dir;
    std::string name = CopyRun13(dir);
    struct Case {
        const char* resName;  // of A:P:?6 in the network; "" for none
        std::size_t ligands, singles;
    } cases[] = {{"HOH", 0, 24}, {"WAT", 0, 24}, {"HEM", 1, 34}, {"", 1, 34}};
    // As a ligand the "?" node adds 10 single statistics, from 24 to 34. The joint tables cover
    // each pair of singles once: 24 * 23 / 2 = 276 as water and 34 * 33 / 2 = 561 as a ligand.
    for (const Case& c : cases)
        for (int threads : {1, 3}) {
            VGRClass net = NetFor(name, 13);
            net.sMol = "run.pdb";
            if (*c.resName) net.mNodeAttribs[net.sMol]["A:P:?6"]["mol3"] = c.resName;
            // L1 has a residue name in every case, so in the last one the network does have names
            // and only the \"?\" node lacks one; it still counts as a ligand.
            net.mNodeAttribs[net.sMol]["A:P:L1"]["mol3"] = "LEU";
            net.RunTrjStats("-", 1, threads);
            EXPECT_EQ(net.mTrjStatsLigStat.size(), c.ligands) << c.resName << " " << threads;
            EXPECT_EQ(net.mTrjStatsSingle.size(), c.singles) << c.resName << " " << threads;
            EXPECT_EQ(net.mTrjStatsPair.size(), c.singles * (c.singles - 1) / 2) << c.resName << " " << threads;
        }
}

TEST_F(TrjTest, HubFrequenciesOverSampledFrames)
{
    tvtest::TempDir dir;
    std::string name = CopyRun13(dir);
    for (int threads : {1, 2, 4}) {
        vgrenv.iNumOfThreads = threads;
        // The file holds 13 frames but the network claims 10, and the sample follows the network:
        // frame 13 would fit the step and must stay out.
        VGRClass net = NetFor(name, 10);  // frames 1, 4, 7, 10 with step 3
        net.mHubFreq["A:P:R5"] = 42.0f;   // never a hub: ends with 0
        net.RunTrjStats("-", 3, vgrenv.iNumOfThreads);
        EXPECT_FLOAT_EQ(net.mHubFreq.at("A:P:L1"), 75.0f) << threads;  // a hub in 3 of 4 frames
        EXPECT_EQ(net.mHubFreq.at("A:P:R5"), 0.0f) << threads;
        EXPECT_EQ(net.iNumOfFrames, 10);
        // Checked first because operator[] below would create the table when it is missing.
        ASSERT_TRUE(net.mTrjStatsSingle.count("Links"));
        // 8 links in frames 4 and 10 (4-6 at 4.5), 7 in frames 1 and 7.
        EXPECT_FLOAT_EQ(net.mTrjStatsSingle["Links"][7.0f] + net.mTrjStatsSingle["Links"][8.0f], 100.0f);
        EXPECT_EQ(net.mTrjStatsRange["Hubs"].size(), 3u);
        EXPECT_EQ(net.mTrjStatsLigStat["A:P:?6"].size(), 10u);
        EXPECT_EQ(net.mTrjStatsLigStat["A:P:?6"][0], "A:P:?6Links");
    }
    // No sub-trajectory file is left beside the trajectory.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    // Only the copied run.trj may be there. The threaded run reads the sampled frames in place,
    // unlike the reference run, which cuts them into a file first.
    EXPECT_EQ(files, 1);
}

TEST_F(TrjTest, AnyThreadCountEqualsThePlainSingleRun)
{
    tvtest::TempDir dir;
    std::string name = CopyRun13(dir);
    // Steps 13 and 20 leave frame 1 alone in the sample, and step 5 gives 1, 6 and 11. With up to
    // 32 threads this covers more threads than frames at every step.
    for (int s : {1, 2, 3, 5, 13, 20}) {
        for (const std::string& lab : {std::string("-"), kRun13Lab}) {
            VGRClass ref = NetFor(name, 13);
            // No node of the trajectory has this name. Its preset frequency must end as 0 in both
            // runs, and its entry must remain.
            ref.mHubFreq["X:Y:Z9"] = 3.0f;
            // RunTrjStats is given neither a merge mode nor a glycine setting, so the reference
            // has to name the ones it works with: merging by imin2, with glycines kept. It is
            // computed once and serves all thread counts.
            ReferenceTrjStats(ref, lab, s, "imin2", true);
            for (int threads : {1, 2, 3, 8, 32}) {
                vgrenv.iNumOfThreads = threads;
                VGRClass net = NetFor(name, 13);
                net.mHubFreq["X:Y:Z9"] = 3.0f;
                net.RunTrjStats(lab, s, vgrenv.iNumOfThreads);
                SCOPED_TRACE("s " + std::to_string(s) + " threads " + std::to_string(threads) + " lab " + lab);
                ExpectSameStats(ref, net);
            }
        }
    }
}

TEST_F(TrjTest, RandomTrajectoriesEqualThePlainSingleRun)
{
    tvtest::TempDir dir;
    std::mt19937 rng(7);
    for (int round = 0; round < 6; ++round) {
        // Grows from 8 nodes and 5 frames in round 0 to 23 nodes and 25 frames in round 5. The
        // small rounds have fewer frames than the 7 threads used below.
        const int nodes = 8 + round * 3, frames = 5 + round * 4;
        std::ostringstream t;
        t << "# Frame Num     : " << frames << "\n# Imin          : 2.5\n\nBEG MAP\n";
        const char* codes = "LKGE?RAV";
        // Goes round the 8 codes, starting with K for index 1 because 1 % 8 picks the second
        // letter. With at least 8 nodes each code occurs, so every round has a glycine and a \"?\"
        // node.
        for (int i = 1; i <= nodes; ++i) t << i << " A:P:" << codes[i % 8] << i << "\n";
        t << "END MAP\n";
        // Strengths from 0 to 6 around a threshold of 2.5, so that frames have both selected and
        // cut links.
        std::uniform_real_distribution<float> strength(0.0f, 6.0f);
        std::uniform_int_distribution<int> node(1, nodes);
        for (int f = 1; f <= frames; ++f) {
            t << "BEG FRM " << f << " 2.5\n";
            for (int r = 0; r < nodes * 2; ++r) {
                int a = node(rng), b = node(rng);
                // A node is not linked with itself. Such draws are skipped and not repeated, so a
                // frame has at most twice as many rows as nodes; a pair may come twice and in
                // either order.
                if (a == b) continue;
                t << a << " " << b << " " << strength(rng) << "\n";
            }
            t << "END FRM " << f << "\n";
        }
        std::string name = dir.file("rnd" + std::to_string(round));
        tvtest::WriteAll(name + ".trj", t.str());
        for (int s : {1, 2, 3}) {
            VGRClass ref = NetFor(name, frames);
            ReferenceTrjStats(ref, "-", s, "imin2", true);
            for (int threads : {1, 3, 7}) {
                vgrenv.iNumOfThreads = threads;
                VGRClass net = NetFor(name, frames);
                net.RunTrjStats("-", s, vgrenv.iNumOfThreads);
                SCOPED_TRACE("round " + std::to_string(round) + " s " + std::to_string(s));
                ExpectSameStats(ref, net);
            }
        }
    }
}

TEST_F(TrjTest, DebugLinesOfTheThreadedRun)
{
    tvtest::TempDir dir;
    std::string name = CopyRun13(dir);
    vgrenv.iNumOfThreads = 2;
    vgrenv.bDebugFlag = true;
    VGRClass net = NetFor(name, 13);
    ::testing::internal::CaptureStderr();
    // Step 3 samples 1, 4, 7, 10 and 13. Over two threads that is 5 / 2 = 2 frames each, with the
    // odd one going to the last thread: 1 and 4 for the first, 7, 10 and 13 for the second. The
    // ranges printed below are frame numbers, not positions.
    net.RunTrjStats("-", 3, vgrenv.iNumOfThreads);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("{CalcTrjStats} Num Of Threads  2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("{CalcTrjStats} Num Of Frames   13\n"), std::string::npos);
    EXPECT_NE(err.find("{CalcTrjStats} Frames 2 Process5\n"), std::string::npos);
    EXPECT_NE(err.find("{CalcTrjStats} Frames x Thread 2\n"), std::string::npos);
    EXPECT_NE(err.find("Thread #1 frame range: 1..4\n"), std::string::npos);
    EXPECT_NE(err.find("Thread #2 frame range: 7..13\n"), std::string::npos);

    // The single-thread run writes none of them.
    vgrenv.iNumOfThreads = 1;
    VGRClass one = NetFor(name, 13);
    ::testing::internal::CaptureStderr();
    one.RunTrjStats("-", 3, vgrenv.iNumOfThreads);
    err = ::testing::internal::GetCapturedStderr();
    // The debug flag is still set here, so the lines are missing because of the single thread and
    // not because debugging is off.
    EXPECT_EQ(err.find("{CalcTrjStats}"), std::string::npos);
    EXPECT_EQ(err.find("Thread #"), std::string::npos);
}

TEST_F(TrjTest, NoSampledFrameGivesZeroFrequencies)
{
    tvtest::TempDir dir;
    std::string text = "# Frame Num     : 0\n\nBEG MAP\n1 A::L1\nEND MAP\n";
    tvtest::WriteAll(dir.file("empty.trj"), text);
    for (int threads : {1, 4}) {
        vgrenv.iNumOfThreads = threads;
        VGRClass net = NetFor(dir.file("empty"), 0);
        net.mHubFreq["A::L1"] = 50.0f;
        net.RunTrjStats("-", 1, vgrenv.iNumOfThreads);
        // The old value of 50 is replaced by a plain 0. Dividing a count of 0 by 0 frames would
        // give no number, so the empty sample needs its own path, on one thread and on four.
        EXPECT_EQ(net.mHubFreq.at("A::L1"), 0.0f);
        EXPECT_TRUE(net.mTrjStatsSingle.empty());
        EXPECT_TRUE(net.mTrjStatsRange.empty());
    }
}

// A death test runs its body again in a child that ends inside the dying
// statement, so the child's scratch directories are never removed: TMPDIR
// points into one directory of the fixture for the test, which the parent
// removes with everything the children left in it.
class TrjStatsDeathTest : public TrjTest {
protected:
    void SetUp() override
    {
        TrjTest::SetUp();
        // The value is copied because the pointer from getenv may no longer hold after setenv. An
        // empty optional stands for a variable that was not set at all, which TearDown has to tell
        // from one set to an empty value.
        if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
        // Made before TMPDIR is changed, since the variable has to point at a directory that
        // exists.
        scratch_ = std::make_unique<tvtest::TempDir>();
        ::setenv("TMPDIR", scratch_->str().c_str(), 1);
    }
    void TearDown() override
    {
        // The variable is put back before the directory goes, so that at no time it names one that
        // has been removed.
        if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        scratch_.reset();
        TrjTest::TearDown();
    }

private:
    std::optional<std::string> oldTmp_;
    // Held by pointer so that it can be made in SetUp and removed in TearDown at a chosen moment,
    // rather than with the fixture object.
    std::unique_ptr<tvtest::TempDir> scratch_;
};

TEST_F(TrjStatsDeathTest, BadTrajectoriesEndTheRunWithStatus1)
{
    // The child starts the test program anew and does not continue a fork of this process. That
    // suits statements that start threads, as the runs below do.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tvtest::TempDir dir;
    const std::string full = tvtest::ReadAll(kRun13);

    // Fewer frames than the header announces.
    std::string cut = full.substr(0, full.find("BEG FRM 13 "));
    tvtest::WriteAll(dir.file("cut.trj"), cut);
    // Run on one thread and on four, since both ways must end with the same message. The text was
    // cut before frame 13, so 12 complete frames remain under a header that still says 13.
    for (int threads : {1, 4}) {
        vgrenv.iNumOfThreads = threads;
        VGRClass net = NetFor(dir.file("cut"), 13);
        EXPECT_EXIT(tvtest::Guard([&] { net.RunTrjStats("-", 1, vgrenv.iNumOfThreads); }), ::testing::ExitedWithCode(1),
                    "holds 12 complete frames, its header announces 13");
    }

    // A frame row naming an index the map lacks: found by a worker, reported
    // after the join.
    std::string bad = full;
    // The map has the indexes 1 to 6, so 7 is the first it lacks. The row goes in before the end
    // of frame 9, which leaves the frame complete: the index of frames looks sound and the fault
    // shows only when the rows are read.
    bad.insert(bad.find("END FRM 9\n"), "7 1 9.0\n");
    tvtest::WriteAll(dir.file("bad.trj"), bad);
    for (int threads : {1, 4}) {
        vgrenv.iNumOfThreads = threads;
        VGRClass net = NetFor(dir.file("bad"), 13);
        EXPECT_EXIT(tvtest::Guard([&] { net.RunTrjStats("-", 1, vgrenv.iNumOfThreads); }), ::testing::ExitedWithCode(1), "node index missing from the map");
    }

    // A short frame row.
    std::string shortRow = full;
    // A row needs two indexes and a strength; this one stops after the indexes.
    shortRow.insert(shortRow.find("END FRM 2\n"), "1 2\n");
    tvtest::WriteAll(dir.file("short.trj"), shortRow);
    vgrenv.iNumOfThreads = 3;
    VGRClass net = NetFor(dir.file("short"), 13);
    EXPECT_EXIT(tvtest::Guard([&] { net.RunTrjStats("-", 1, vgrenv.iNumOfThreads); }), ::testing::ExitedWithCode(1), "malformed frame row");

    // The network announces more frames than the trajectory holds.
    VGRClass more = NetFor(CopyRun13(dir, "more"), 16);
    // Step 3 over 16 frames samples 1, 4, 7, 10, 13 and 16. The file agrees with its own header of
    // 13, so only the sampled frame 16 reveals the difference.
    EXPECT_EXIT(tvtest::Guard([&] { more.RunTrjStats("-", 3, vgrenv.iNumOfThreads); }), ::testing::ExitedWithCode(1), "frame 16 is missing from trj file");

    // No trajectory file at all.
    VGRClass missing = NetFor(dir.file("nothing"), 13);
    EXPECT_EXIT(tvtest::Guard([&] { missing.RunTrjStats("-", 1, vgrenv.iNumOfThreads); }), ::testing::ExitedWithCode(1), "error: unable to open trj file: ");
    TrjClass trj;
    EXPECT_EXIT(tvtest::Guard([&] { trj.OpenTrj(dir.file("nothing.trj"), "-"); }), ::testing::ExitedWithCode(1),
                "error: unable to open trj file: ");
    EXPECT_EXIT(tvtest::Guard([&] { ExtractTrjFrames(dir.file("nothing.trj"), 1, 2, 1); }), ::testing::ExitedWithCode(1),
                "unable to open trj file: ");

    TrjClass freq;
    freq.OpenTrj(kRun13, "-");
    // A frame row carries a strength and no frequency, so merging clusters by frequency has
    // nothing to go by and is refused.
    EXPECT_EXIT(tvtest::Guard([&] { freq.ReadTrjFrame(false, "freq", true, true, true); }), ::testing::ExitedWithCode(1),
                "-mergeclust can not be freq with a trj frame");
}

namespace {

// One trajectory opened twice, for the reader under test and for the maps of
// the literal reading, and a plain stream placed after its node map.
struct SideBySide {
    // The second reader never reads a frame in these tests. It lends its node map to the plain
    // reading, so an error of the reader under test cannot spread into the reference.
    TrjClass trj, forMaps;
    std::ifstream in;
    explicit SideBySide(const std::string& file) : in(file)
    {
        trj.OpenTrj(file, "-");
        forMaps.OpenTrj(file, "-");
        std::string line;
        // Leaves the plain stream right behind the node map, where OpenTrj has left the reader.
        // From then on both must be read in step, one frame each.
        while (std::getline(in, line) && line != "END MAP") {
        }
    }
};

std::string Where(unsigned seed, int mode, int frame)
{
    return "seed " + std::to_string(seed) + " mode " + std::to_string(mode) + " frame " + std::to_string(frame);
}

}  // namespace

// Random trajectories: pairs in either order and repeated within a frame,
// indexes the map lacks, two indexes of one label, glycines, a frame that
// runs into the next, strengths of 0 to 4 decimals and odd spellings; every
// frame equals the plain line-by-line reading, for both threshold and GLY
// settings.
TEST_F(TrjTest, FramesEqualThePlainReadingOnRandomTrajectories)
{
    tvtest::TempDir dir;
    for (unsigned seed = 0; seed < 80; ++seed) {
        const std::string file = dir.file("r" + std::to_string(seed) + ".trj");
        // (the later seeds repeat the pairs of the frame before)
        tvtest::WriteAll(file, reftrj::RandomTrajectory(seed, true, seed >= 40));
        for (int mode = 0; mode < 4; ++mode) {
            // The two lowest bits of mode switch the frame's own threshold and the glycines, so
            // modes 0 to 3 are the four combinations.
            const bool frameImin = mode & 1, gly = mode & 2;
            // Opened anew for each mode, because the modes before have read both streams to their
            // end.
            SideBySide both(file);
            TrjClass& trj = both.trj;
            TrjClass& forMaps = both.forMaps;
            std::ifstream& in = both.in;
            reftrj::Frame ref;
            for (int k = 0;; ++k) {
                const bool closed = trj.ReadTrjFrame(frameImin, "no", gly, false, false);
                const bool refClosed = reftrj::ReadFrame(in, forMaps, frameImin, gly, ref);
                const std::string where = Where(seed, mode, k);
                // Ends the test at once: when one side has closed a frame and the other has not,
                // the two no longer stand at the same place and later comparisons mean nothing.
                ASSERT_EQ(closed, refClosed) << where;
                const VGRClass& f = trj.vgrFrame;
                EXPECT_EQ(trj.iCurFrame, ref.iFrame) << where;
                EXPECT_EQ(trj.fImin2, ref.fImin2) << where;
                EXPECT_EQ(f.vsLinks, ref.vsLinks) << where;
                EXPECT_EQ(f.vsSeleLinks, ref.vsSeleLinks) << where;
                EXPECT_EQ(f.vsCutLinks, ref.vsCutLinks) << where;
                EXPECT_EQ(f.mLinkForce, ref.mLinkForce) << where;
                EXPECT_EQ(f.mLinkFreq, ref.mLinkFreq) << where;
                for (const std::string& link : ref.vsSeleLinks) EXPECT_TRUE(f.IsSeleLink(link)) << where;
                // Stands after the comparisons, so the last read, which finds no closed frame, is
                // compared as well. A failure ends the loop too, to report the first bad frame and
                // not every one after it.
                if (!closed || HasFailure()) break;
            }
            EXPECT_EQ(trj.mIndexNode, forMaps.mIndexNode) << seed;
            if (HasFailure()) return;
        }
    }
}

// The same trajectories with the cluster merges, hubs, degrees and
// communities: every frame's derived part equals the string-keyed steps over
// the plainly read frame.
TEST_F(TrjTest, MergedFramesEqualTheStringStepsOnRandomTrajectories)
{
    tvtest::TempDir dir;
    int withComms = 0;  // frames with a community
    for (unsigned seed = 0; seed < 60; ++seed) {
        const std::string file = dir.file("m" + std::to_string(seed) + ".trj");
        tvtest::WriteAll(file, reftrj::RandomTrajectory(1000 + seed, false, seed % 2 == 1));
        for (int mode = 0; mode < 8; ++mode) {
            // Three bits give eight modes: the frame's own threshold, the glycines, and in the
            // next line the threshold by which clusters are merged.
            const bool frameImin = mode & 1, gly = mode & 2;
            const std::string merge = mode & 4 ? "imin2" : "imin";
            SideBySide both(file);
            TrjClass& trj = both.trj;
            TrjClass& forMaps = both.forMaps;
            std::ifstream& in = both.in;
            reftrj::Frame ref;
            for (int k = 0;; ++k) {
                // Hubs every other frame: the hub maps of a frame without
                // them stay as they were.
                const bool hubs = k % 2 == 0, comms = k % 3 != 1;
                // Over six frames the two switches meet in all four combinations: both at 0 and 2,
                // neither at 1, communities alone at 3 and 5, hubs alone at 4. A part that leans
                // on another one having run shows up this way.
                const bool closed = trj.ReadTrjFrame(frameImin, merge, gly, hubs, comms);
                const bool refClosed = reftrj::ReadFrame(in, forMaps, frameImin, gly, ref);
                ASSERT_EQ(closed, refClosed);
                // Derives everything from the plainly read frame. The last argument is the
                // threshold that the reader used for this frame: the frame's own one or the
                // header's.
                const reftrj::Derived d =
                    reftrj::Derive(ref, forMaps.vgrFrame.vsNodes, merge, frameImin ? ref.fImin2 : forMaps.fImin);
                const std::string where = Where(seed, mode, k);
                const VGRClass& f = trj.vgrFrame;
                EXPECT_EQ(f.vsMergedLinks, d.vsMergedLinks) << where;
                EXPECT_EQ(f.vsSeleLinks, d.vsSeleLinks) << where;
                EXPECT_EQ(f.vsSeleNodes, d.vsSeleNodes) << where;
                EXPECT_EQ(f.mNodeDegree, d.mNodeDegree) << where;
                for (const std::string& link : d.vsSeleLinks) EXPECT_TRUE(f.IsSeleLink(link)) << where;
                if (hubs) {
                    EXPECT_EQ(f.vsHubs, d.vsHubs) << where;
                    EXPECT_EQ(f.mHubForce, d.mHubForce) << where;
                    EXPECT_EQ(f.mHubFreq, d.mHubFreq) << where;
                    EXPECT_EQ(f.mHubCons, d.mHubCons) << where;
                    EXPECT_EQ(f.iNumOfHubs, d.iNumOfHubs) << where;
                    EXPECT_EQ(f.iNumOfHubLinks, d.iNumOfHubLinks) << where;
                }
                if (comms) {
                    // Ties the members together so that a difference in one of them gives a single
                    // failure for the frame; the counts follow in the same way.
                    EXPECT_EQ(std::tie(f.mLinkComm, f.mNodeComm, f.vvsCommLinks),
                              std::tie(d.mLinkComm, d.mNodeComm, d.vvsCommLinks)) << where;
                    EXPECT_EQ(std::tie(f.iNumOfComms, f.iNumOfCommNodes, f.iNumOfCommLinks),
                              std::tie(d.iNumOfComms, d.iNumOfCommNodes, d.iNumOfCommLinks)) << where;
                    withComms += d.iNumOfComms > 0 ? 1 : 0;
                }
                if (!closed || HasFailure()) break;
            }
            if (HasFailure()) return;
        }
    }
    // Without this the test could pass on trajectories that never form a community, comparing
    // empty maps with empty maps.
    EXPECT_GT(withComms, 100);  // the cases reach communities
}

TEST_F(TrjTest, RowStrengthsRoundLikeRoundFloat)
{
    // Row values with 3 to 6 decimals (many exactly at a half), negative
    // ones and odd spellings: every stored strength equals RoundFloat(2, x).
    tvtest::TempDir dir;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> value(-20.0, 20.0);
    std::ostringstream t;
    t << "# Frame Num     : 1\n\nBEG MAP\n";
    const int nodes = 60;
    for (int i = 1; i <= nodes; ++i) t << i << " A:P:L" << i << "\n";
    t << "END MAP\nBEG FRM 1 0\n";
    std::vector<std::string> texts;
    for (int i = 1; i <= nodes; ++i)
        for (int j = i + 1; j <= nodes; ++j) {
            char buf[64];
            // The sum of the two indexes sets the number of decimals, from 3 to 6, so neighbouring
            // rows differ in it.
            int digits = 3 + (i + j) % 4;
            double v = value(rng);
            // Cuts the value to two decimals and adds half a unit of the second: 3.14159 becomes
            // 3.14 and then 3.145. At such values the slightest difference in how the number is
            // read decides between rounding up and down.
            if ((i + j) % 5 == 0) v = std::round(v * 100.0) / 100.0 + 0.005;  // a half in the third decimal
            std::snprintf(buf, sizeof buf, "%.*f", digits, v);
            std::string text = buf;
            if ((i * j) % 97 == 0) text = "+" + text;
            if ((i * j) % 89 == 0) text = "1.5e1";
            if ((i * j) % 83 == 0) text = "abc";
            texts.push_back(text);
            t << i << "\t" << j << "  " << text << "\n";
        }
    t << "END FRM 1\n";
    tvtest::WriteAll(dir.file("r.trj"), t.str());
    TrjClass trj;
    trj.OpenTrj(dir.file("r.trj"), "-");
    ASSERT_TRUE(trj.ReadTrjFrame(false, "no", true, false, false));
    // Each pair comes once, 60 * 59 / 2 = 1770 rows in all, and vsLinks keeps the order of the
    // rows. Only then does position k mean the same row in both lists. Negative strengths count
    // too, as vsLinks also holds rows that are not selected.
    ASSERT_EQ(trj.vgrFrame.vsLinks.size(), texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // The text is read as a double and narrowed to float before it is rounded. Rounding the
        // double itself could fall on the other side of a half, so the reader has to match this
        // order of steps.
        float expected = RoundFloat(2, static_cast<float>(std::strtod(texts[k].c_str(), nullptr)));
        EXPECT_EQ(trj.vgrFrame.mLinkForce[trj.vgrFrame.vsLinks[k]], expected) << texts[k];
    }
}
