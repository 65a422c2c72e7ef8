// End-to-end runs of -mpdet and -pathsdiff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;
using tvtest::CalcNetwork;
using tvtest::FilesIn;
using tvtest::ReadAll;
using tvtest::RunResult;
using tvtest::Tarvelix;
using tvtest::TempDir;

TEST(MPDetCommand, BadCommandLines)
{
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    // Taken after the network is computed, so the network's own files belong to the baseline and a
    // refused command must leave the listing exactly as it was.
    const std::set<std::string> before = FilesIn(dir.str());
    // The status is stored per row because the refusals do not share one: a bad -gly2 value ends
    // with 2, while the same mistake in -gly1 ends with 1. The message is compared with the whole
    // of stderr, so any extra line fails the row.
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string message;
    };
    // The messages quote the argument as typed, not as parsed. A -linkcmb of 1.9 is refused as not
    // above 1, while 2.9 is accepted in the thread-count test, which fits a fraction being cut off
    // before the comparison (1.9 to 1, 2.9 to 2). The value 13 gets another message, since it
    // passes the lower bound and breaks the upper one of 12. The last two rows each leave out one
    // network, and the message must name the missing one.
    const std::vector<Case> cases = {
        {{"-mpdet"}, 1, "error: -mpdet needs at very least 1 argument, a .vgr file\n"},
        {{"-mpdet", "1a8o.vgr", "-linkcmb", "1"}, 1, "error: -linkcmb needs an integer number > 1: ``1`` passed\n"},
        {{"-mpdet", "1a8o.vgr", "-linkcmb", "1.9"}, 1, "error: -linkcmb needs an integer number > 1: ``1.9`` passed\n"},
        {{"-mpdet", "1a8o.vgr", "-linkcmb", "abc"}, 1, "error: -linkcmb needs an integer number > 1: ``abc`` passed\n"},
        {{"-mpdet", "1a8o.vgr", "-linkcmb", "13"}, 1,
         "error: -linkcmb needs an integer number between 2 and 12: ``13`` passed\n"},
        {{"-mpdet", "1a8o.vgr", "-mp2d", "maybe"}, 1,
         "error: invalid value passed to -mp2d: ``maybe'', valid values are: yes, true, no, false\n"},
        {{"-paths", "1a8o.vgr", "-linkcmb", "3"}, 1, "error: unknown/invalid option passed: ``-linkcmb''\n"},
        {{"-pathsdiff"}, 1,
         "error: -pathsdiff needs at very least 2 tarvelix paths*[:lab_file] output files (obtained via -digestpaths "
         "option)\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-gly2", "maybe"}, 2,
         "error: invalid value passed to -gly2: ``maybe'', valid values are: yes, true, no, false\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-gly1", "maybe"}, 1,
         "error: invalid value passed to -gly1: ``maybe'', valid values are: yes, true, no, false\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-corr2", "x"}, 1, "error: -corr2 needs a real number: ``x`` passed\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-corrscore1", "x"}, 1, "error: -score1 needs a real number: ``x`` passed\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-pair2", "A:R1"}, 1,
         "error: invalid value passed to -pair2 option: ``A:R1''; valid values are two nodes separated by a coma "
         "character (i.e. A:R135,A:K295)\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-bogus", "1"}, 1, "error: unknown/invalid option passed: ``-bogus''\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr"}, 1,
         "error: -pathsdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, -vgr2 missing\n"},
        {{"-pathsdiff", "-paths2", "1a8o.vgr"}, 1,
         "error: -pathsdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, -vgr1 missing\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, c.status) << c.words.back();
        EXPECT_EQ(r.err, c.message) << c.words.back();
        // Checked inside the loop, so that a stray file is reported with the command line that
        // wrote it and not at the end of the table.
        EXPECT_EQ(FilesIn(dir.str()), before) << c.words.back();
    }
}

// The network of 1a8o cut after residue 190: 42 meta-path determinants,
// removals that cost up to 14 links and a combination, at a fiftieth of the
// cost of the whole structure's 174.
void CalcMPDetNetwork(const TempDir& dir) { tvtest::CalcNetworkOfPart(dir, "1a8o", 190, 1004); }

