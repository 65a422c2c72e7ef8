// -tsplots and -tsdiffplots on small hand-written networks: the tables and
// matrix files they write, run in-process in a scratch directory without
// drawing programs (the pictures are checked end to end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "support/run_binary.h"
#include "trjplots/scratch_cwd.h"
#include "trjplots/cmd_tsplots.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "lifecycle/process.h"
#include "util/strings.h"

namespace fs = std::filesystem;

namespace {

// SetUp copies from here once the scratch directory is already current, so a relative TV_TEST_DATA
// would be looked up in there.
const std::string kData = std::string(TV_TEST_DATA) + "/trjplots";

// What one in-process run of a handler came to. A normal return and a thrown FatalError both end
// up here, so a test can compare failures as plain values.
struct Outcome {
    // The handler's return value, or the Status() of the FatalError that ended it.
    int status = 0;
    std::string message;  // the FatalError's lines
    std::string err;      // what went to standard error besides
};

// Each test starts with fresh copies of two networks, wt.vgr and mut.vgr, in its own directory. It
// calls a handler through TsPlots or TsDiffPlots with the words of a command line, then reads back
// the files the handler left under relative names. Variant derives a damaged or extended network
// from a copy; the fixtures under kData are never written to.
class TsPlotsRun : public tvtest::ScratchCwdTest {
protected:
    void SetUp() override
    {
        // First, because it makes the scratch directory current and points PATH at a directory
        // that does not exist yet; TsPlotsScripts later creates that directory.
        ScratchCwdTest::SetUp();
        SetDefaultEnv();  // the start-up defaults of the settings (curve colours)
        fs::copy_file(kData + "/wt.vgr", dir_.file("wt.vgr"));
        fs::copy_file(kData + "/mut.vgr", dir_.file("mut.vgr"));
    }

    // Takes either command's handler. Status and message come from the return or from the
    // FatalError, so a test that expects success should print message when the status is not 0.
    template <typename Handler>
    Outcome Run(Handler handler, const std::vector<std::string>& words)
    {
        Outcome out;
        // gtest allows one stderr capture at a time, so each run has to close its own before the
        // next begins.
        testing::internal::CaptureStderr();
        try {
            out.status = handler(words);
        } catch (const FatalError& e) {
            out.status = e.Status();
            out.message = e.what();
        }
        // Stands after the catch so that the capture ends on both paths, and a failed run keeps
        // the warnings it printed before the error.
        out.err = testing::internal::GetCapturedStderr();
        return out;
    }
    Outcome TsPlots(const std::vector<std::string>& words) { return Run(CmdTsPlots, words); }
    Outcome TsDiffPlots(const std::vector<std::string>& words) { return Run(CmdTsDiffPlots, words); }

    // Writes a variant of a fixture with each (from, to) replacement made.
    void Variant(const std::string& fixture, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& edits) const
    {
        std::string text = Read(fixture);
        // The edits apply in order, each to the text the one before left. A from text has to match
        // the fixture's column spacing exactly; if it does not occur, the variant is just a copy
        // of the fixture.
        for (const auto& [from, to] : edits) text = ReplaceAll(text, from, to);
        tvtest::WriteAll(dir_.file(name), text);
    }
};

// First line of every surface's _info.dat table. Three numbered basin rows follow it, with dashes
// in the rows that have no basin.
const std::string kBasinsHeader = "Basin,MinX,MaxX,MinY,MaxY,Pop\n";

}  // namespace

TEST_F(TsPlotsRun, DistributionTablesOfOneNetwork)
{
    const Outcome r = TsPlots({"wt.vgr", "-dist", "Links"});
    ASSERT_EQ(r.status, 0) << r.message;
    // The RANGE row of Links is 120 to 123 by 1. The table starts two steps below Min and ends one
    // step above Max, hence 118 to 124, with zeros in the margins. 122 lies inside the range but
    // has no frames, and still gets its row.
    EXPECT_EQ(Read("wt_tsplot_Links_dist.csv"), "Val,Freq\n118,0\n119,0\n120,25\n121,50\n122,0\n123,25\n124,0\n");
    const std::string info = Read("wt_tsplot_Links_dist_info.csv");
    // 121 holds 50 % of the frames, the largest share in the table above.
    EXPECT_NE(info.find("MostRecValue,121\n"), std::string::npos) << info;
    // Without a drawing program only the picture is lost: the run warns, names the png and still
    // returns 0.
    EXPECT_NE(r.err.find("warning: unable to draw wt_tsplot_Links_dist.png"), std::string::npos) << r.err;

    // -name is the stem as given; an empty -name is the network's NAME.
    ASSERT_EQ(TsPlots({"wt.vgr", "-dist", "Links", "-name", "run1"}).status, 0);
    EXPECT_EQ(Read("run1_tsplot_Links_dist.csv"), Read("wt_tsplot_Links_dist.csv"));
    EXPECT_TRUE(Exists("run1_tsplot_Links_dist_info.csv"));
    // Removed first, so that the check below can only pass if the run with the empty -name writes
    // the table again.
    fs::remove("wt_tsplot_Links_dist.csv");
    ASSERT_EQ(TsPlots({"wt.vgr", "-name", "", "-dist", "Links"}).status, 0);
    EXPECT_TRUE(Exists("wt_tsplot_Links_dist.csv"));
}

