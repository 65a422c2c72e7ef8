// End-to-end runs of option values at and beyond their bounds, and of the
// messages that name what is missing or why a result is empty.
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

using tvtest::FilesIn;
using tvtest::Lines;
using tvtest::ReadAll;
using tvtest::RunResult;
using tvtest::Tarvelix;
using tvtest::TempDir;
using Words = std::vector<std::string>;

// One network of a shipped structure for every test of this file; the
// charts the runs draw are not looked at.
class OptionBounds : public ::testing::Test {
protected:
    const tvtest::StandInGnuplot gnuplot_;

    static void SetUpTestSuite()
    {
        // Held through a static pointer because the fixture objects come and go with each test
        // while the directory has to outlast them all. The fixture owns it from here until
        // TearDownTestSuite.
        dir_ = new TempDir;
        tvtest::CalcNetwork(*dir_, "1a8o");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        // Dir() dereferences this pointer without a check, so it may be called only between the
        // two suite hooks. A repeated suite starts again from null.
        dir_ = nullptr;
    }
    // Shared by all the tests, so those whose runs are expected to succeed and write outputs first
    // copy the network into a directory of their own.
    static const TempDir& Dir() { return *dir_; }

    // A command that must be refused with `err` and status 1, leaving the
    // directory as it was.
    static void ExpectRefused(const Words& words, const std::string& err)
    {
        // A set of file names: a file added or removed by the refused run shows in the comparison
        // below, changed contents do not.
        const std::set<std::string> before = FilesIn(Dir().str());
        const RunResult r = Tarvelix(words, Dir().str());
        const std::string what = ::testing::PrintToString(words);
        EXPECT_EQ(r.status, 1) << what;
        // The whole of stderr is compared, final newline included, so an extra warning before or
        // after the message fails the case too.
        EXPECT_EQ(r.err, err) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_EQ(FilesIn(Dir().str()), before) << what;
    }

private:
    static TempDir* dir_;
};

// Null until SetUpTestSuite fills it, so no directory is made while the program is still loading
// its statics.
TempDir* OptionBounds::dir_ = nullptr;

TEST_F(OptionBounds, ValuesOutsideTheirRangeAreRefusedBeforeAnyWork)
{
    // Ends at the opening quotes: each case appends the value as typed and the closing part, so
    // "1025" gives ``1025'' passed. This message closes with two apostrophes, the percentage and
    // -pairstep ones with two backquotes.
    const std::string tnum = "error: invalid value passed to global option ``-tnum''; valid values are: integer "
                             "numbers from 1 to 1024; ``";
    // `option` is the name the message uses, which is not always the one typed: -corrscore 101 is
    // reported as -score, and -corrscore1 as -score1.
    auto percent = [](const std::string& option, const std::string& value) {
        return "error: " + option + " needs a real number from 0 to 100: ``" + value + "`` passed\n";
    };
    const std::string pairstep = "error: -pairstep needs an integer number >= 0: ``";
    // With 6 significant digits, 1000 and 1000.001 are both written as 1000, so two rows would
    // carry the same Imin. Starting from 0, the first step does show (0, then 1e-07), but further
    // up 1 and 1.0000001 are both written as 1; that case therefore needs a check that looks
    // beyond the first row. Unlike the other messages here, this one has no "error: " in front.
    const std::string lcsStep = "-lcsprof needs a fourth parameter that changes the Imin from one row to the next, "
                                "as written with 6 significant digits; ";
    // Too large for a 64-bit integer. The message must repeat it digit for digit, so it has to
    // carry the text as typed, not a number printed back.
    const std::string huge = "100000000000000000000000";
    // Each entry is a command line and the full stderr it must give. The -tnum cases with -version
    // would print and succeed with a valid count, so the empty stdout shows that the range is
    // checked first. Commands that take two networks get the same one twice, which leaves the
    // option's value as the only thing to refuse.
    const std::vector<std::pair<Words, std::string>> cases = {
        // -tnum: zendok's bound, and the text says that 1 is valid.
        {{"-tnum", "1025", "-version"}, tnum + "1025'' passed\n"},
        {{"-tnum", "100000", "-mpdet", "1a8o.vgr"}, tnum + "100000'' passed\n"},
        {{"-tnum", "0", "-version"}, tnum + "0'' passed\n"},
        {{"-tnum", "1025.5", "-version"}, tnum + "1025.5'' passed\n"},
        // Percentages of every command that reads them.
        {{"-psg", "1a8o.vgr", "-freq", "101"}, percent("-freq", "101")},
        {{"-psg", "1a8o.vgr", "-freq", huge}, percent("-freq", huge)},
        {{"-vgr", "1a8o.vgr", "-cons", "100.001"}, percent("-cons", "100.001")},
        {{"-shell2d", "1a8o.vgr", "-freq", "101"}, percent("-freq", "101")},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-cons2", "250"}, percent("-cons2", "250")},
        {{"-psgdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-freq1", "101"}, percent("-freq1", "101")},
        {{"-netsimil", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-cons", "101"}, percent("-cons", "101")},
        {{"-paths", "1a8o.vgr", "-freq", "101"}, percent("-freq", "101")},
        {{"-paths", "1a8o.vgr", "-cons", "1000"}, percent("-cons", "1000")},
        {{"-paths", "1a8o.vgr", "-hubs", "101"}, percent("-hubs", "101")},
        {{"-paths", "1a8o.vgr", "-noi", "150"}, percent("-noi", "150")},
        {{"-paths", "1a8o.vgr", "-score", "100.5"}, percent("-score", "100.5")},
        {{"-paths", "1a8o.vgr", "-corrscore", "101"}, percent("-score", "101")},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-noi2", "101"}, percent("-noi2", "101")},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-corrscore1", "101"}, percent("-score1", "101")},
        {{"-mpdet", "1a8o.vgr", "-freq", "101"}, percent("-freq", "101")},
        // -pairstep: 0 is valid (the automatic stride), a fraction is not.
        {{"-paths", "1a8o.vgr", "-pairstep", "1.5"}, pairstep + "1.5`` passed\n"},
        {{"-paths", "1a8o.vgr", "-pairstep", "abc"}, pairstep + "abc`` passed\n"},
        {{"-pathsdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-pairstep2", "0.5"},
         "error: -pairstep2 needs an integer number >= 0: ``0.5`` passed\n"},
        // -lcsprof: a step that cannot move the Imin.
        {{"-lcsprof", "1a8o.vgr", "2", "3", "0.0000001"}, lcsStep + "0.0000001 passed\n"},
        {{"-lcsprof", "1a8o.vgr", "0", "3", "0.0000001"}, lcsStep + "0.0000001 passed\n"},
        {{"-lcsprof", "1a8o.vgr", "1000", "1001", "0.001"}, lcsStep + "0.001 passed\n"},
    };
    // ExpectRefused uses only EXPECT checks, so one failing case does not hide those after it.
    for (const auto& [words, err] : cases) ExpectRefused(words, err);
}