// -tnum 1, 4 and 8 write the same table, and nothing but the run's outputs.
TEST(MPDetCommand, ThreadCountNeverChangesTheTable)
{
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    TempDir dir;
    // A fatal assertion in a helper function returns from the helper alone. The wrapper ends the
    // test here when the network could not be made, instead of letting the runs below fail for a
    // misleading reason.
    ASSERT_NO_FATAL_FAILURE(CalcMPDetNetwork(dir));
    const std::set<std::string> before = FilesIn(dir.str());
    // The progress lines: the path search, then the single links and the
    // combinations, one line as the first item and each tenth starts.
    std::string progress = "please wait, paths calculation in progress ...\n";
    // A tenth of 42 items, rounded up, is a step of 5, so the numbers printed are 1, 6, 11 and so
    // on up to 41: nine lines. If the size of the cut network changes, both the 42 and the step
    // must change with it.
    for (int i = 1; i <= 42; i += 5)
        progress += "please wait, meta-path determinant " + std::to_string(i) + " of 42 in progress ...\n";
    // There is a single combination, so its first line is also its last.
    progress += "please wait, link combination 1 of 1 in progress ...\n";
    std::string first;
    for (const char* t : {"1", "4", "8"}) {
        // Each run overwrites the outputs of the one before. That keeps the final listing equal to
        // what one run writes, whatever the number of passes.
        RunResult r = Tarvelix({"-tnum", t, "-mpdet", "1a8o.vgr", "-linkcmb", "2.9"}, dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        // Progress must not depend on the threads either: the lines come in the same order and
        // number with 8 threads as with 1.
        EXPECT_EQ(r.out, progress) << t;
        const std::string table = ReadAll(dir.file("1a8o_mpdet.csv"));
        // The run with one thread supplies the reference that the runs with 4 and 8 threads are
        // held against. The header check after the loop makes sure that the reference is a real
        // table and not an empty text.
        if (first.empty()) first = table;
        EXPECT_EQ(table, first) << t;
    }
    // A search with rfind limited to position 0 is a test for a prefix. The header is matched up
    // to the comma before its last column.
    EXPECT_EQ(first.rfind("N,Link,IsNode1Hub?,IsNode2Hub?,Node1OutVal,Node2OutVal,Freq,Force,Rec,PertScore,NumPertLinks,", 0),
              0u);
    // Looks for a row whose first cell is exactly 2: the line break ties the match to the start of
    // a row, and the comma rules out 20 or 21.
    EXPECT_NE(first.find("\n2,"), std::string::npos);
    std::vector<std::string> added;
    // The binary search relies on the set being iterated in sorted order, with the same comparison
    // that the search uses.
    for (const std::string& f : FilesIn(dir.str()))
        if (!std::binary_search(before.begin(), before.end(), f)) added.push_back(f);
    // The list must stay in byte order, because it is compared element by element with names
    // gathered from a sorted listing. A dot sorts before an underscore, so 1a8o_metapath.csv comes
    // ahead of 1a8o_metapath_alllinks.csv, and an underscore sorts before a letter, so corr_dist
    // comes ahead of corrfract_dist.
    const std::vector<std::string> declared = {
        "1a8o_metapath.csv",           "1a8o_metapath.pml",
        "1a8o_metapath.vmd",           "1a8o_metapath_alllinks.csv",
        "1a8o_mpdet.csv",              "1a8o_paths_corr_dist.csv",
        "1a8o_paths_corr_dist.png",    "1a8o_paths_corrfract_dist.csv",
        "1a8o_paths_corrfract_dist.png", "1a8o_paths_force_dist.csv",
        "1a8o_paths_force_dist.png",   "1a8o_paths_hubs_dist.csv",
        "1a8o_paths_hubs_dist.png",    "1a8o_paths_len_dist.csv",
        "1a8o_paths_len_dist.png",     "1a8o_pathstable.csv",
        "1a8o_pathstable_info.csv",
    };
    // Equality works both ways: a missing output fails, and so does a scratch file or log left
    // behind.
    EXPECT_EQ(added, declared);
}

// Covers two ends of the input: a reference without meta-paths, which is a success with a warning
// and a table of one header line, and out-values read from a file.
TEST(MPDetCommand, EmptyReferenceAndOutValues)
{
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CalcMPDetNetwork(dir));
    // A -rec of 101 leaves no meta-path in the reference network, so there is no link to remove.
    RunResult none = Tarvelix({"-mpdet", "1a8o.vgr", "-rec", "101", "-name", "none"}, dir.str());
    ASSERT_EQ(none.status, 0) << none.err;
    // The output stops after the path search: no determinant line may appear when nothing is
    // perturbed.
    EXPECT_EQ(none.out, "please wait, paths calculation in progress ...\n");
    EXPECT_NE(none.err.find("no meta-path in the reference network: nothing to perturb\n"), std::string::npos)
        << none.err;
    EXPECT_EQ(ReadAll(dir.file("none_mpdet.csv")),
              "N,Link,IsNode1Hub?,IsNode2Hub?,Node1OutVal,Node2OutVal,Freq,Force,Rec,PertScore,NumPertLinks,"
              "AffectedLinks\n");

    // Out-values reach the determinants table, not the meta-path tables.
    std::ofstream(dir.file("ov.txt")) << "A::F168 2.5\n";
    RunResult ov = Tarvelix({"-mpdet", "1a8o.vgr", "-outval", "ov.txt", "-name", "ov", "-linkcmb", "2"}, dir.str());
    ASSERT_EQ(ov.status, 0) << ov.err;
    const std::string table = ReadAll(dir.file("ov_mpdet.csv"));
    // The commas on both sides make this match a whole cell, so 12.5 or 2.55 would not count.
    EXPECT_NE(table.find(",2.5,"), std::string::npos) << table.substr(0, 400);
    std::istringstream mp(ReadAll(dir.file("ov_metapath.csv")));
    std::string line;
    // Drops the header row, which would not have dashes in the cells checked below.
    std::getline(mp, line);
    int rows = 0;
    while (std::getline(mp, line)) {
        ++rows;
        std::istringstream cells(line);
        std::string cell;
        std::vector<std::string> c;
        while (std::getline(cells, cell, ',')) c.push_back(cell);
        // Fatal on purpose: the next two lines index cells 3 and 4, which must exist.
        ASSERT_GE(c.size(), 5u);
        EXPECT_EQ(c[3], "-") << line;
        EXPECT_EQ(c[4], "-") << line;
    }
    // Without this, a table holding just its header would pass, since the loop would have checked
    // nothing.
    EXPECT_GT(rows, 0);
}