TEST_F(TsPlotsRun, SurfaceMatrixWithTheMaximumAsABin)
{
    const Outcome r = TsPlots({"wt.vgr", "-surf", "X,Y", "-smoothsurf", "no"});
    ASSERT_EQ(r.status, 0) << r.message;
    // X runs 10..12 and Y 5..6. A grid that stopped below each maximum
    // would read "1 10 11 \n5 25 0 \n" and lose half the frames; with the
    // maximum as a bin every frame has its cell.
    EXPECT_EQ(Read("wt_tsplot_X_vs_Y_surfmat.dat"), "2 10 11 12 \n5 25 0 25 \n6 0 50 0 \n");
    // The three filled cells, (10,5), (11,6) and (12,5), touch only at their corners, yet count as
    // one basin: 25 + 50 + 25 = 100. The other two rows stay as dashes.
    EXPECT_EQ(Read("wt_tsplot_X_vs_Y_surfmat_info.dat"),
              kBasinsHeader + "1,10,12,5,6,100\n2,-,-,-,-,-\n3,-,-,-,-,-\n");

    // Asked as (Y, X) from the stored (X, Y): the transposed matrix.
    ASSERT_EQ(TsPlots({"wt.vgr", "-surf", "Y,X,ignored"}).status, 0);
    // A matrix file opens with its number of rows, then the column values; each later line is a
    // row value and its cells. Here X gives three rows, so the first number turns from 2 to 3. The
    // third name in the option is accepted and has no effect.
    EXPECT_EQ(Read("wt_tsplot_Y_vs_X_surfmat.dat"), "3 5 6 \n10 25 0 \n11 0 50 \n12 25 0 \n");

    // A pair stored in neither order: zeros, three empty basins.
    ASSERT_EQ(TsPlots({"wt.vgr", "-surf", "Links,Links"}).status, 0);
    // Links is a known statistic with a range, so the grid can be built and the run succeeds; only
    // an unknown name is an error.
    EXPECT_EQ(Read("wt_tsplot_Links_vs_Links_surfmat_info.dat"),
              kBasinsHeader + "1,-,-,-,-,-\n2,-,-,-,-,-\n3,-,-,-,-,-\n");
}

TEST_F(TsPlotsRun, OutputsComeInOrderAndStayWhenALaterStatisticFails)
{
    // The surface comes first on the command line and the bad name last. Distributions are still
    // made first, in their own order: Links is written, Nope stops the run, and X,Y is never
    // reached.
    const Outcome r = TsPlots({"wt.vgr", "-surf", "X,Y", "-dist", "Links", "-dist", "Nope"});
    EXPECT_EQ(r.status, 1);
    // The hint repeats the file name as it was passed, so the command can be typed as shown.
    EXPECT_EQ(r.message,
              "error: stat name Nope passed to -dist option is not present in passed vgr file wt.vgr\n"
              "You can get a list of available stat name using the following command:\n"
              "  tarvelix -vgrinfo wt.vgr");
    EXPECT_TRUE(Exists("wt_tsplot_Links_dist.csv"));
    EXPECT_TRUE(Exists("wt_tsplot_Links_dist_info.csv"));
    EXPECT_FALSE(Exists("wt_tsplot_X_vs_Y_surfmat.dat"));  // surfaces come after every distribution

    // The pair is checked from the left: with two unknown names the first is reported. "X," does
    // split into a pair, whose second name is empty, which is why the message has two spaces in a
    // row after "name".
    struct Case {
        std::string surf, message;
    } cases[] = {
        {"Nope,Y", "error: the first stat name Nope passed to -surf option is not present in passed vgr file wt.vgr"},
        {"Nope,Nope2",
         "error: the first stat name Nope passed to -surf option is not present in passed vgr file wt.vgr"},
        {"X,", "error: the second stat name  passed to -surf option is not present in passed vgr file wt.vgr"},
    };
    for (const Case& c : cases) {
        // A valid surface goes ahead of the bad one, to show that names are looked up one surface
        // at a time and not all before the first output.
        const Outcome bad = TsPlots({"wt.vgr", "-surf", "X,Y", "-surf", c.surf});
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.message, c.message +
                                   "\nYou can get a list of available stat name using the following command:\n"
                                   "  tarvelix -vgrinfo wt.vgr");
        EXPECT_TRUE(Exists("wt_tsplot_X_vs_Y_surfmat.dat"));
        EXPECT_TRUE(Exists("wt_tsplot_X_vs_Y_surfmat_info.dat"));
    }
}

