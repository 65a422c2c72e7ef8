// End-to-end runs of -paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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

// Runs -paths, and once -pathsdiff, on networks calculated from shipped structures and checks
// status, messages, logs and tables. Each test first puts a network into its own temporary
// directory, through CalcNetwork or as a copy from NetworkDir, because the later commands read
// that .vgr file. Apart from the test of bad command lines, each holds a StandInGnuplot for its
// whole body, since chart contents are not examined. Runs that share a directory are mostly kept
// apart by -name, which starts the names of their output files.
TEST(PathsCommand, BadCommandLinesWriteNothing)
{
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    // Taken after the calculation, so the files CalcNetwork leaves belong to the baseline and only
    // additions or removals by -paths show up.
    const std::set<std::string> before = FilesIn(dir.str());
    // The second and third cases share the bad -corr value: with a missing network the file error
    // is expected, with an existing one the number error. This pins that the network is opened
    // before the value of -corr is reported.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-paths"}, "error: -paths needs at very least 1 argument, a .vgr file\n"},
        {{"-paths", "missing.vgr", "-corr", "x"}, "unable to open vgr file: missing.vgr: No such file or directory\n"},
        {{"-paths", "1a8o.vgr", "-corr", "x"}, "error: -corr needs a real number: ``x`` passed\n"},
        {{"-paths", "1a8o.vgr", "-pairstep"}, "error: missing value for option #1 ``-pairstep''\n"},
        {{"-paths", "1a8o.vgr", "-weighttype", "none"},
         "error: invalid value passed to -weighttype option: ``none''; valid values are: no, force, freq, cons, corr, "
         "forcecorr, freqcorr\n"},
    };
    for (const auto& [words, message] : cases) {
        RunResult r = Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1) << words.back();
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(FilesIn(dir.str()), before);
    }
}

// Every -pair is searched, in the order given: the log lists both pairs of
// two options as it lists the two of one blank-separated value.
TEST(PathsCommand, EveryPairGivenIsSearched)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    // The pairs keep the order of the command line, but the ends of the second come out swapped:
    // A::I153,A::?151 is logged as A::?151 A::I153.
    const std::string pairs = "Pairs       : 2\n  1 A::D152 A::Q155\n  2 A::?151 A::I153\n";
    // The name also selects the log, two_paths.log or one_paths.log, so the second run cannot pass
    // on the log of the first.
    for (const auto& [name, words] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"two", {"-pair", "A::D152,A::Q155", "-pair", "A::I153,A::?151"}},
             {"one", {"-pair", "A::D152,A::Q155 A::I153,A::?151"}}}) {
        std::vector<std::string> argv = {"-paths", "1a8o.vgr", "-name", name};
        argv.insert(argv.end(), words.begin(), words.end());
        const RunResult r = Tarvelix(argv, dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(ReadAll(dir.file(name + "_paths.log")).find(pairs), std::string::npos) << name;
    }
}

