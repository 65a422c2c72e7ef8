// The tab-separated side tables for the 3D viewers.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "output/infotables.h"
#include "psg/psgfixtures.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/error.h"
#include "util/globalenv.h"

namespace {

using nettest::K;
using psgtest::Rows;
using tvtest::ReadAll;
using psgtest::StarNet;
using Row = std::vector<std::string>;

// Gives each test its own directory and default settings. vgrenv is shared by the whole process,
// so it is reset before and after each test to keep a colour mode from reaching the next one.
class InfoTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultEnv();
        vgrenv.sColorMode = "auto";
    }
    void TearDown() override { SetDefaultEnv(); }
    // The writers append their suffix to this stem, so "t" becomes t_links.info, t_hubs.info and
    // so on.
    std::string Stem() const { return dir.file("t"); }
    tvtest::TempDir dir;
};

TEST_F(InfoTables, NetTablesRowsAndFieldOrder)
{
    VGRClass net = StarNet();
    net.sBaseName = Stem();
    // Only A gets an out-value, so the two out-value fields of A-B read 2 and 0: a node without an
    // entry counts as 0.
    net.mNodeOutVal["A"] = 2;
    WriteNetInfoFiles(net);

    auto links = Rows(Stem() + "_links.info", "\t");
    ASSERT_EQ(links.size(), 5u);
    for (const Row& r : links) EXPECT_EQ(r.size(), 14u);
    // Four fields for each end, then strength, both out-values, a hub flag for each end and the
    // community number, which is 0 for a link in no community, as in A-D.
    EXPECT_EQ(links[0], (Row{"A", "SA", "1", "CA", "B", "SB", "2", "CA", "10", "2", "0", "Yes", "No", "1"}));
    // Each end is mapped by itself; reals in the default notation.
    EXPECT_EQ(links[2], (Row{"A", "SA", "1", "CA", "D", "NaN", "NaN", "NaN", "1.23457e+06", "2", "0", "Yes", "No", "0"}));
    EXPECT_EQ(links[3][8], "0.5");
    EXPECT_EQ(links[4], (Row{"B", "SB", "2", "CA", "C", "SC", "3", "CA", "12.3457", "0", "0", "No", "No", "2"}));

    auto hlinks = Rows(Stem() + "_hlinks.info", "\t");
    ASSERT_EQ(hlinks.size(), 4u);
    // The hub link table repeats the full rows of links that touch a hub. A is the only hub, so
    // B-C drops out and four of the five rows remain.
    EXPECT_EQ(hlinks[0], links[0]);
    EXPECT_EQ(hlinks[3], links[3]);

    auto comm = Rows(Stem() + "_comm.info", "\t");
    ASSERT_EQ(comm.size(), 3u);
    EXPECT_EQ(comm[0], (Row{"A", "SA", "1", "CA", "B", "SB", "2", "CA", "1"}));
    EXPECT_EQ(comm[2], (Row{"B", "SB", "2", "CA", "C", "SC", "3", "CA", "2"}));

    auto hubs = Rows(Stem() + "_hubs.info", "\t");
    ASSERT_EQ(hubs.size(), 1u);
    EXPECT_EQ(hubs[0], (Row{"A", "SA", "1", "CA", "40", "4", "1", "2"}));
}

TEST_F(InfoTables, EmptyNetworkGivesEmptyFilesNamedAfterTheNetwork)
{
    VGRClass net = nettest::Net({"A"}, {});
    net.sName = "../up/empty";  // NAME holding a directory part: only its base name is used
    // Working one level down makes a kept directory part visible: "../up/empty" would lead to "up"
    // beside "work", which the last check rules out.
    std::filesystem::create_directory(dir.file("work"));
    tvtest::InDirectory in(dir.file("work"));
    WriteNetInfoFiles(net);
    for (const char* suffix : {"_links.info", "_hlinks.info", "_comm.info", "_hubs.info"}) {
        std::string path = dir.file(std::string("work/empty") + suffix);
        ASSERT_TRUE(std::filesystem::exists(path)) << suffix;
        EXPECT_EQ(std::filesystem::file_size(path), 0u) << suffix;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("up")));
}

// Whether the weight column holds frequencies, per colour mode and frame count.
struct WeightCase {
    // netFreq covers the link and hub tables, mpathFreq the meta path table, because the two
    // follow different rules.
    const char* mode;
    int frames;
    bool netFreq;
    bool mpathFreq;
};