TEST_F(TsPlotsRun, BadRangesAreRefusedNamingStatisticAndFile)
{
    // A statistic without its RANGE row; a RANGE row cut short, or with a
    // Step or bounds no writer writes, is refused where the network loads.
    Variant("wt.vgr", "short.vgr", {{"RANGE          Links                    120            123            1\n", ""}});
    // Only the Step is dropped, which leaves type, Stat, Min and Max: the 4 fields the message
    // counts.
    Variant("wt.vgr", "cut.vgr", {{"RANGE          Links                    120            123            1",
                                   "RANGE          Links                    120            123"}});
    Variant("wt.vgr", "flat.vgr", {{"RANGE          X                        10             12             1",
                                    "RANGE          X                        10             12             0"}});
    Variant("wt.vgr", "upside.vgr", {{"RANGE          Y                        5              6              1",
                                      "RANGE          Y                        6              5              1"}});
    // The line numbers are those of the X and Y RANGE rows in wt.vgr. These edits replace a row in
    // place and keep the count of lines, but a line added above those rows in the fixture changes
    // the numbers expected here.
    const std::string flat = "error: invalid or corrupted file: flat.vgr: line 46: the RANGE Step 0 is not above 0";
    const std::string upside =
        "error: invalid or corrupted file: upside.vgr: line 47: the RANGE Min 6 is above its Max 5";
    // Two moments of failure are told apart. A missing row is noticed when the statistic is asked
    // for, so the message names the statistic. A malformed row stops the load, so flat.vgr and
    // upside.vgr fail even for Links, whose own row is good.
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"short.vgr", "-dist", "Links"},
         "error: stat name Links has no valid range (min, max, step) in vgr file short.vgr"},
        {{"short.vgr", "-surf", "X,Links"},
         "error: stat name Links has no valid range (min, max, step) in vgr file short.vgr"},
        {{"flat.vgr", "-surf", "X,Y"}, flat},
        {{"flat.vgr", "-dist", "X"}, flat},
        {{"flat.vgr", "-dist", "Links"}, flat},
        {{"upside.vgr", "-surf", "X,Y"}, upside},
        {{"upside.vgr", "-dist", "Links"}, upside},
        {{"cut.vgr", "-dist", "Links"},
         "error: invalid or corrupted file: cut.vgr: line 44: a RANGE row holds its type, Stat, Min, Max and Step; "
         "this one has 4 fields"},
    };
    for (const Case& c : cases) {
        const Outcome r = TsPlots(c.words);
        EXPECT_EQ(r.status, 1) << c.words[0];
        EXPECT_EQ(r.message, c.message);
    }
    // Outputs take their stem from the NAME inside the network, which the variants keep as wt, and
    // not from the file name. Both stems are checked, so an output under either would be seen.
    EXPECT_FALSE(Exists("short_tsplot_Links_dist.csv"));
    EXPECT_FALSE(Exists("wt_tsplot_X_vs_Y_surfmat.dat"));
    EXPECT_FALSE(Exists("wt_tsplot_Links_dist.csv"));
}

TEST_F(TsPlotsRun, NamesFromTheFileStayInTheWorkingDirectory)
{
    // Needed by the last run of this test, which writes into it through -name.
    fs::create_directory("sub");
    // The blanks around Links limit the edit to the whole name and change it in every row that
    // holds it, so the statistic is still found as L/inks.
    Variant("wt.vgr", "slash.vgr", {{"NAME wt", "NAME ../up/wt"}, {" Links ", " L/inks "}});
    ASSERT_EQ(TsPlots({"slash.vgr", "-dist", "L/inks"}).status, 0);
    // Of NAME ../up/wt only the last part is left in the file name, and the slash in the statistic
    // becomes an underscore.
    EXPECT_TRUE(Exists("wt_tsplot_L_inks_dist.csv"));
    EXPECT_TRUE(Exists("wt_tsplot_L_inks_dist_info.csv"));
    // An explicit -name is used as given, directory and all.
    ASSERT_EQ(TsPlots({"slash.vgr", "-dist", "L/inks", "-name", "sub/r"}).status, 0);
    // The slash in the statistic is replaced here too; only the text of -name may lead into a
    // directory.
    EXPECT_TRUE(Exists("sub/r_tsplot_L_inks_dist.csv"));
}