TEST(PathsCommand, TableModes)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    RunResult off = Tarvelix({"-paths", "1a8o.vgr", "-writeptable", "false", "-name", "off"}, dir.str());
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, "please wait, paths calculation in progress ...\n");
    // With the table switched off the file is still written, holding only this notice.
    EXPECT_EQ(ReadAll(dir.file("off_pathstable.csv")), "\n*** this file has been intentionally left blank ***\n\n");
    // A -simrank of 50 is below 100 and so overrides -writeptable no: the full table is expected
    // next to the ranked one.
    RunResult ranked = Tarvelix({"-paths", "1a8o.vgr", "-writeptable", "no", "-simrank", "50", "-name", "rk"}, dir.str());
    ASSERT_EQ(ranked.status, 0) << ranked.err;
    EXPECT_NE(ranked.err.find("-writeptable option automatically setted to true because -simrank is smaller than 100\n"),
              std::string::npos);
    std::string table = ReadAll(dir.file("rk_pathstable.csv"));
    std::string kept = ReadAll(dir.file("rk_ranked_pathstable.csv"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(table.rfind("N,Path,", 0), 0u);
    EXPECT_EQ(kept.rfind("N,Path,", 0), 0u);
    // Ranking at 50 must drop something, hence the smaller size; the lower bound of 100 bytes
    // below rejects a file that is nearly empty.
    EXPECT_LT(kept.size(), table.size());
    EXPECT_GT(kept.size(), 100u);
}

// A node of -pair, -tail or -pass that the network lacks is named once,
// whatever the number of times and options it is given in.
TEST(PathsCommand, UnknownNodesAreNamedOnce)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    const std::string z1 = "warning: node A::Z1 is not in the network\n";
    const std::string x9 = "warning: node A::X9 is not in the network\n";
    // Counts occurrences by resuming one character after each hit. The searched text includes the
    // newline, so a longer line that merely begins the same way is not counted.
    auto count = [](const std::string& text, const std::string& line) {
        std::size_t n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    // A::Z1 stands in both -pair and -tail and must give one warning, not two. Unknown nodes do
    // not fail the run: the status stays 0.
    RunResult r = Tarvelix({"-paths", "1a8o.vgr", "-pair", "A::D152,A::Z1", "-tail", "A::Z1,A::Q155", "-pass", "A::X9",
                            "-name", "u"},
                           dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, z1), 1u) << r.err;
    EXPECT_EQ(count(r.err, x9), 1u) << r.err;
    // The known nodes stand in the same options as the unknown ones and must not be named with
    // them.
    EXPECT_EQ(r.err.find("node A::D152"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("node A::Q155"), std::string::npos) << r.err;

    // Known nodes only: no word.
    r = Tarvelix({"-paths", "1a8o.vgr", "-pair", "A::D152,A::Q155", "-name", "k"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("is not in the network"), std::string::npos) << r.err;

    // Each network of -pathsdiff is checked against its own options.
    r = Tarvelix({"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-tail2", "A::Z1", "-name", "d"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, z1), 1u) << r.err;
}

TEST(PathsCommand, MetaPathGraphKeepsItsDotFile)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    TempDir dir;
    CalcNetwork(dir, "1a8o");
    RunResult r = Tarvelix({"-paths", "1a8o.vgr", "-mp2d", "yes", "-name", "mp"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dot = ReadAll(dir.file("mp_mpaths2d.dot"));
    EXPECT_EQ(dot.rfind("graph tarvelix\n{\n  // use this command: dot -Tpdf -o mp_mpaths2d.pdf mp_mpaths2d.dot\n", 0), 0u)
        << dot.substr(0, 200);
    // The picture is checked only where Graphviz is installed at this path; the .dot file is
    // checked everywhere.
    if (fs::exists("/usr/bin/dot")) {
        EXPECT_GT(fs::file_size(dir.file("mp_mpaths2d.png")), 0u);
    }
    for (const std::string& f : FilesIn(dir.str())) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// -tnum 1 and -tnum 8 write the same bytes on a trajectory network.
TEST(PathsCommand, ThreadCountNeverChangesTheFiles)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    TempDir dir;
    // The trajectory's network as this run of the suite calculated it once
    // (the same words), or calculated here.
    std::string why;
    const std::string from = tvtest::NetworkDir("adk_trj", &why);
    ASSERT_FALSE(from.empty()) << why;
    fs::copy_file(from + "/adk_open.vgr", dir.file("adk_open.vgr"));
    // Both runs write files of the same names, so each needs its own directory; the shared network
    // stays one level up, hence the ../ in the arguments.
    fs::create_directory(dir.file("t1"));
    fs::create_directory(dir.file("t8"));
    // Both weights write into the same two directories, so the comparison has to finish inside the
    // loop before the next round starts.
    for (const char* weight : {"no", "force"}) {
        RunResult one = Tarvelix({"-tnum", "1", "-paths", "../adk_open.vgr", "-pairstep", "1", "-weighttype", weight},
                                 dir.file("t1"));
        RunResult eight = Tarvelix({"-tnum", "8", "-paths", "../adk_open.vgr", "-pairstep", "1", "-weighttype", weight},
                                   dir.file("t8"));
        ASSERT_EQ(one.status, 0) << one.err;
        ASSERT_EQ(eight.status, 0) << eight.err;
        const std::set<std::string> names = FilesIn(dir.file("t1"));
        // Fatal on a difference, because the loop below opens every name of t1 in t8 as well.
        ASSERT_EQ(names, FilesIn(dir.file("t8")));
        for (const std::string& n : names) {
            // Pictures are left out of the byte comparison. The length check must come first: for
            // a name of 3 characters, size() - 4 would wrap to a huge value and substr would
            // throw.
            if (n.size() >= 4 && n.substr(n.size() - 4) == ".png") continue;
            EXPECT_EQ(ReadAll(dir.file("t1/" + n)), ReadAll(dir.file("t8/" + n))) << n << " " << weight;
        }
        // Two empty tables would be equal too; this makes sure that paths were really written.
        EXPECT_GT(ReadAll(dir.file("t1/adk_open_pathstable.csv")).size(), 1000u);
    }
}

}  // namespace