class WeightRule : public InfoTables, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(WeightRule, FrequencyOrStrength)
{
    const WeightCase& tc = GetParam();
    vgrenv.sColorMode = tc.mode;
    VGRClass net = StarNet();
    net.iNumOfFrames = tc.frames;
    net.sBaseName = Stem();
    net.vsPathsLinks = {K("A", "B")};
    net.mLinkRec[K("A", "B")] = 5;
    WriteNetInfoFiles(net);
    WriteMetaPathsInfo(net);
    // A-B has strength 10 and frequency 50, hub A 40 and 65, so the value shows which source was
    // used. The meta path weight is one field later because the recurrence comes first.
    EXPECT_EQ(Rows(Stem() + "_links.info", "\t")[0][8], tc.netFreq ? "50" : "10");
    EXPECT_EQ(Rows(Stem() + "_hubs.info", "\t")[0][4], tc.netFreq ? "65" : "40");
    EXPECT_EQ(Rows(Stem() + "_mpaths.info", "\t")[0][9], tc.mpathFreq ? "50" : "10");
}

// The rules part in two cases. "auto" with 0 frames gives frequencies in the network tables only,
// and "rec" with 5 frames gives them in the meta path table only.
INSTANTIATE_TEST_SUITE_P(Modes, WeightRule,
                         ::testing::Values(WeightCase{"auto", 1, false, false}, WeightCase{"auto", 5, true, true},
                                           WeightCase{"auto", 0, true, false}, WeightCase{"rec", 1, false, false},
                                           WeightCase{"rec", 5, false, true}, WeightCase{"freq", 1, true, true},
                                           WeightCase{"force", 5, false, false},
                                           WeightCase{"comm", 5, false, false},
                                           WeightCase{"outval", 5, false, false}));

TEST_F(InfoTables, MetaPathRowsReachingTheMinimumRecurrence)
{
    VGRClass net = StarNet();
    net.sBaseName = Stem();
    net.fMinRec = 20;
    net.vsPathsLinks = {K("A", "B"), K("A", "C"), K("A", "D"), K("B", "C")};
    net.mLinkRec[K("A", "B")] = 20;   // equal: written
    net.mLinkRec[K("A", "C")] = 19.9f;
    // No comparison with a NaN holds, so a link of unknown recurrence must not count as reaching
    // the minimum.
    net.mLinkRec[K("A", "D")] = std::numeric_limits<float>::quiet_NaN();
    net.mLinkRec[K("B", "C")] = 75;
    net.mNodeOutVal["C"] = 1.5f;
    WriteMetaPathsInfo(net);
    auto rows = Rows(Stem() + "_mpaths.info", "\t");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Row{"A", "SA", "1", "CA", "B", "SB", "2", "CA", "20", "10", "Yes", "No", "1", "0", "0"}));
    EXPECT_EQ(rows[1], (Row{"B", "SB", "2", "CA", "C", "SC", "3", "CA", "75", "12.3457", "No", "No", "2", "0", "1.5"}));

    // 100 is above the highest recurrence, 75, so the second call must leave an empty file and not
    // the rows of the first.
    net.fMinRec = 100;
    WriteMetaPathsInfo(net);
    EXPECT_EQ(ReadAll(Stem() + "_mpaths.info"), "");
}

TEST_F(InfoTables, FileThatCannotBeOpenedEndsTheStep)
{
    VGRClass net = StarNet();
    net.sBaseName = dir.file("no/such/dir/t");
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test
    // program. The anchored pattern lets nothing else be printed, and it names the links table as
    // the first file to fail.
    EXPECT_EXIT(tvtest::Guard([&] { WriteNetInfoFiles(net); }), ::testing::ExitedWithCode(1),
                "^unable to open text file: .*no/such/dir/t_links.info: No such file or directory\n$");
    EXPECT_EXIT(tvtest::Guard([&] { WriteMetaPathsInfo(net); }), ::testing::ExitedWithCode(1),
                "^unable to open text file: .*t_mpaths.info: No such file or directory\n$");
}

// Two networks: net 1 selects A-B and A-C, net 2 selects A-C and B-C.
struct TwoNets {
    VGRClass n1 = StarNet();
    VGRClass n2 = StarNet();
    TwoNets()
    {
        n1.vsSeleLinks = {K("A", "B"), K("A", "C")};
        n2.vsSeleLinks = {K("A", "C"), K("B", "C")};
        n1.iNumOfSeleLinks = n2.iNumOfSeleLinks = 2;
        // A-C is selected in both networks but is 12.5 in net 1 and 7 in net 2, so swapped columns
        // would show.
        n2.mLinkForce[K("A", "C")] = 7;
        n2.vsHubs = {"C"};
        // Net 2 loses the mapping of C and net 1 that of B, so a NaN in a row tells which network
        // the mapping came from.
        n2.mNodeAttribs["m.pdb"].erase("C");
        n1.mNodeAttribs["m.pdb"].erase("B");
        n1.mNodeOutVal["A"] = 3;
        n2.mNodeOutVal["A"] = 99;  // never read: out-values come from the reference
        n1.mLinkRec[K("A", "B")] = 40;
        n2.mLinkRec[K("A", "C")] = 60;
    }
};