TEST_F(TsPlotsRun, FractionalStepsAndConstantStatistics)
{
    // The rows of the two statistics among those of the file, in the order
    // the writers write them.
    Variant("wt.vgr", "frac.vgr",
            {{"RANGE          Hubs", "RANGE Frac 0.1 0.7 0.1\nRANGE          Hubs"},
             {"RANGE          X", "RANGE One 5 5 1\nRANGE          X"},
             {"SINGLE         Hubs                     0 ",
              "SINGLE Frac 0.1 10\nSINGLE Frac 0.3 20\nSINGLE Frac 0.6 30\nSINGLE Frac 0.7 40\n"
              "SINGLE         Hubs                     0 "},
             {"SINGLE         X                        10 ", "SINGLE One 5 100\nSINGLE         X                        10 "},
             {"PAIR           Links                    Hubs                     120 ",
              "PAIR Frac One 0.3 5 60\nPAIR Frac One 0.7 5 40\nPAIR           Links                    Hubs                     120 "}});
    // Frac has 10, 20, 30 and 40 % at 0.1, 0.3, 0.6 and 0.7. Steps of 0.1 have no exact binary
    // form, so a value can miss its bin or the last bin can be lost through rounding.
    ASSERT_EQ(TsPlots({"frac.vgr", "-dist", "Frac", "-dist", "One", "-surf", "Frac,One"}).status, 0);
    float sum = 0.0f;
    const std::vector<std::string> lines = Split(Read("wt_tsplot_Frac_dist.csv"), "\n");
    ASSERT_GT(lines.size(), 2u);
    // Starts after the header and stops before the empty piece that follows the last newline. The
    // sum reaches 100 only if all four values found a bin; without the bin of 0.7 it would be 60.
    for (std::size_t k = 1; k + 1 < lines.size(); ++k) sum += std::stof(Split(lines[k], ",")[1]);
    EXPECT_FLOAT_EQ(sum, 100.0f);
    // Min and Max are both 5, which gives one real bin between the usual margins, two steps below
    // and one above.
    EXPECT_EQ(Read("wt_tsplot_One_dist.csv"), "Val,Freq\n3,0\n4,0\n5,100\n6,0\n");
    // One row (the constant 5), seven columns 0.1 .. 0.7.
    const std::vector<std::string> rows = Split(Read("wt_tsplot_Frac_vs_One_surfmat.dat"), "\n");
    // The column line, the one row, and the empty piece after the final newline.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].substr(0, 2), "1 ");
    // An empty separator splits at blanks, and the trailing blank adds no word: the row count and
    // seven columns make 8.
    EXPECT_EQ(Split(rows[0], "").size(), 8u);
    // After the row value 5, 0.3 is the third column and 0.7 the seventh, so 60 and 40 have to
    // stand there. Checking by position leaves open how the fractional column values are printed.
    EXPECT_EQ(Split(rows[1], ""), (std::vector<std::string>{"5", "0", "0", "60", "0", "0", "0", "40"}));
}


TEST_F(TsPlotsRun, UnwritableOutputsFailWithTheirName)
{
    // A directory under the output's name makes opening it for writing fail whatever rights the
    // tests run with, which a read-only file would not do for root.
    fs::create_directory("wt_tsplot_Links_dist.csv");
    Outcome r = TsPlots({"wt.vgr", "-dist", "Links"});
    EXPECT_EQ(r.status, 1);
    // A table that cannot be written ends the run, unlike a picture that cannot be drawn, which
    // gives a warning.
    EXPECT_EQ(r.message, "error: unable to write wt_tsplot_Links_dist.csv file: Is a directory");

    fs::create_directory("wt_tsplot_X_vs_Y_surfmat.dat");
    r = TsPlots({"wt.vgr", "-surf", "X,Y"});
    EXPECT_EQ(r.message, "error: unable to write wt_tsplot_X_vs_Y_surfmat.dat file: Is a directory");
}

TEST_F(TsPlotsRun, DistributionTablesOfTwoNetworks)
{
    const Outcome r = TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links"});
    ASSERT_EQ(r.status, 0) << r.message;
    // Both networks share one set of rows, from two steps below the lower Min to one step above
    // the higher Max: 120 - 2 = 118 and 124 + 1 = 125. A value that one network lacks reads 0 in
    // its column.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Links_dist.csv"),
              "Val,Freq1,Freq2\n118,0,0\n119,0,0\n120,25,0\n121,50,40\n122,0,60\n123,25,0\n124,0,0\n125,0,0\n");
    const std::string info = Read("tsdiffplot_wt_vs_mut_Links_dist_info.csv");
    // The 20 characters are the whole header line with its newline.
    EXPECT_EQ(info.substr(0, 20), "Statistic,Net1,Net2\n");
    EXPECT_NE(info.find("MostRecValue,121,122\n"), std::string::npos) << info;

    ASSERT_EQ(TsDiffPlots({"-name", "run4", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links"}).status, 0);
    // -name replaces the wt_vs_mut part and moves to the front of the file name. The contents do
    // not depend on it.
    EXPECT_EQ(Read("run4_tsdiffplot_Links_dist.csv"), Read("tsdiffplot_wt_vs_mut_Links_dist.csv"));

    // A statistic of one network only: the message names the file that lacks it.
    Outcome only = TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "X"});
    // Only the first line is compared; the hint about listing the statistics follows it.
    EXPECT_EQ(only.message.substr(0, only.message.find('\n')),
              "error: stat name X passed to -dist option is not present in passed vgr file mut.vgr");
    // The files are swapped so that the first network is now the one without X. "Second" in the
    // message is the place in the -surf pair, not the number of the network.
    only = TsDiffPlots({"-vgr1", "mut.vgr", "-vgr2", "wt.vgr", "-surf", "Links,X"});
    EXPECT_EQ(only.message.substr(0, only.message.find('\n')),
              "error: the second stat name X passed to -surf option is not present in passed vgr file mut.vgr");
}