TEST_F(OptionBounds, ValuesAtTheirBoundsAreTaken)
{
    TempDir work;
    std::filesystem::copy_file(Dir().file("1a8o.vgr"), work.file("1a8o.vgr"));
    // The two -psg runs swap 100 and 0 between -freq and -cons, so each option meets both of its
    // bounds. Their -name values keep the outputs of the two runs apart.
    const std::vector<Words> cases = {
        {"-tnum", "1024", "-version"},
        {"-tnum", "1", "-version"},
        {"-psg", "1a8o.vgr", "-freq", "100", "-cons", "0", "-name", "top"},
        {"-psg", "1a8o.vgr", "-freq", "0", "-cons", "100", "-name", "bottom"},
    };
    for (const Words& words : cases) {
        const RunResult r = Tarvelix(words, work.str());
        EXPECT_EQ(r.status, 0) << ::testing::PrintToString(words) << r.err;
    }
    // zendok takes the largest count that -tnum takes and refuses the next
    // one (its options are checked before its files are read).
    const std::string threads = "--THREADS needs a count from 1 to 1024";
    for (const char* count : {"1024", "1025"}) {
        const RunResult z = tvtest::Zendok({"-nopbc", "-ia", "enm", "--TITLE", "e", "--INTYPE", "kovacs", "--CORREL",
                                            "1-10", "--SELE", "none.txt", "-imol", "none.pdb", "--THREADS", count},
                                           work.str());
        // Both counts fail, since none.txt and none.pdb do not exist in the work directory; the
        // status alone cannot tell an accepted count from a refused one.
        EXPECT_NE(z.status, 0) << count;
        // The two sides must agree: for 1024 the text is absent and the comparison false, for 1025
        // it is present and true.
        EXPECT_EQ(z.err.find(threads) != std::string::npos, std::string(count) == "1025") << z.err;
    }
}

