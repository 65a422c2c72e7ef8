/*
 * Pins down the edge cases of the string helpers: splitting, number filters, joining, replacing,
 * shortening for messages, residue classes and names, and signal names. Several tests walk a table
 * of inputs and expected outputs. Two compare against an independent source instead: random text
 * read word by word from a stream, and the C library's own signal names. The tests share no state,
 * so their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "util/strings.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
    std::string text;
    std::string delims;
    Words expected;
};

TEST(Split, WhiteSpaceAndSetModes)
{
    // The BEL case joins its pieces with + because a literal \x07B would be read as one escape,
    // the character 0x7B.
    const std::vector<SplitCase> cases = {
        // White-space mode: runs of any white space separate, no empty words.
        {"  a \t b\n", "", {"a", "b"}},
        {"", "", {}},
        {"   \t\r\n\v\f", "", {}},
        {"x\r", "", {"x"}},
        // Set mode: every separator cuts, empty pieces kept.
        {"a,,b", ",", {"a", "", "b"}},
        {",a,", ",", {"", "a", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {",", ",", {"", ""}},
        {"a;b,c", ",;", {"a", "b", "c"}},
        // A set of one blank is set mode: a tab does not separate there.
        {"a  b", " ", {"a", "", "b"}},
        {"a\tb c", " ", {"a\tb", "c"}},
        // The set is a set of single characters, not one separator text.
        {"a->b", "->", {"a", "", "b"}},
        {std::string("A:1") + '\x07' + "B:2", std::string(1, '\x07'), {"A:1", "B:2"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Split(c.text, c.delims), c.expected) << "text `" << c.text << "' delims `" << c.delims << "'";
}

TEST(Split, SetModeHasOnePieceMoreThanSeparators)
{
    for (const std::string text : {",,x,y;;z;", ";", "abc", ",a;b,"}) {
        // Set mode merges and drops nothing: ,,x,y;;z; holds 6 separators and gives 7 pieces, four
        // of them empty.
        const auto seps = std::count_if(text.begin(), text.end(), [](char c) { return c == ',' || c == ';'; });
        EXPECT_EQ(Split(text, ",;").size(), static_cast<std::size_t>(seps) + 1) << text;
    }
}

TEST(IsNumber, LexicalFilter)
{
    // The filter looks at form only: an optional leading sign, digits and at most one point, with
    // no digit required. Passing it does not mean that the text can be converted.
    const std::vector<std::string> pass = {"", "+", "-", ".", "-.", "+5", "-0.25", ".5", "7.", "0", "123456789", "+.1"};
    const std::vector<std::string> fail = {"1e5", "1e-3", " 1", "1 ", "5-", "+-1", "--1", "1.2.3", "1..", "1,5", "0x1F", "inf", "nan", "a"};
    for (const auto& s : pass)
        EXPECT_TRUE(IsNumber(s)) << "`" << s << "'";
    for (const auto& s : fail)
        EXPECT_FALSE(IsNumber(s)) << "`" << s << "'";
}

TEST(IsInteger, NumberWithoutPoint)
{
    for (const std::string s : {"", "+", "-12", "+7", "0"})
        EXPECT_TRUE(IsInteger(s)) << s;
    for (const std::string s : {"3.0", "3.", "1.0", ".", "1e3", "x"})
        EXPECT_FALSE(IsInteger(s)) << s;
}

TEST(GetDateTimeString, TwelveHourFormatWithoutMark)
{
    const std::string s = GetDateTimeString();
    // ASSERT rather than EXPECT, since substr or stoi below could throw on text of another shape.
    // The date and its blank take 11 characters, so the hour starts at index 11.
    ASSERT_TRUE(std::regex_match(s, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)"))) << s;
    const int hour = std::stoi(s.substr(11, 2));
    EXPECT_GE(hour, 1);
    EXPECT_LE(hour, 12);
}

TEST(StringHelpers, ContainsAndJoin)
{
    EXPECT_TRUE(StrContains("abc", ""));
    EXPECT_TRUE(StrContains("", ""));
    EXPECT_FALSE(StrContains("", "a"));
    EXPECT_TRUE(StrContains("abc", "bc"));
    EXPECT_FALSE(StrContains("abc", "ac"));

    EXPECT_TRUE(VecContains({"a", "b"}, "b"));
    EXPECT_FALSE(VecContains({"a", "b"}, "B"));
    EXPECT_FALSE(VecContains({}, ""));
    EXPECT_TRUE(IntVecContains({1, 2, 3}, 3));
    EXPECT_FALSE(IntVecContains({}, 0));

    EXPECT_EQ(JoinStrings({}, ","), "");
    EXPECT_EQ(JoinStrings({"a"}, ","), "a");
    EXPECT_EQ(JoinStrings({"a", "", "b"}, ","), "a,,b");
    EXPECT_EQ(JoinStrings({"a", "b"}, ", "), "a, b");

    EXPECT_EQ(BoolToYesNo(true), "Yes");
    EXPECT_EQ(BoolToYesNo(false), "No");
}

TEST(ReplaceAll, NonOverlappingLeftToRight)
{
    EXPECT_EQ(ReplaceAll("ATOM  ", " ", ""), "ATOM");
    // The scan takes the first two letters and goes on behind them, leaving one a. In the next
    // case the inserted xx is not searched again, which would never end.
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceAll("xx", "x", "xx"), "xxxx");
    EXPECT_EQ(ReplaceAll("abc", "z", "y"), "abc");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
    EXPECT_EQ(ReplaceAll("abc", "", "y"), "abc");  // an empty pattern changes nothing
}

TEST(Shown, LongFieldsAndImpossibleFileNamesAreCut)
{
    const std::string forty(40, 'a'), longer(41, 'a');
    EXPECT_EQ(Shown(forty), forty);
    EXPECT_EQ(Shown(longer), std::string(32, 'a') + "... (41 bytes)");
    // A file name is cut only where its last component cannot be a file
    // name at all; a long path of ordinary names stays whole.
    const std::string name255(255, 'n'), name256(256, 'n'), deep = "/" + std::string(300, 'd') + "/x_info.csv";
    // A component of 255 bytes stays whole. At 256 the directory part is kept and only the last
    // component is cut, while the 300-byte directory in deep plays no part.
    for (const auto& [name, shown] : std::vector<std::pair<std::string, std::string>>{
             {"x_info.csv", "x_info.csv"},
             {deep, deep},
             {"dir/" + name255, "dir/" + name255},
             {"dir/" + name256, "dir/" + std::string(32, 'n') + "... (256 bytes)"},
             {name256, std::string(32, 'n') + "... (256 bytes)"}})
        EXPECT_EQ(ShownFileName(name), shown) << name.size();
}

TEST(Percent, SinglePrecisionNoZeroTest)
{
    EXPECT_FLOAT_EQ(Percent(1, 4), 25.0f);
    EXPECT_TRUE(std::isinf(Percent(1, 0)));
    EXPECT_TRUE(std::isnan(Percent(0, 0)));
}

TEST(ResidueClasses, SubstringTests)
{
    EXPECT_EQ(sChargedResidues, "DEKR");
    EXPECT_EQ(sHydrophobicResidues, "AGVILPFMW");
    EXPECT_EQ(sPolarResidues, "CHNQSTY");
    // Membership is a substring search in the class text: EK stands in DEKR, DK does not as its
    // letters are not adjacent, and the empty text is found in any string.
    EXPECT_TRUE(IsCharged(""));
    EXPECT_TRUE(IsCharged("EK"));
    EXPECT_TRUE(IsCharged("R"));
    EXPECT_FALSE(IsCharged("DK"));
    EXPECT_TRUE(IsHydrophobic("GVI"));
    EXPECT_FALSE(IsHydrophobic("K"));
    EXPECT_TRUE(IsPolar("Y"));
    EXPECT_FALSE(IsPolar("?"));
    EXPECT_FALSE(IsCharged("?"));
    EXPECT_FALSE(IsHydrophobic("?"));
}

TEST(ResidueNames, BothDirections)
{
    const std::vector<std::pair<std::string, std::string>> amino = {
        {"ALA", "A"}, {"ARG", "R"}, {"ASN", "N"}, {"ASP", "D"}, {"CYS", "C"}, {"GLU", "E"}, {"GLY", "G"},
        {"HIS", "H"}, {"ILE", "I"}, {"GLN", "Q"}, {"LEU", "L"}, {"LYS", "K"}, {"MET", "M"}, {"PHE", "F"},
        {"PRO", "P"}, {"SER", "S"}, {"THR", "T"}, {"TRP", "W"}, {"TYR", "Y"}, {"VAL", "V"},
    };
    for (const auto& [name, code] : amino) {
        EXPECT_EQ(ResName3to1(name), code);
        EXPECT_EQ(ResName1to3(code), name);
    }
    // Lower case keeps the nucleotide code a apart from the A of ALA. A and DA share that code, so
    // the way back is not an inverse: a gives A.
    const std::vector<std::pair<std::string, std::string>> in = {
        {"A", "a"}, {"DA", "a"}, {"C", "c"}, {"DC", "c"}, {"G", "g"}, {"DG", "g"}, {"U", "u"}, {"DT", "t"},
        {"HSD", "?"}, {"ala", "?"}, {"HOH", "?"}, {"", "?"}, {"T", "?"}, {"DU", "?"},
    };
    for (const auto& [name, code] : in)
        EXPECT_EQ(ResName3to1(name), code) << name;
    const std::vector<std::pair<std::string, std::string>> out = {
        {"a", "A"}, {"c", "C"}, {"g", "G"}, {"u", "U"}, {"t", "DT"}, {"X", "???"}, {"?", "???"}, {"", "???"},
    };
    for (const auto& [code, name] : out)
        EXPECT_EQ(ResName1to3(code), name) << code;
}

}  // namespace

namespace {

// White-space mode must split exactly as reading words from a stream does.
TEST(Split, WhiteSpaceModeSameAsStreamExtraction)
{
    std::mt19937 rng(9);
    // The zero byte is appended as a char because a literal used to build a string ends at it.
    // Like BEL, it is no white space and must stay inside words.
    const std::string alphabet = std::string("ab \t\n\v\f\r#") + '\x07' + '\0' + "\x85\xA0";
    for (int t = 0; t < 3000; ++t) {
        std::string s;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % alphabet.size()];
        std::vector<std::string> ref;
        std::istringstream in(s);
        std::string w;
        while (in >> w)
            ref.push_back(w);
        ASSERT_EQ(Split(s, ""), ref);
    }
}

}  // namespace

// The signal names of messages are glibc's own, on a glibc that has them and
// on one before it (2.28) alike.
TEST(SignalAbbreviation, MatchesTheCLibrary)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // The range starts at 0 and ends one past the last real-time signal, so numbers that are no
    // signal are covered too: their name must be empty.
    for (int signal = 0; signal <= SIGRTMAX + 1; ++signal) {
        const char* name = sigabbrev_np(signal);
        // Real-time signals have to give the empty text whatever the library returns for them.
        const bool bRealTime = signal >= SIGRTMIN && signal <= SIGRTMAX;
        EXPECT_EQ(SignalAbbreviation(signal), name != nullptr && !bRealTime ? name : "") << signal;
    }
#else
    // Without sigabbrev_np to compare with, one fixed name is checked.
    EXPECT_EQ(SignalAbbreviation(SIGKILL), "KILL");
#endif
}