TEST_F(TsPlotsRun, SurfacesOfTwoNetworksOnTheCommonGrid)
{
    const Outcome r = TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-surf", "Nodes,Hubs"});
    ASSERT_EQ(r.status, 0) << r.message;
    // Nodes 2..6 step 1 and 0..4 step 2 give 0..6 step 1; Hubs 0..3. A grid
    // stopping below the maxima (0..5 by 0..2) would read for network 1
    // "3 0 1 2 3 4 5 \n0 0 0 50 0 0 0 \n1 0 0 0 50 0 0 \n2 0 0 0 0 0 0 \n".
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Nodes_vs_Hubs_net1_surfmat.dat"),
              "4 0 1 2 3 4 5 6 \n0 0 0 50 0 0 0 0 \n1 0 0 0 50 0 0 0 \n2 0 0 0 0 0 0 0 \n3 0 0 0 0 0 0 0 \n");
    // All frames of network 2 are in the one cell (0,0). Its step of 2 for Nodes does not thin out
    // the columns, since the finer step of the two is used.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Nodes_vs_Hubs_net2_surfmat.dat"),
              "4 0 1 2 3 4 5 6 \n0 100 0 0 0 0 0 0 \n1 0 0 0 0 0 0 0 \n2 0 0 0 0 0 0 0 \n3 0 0 0 0 0 0 0 \n");
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Nodes_vs_Hubs_net1_surfmat_info.dat"),
              kBasinsHeader + "1,1,3,0,1,100\n2,-,-,-,-,-\n3,-,-,-,-,-\n");
    // The box of a basin can take in empty cells: only (0,0) is filled, yet it spans 0 to 1 both
    // ways. For network 1 likewise, MinX is 1 although the filled cells are at Nodes 2 and 3.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Nodes_vs_Hubs_net2_surfmat_info.dat"),
              kBasinsHeader + "1,0,1,0,1,100\n2,-,-,-,-,-\n3,-,-,-,-,-\n");
    // Each cell is the share of network 1's value that is gone in network 2, in percent: 50
    // against 0 gives 100. At (0,0) network 1 has 0 and network 2 has 100, a gain, which reads 0.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Nodes_vs_Hubs_diff_surfmat.dat"),
              "4 0 1 2 3 4 5 6 \n0 0 0 100 0 0 0 0 \n1 0 0 0 100 0 0 0 \n2 0 0 0 0 0 0 0 \n3 0 0 0 0 0 0 0 \n");
}

TEST_F(TsPlotsRun, OverlapAndDifferenceSurfaces)
{
    const Outcome r = TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-surf", "A,B", "-name", "ab"});
    ASSERT_EQ(r.status, 0) << r.message;
    // B is constant: one row, which a grid stopping below the maximum would
    // not have.
    EXPECT_EQ(Read("ab_tsdiffplot_A_vs_B_net1_surfmat.dat"), "1 0 1 2 3 4 5 \n0 12.345 40 25 40 50 10 \n");
    EXPECT_EQ(Read("ab_tsdiffplot_A_vs_B_net2_surfmat.dat"), "1 0 1 2 3 4 5 \n0 0 0.505 30 10 49.99 40 \n");
    // One signed number per cell for the overlay: network 2's value made negative wherever it has
    // one, else network 1's as it is, both to two decimals. The larger value does not win: 40
    // against 0.505 gives -0.51.
    EXPECT_EQ(Read("ab_tsdiffplot_A_vs_B_overlap_surfmat.dat"), "1 0 1 2 3 4 5 \n0 12.35 -0.51 -30 -10 -49.99 -40 \n");
    // (40 - 0.505) / 40 is 98.7375 % and (40 - 10) / 40 is 75 %. Where network 2 has more, as 30
    // against 25, the cell is 0 and not negative.
    EXPECT_EQ(Read("ab_tsdiffplot_A_vs_B_diff_surfmat.dat"), "1 0 1 2 3 4 5 \n0 100 98.7375 0 75 0.0199966 0 \n");
}