TEST_F(OptionBounds, LcsProfileRowsAreFirstPlusIStep)
{
    TempDir work;
    std::filesystem::copy_file(Dir().file("1a8o.vgr"), work.file("1a8o.vgr"));
    const RunResult r = Tarvelix({"-lcsprof", "1a8o.vgr", "0", "1", "0.1"}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(ReadAll(work.file("1a8o_lcs_profile.csv")));
    // A header and 11 rows, from 0 to 1 with both ends included. It has to be an ASSERT, because
    // the loop below indexes up to lines[11].
    ASSERT_EQ(lines.size(), 12u);
    const char* imins[] = {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"};
    // The first column is compared as text, so rounding counts as well: in doubles 3 * 0.1 is
    // slightly more than 0.3, yet the row must read 0.3. The i + 1 skips the header.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(lines[i + 1].substr(0, lines[i + 1].find(',')), imins[i]) << i;
}

TEST_F(OptionBounds, MissingNetworkFilesAreNamed)
{
    // -vgrdiff is expected to give this same text, with -psgdiff named in it, as the second case
    // shows.
    const std::string diff = "error: -psgdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, ";
    const std::string simil = "error: -netsimil command needs a .vgr file selected with the -vgr1 option and a .vgr "
                              "or .trj file selected with the -vgr2 option, ";
    const std::vector<std::pair<Words, std::string>> cases = {
        {{"-psgdiff", "-vgr1", "1a8o.vgr"}, diff + "-vgr2 missing\n"},
        {{"-vgrdiff", "-vgr2", "1a8o.vgr", "-name", "x"}, diff + "-vgr1 missing\n"},
        {{"-psgdiff"}, diff + "-vgr1 and -vgr2 missing\n"},
        // The command line is checked before any file is read.
        {{"-psgdiff", "-vgr1", "none.vgr"}, diff + "-vgr2 missing\n"},
        {{"-netsimil", "-vgr1", "1a8o.vgr"}, simil + "-vgr2 missing\n"},
        {{"-netsimil", "-vgr2", "frames.trj"}, simil + "-vgr1 missing\n"},
        {{"-netsimil", "-name", "n"}, simil + "-vgr1 and -vgr2 missing\n"},
    };
    for (const auto& [words, err] : cases) ExpectRefused(words, err);
}

TEST_F(OptionBounds, HelpSpellingsPrintWhatHelpPrints)
{
    // No topic, a topic without its dash, one with it, and one that does not exist. The expected
    // text is whatever -help prints for the same topic, so rewording the help does not touch this
    // test.
    for (const Words& topic : {Words{}, Words{"psg"}, Words{"-paths"}, Words{"nosuchtopic"}}) {
        Words help = {"-help"};
        help.insert(help.end(), topic.begin(), topic.end());
        const RunResult want = Tarvelix(help, Dir().str());
        // Without this, two runs that both print nothing would count as equal.
        ASSERT_NE(want.out + want.err, "");
        for (const char* word : {"--help", "-h", "help"}) {
            Words words = {word};
            words.insert(words.end(), topic.begin(), topic.end());
            const RunResult r = Tarvelix(words, Dir().str());
            const std::string what = ::testing::PrintToString(words);
            EXPECT_EQ(r.status, want.status) << what;
            EXPECT_EQ(r.out, want.out) << what;
            EXPECT_EQ(r.err, want.err) << what;
        }
    }
    // Other words keep their meaning.
    for (const char* word : {"-H", "--h", "-helpme", "h"}) {
        const RunResult r = Tarvelix({word}, Dir().str());
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.err, std::string("invalid option: ") + word + "\n");
    }
}

TEST_F(OptionBounds, AnEmptyMetaPathSaysWhichRecurrenceNoLinkReaches)
{
    TempDir work;
    std::filesystem::copy_file(Dir().file("1a8o.vgr"), work.file("1a8o.vgr"));
    const std::string lead = "warning: the meta-path of 1a8o is empty: no link of the shortest paths has ";
    // A recurrence of 1000 is more than any link here reaches, so every mode ends with an empty
    // meta-path, and the warning has to describe the condition of the mode chosen. An empty result
    // is no error: the status stays 0.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"link", lead + "a recurrence of at least 1000 (-rec)\n"},
        {"node", lead + "two end nodes with a recurrence of at least 1000 (-rec)\n"},
        {"both", lead + "a recurrence of at least 1000 (-rec) together with both its end nodes\n"},
    };
    for (const auto& [mode, line] : cases) {
        const RunResult r = Tarvelix({"-paths", "1a8o.vgr", "-rec", "1000", "-mpselmode", mode, "-name", mode},
                                     work.str());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("sMPSelMode"), std::string::npos) << r.err;
    }
}

// The perturbation tables of -psgdiff begin with the header its help gives.
TEST_F(OptionBounds, PerturbationHeadersAreTheOnesTheHelpGives)
{
    TempDir work;
    std::filesystem::copy_file(Dir().file("1a8o.vgr"), work.file("1a8o.vgr"));
    const RunResult help = Tarvelix({"-help", "psgdiff"}, work.str());
    ASSERT_EQ(help.status, 0);
    // One network against itself is enough, as only the header lines of the tables are read.
    const RunResult r = Tarvelix({"-psgdiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-name", "d"}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* table : {"d_perthubs_tab.csv", "d_pertlinks_tab.csv"}) {
        const std::vector<std::string> lines = Lines(ReadAll(work.file(table)));
        ASSERT_FALSE(lines.empty()) << table;
        // Also keeps the next check meaningful: an empty first line would be found in any help
        // text.
        EXPECT_NE(lines[0].find("Force1,Force2,Delta1,Delta2"), std::string::npos) << table;
        // The header must stand in the help as one unbroken piece, so wrapping that line in the
        // help, or changing a column in only one of the two places, fails here.
        EXPECT_NE(help.out.find(lines[0]), std::string::npos) << table << ": " << lines[0];
    }
}

}  // namespace
