/*
 * Checks how global options are taken out of a command line and stored in the shared vgrenv, and
 * how the remaining words find a command. The Parse helper resets vgrenv to its defaults, runs the
 * parser and returns the words left over, so a test reads vgrenv straight after the call, before
 * another Parse overwrites it. Input that must end the program runs in death tests, whose child
 * process takes the exit while the test program goes on. The last tests look at the rows of the
 * command table and at the exit status each kind of command word leads to.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/globalopts.h"
#include "util/globalenv.h"
#include "support/guard.h"

namespace {

using Words = std::vector<std::string>;

// Runs ParseGlobalOptions on "tarvelix" followed by the words, from defaults.
Words Parse(const Words& words)
{
    // vgrenv is global, so without this reset the options of an earlier call would still be set
    // and the default values expected below would not hold.
    SetDefaultEnv();
    // The strings are all in place before any pointer is taken, because a later insert could move
    // them and leave argv dangling.
    std::vector<std::string> store{"tarvelix"};
    store.insert(store.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The loop variable has to be a reference: a copy would die at the end of each round and its
    // data() pointer with it.
    for (auto& s : store) argv.push_back(s.data());
    // The closing null follows the convention of main's argv and is not counted, since the count
    // passed on is that of store.
    argv.push_back(nullptr);
    return ParseGlobalOptions(static_cast<int>(store.size()), argv.data());
}

}  // namespace

TEST(ParseGlobalOptions, WordsWithoutGlobalOptionsPassUnchanged)
{
    // Option words are matched with their case, so "-Fmt" is an ordinary word here and its "txt"
    // stays as well. The empty word must also survive, in its place.
    const Words words{"-paths", "a.vgr", "-name", "x", "", "-Fmt", "txt"};
    EXPECT_EQ(Parse(words), words);
    EXPECT_EQ(Parse({}), Words{});
    EXPECT_EQ(vgrenv.sOutFormat, "bin");
}

TEST(ParseGlobalOptions, OptionsAreRemovedWherePlacedAndApplied)
{
    // Global options stand before, between and after the command words. Each one is removed
    // together with its value, and "-bin2txt" and "net" keep their order. The path with a blank
    // shows that a value is one word and is not split again.
    Words rest = Parse({"-fmt", "txt", "-bin2txt", "-tnum", "3", "net", "-corrfloor", "0.25",
                        "-zendok", "/opt/z dok", "-sharedlabslinks", "max", "-info", "yes", "-color",
                        "comm", "-size", "fix", "-out3D", "pv"});
    EXPECT_EQ(rest, (Words{"-bin2txt", "net"}));
    EXPECT_EQ(vgrenv.sOutFormat, "txt");
    EXPECT_EQ(vgrenv.iNumOfThreads, 3);
    EXPECT_FLOAT_EQ(vgrenv.fCorrFloor, 0.25f);
    EXPECT_EQ(vgrenv.sZendokPath, "/opt/z dok");
    EXPECT_EQ(vgrenv.sSharedLabsForce, "max");
    EXPECT_TRUE(vgrenv.bWriteInfoFile);
    EXPECT_EQ(vgrenv.sColorMode, "comm");
    EXPECT_EQ(vgrenv.sSizeMode, "fix");
    EXPECT_EQ(vgrenv.vsOut3DFormatVect, Words{"pv"});
    EXPECT_FALSE(vgrenv.bDebugFlag);
}

TEST(ParseGlobalOptions, ValuesAreTakenUnchecked)
{
    // A value may be an option word or any other word: it is consumed.
    EXPECT_EQ(Parse({"-zendok", "-calc", "-x"}), Words{"-x"});
    EXPECT_EQ(vgrenv.sZendokPath, "-calc");
    // Here "-fmt" is swallowed as the path, so "txt" is left over as a plain word and the output
    // format keeps its default.
    EXPECT_EQ(Parse({"-zendok", "-fmt", "txt"}), Words{"txt"});
    EXPECT_EQ(vgrenv.sZendokPath, "-fmt");
    EXPECT_EQ(vgrenv.sOutFormat, "bin");
}

// Every case states both the thread count and the floor, so the one it does not set is checked
// against its default, 1 or 0. "0004" is read as decimal 4, and of two "-tnum" options the later
// one wins.
TEST(ParseGlobalOptions, AcceptedEdgeValues)
{
    struct Case {
        Words words;
        int threads;
        float floor;
    };
    const std::vector<Case> cases = {
        {{"-tnum", "1"}, 1, 0.0f},
        {{"-tnum", "0004"}, 4, 0.0f},
        {{"-corrfloor", "0"}, 1, 0.0f},
        {{"-corrfloor", "1"}, 1, 1.0f},
        {{"-corrfloor", ".5"}, 1, 0.5f},
        {{"-tnum", "8", "-tnum", "2"}, 2, 0.0f},
        // The largest count zendok takes.
        {{"-tnum", "1024"}, 1024, 0.0f},
        // The range holds for the floor as stored: this one is 1 as a float.
        {{"-corrfloor", "1.00000001"}, 1, 1.0f},
        {{"-corrfloor", "-0.0"}, 1, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Parse(c.words), Words{});
        EXPECT_EQ(vgrenv.iNumOfThreads, c.threads) << c.words[1];
        EXPECT_FLOAT_EQ(vgrenv.fCorrFloor, c.floor) << c.words[1];
    }
}

// A repeated option replaces the earlier list instead of adding to it: "vmd" followed by "pml"
// leaves only "pml", even though the two option words differ in case. Within one list the order
// and the duplicates are kept.
TEST(ParseGlobalOptions, Out3DListsAndRepeats)
{
    struct Case {
        Words words;
        Words kinds;
    };
    const std::vector<Case> cases = {
        {{"-out3d", "pml"}, {"pml"}},
        {{"-out3d", "vmd,pv,pml"}, {"vmd", "pv", "pml"}},
        {{"-out3d", "vmd", "-out3D", "pml"}, {"pml"}},
        {{"-out3D", "pv,pv"}, {"pv", "pv"}},
    };
    for (const auto& c : cases) {
        Parse(c.words);
        EXPECT_EQ(vgrenv.vsOut3DFormatVect, c.kinds) << c.words[1];
    }
}

TEST(ParseGlobalOptions, DebugAndInfoFlags)
{
    testing::internal::CaptureStdout();
    // A setting is echoed only while the debug flag is on once it has been applied. "-debug yes"
    // therefore prints its own line, "-debug no" is already silent, and the two "-info" options
    // after it print nothing.
    Parse({"-debug", "yes", "-debug", "no", "-info", "true", "-info", "false"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[i] setting vgrenv.bDebugFlag to yes\n");
    EXPECT_FALSE(vgrenv.bDebugFlag);
    EXPECT_FALSE(vgrenv.bWriteInfoFile);
    testing::internal::CaptureStdout();
    // With debug left on, "-info" is echoed but "-color" and "-size" are not, so the expected text
    // has two lines. The value is echoed as typed, "true" and not "yes".
    Parse({"-debug", "true", "-color", "rec", "-size", "hpert", "-info", "no"});
    std::string echo = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(vgrenv.bDebugFlag);
    EXPECT_EQ(echo, "[i] setting vgrenv.bDebugFlag to true\n[i] setting vgrenv.bWriteInfoFile to no\n");
    // The last Parse leaves the debug flag on; resetting it keeps its echo lines out of tests that
    // do not go through Parse.
    SetDefaultEnv();
}

// The messages are regular expressions searched for in the error output, so a case may give just
// the tail of a message, and signs such as + and ( have to be escaped. The argument number in the
// first case counts the program name: "tarvelix", "-calc" and "-tnum" make 3. The value 2147483648
// is one more than a 32-bit int can hold, and "pml," is refused for the empty kind after its
// comma.
TEST(ParseGlobalOptionsDeathTest, InvalidValues)
{
    struct Case {
        Words words;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-calc", "-tnum"},
         "error: global option ``-tnum'' needs a parameter, nothing left on command line after argument #3"},
        {{"-tnum", ""}, "``-tnum''; valid values are: integer numbers from 1 to 1024; ``'' passed"},
        {{"-tnum", "0.9"}, "``-tnum''; valid values are: integer numbers from 1 to 1024; ``0.9'' passed"},
        {{"-tnum", "-3"}, "``-3'' passed"},
        {{"-tnum", "99999999999"}, "``99999999999'' passed"},
        {{"-tnum", "2147483648"}, "``2147483648'' passed"},
        {{"-tnum", "1025"}, "``-tnum''; valid values are: integer numbers from 1 to 1024; ``1025'' passed"},
        // Whole numbers in digits alone, as zendok's --THREADS takes them.
        {{"-tnum", "1.5"}, "``-tnum''; valid values are: integer numbers from 1 to 1024; ``1.5'' passed"},
        {{"-tnum", "2.0"}, "``2.0'' passed"},
        {{"-tnum", "+4"}, "``\\+4'' passed"},
        {{"-tnum", " 4"}, "`` 4'' passed"},
        {{"-tnum", "1024.5"}, "``1024.5'' passed"},
        {{"-corrfloor", "-0.1"}, "``-corrfloor''; valid values are: real numbers between 0 and 1; ``-0.1'' passed"},
        {{"-corrfloor", "1e-3"}, "``1e-3'' passed"},
        {{"-corrfloor", ""}, "``-corrfloor''; valid values are: real numbers between 0 and 1; ``'' passed"},
        {{"-corrfloor", "."}, "``.'' passed"},
        {{"-out3d", "pml,"}, "``-out3d''; valid values are: pml, vmd and pv; ``pml,'' passed"},
        {{"-fmt", "TXT"}, "``-fmt''; valid values are: txt, bin; ``TXT'' passed"},
        {{"-info", "1"}, "``-info''; valid values are: true, yes, false, no; ``1'' passed"},
        {{"-sharedlabslinks", "median"},
         "``-sharedlabslinks''; valid values are: sum \\(default\\), avg and max; ``median'' passed"},
        {{"-size", "auto,fix"},
         "error: invalid value passed to -size option: ``auto,fix''; valid values are: auto, fix, force, "
         "freq, hforce, hfreq, rec, cons, outval, hpert, lpert"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(tvtest::Guard([&] { Parse(c.words); }), ::testing::ExitedWithCode(1), c.message) << c.words[0];
    }
}

// The command table: 28 rows, every word a distinct dash word (but the plain
// "help"), aliases in one row, and the order of comparison as documented.
TEST(CommandTable, RowsAndAliases)
{
    const auto& table = CommandTable();
    // The size is asserted, not just expected, because the loop at the end indexes the table by
    // the positions of the expected list.
    ASSERT_EQ(table.size(), 28u);
    std::set<std::string> seen;
    for (const auto& row : table) {
        ASSERT_FALSE(row.vsWords.empty());
        for (const auto& w : row.vsWords) {
            if (w != "help") {
                EXPECT_EQ(w[0], '-') << w;
            }
            // The set spans all rows, so insert reports a repeat even when the two words stand in
            // different rows, where one of them could not be told from the other.
            EXPECT_TRUE(seen.insert(w).second) << w;
        }
    }
    const std::vector<Words> expected = {
        {"-version"}, {"-help", "--help", "-h", "help"}, {"-getguide"}, {"-calc", "-calcvgr"}, {"-lcsprof"}, {"-writepdb"},
        {"-cons", "-calccons"}, {"-vgr", "-psg"}, {"-shell2d", "-shell2D"},
        {"-shell2ddiff", "-shell2Ddiff"}, {"-paths"}, {"-pathsdiff"}, {"-vgrdiff", "-psgdiff"},
        {"-netsimil"}, {"-genlabs"}, {"-msa2labs"}, {"-mpdet"}, {"-checknf"}, {"-bin2txt"},
        {"-txt2bin"}, {"-vgrmod"}, {"-chname"}, {"-vgrinfo"}, {"-tsplots"}, {"-tsdiffplots"},
        {"-devcall"}, {"-checkupdate"}};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(table[i].vsWords, expected[i]) << i;
}

TEST(RunCommandDeathTest, DispatchEnds)
{
    // This call stands without std::exit because RunCommand ends the process itself when there are
    // no words. If it returned, the death test would fail.
    EXPECT_EXIT(RunCommand({}), ::testing::ExitedWithCode(0), "");
    // Every command's status comes back to main, which ends with it.
    EXPECT_EXIT(std::exit(RunCommand({"-devcall", "a", "b"})), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(std::exit(RunCommand({"-version"})), ::testing::ExitedWithCode(0), "");
    // A command word needs its dash: "calc" is refused although "-calc" is in the table. An empty
    // word is refused in the same way and shows up as nothing after the colon.
    EXPECT_EXIT(std::exit(RunCommand({"calc"})), ::testing::ExitedWithCode(1), "invalid option: calc\n");
    EXPECT_EXIT(std::exit(RunCommand({""})), ::testing::ExitedWithCode(1), "invalid option: \n");
}