TEST_F(TsPlotsRun, EachNetworkReadsThePairInItsOwnOrder)
{
    // wt stores (Links, Hubs), mut stores (Hubs, Links).
    ASSERT_EQ(TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-surf", "Links,Hubs"}).status, 0);
    // The rows are Hubs, the columns Links. Both networks have to come out in this layout
    // whichever way they store the pair, or the difference would compare unrelated cells.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Links_vs_Hubs_net1_surfmat.dat"),
              "4 120 121 122 123 124 \n0 25 0 0 0 0 \n1 0 75 0 0 0 \n2 0 0 0 0 0 \n3 0 0 0 0 0 \n");
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Links_vs_Hubs_net2_surfmat.dat"),
              "4 120 121 122 123 124 \n0 0 40 60 0 0 \n1 0 0 0 0 0 \n2 0 0 0 0 0 \n3 0 0 0 0 0 \n");
    // At Links 121 network 1 has its 75 at Hubs 1 and network 2 its 40 at Hubs 0. The cells are
    // compared one by one, so the first is a full loss and the second a gain that reads 0.
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Links_vs_Hubs_diff_surfmat.dat"),
              "4 120 121 122 123 124 \n0 100 0 0 0 0 \n1 0 100 0 0 0 \n2 0 0 0 0 0 \n3 0 0 0 0 0 \n");

    // Asked the other way round, both read transposed: the same numbers.
    ASSERT_EQ(TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-surf", "Hubs,Links"}).status, 0);
    EXPECT_EQ(Read("tsdiffplot_wt_vs_mut_Hubs_vs_Links_net2_surfmat.dat"),
              "5 0 1 2 3 \n120 0 0 0 0 \n121 40 0 0 0 \n122 60 0 0 0 \n123 0 0 0 0 \n124 0 0 0 0 \n");
}

TEST_F(TsPlotsRun, OptionsOfTwoNetworks)
{
    // Each case is refused before anything is written. The malformed -surf stops the run although
    // a good -dist comes before it, while an unknown statistic name is only noticed once earlier
    // outputs exist. The values of -smoothsurf are case-sensitive, so TRUE is refused.
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr"}, "error: -tsdiffplots needs at least a -dist or -surf oprion, none passed"},
        {{"-vgr1", "wt.vgr", "-vgr2", "nope.vgr", "-dist", "Links"},
         "unable to open vgr file: nope.vgr: No such file or directory"},
        {{"-vgr1", "wt.vgr", "-dist", "Links"}, "error: you need to pass a .vgr file to -vgr2"},
        {{"-vgr2", "wt.vgr", "-dist", "Links"}, "error: you need to pass a .vgr file to -vgr1"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-labfile", "nope.lab", "-dist", "Links"},
         "unable to open lab file: nope.lab: No such file or directory"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-smoothsurf", "TRUE"},
         "error: invalid value passed to -smoothsurf option, valid values are: yes, true, no and false; TRUE passed"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-surf", "Links"},
         "error: -surf needs a pair of stat names separated by a ',' character (e.g. -surf Links,Hubs); -surf Links "
         "passed"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-labfile3", "x"}, "error: unknown/invalid option passed: ``-labfile3''"},
    };
    for (const Case& c : cases) {
        const Outcome r = TsDiffPlots(c.words);
        EXPECT_EQ(r.status, 1);
        // Cut at the first newline, so that lines after the error itself are not pinned here.
        EXPECT_EQ(r.message.substr(0, r.message.find('\n')), c.message);
    }
    // The listing includes hidden names, so a leftover temporary file would show up as well.
    EXPECT_EQ(Files(), (std::set<std::string>{"wt.vgr", "mut.vgr"}));
}

namespace {

// A gnuplot on the PATH that keeps every script it is given (their output
// lines name the hidden file each picture is drawn into).
class TsPlotsScripts : public TsPlotsRun {
protected:
    void SetUp() override
    {
        // Sets PATH to no-programs; creating that directory afterwards with a gnuplot in it is
        // what makes the drawing code find one.
        TsPlotsRun::SetUp();
        fs::create_directory(dir_.file("no-programs"));
        // The script uses full paths for cat and readlink because PATH holds nothing but this
        // directory. It appends, so the scripts of one run pile up in drawing order, each after
        // its marker line.
        const std::string fake = dir_.file("no-programs/gnuplot");
        // It notes the file it draws into, handed to it as a descriptor.
        tvtest::WriteAll(fake, "#!/bin/sh\n{ echo '=== script'; echo \"into $(/bin/readlink /proc/$$/fd/" +
                                   std::to_string(kHandedFd) + ")\"; /bin/cat; } >> '" + dir_.file("scripts.txt") +
                                   "'\n");
        // The execute bit is needed for the file to be started as a program.
        fs::permissions(fake, fs::perms::owner_all);
    }
    // The scripts of the runs so far, in order; the record starts afresh.
    std::vector<std::string> Scripts()
    {
        std::vector<std::string> scripts;
        const std::string text = Read("scripts.txt");
        const std::string mark = "=== script\n";
        // Each script runs from the end of its marker to the start of the next one. For the last
        // there is no next marker: npos then serves as the length, taking the rest of the text,
        // and also ends the loop.
        for (std::size_t at = text.find(mark); at != std::string::npos;) {
            const std::size_t next = text.find(mark, at + mark.size());
            scripts.push_back(text.substr(at + mark.size(), next == std::string::npos ? next : next - at - mark.size()));
            at = next;
        }
        fs::remove("scripts.txt");
        return scripts;
    }
};

// Looks for each piece anywhere in the script, in any order; a test that cares about order has to
// compare positions itself.
void ExpectLines(const std::string& script, const std::vector<std::string>& pieces)
{
    for (const std::string& piece : pieces) EXPECT_NE(script.find(piece), std::string::npos) << piece << "\n" << script;
}

}  // namespace

