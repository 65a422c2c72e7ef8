/*
 * Runs the tarvelix binary in a scratch directory and compares its exit status, standard output
 * and error text with exact strings, covering what happens before and around the choice of a
 * command. Global options are taken from the command line first. The word left at the front is
 * then the command, and with no word left the banner appears. The tables of cases pair a command
 * line with the expected text, so a change of wording in the program has to be repeated here.
 * Tests share no state beyond the expected banner, whose database tag comes from the linked
 * parameter tables.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "params/param_tables.h"
#include "support/run_binary.h"

namespace {

using Words = std::vector<std::string>;

// The tag of the parameter database is asked from ParamDbTag(), so a change of the tables needs no
// edit here, whereas the version and its date are written out and must follow the program.
std::string Banner()
{
    return "\n\n"
           "  o-o-o   o-o    \n"
           " /     \\ /       \n"
           "o   tar-o-velix o\n"
           "       / \\     / \n"
           "    o-o   o-o-o  \n"
           "\n\n"
           "tarvelix - an integrated software for protein structure network analysis\n"
           "version 1.0.8055 - 2022-12-12 (param db: " +
           ParamDbTag() + ")\n\n";
}

}  // namespace

// A command line made of nothing but global options counts as one without a command. That is no
// error: the banner goes to standard output and the status is 0.
TEST(Frontend, BannerWithoutCommand)
{
    tvtest::TempDir dir;
    for (const Words& words : {Words{}, Words{"-tnum", "4"}, Words{"-fmt", "txt", "-out3d", "pv"}}) {
        auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Banner());
        EXPECT_EQ(r.err, "");
    }
}

TEST(Frontend, VersionLineIgnoresFurtherWords)
{
    tvtest::TempDir dir;
    const std::string line = "tarvelix 1.0.8055 - 2022-12-12 (param db: " + ParamDbTag() + ")\n";
    // The last case shows that a global option ahead of -version is taken off first. Words that
    // follow -version are not looked at, not even one that looks like an option.
    for (const Words& words : {Words{"-version"}, Words{"-version", "anything", "-x"},
                               Words{"-debug", "no", "-version"}}) {
        auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, line);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Frontend, UnknownCommandWords)
{
    tvtest::TempDir dir;
    // Command words must match exactly: no dash, another case, a longer word, a file name and a
    // lone dash are refused alike.
    for (const std::string& word : Words{"calc", "-Calc", "-versions", "x.vgr", "-"}) {
        // The second word is there to show that the message names the first unknown word and
        // nothing after it.
        auto r = tvtest::Tarvelix({word, "-more"}, dir.str());
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.out, "") << word;
        EXPECT_EQ(r.err, "invalid option: " + word + "\n");
    }
    // Global options are taken off first: the first remaining word is the command.
    auto r = tvtest::Tarvelix({"-tnum", "2", "calc"}, dir.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "invalid option: calc\n");
}

TEST(Frontend, GlobalOptionErrors)
{
    struct Case {
        Words words;
        std::string err;
    };
    const std::string bad = "error: invalid value passed to global option ";
    // The argument number in the first two messages counts the program name: in "tarvelix -calc
    // -tnum" the option is argument 3, and in "tarvelix -fmt" it is argument 2. A list such as
    // pml,,vmd is refused whole for its empty piece, and the option is quoted as typed, so -out3D
    // keeps its capital D. The value cls fits -color but not -size. In the -fmt vgr case the
    // option error wins over the -version that follows.
    const std::vector<Case> cases = {
        {{"-calc", "-tnum"},
         "error: global option ``-tnum'' needs a parameter, nothing left on command line after argument #3\n"},
        {{"-fmt"},
         "error: global option ``-fmt'' needs a parameter, nothing left on command line after argument #2\n"},
        {{"-tnum", "0"}, bad + "``-tnum''; valid values are: integer numbers from 1 to 1024; ``0'' passed\n"},
        {{"-tnum", "x"}, bad + "``-tnum''; valid values are: integer numbers from 1 to 1024; ``x'' passed\n"},
        {{"-out3d", "pml,,vmd"}, bad + "``-out3d''; valid values are: pml, vmd and pv; ``pml,,vmd'' passed\n"},
        {{"-out3D", "pml,obj"}, bad + "``-out3D''; valid values are: pml, vmd and pv; ``pml,obj'' passed\n"},
        {{"-debug", "TRUE"}, bad + "``-debug''; valid values are: true, yes, false, no; ``TRUE'' passed\n"},
        {{"-color", "foo"},
         "error: invalid value passed to -color option: ``foo''; valid values are: auto, cls, comm, force, "
         "freq, hforce, hfreq, rec, cons, outval, hpert, lpert, consurf\n"},
        {{"-size", "cls"},
         "error: invalid value passed to -size option: ``cls''; valid values are: auto, fix, force, freq, "
         "hforce, hfreq, rec, cons, outval, hpert, lpert\n"},
        {{"-corrfloor", "1.01"},
         bad + "``-corrfloor''; valid values are: real numbers between 0 and 1; ``1.01'' passed\n"},
        {{"-sharedlabslinks", "median"},
         bad + "``-sharedlabslinks''; valid values are: sum (default), avg and max; ``median'' passed\n"},
        {{"-fmt", "vgr", "-version"}, bad + "``-fmt''; valid values are: txt, bin; ``vgr'' passed\n"},
        {{"-info", "on"}, bad + "``-info''; valid values are: true, yes, false, no; ``on'' passed\n"},
    };
    tvtest::TempDir dir;
    for (const auto& c : cases) {
        auto r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 1) << c.words[0];
        EXPECT_EQ(r.out, "") << c.words[0];
        // The whole error text is compared, which also proves that a bad option is reported once
        // and that no command message follows it.
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Frontend, DebugEchoLines)
{
    struct Case {
        Words words;
        std::string out;
    };
    // An option is echoed if the debug flag is on once it has been handled. So -fmt before -debug
    // true leaves no line, while -debug true announces itself. In the last case -debug no switches
    // the flag off and is silent, as is the -fmt after it. Values are echoed as typed (0.50, yes),
    // a list gives one line for each piece, and -color and -size have no echo.
    const std::vector<Case> cases = {
        {{"-devcall"}, ""},
        {{"-fmt", "txt", "-debug", "true", "-devcall"}, "[i] setting vgrenv.bDebugFlag to true\n"},
        {{"-debug", "true", "-fmt", "txt", "-devcall"},
         "[i] setting vgrenv.bDebugFlag to true\n[i] setting vgrenv.sOutFormat to txt\n"},
        {{"-debug", "yes", "-zendok", "/x/zendok", "-sharedlabslinks", "avg", "-info", "false", "-out3d",
          "vmd,pv", "-color", "cls", "-size", "fix", "-corrfloor", "0.50", "-tnum", "2", "-devcall",
          "w"},
         "[i] setting vgrenv.bDebugFlag to yes\n"
         "[i] setting vgrenv.sZendokPath to /x/zendok\n"
         "[i] setting vgrenv.sSharedLabsForce to avg\n"
         "[i] setting vgrenv.bWriteInfoFile to false\n"
         "[i] adding vmd to vgrenv.vsOut3DFormatVect\n"
         "[i] adding pv to vgrenv.vsOut3DFormatVect\n"
         "[i] setting vgrenv.fCorrFloor to 0.50\n"
         "[i] setting vgrenv.iNumOfThreads to 2\n"},
        {{"-debug", "true", "-debug", "no", "-fmt", "bin", "-devcall"},
         "[i] setting vgrenv.bDebugFlag to true\n"},
    };
    tvtest::TempDir dir;
    for (const auto& c : cases) {
        auto r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// An empty number is no number: each command refuses it with the message of
// the option it was given to, and writes nothing.
TEST(Frontend, EmptyNumberValuesAreRefused)
{
    struct Case {
        Words words;
        std::string err;
    };
    // An empty value appears between the quote marks of the message, so four backticks in a row
    // mean nothing was passed. The lone dot is a value with no digit and is refused the same way.
    // The global -corrfloor closes its quotes with apostrophes and lists its valid values instead.
    const std::vector<Case> cases = {
        {{"-netsimil", "-vgr1", "net.vgr", "-vgr2", "net.vgr", "-freq", ""},
         "error: -freq needs a real number: ```` passed\n"},
        {{"-netsimil", "-vgr1", "net.vgr", "-vgr2", "net.vgr", "-cons2", "."},
         "error: -cons2 needs a real number: ``.`` passed\n"},
        {{"-psg", "net.vgr", "-freq", ""}, "error: -freq needs a real number: ```` passed\n"},
        {{"-paths", "net.vgr", "-corr", ""}, "error: -corr needs a real number: ```` passed\n"},
        {{"-paths", "net.vgr", "-pairstep", ""}, "error: -pairstep needs an integer number >= 0: ```` passed\n"},
        {{"-shell2d", "net.vgr", "-root", "A:P:L1", "-radius", ""},
         "error: -radius needs an integer number >= 0: ```` passed\n"},
        {{"-corrfloor", "", "-psg", "net.vgr"},
         "error: invalid value passed to global option ``-corrfloor''; valid values are: real numbers between 0 and "
         "1; ``'' passed\n"},
    };
    tvtest::TempDir dir;
    const std::string net = dir.file("net.vgr");
    // The network really exists, so the refusal can come from the number alone and not from a file
    // that cannot be opened.
    tvtest::WriteAll(net, tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netcmd/net.vgr"));
    for (const auto& c : cases) {
        auto r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 1) << c.words[0];
        EXPECT_EQ(r.err, c.err);
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.str())) ++files;
        // The one file counted is the net.vgr put there above. A second one would mean that the
        // command began its output before it checked the number.
        EXPECT_EQ(files, 1u) << c.err;
    }
}
