/*
 * Checks the loaders of small text files (labels, values, word pairs, plain lines), along with
 * path splitting and the text that says why a file will not open. Fixture tests write their input
 * into a temporary directory, load it by path and compare the result. Failing input ends the
 * process with code 1, so those cases run as death tests that match the error text. Debug output
 * hangs on the shared flag vgrenv.bDebugFlag, which a test sets before loading and TearDown
 * clears.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"
#include "support/guard.h"
#include "support/unprivileged.h"

namespace {

using Lines = std::vector<std::string>;
using Pairs = std::vector<std::vector<std::string>>;
const std::string kBel(1, '\x07');

// A regular expression matching `text` literally.
std::string Lit(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // Paths and messages go into regular expressions, so special characters need a backslash:
        // a.lab becomes a\.lab, whose dot no longer matches any character.
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

class SmallFiles : public ::testing::Test {
protected:
    // The flag is global and outlives the fixture. Left set, it would add debug lines to the
    // stderr that later tests compare.
    void TearDown() override { vgrenv.bDebugFlag = false; }
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.file(name);
        tvtest::WriteAll(path, text);
        return path;
    }
    tvtest::TempDir dir;
};
using SmallFilesDeathTest = SmallFiles;

TEST_F(SmallFiles, LabFileLineRules)
{
    // A # starts a comment only as the very first character: with a blank before it, # is an
    // ordinary name with the label hashlabel, and C#3 keeps its # too.
    const std::string path = Write("a.lab",
                                   "# comment\r\n"
                                   "A:1 first extra words\r\n"
                                   "\r\n"
                                   " \t \r\n"
                                   "  B:2   second  \r\n"
                                   " # hashlabel\n"
                                   "C#3 xy\n"
                                   "A:1 again\n"
                                   "D:4 last");  // no final newline
    // Only the second word is the label, so further words vanish, and a repeated name keeps its
    // last label: A:1 goes from first to again.
    const std::map<std::string, std::string> expected = {
        {"#", "hashlabel"}, {"A:1", "again"}, {"B:2", "second"}, {"C#3", "xy"}, {"D:4", "last"}};
    EXPECT_EQ(LoadLabFile(path), expected);
}

TEST_F(SmallFiles, EmptyNamesMeanNoFile)
{
    // Debug is on so that the empty capture proves more: an empty name must print neither a debug
    // line nor an error.
    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadLabFile("").empty());
    EXPECT_TRUE(LoadOutValFile("", false).empty());
    EXPECT_TRUE(LoadOutValFile("", true).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SmallFiles, LabFileDebugLines)
{
    const std::string path = Write("d.lab", "A:1 la\nB:2 lb\n");
    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStderr();
    LoadLabFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[i] {LoadLabFile} from file " + path +
                                                           " adding pair A:1 la\n[i] {LoadLabFile} from file " +
                                                           path + " adding pair B:2 lb\n");
}

// GoogleTest runs suites whose names end in DeathTest before the others. The anchors ^ and $ tie a
// pattern to the child's whole stderr, so an extra line fails too.
TEST_F(SmallFilesDeathTest, LabFileFailures)
{
    const std::string missing = dir.file("missing.lab");
    EXPECT_EXIT(tvtest::Guard([&] { LoadLabFile(missing); }), ::testing::ExitedWithCode(1), "^" + Lit("unable to open lab file: " + missing + ": No such file or directory") + "\n$");
    EXPECT_EXIT(tvtest::Guard([&] { LoadLabFile(dir.str()); }), ::testing::ExitedWithCode(1),
                "^" + Lit("unable to open lab file: " + dir.str() + ": Is a directory") + "\n$");
    const std::string bel = Write("bel.lab", "# c\nA:1 ok\nB:2 x" + kBel + "y\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadLabFile(bel); }), ::testing::ExitedWithCode(1),
                "^" + Lit("invalid label defined in file: " + bel + " at line: 3; ``" + kBel + "'' character is not allowed") + "\n$");
    const std::string noLabel = Write("nolabel.lab", "A:1 ok\n\nB:2\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadLabFile(noLabel); }), ::testing::ExitedWithCode(1),
                "^" + Lit("error: missing label in lab file: " + noLabel + " at line: 3") + "\n$");
}

TEST_F(SmallFiles, OutValFileAveragesAndMarks)
{
    // Repeated names are averaged, and a lone sign or point counts as 0. One line without a value
    // is enough to give its name the marker -999.999, whatever the other lines hold.
    const std::string path = Write("v.txt",
                                   "# values\r\n"
                                   "A 10\r\n"
                                   "B 1.5 ignored\r\n"
                                   "A 20\r\n"
                                   "S -\n"
                                   "P +\n"
                                   "Q .\n"
                                   "N -2.5\n"
                                   "M 4\n"
                                   "M\n"       // marks M "no value", never mixed with 4 or 6
                                   "M 6\n"
                                   "E\n"
                                   "E");     // no final newline
    const auto v = LoadOutValFile(path, false);
    // A is (10 + 20) / 2 = 15. The map compares floats exactly, which works as 15, 1.5 and -2.5
    // have exact binary forms.
    const std::map<std::string, float> expected = {{"A", 15.0f}, {"B", 1.5f}, {"E", -999.999f}, {"M", -999.999f},
                                                   {"N", -2.5f}, {"P", 0.0f}, {"Q", 0.0f}, {"S", 0.0f}};
    EXPECT_EQ(v, expected);
}

TEST_F(SmallFiles, OutValFileRescaleKeepsMarker)
{
    // C stands twice to show that averaging comes before scaling: its mean 3 lies between 2 and 4,
    // while its sum 6 would become the maximum and push B below 100.
    const std::string path = Write("r.txt", "A 2\nB 4\nC 3\nC 3\nX\n");
    // C gives 100 * (3 - 2) / (4 - 2) = 50. X must stay out of the range: with -999.999 as the
    // minimum, A would land near 100 instead of 0.
    const std::map<std::string, float> expected = {{"A", 0.0f}, {"B", 100.0f}, {"C", 50.0f}, {"X", -999.999f}};
    EXPECT_EQ(LoadOutValFile(path, true), expected);
}

TEST_F(SmallFiles, OutValFileDebugShowsRunningSums)
{
    const std::string path = Write("s.txt", "A 10\nA 20\nZ\n");
    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStderr();
    LoadOutValFile(path, false);
    // Debug shows the total so far, not the value just read: 10, then 10 + 20 = 30. Z has no value
    // and prints no line.
    const std::string pre = "[i] {LoadOutValFile} from file " + path + " adding pair A ";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), pre + "10\n" + pre + "30\n");
}

TEST_F(SmallFilesDeathTest, OutValFileFailures)
{
    const std::string missing = dir.file("none.txt");
    EXPECT_EXIT(tvtest::Guard([&] { LoadOutValFile(missing, false); }), ::testing::ExitedWithCode(1),
                "^" + Lit("unable to open outval file: " + missing + ": No such file or directory") + "\n$");
    const std::string expo = Write("e.txt", "A 1\n\nB 1e3\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadOutValFile(expo, false); }), ::testing::ExitedWithCode(1),
                "^" + Lit("invalid numerical value associated to label ``B'' in outval file: " + expo + " at line: 3; ``1e3''") + "\n$");
    const std::string bel = Write("b.txt", "x" + kBel + " 1\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadOutValFile(bel, false); }), ::testing::ExitedWithCode(1),
                "^" + Lit("invalid label defined in outval file: " + bel + " at line: 1; ``" + kBel + "'' character is not allowed") + "\n$");
}

TEST_F(SmallFiles, TwoColsFile)
{
    const std::string path = Write("p.txt", "# pairs\r\nA B\r\n\n  C\tD  \r\nA B\nE F");
    const Pairs expected = {{"A", "B"}, {"C", "D"}, {"A", "B"}, {"E", "F"}};
    EXPECT_EQ(LoadTwoColsFile(path), expected);

    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStderr();
    LoadTwoColsFile(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "{LoadTwoColsFile} 1 A B\n{LoadTwoColsFile} 2 C D\n{LoadTwoColsFile} 3 A B\n{LoadTwoColsFile} 4 E F\n");
}

TEST_F(SmallFilesDeathTest, TwoColsFileFailures)
{
    // A line needs exactly two words, so three here and one below give the same message. Comment
    // lines are included in the line number.
    const std::string three = Write("3.txt", "# one\n# two\nA B C\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadTwoColsFile(three); }), ::testing::ExitedWithCode(1),
                "^" + Lit("error in line 3 of file " + three + "; only two words for line is allowed") + "\n$");
    const std::string one = Write("1.txt", "A B\nC\n");
    EXPECT_EXIT(tvtest::Guard([&] { LoadTwoColsFile(one); }), ::testing::ExitedWithCode(1),
                "^" + Lit("error in line 2 of file " + one + "; only two words for line is allowed") + "\n$");
    // Unlike for lab and outval files, no system reason follows the name, and an empty name is a
    // failure instead of an empty result.
    const std::string missing = dir.file("nope.txt");
    EXPECT_EXIT(tvtest::Guard([&] { LoadTwoColsFile(missing); }), ::testing::ExitedWithCode(1), "^" + Lit("unable to open file: " + missing) + "\n$");
    EXPECT_EXIT(tvtest::Guard([&] { LoadTwoColsFile(""); }), ::testing::ExitedWithCode(1), "^unable to open file: \n$");
}

TEST_F(SmallFiles, TextFileLines)
{
    // With true an entry is the line's first word, with false the line without its trailing white
    // space. A leading # has no special meaning, and blank lines stay as empty entries.
    const std::string path = Write("n.txt", "R:R:L29 label\n\n#x\n");
    // A final line break gives no extra empty entry.
    EXPECT_EQ(ReadTextFile(path, true), (Lines{"R:R:L29", "", "#x"}));
    EXPECT_EQ(ReadTextFile(path, false), (Lines{"R:R:L29 label", "", "#x"}));

    const std::string crlf = Write("c.txt", "  a\tb \r\n \t\r\nc\r\nd");
    EXPECT_EQ(ReadTextFile(crlf, true), (Lines{"a", "", "c", "d"}));
    EXPECT_EQ(ReadTextFile(crlf, false), (Lines{"  a\tb", "", "c", "d"}));

    EXPECT_TRUE(ReadTextFile(Write("e.txt", ""), true).empty());
    EXPECT_EQ(ReadTextFile(Write("nl.txt", "\n"), false), (Lines{""}));
}

TEST_F(SmallFilesDeathTest, TextFileFailures)
{
    const std::string missing = dir.file("gone.txt");
    EXPECT_EXIT(tvtest::Guard([&] { ReadTextFile(missing, true); }), ::testing::ExitedWithCode(1), "^" + Lit("error: unable to open file: " + missing) + "\n$");
    EXPECT_EXIT(tvtest::Guard([&] { ReadTextFile("", true); }), ::testing::ExitedWithCode(1), "^error: unable to open file: \n$");
    // A directory opens but cannot be read.
    EXPECT_EXIT(tvtest::Guard([&] { ReadTextFile(dir.str(), true); }), ::testing::ExitedWithCode(1), "^" + Lit("error: unable to read file: " + dir.str()) + "\n$");
    EXPECT_EXIT(tvtest::Guard([&] { LoadLabFile(dir.str()); }), ::testing::ExitedWithCode(1), "unable to");
}

TEST(BaseName, LastComponent)
{
    // The result is what follows the last slash, so a trailing slash leaves nothing. A backslash
    // is an ordinary character and does not separate.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"net.vgr", "net.vgr"}, {"a/b/c.lab", "c.lab"}, {"/x", "x"}, {"dir/", ""},
        {"", ""}, {"a\\b", "a\\b"}, {"a//b", "b"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(BaseName(in), out) << in;
}

}  // namespace

namespace {

// The system's reason why a file cannot be read, for every message that names
// an input which does not open: nothing for a readable file.
TEST_F(SmallFiles, ReadOpenFaultGivesTheSystemsReason)
{
    const std::string plain = Write("plain.txt", "x\n");
    const std::string closed = Write("closed.txt", "x\n");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_symlink("nowhere.txt", dir.file("dangling.txt"));
    const struct {
        std::string path, fault;
    } cases[] = {
        {plain, ""},
        {dir.file("missing.txt"), "No such file or directory"},
        {dir.file("dangling.txt"), "No such file or directory"},
        {dir.file("sub"), "Is a directory"},
        {dir.file("plain.txt/x"), "Not a directory"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadOpenFault(c.path), c.fault) << c.path;
        EXPECT_EQ(WithReadFault("unable to read file: x", c.path),
                  c.fault.empty() ? "unable to read file: x" : "unable to read file: x: " + c.fault)
            << c.path;
    }
    // A file of root's that an ordinary user may not open.
    if (::geteuid() != 0) GTEST_SKIP() << "the file of another user needs root to make";
    // Others need search permission on the directory, or plain would be refused as well as closed.
    ASSERT_EQ(::chmod(dir.str().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(closed.c_str(), 0600), 0);
    const auto r = tvtest::RunUnprivileged([&] { return ReadOpenFault(plain) + "|" + ReadOpenFault(closed); });
    if (!r.bRan) GTEST_SKIP() << "no ordinary user: " << r.sWhy;
    // rfind with position 0 asks whether the text starts with the bar. If not, plain itself was
    // refused, and the answer for closed would prove nothing about its own mode.
    if (r.sOut.rfind("|", 0) != 0) GTEST_SKIP() << "the temporary directory is out of an ordinary user's reach";
    EXPECT_EQ(r.sOut, "|Permission denied");
}

}  // namespace