TEST_F(TsPlotsScripts, OneNetworkPictures)
{
    ASSERT_EQ(TsPlots({"wt.vgr", "-dist", "Links", "-surf", "X,Y"}).status, 0);
    std::vector<std::string> scripts = Scripts();
    ASSERT_EQ(scripts.size(), 2u);
    // The name with the leading dot comes from the "into" line: the picture is drawn into a hidden
    // file beside its final name, not straight into the png.
    ExpectLines(scripts[0], {"/.wt_tsplot_Links_dist.png.tmp", "set xlabel 'Links'", "set ylabel 'Frames %'",
                             "'wt_tsplot_Links_dist.csv'"});
    // No -smoothsurf was given, so pm3d here shows that smoothing is the default. The open range
    // [:] lets gnuplot scale the colours of a single surface.
    ExpectLines(scripts[1], {"/.wt_tsplot_X_vs_Y_surfmat.png.tmp", "set xlabel 'X'", "set ylabel 'Y'",
                             "set cblabel 'Frames %'", "set cbrange [:]", "set pm3d interpolate 0,0",
                             "'wt_tsplot_X_vs_Y_surfmat.dat' matrix nonuniform with pm3d notitle"});

    // The third case gives the option twice: the last one counts.
    struct Case {
        std::vector<std::string> smooth;
        std::string plot;
    } cases[] = {
        {{"-smoothsurf", "no"}, "matrix nonuniform with image notitle"},
        {{"-smoothsurf", "false"}, "matrix nonuniform with image notitle"},
        {{"-smoothsurf", "no", "-smoothsurf", "yes"}, "matrix nonuniform with pm3d notitle"},
        {{"-smoothsurf", "true"}, "matrix nonuniform with pm3d notitle"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"wt.vgr", "-surf", "X,Y"};
        words.insert(words.end(), c.smooth.begin(), c.smooth.end());
        ASSERT_EQ(TsPlots(words).status, 0);
        // Reading the scripts also clears the record, so each case sees only its own.
        scripts = Scripts();
        ASSERT_EQ(scripts.size(), 1u);
        ExpectLines(scripts[0], {c.plot});
    }
}

TEST_F(TsPlotsScripts, TwoNetworkPictures)
{
    ASSERT_EQ(TsDiffPlots({"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links", "-surf", "Nodes,Hubs"}).status, 0);
    const std::vector<std::string> scripts = Scripts();
    // In order: the curves, the two surfaces side by side, the overlay and the difference map.
    ASSERT_EQ(scripts.size(), 4u);
    // The two colours are defaults that SetDefaultEnv put in place. Columns 2 and 3 of the table
    // are Freq1 and Freq2.
    ExpectLines(scripts[0], {"/.tsdiffplot_wt_vs_mut_Links_dist.png.tmp", "NetName1 = 'wt'",
                             "NetName2 = 'mut'", "CurveCol1  = '#FF8000'", "CurveCol2  = '#CD80FF'",
                             "set xlabel 'Links'", "set ylabel 'Frames %'", "u 1:2", "u 1:3"});
    // The colour maximum of the two surfaces (100) bounds the side-by-side
    // and the overlay pictures, not the difference map.
    const std::string stem = "tsdiffplot_wt_vs_mut_Nodes_vs_Hubs";
    ExpectLines(scripts[1], {"/." + stem + "_surfmat_2plt.png.tmp", "set cbrange [0:100]", "set title 'wt'",
                             "set title 'mut'", "set xlabel 'Nodes'", "set ylabel 'Hubs'", "set cblabel 'Frames %'",
                             "'" + stem + "_net1_surfmat.dat' matrix nonuniform with pm3d",
                             "'" + stem + "_net2_surfmat.dat' matrix nonuniform with pm3d"});
    // ExpectLines ignores order, so this is what holds the first network's panel ahead of the
    // second's.
    EXPECT_LT(scripts[1].find("set title 'wt'"), scripts[1].find("set title 'mut'"));
    // The range runs to both sides of 0 because the overlay matrix holds network 2's values as
    // negatives.
    ExpectLines(scripts[2], {"/." + stem + "_surfmat.png.tmp", "set cbrange [-100:100]",
                             "'" + stem + "_overlap_surfmat.dat'", "title \"wt\"", "title \"mut\""});
    ExpectLines(scripts[3], {"/." + stem + "_diff_surfmat.png.tmp", "set cbrange [:]",
                             "set cblabel 'Perturbation %'", "'" + stem + "_diff_surfmat.dat' matrix nonuniform with pm3d"});

    // The colour maximum is the largest cell rounded up: 49.99 gives 50.
    Variant("wt.vgr", "wt2.vgr", {{"4              0              50", "4              0              45.5"}});
    // The edit lowers network 1's largest cell from 50 to 45.5, so the largest of both is network
    // 2's 49.99. Taking the maximum from network 1 alone would give 46.
    ASSERT_EQ(TsDiffPlots({"-vgr1", "wt2.vgr", "-vgr2", "mut.vgr", "-surf", "A,B", "-smoothsurf", "no"}).status, 0);
    const std::vector<std::string> ab = Scripts();
    ASSERT_EQ(ab.size(), 3u);
    ExpectLines(ab[0], {"set cbrange [0:50]", "with image"});
    ExpectLines(ab[1], {"set cbrange [-50:50]"});
    ExpectLines(ab[2], {"with image"});
}