// Under -debug every path search of the three commands reports its sizes:
// one search for -paths, one per network for -pathsdiff, and those of the
// link removals of -mpdet beside the reference search.
TEST(PathsDebug, EveryPathSearchReportsItsSizes)
{
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(CalcMPDetNetwork(dir));
    struct Case {
        std::vector<std::string> words;
        long long searches;  // -1: at least two
    };
    const std::vector<Case> cases = {
        {{"-debug", "yes", "-paths", "1a8o.vgr", "-name", "p"}, 1},
        {{"-debug", "yes", "-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-name", "d"}, 2},
        {{"-debug", "yes", "-mpdet", "1a8o.vgr", "-name", "m", "-rec", "10"}, -1},
    };
    // The text up to the first number, which varies between searches, so that one search counts as
    // one match.
    const std::string line = "{VGRClass::CalcPathsPlus} there are: ";
    for (const Case& c : cases) {
        const RunResult r = Tarvelix(c.words, dir.str());
        // Each row starts with -debug yes, so word 2 is the command and names the failing case.
        ASSERT_EQ(r.status, 0) << c.words[2] << "\n" << r.err;
        long long found = 0;
        for (std::size_t at = r.err.find(line); at != std::string::npos; at = r.err.find(line, at + 1)) ++found;
        // The number of removals depends on the network, so -mpdet gets a lower bound: the
        // reference search and at least one removal make 2.
        if (c.searches < 0)
            EXPECT_GE(found, 2) << c.words[2];
        else
            EXPECT_EQ(found, c.searches) << c.words[2];
    }
}