TEST_F(InfoTables, DiffLinksSetCodesFollowTheLists)
{
    TwoNets t;
    std::string file = dir.file("d.info");
    // The three lists are written in turn with set codes 1, 3 and 2. The last argument 1 asks for
    // strengths, and the first network is the reference for mapping and out-values.
    WriteDiffLinksInfo(t.n1, t.n2, {K("A", "B")}, {K("A", "C")}, {K("B", "C")}, file, 1);
    auto rows = Rows(file, "\t");
    ASSERT_EQ(rows.size(), 3u);
    for (const Row& r : rows) EXPECT_EQ(r.size(), 17u);
    // Net 2 has A-B too but does not select it, so its strength is 0. The four flags are the hub
    // flags of both ends in net 1, then in net 2.
    EXPECT_EQ(rows[0], (Row{"A", "SA", "1", "CA", "B", "NaN", "NaN", "NaN", "10", "0", "Yes", "No", "No", "No",
                            "3", "0", "1"}));
    EXPECT_EQ(rows[1], (Row{"A", "SA", "1", "CA", "C", "SC", "3", "CA", "12.5", "7", "Yes", "No", "No", "Yes",
                            "3", "0", "3"}));
    EXPECT_EQ(rows[2][8], "0");
    EXPECT_EQ(rows[2][9], "12.3457");
    EXPECT_EQ(rows[2][16], "2");
}

TEST_F(InfoTables, DiffRecurrencesAndNodeRows)
{
    TwoNets t;
    t.n1.iNumOfFrames = 3;  // only one network with frames: strengths
    std::string file = dir.file("d.info");
    // The networks are swapped, so net 2 is now the reference, and the last argument 2 puts
    // recurrences into the link rows. Node names may stand in the same lists as links.
    WriteDiffLinksInfo(t.n2, t.n1, {"C"}, {K("A", "C")}, {K("A", "B"), "A"}, file, 2);
    auto rows = Rows(file, "\t");
    ASSERT_EQ(rows.size(), 4u);
    // Node rows: 10 fields, mapped in the reference (net 2 lacks C).
    EXPECT_EQ(rows[0], (Row{"C", "NaN", "NaN", "NaN", "0", "0", "0", "0", "0", "1"}));
    EXPECT_EQ(rows[1][8], "60");
    EXPECT_EQ(rows[1][9], "0");
    EXPECT_EQ(rows[2][8], "0");
    EXPECT_EQ(rows[2][9], "40");
    EXPECT_EQ(rows[2][5], "SB");
    // Node rows keep hub strengths even when the link rows hold recurrences, and the out-value 99
    // comes from net 2 as the reference.
    EXPECT_EQ(rows[3], (Row{"A", "SA", "1", "CA", "40", "40", "4", "4", "99", "2"}));

    t.n2.iNumOfFrames = 3;  // both with frames: hub frequencies
    WriteDiffLinksInfo(t.n2, t.n1, {}, {}, {"A"}, file, 1);
    EXPECT_EQ(Rows(file, "\t")[0][4], "65");
    WriteDiffLinksInfo(t.n2, t.n1, {}, {}, {}, file, 1);
    EXPECT_EQ(ReadAll(file), "");
}

TEST_F(InfoTables, PerturbationRows)
{
    TwoNets t;
    t.n1.mHubForce["A"] = 8;
    t.n2.mHubForce["A"] = 9;
    std::string file = dir.file("p.info");
    // The map holds the change for each name. E is in the list but not in the map, so its row is
    // still written, with 0 for the change.
    WritePertInfo(t.n1, t.n2, {"A", K("A", "C"), "E"}, {{"A", 0.25f}, {K("A", "C"), -3}}, file);
    auto rows = Rows(file, "\t");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (Row{"A", "SA", "1", "CA", "8", "9", "0.25", "3"}));
    // A link row has both strengths, the change and an out-value for each end, 13 fields against
    // the 8 of a node row.
    EXPECT_EQ(rows[1], (Row{"A", "SA", "1", "CA", "C", "SC", "3", "CA", "12.5", "7", "-3", "3", "0"}));
    EXPECT_EQ(rows[2], (Row{"E", "NaN", "NaN", "NaN", "0", "0", "0", "0"}));
}

}  // namespace