TEST_F(TsPlotsRun, LabelsFilesOfEachNetwork)
{
    tvtest::WriteAll("good.lab", "A:P:D10 D10lab\n");
    const std::vector<std::string> both{"-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-dist", "Links"};
    const std::string missing = "unable to open lab file: missing.lab: No such file or directory";
    // -labfile sets the file for both networks, -labfile1 and -labfile2 for one each, and a later
    // option replaces an earlier one. So a missing -labfile2 does no harm once -labfile follows
    // it, and a missing -labfile still fails for network 2 when only -labfile1 replaces it. A
    // replaced name is never opened.
    struct Case {
        std::vector<std::string> labels;
        std::string message;  // empty: the run succeeds
    } cases[] = {
        {{"-labfile", "good.lab", "-labfile2", "missing.lab"}, missing},
        {{"-labfile2", "missing.lab", "-labfile", "good.lab"}, ""},
        {{"-labfile1", "missing.lab", "-labfile2", "good.lab"}, missing},
        {{"-labfile", "missing.lab", "-labfile1", "good.lab"}, missing},
        {{"-labfile", "missing.lab", "-labfile1", "good.lab", "-labfile2", "good.lab"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = both;
        words.insert(words.end(), c.labels.begin(), c.labels.end());
        const Outcome r = TsDiffPlots(words);
        EXPECT_EQ(r.status, c.message.empty() ? 0 : 1) << c.labels[0] << " " << c.labels[1];
        EXPECT_EQ(r.message, c.message);
    }
    EXPECT_EQ(TsPlots({"wt.vgr", "-dist", "Links", "-labfile", "missing.lab"}).message, missing);
    EXPECT_EQ(TsPlots({"wt.vgr", "-labfile", "good.lab", "-dist", "Links"}).status, 0);
}

// A range whose Min is above its Max (a surface without cells) or whose Step
// is 0 is refused where either network loads, with its line.
TEST_F(TsPlotsRun, TwoNetworkRangesNoWriterWritesAreRefusedAtLoad)
{
    // B is constant, 0 to 0, in both fixtures, so the same edit fits either file.
    const std::pair<std::string, std::string> upside{"RANGE          B                        0              0              1",
                                                     "RANGE          B                        1              0              1"};
    const std::pair<std::string, std::string> flat{"RANGE          A                        0              5              1",
                                                   "RANGE          A                        0              5              0"};
    Variant("wt.vgr", "wt0.vgr", {upside});
    Variant("mut.vgr", "mut0.vgr", {upside});
    Variant("mut.vgr", "mutflat.vgr", {flat});
    // With both files bad the first network is reported, as it loads first. The last case asks
    // only for Links, yet the zero Step of A is enough to refuse the file.
    struct Case {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"-vgr1", "wt0.vgr", "-vgr2", "mut0.vgr", "-surf", "A,B", "-name", "e"},
         "error: invalid or corrupted file: wt0.vgr: line 42: the RANGE Min 1 is above its Max 0"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mut0.vgr", "-surf", "A,B", "-name", "e"},
         "error: invalid or corrupted file: mut0.vgr: line 41: the RANGE Min 1 is above its Max 0"},
        {{"-vgr1", "wt.vgr", "-vgr2", "mutflat.vgr", "-dist", "Links", "-name", "e"},
         "error: invalid or corrupted file: mutflat.vgr: line 40: the RANGE Step 0 is not above 0"},
    };
    for (const Case& c : cases) {
        const Outcome r = TsDiffPlots(c.words);
        EXPECT_EQ(r.status, 1) << c.words[1] << " " << c.words[3];
        EXPECT_EQ(r.message, c.message);
    }
    // The runs were given -name e, so anything they wrote would start with that stem.
    EXPECT_FALSE(Exists("e_tsdiffplot_A_vs_B_net1_surfmat.dat"));
    EXPECT_FALSE(Exists("e_tsdiffplot_Links_dist.csv"));
}