// Gives one file twice but with different thresholds, so the outputs must be told apart by network
// number, as the name is the same for both.
TEST(PathsDiffCommand, OneNetworkAgainstItself)
{
    // The pictures are not looked at: the charts are drawn by gnuplot in the
    // test below, and meta-path graphs by dot in those of -paths.
    const tvtest::StandInDrawing drawing({"gnuplot", "dot"});
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    // The unnumbered -rec sets both networks and -rec2 overrides it for the second, even though
    // -rec2 stands earlier on the line. The result is 10 and 30, as the MinRec row checked below
    // shows.
    RunResult r = Tarvelix({"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-mp2d", "yes", "-rec2", "30",
                            "-rec", "10", "-corr1", "0.5", "-corr2", "0.9"},
                           dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "please wait, paths calculation of network 1 of 2 in progress ...\n"
                     "please wait, paths calculation of network 2 of 2 in progress ...\n");
    EXPECT_NE(r.err.find("warning: both networks are named 1a8o"), std::string::npos) << r.err;
    // No -name is given here, so the output names start with the default pathsdiff.
    const std::string info = ReadAll(dir.file("pathsdiff_mpdiff_info.csv"));
    EXPECT_EQ(info.rfind("Property,1a8o,1a8o\n", 0), 0u) << info;
    EXPECT_NE(info.find("MinCorr,0.5,0.9\nMinRec,10,30\n"), std::string::npos) << info;
    for (const char* f : {"pathsdiff_net1_vs_net2_mpdiff2d.png", "pathsdiff_net2_vs_net1_mpdiff2d.png",
                          "1a8o_net1_pathstable.csv", "1a8o_net2_pathstable.csv"})
        EXPECT_TRUE(fs::exists(dir.file(f))) << f;
    // The graph text of each picture stays beside it.
    for (const char* f : {"pathsdiff_net1_vs_net2_mpdiff2d.dot", "pathsdiff_net2_vs_net1_mpdiff2d.dot"})
        EXPECT_EQ(ReadAll(dir.file(f)).rfind("graph mpdiff2d\n{\n", 0), 0u) << f;
    for (const std::string& f : FilesIn(dir.str())) {
        EXPECT_EQ(f.find("_mpaths.info"), std::string::npos) << f;
        EXPECT_EQ(f.find("_paths.log"), std::string::npos) << f;
    }
}

// The same options for both: identical meta-paths, and every chart plotted
// by gnuplot itself, from the tables the run wrote, without its pixels (the
// network is a part of 1a8o, whose paths are quick to search).
TEST(PathsDiffCommand, TheSameOptionsForBothGiveIdenticalMetaPaths)
{
    const tvtest::GnuplotWithoutPixels gnuplot;
    TempDir dir;
    tvtest::CalcNetworkOfPart(dir, "1a8o", 175, 1004);
    RunResult same =
        Tarvelix({"-info", "yes", "-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-name", "same"}, dir.str());
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(fs::exists(dir.file("same_net1-vs-net2_diffmpath.info")));
    EXPECT_TRUE(fs::exists(dir.file("same_net2-vs-net1_diffmpath.info")));
    // Asking for -info adds the two diffmpath files above, but it must not bring back the
    // per-network files excluded here.
    for (const std::string& f : FilesIn(dir.str())) {
        EXPECT_EQ(f.find("_mpaths.info"), std::string::npos) << f;
        EXPECT_EQ(f.find("_paths.log"), std::string::npos) << f;
    }
    const std::string sameInfo = ReadAll(dir.file("same_mpdiff_info.csv"));
    // Each row reads property, network 1, network 2. Two identical sets of meta-paths have no link
    // specific to either side and share all links and nodes, hence 0,0 and 100,100.
    for (const char* row : {"SpecLinks,0,0\n", "SharedLinks%,100,100\n", "SharedNodes%,100,100\n"})
        EXPECT_NE(sameInfo.find(row), std::string::npos) << row << sameInfo;
    // Fifteen charts: five distributions, the same five with the suffix _pcn, and five histograms.
    // A missing picture makes file_size throw, which also fails the test.
    for (const char* chart : {"len_dist", "corr_dist", "hubs_dist", "force_dist", "corrfract_dist", "len_dist_pcn",
                              "corr_dist_pcn", "hubs_dist_pcn", "force_dist_pcn", "corrfract_dist_pcn",
                              "totpathsdiff_hist", "avg_len_hist", "avg_corr_hist", "avg_corrfract_hist",
                              "avg_hubfract_hist"})
        EXPECT_GT(fs::file_size(dir.file(std::string("same_") + chart + ".png")), 0u) << chart;
}

}  // namespace
