/*
 * Checks the parsers that turn command-line words into options with values, and the readers that
 * turn the text of a value into a yes/no, a number, a count or a choice. The parsers take the
 * words two at a time from a start index: an option that begins with "-", then its value. A
 * malformed list must end a guarded child process with status 1 and an exact message. The value
 * readers are checked within the test process, by catching the FatalError that carries the
 * caller's message and status.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/error.h"
#include "util/options.h"
#include "support/guard.h"

namespace {

using Words = std::vector<std::string>;

TEST(ParseOptions, RepeatsInMapAndPairs)
{
    const Words w = {"-a", "1", "-b", "2", "-a", "3"};
    // The map keeps the last value of a repeated option, while the pairs keep both in the order of
    // the words.
    EXPECT_EQ(ParseOptionMap(w, 0), (OptionMap{{"-a", "3"}, {"-b", "2"}}));
    EXPECT_EQ(ParseOptionPairs(w, 0), (OptionPairs{{"-a", "1"}, {"-b", "2"}, {"-a", "3"}}));
}

// Options applied in the order of their words: a repeatable option keeps
// each value in command-line order, any other its last, as in the map.
TEST(ParseOptions, ByWordKeepsEveryValueOfARepeatableOption)
{
    const struct {
        const char* name;
        Words words;
        OptionPairs expected;
    } cases[] = {
        {"none repeated", {"-b", "1", "-a", "2"}, {{"-a", "2"}, {"-b", "1"}}},
        {"a repeatable option twice", {"-pair", "x,y", "-b", "1", "-pair", "u,v"},
         {{"-b", "1"}, {"-pair", "x,y"}, {"-pair", "u,v"}}},
        {"the same value twice", {"-pair", "x,y", "-pair", "x,y"}, {{"-pair", "x,y"}, {"-pair", "x,y"}}},
        {"another option twice keeps its last", {"-b", "1", "-pair", "x,y", "-b", "2"},
         {{"-b", "2"}, {"-pair", "x,y"}}},
        {"a word beginning like a repeatable one", {"-pairstep", "1", "-pairstep", "3", "-pair", "x,y"},
         {{"-pair", "x,y"}, {"-pairstep", "3"}}},
    };
    for (const auto& c : cases) {
        // The result is ordered by option word, not by position: -pair x,y -b 1 -pair u,v gives -b
        // first, then the two -pair values as typed. The match is on the whole word, so -pairstep
        // is not repeatable and keeps only 3.
        EXPECT_EQ(ParseOptionsByWord(c.words, 0, {"-pair"}), c.expected) << c.name;
        // With no repeatable option named, the result must equal the map entry for entry, in the
        // map's own order.
        OptionPairs last;
        for (const auto& [option, value] : ParseOptionMap(c.words, 0)) last.emplace_back(option, value);
        EXPECT_EQ(ParseOptionsByWord(c.words, 0, {}), last) << c.name;
    }
    EXPECT_EQ(ParseOptionsByWord({"net.vgr", "-pair", "a,b", "-pair", "c,d"}, 1, {"-pair"}),
              (OptionPairs{{"-pair", "a,b"}, {"-pair", "c,d"}}));
}

TEST(ParseOptions, StartIndexAndEdgeValues)
{
    EXPECT_TRUE(ParseOptionMap({}, 0).empty());
    // A start index at or past the end means there are no options; it is not an error.
    EXPECT_TRUE(ParseOptionMap({"-a", "1"}, 2).empty());
    EXPECT_TRUE(ParseOptionPairs({"-a", "1"}, 5).empty());
    EXPECT_EQ(ParseOptionMap({"net.vgr", "-name", "n"}, 1), (OptionMap{{"-name", "n"}}));
    EXPECT_EQ(ParseOptionMap({"-a", ""}, 0), (OptionMap{{"-a", ""}}));
    // A lone "-" is accepted as an option, but in the place of a value it counts as a missing one,
    // as a case below shows.
    EXPECT_EQ(ParseOptionMap({"-", "x"}, 0), (OptionMap{{"-", "x"}}));
    // Words before the start index are never looked at, even bad ones.
    EXPECT_EQ(ParseOptionPairs({"-x", "-y", "-a", "b"}, 2), (OptionPairs{{"-a", "b"}}));
}

// The message is a regular expression for what the child process writes to stderr; its anchors
// leave no room for text before or after.
struct BadCase {
    Words words;
    int start;
    const char* message;
};

TEST(ParseOptionsDeathTest, ExactMessages)
{
    // The number in a message is the index in the whole list, not counted from start: after
    // net.vgr, -name is #1. A value with a leading minus is reported as negative only when all of
    // it reads as a number, as -5 does; -b, - and -1x are taken for the next option, so the value
    // is missing.
    const std::vector<BadCase> cases = {
        {{"-a", "-b"}, 0, "^error: missing value for option #0 ``-a''\n$"},
        {{"-a", "1", "-b"}, 0, "^error: missing value for option #2 ``-b''\n$"},
        {{"-a", "1", "-b", "-5"}, 0, "^error: value for option #2 ``-b'' must not be negative: ``-5'' passed\n$"},
        {{"-a", "-0.5"}, 0, "^error: value for option #0 ``-a'' must not be negative: ``-0.5'' passed\n$"},
        {{"-a", "-", "-b", "1"}, 0, "^error: missing value for option #0 ``-a''\n$"},
        {{"-a", "-1x"}, 0, "^error: missing value for option #0 ``-a''\n$"},
        {{"x", "1"}, 0, "^error: invalid option #0 ``x''\n$"},
        {{"-a", "1", "x"}, 0, "^error: invalid option #2 ``x''\n$"},
        {{"-a", "1", ""}, 0, "^error: invalid option #2 ``''\n$"},
        {{"net.vgr", "-name"}, 1, "^error: missing value for option #1 ``-name''\n$"},
        {{"net.vgr", "name", "x"}, 1, "^error: invalid option #1 ``name''\n$"},
    };
    // Both parsers must fail with the same text, so each list goes through both, each time in a
    // child process whose exit leaves the test running.
    for (const auto& c : cases) {
        EXPECT_EXIT(tvtest::Guard([&] { ParseOptionMap(c.words, c.start); }), ::testing::ExitedWithCode(1), c.message);
        EXPECT_EXIT(tvtest::Guard([&] { ParseOptionPairs(c.words, c.start); }), ::testing::ExitedWithCode(1), c.message);
    }
}

TEST(OptionNumbers, AtLeastOneDigit)
{
    // A digit on either side of the point is enough, so "7." and ".5" pass while "." alone does
    // not.
    for (const std::string v : {"0", "+5", "-0.25", ".5", "7.", "+.1", "123456789"}) EXPECT_TRUE(IsNumberValue(v)) << v;
    for (const std::string v : {"", "+", "-", ".", "-.", "+.", "1e5", " 1", "1.2.3", "x"})
        EXPECT_FALSE(IsNumberValue(v)) << "`" << v << "'";
    for (const std::string v : {"0", "-12", "+7"}) EXPECT_TRUE(IsIntegerValue(v)) << v;
    // The form decides, not the value: "3.0" is whole but has a point, so it is no integer.
    for (const std::string v : {"", "+", "3.", "3.0", "."}) EXPECT_FALSE(IsIntegerValue(v)) << "`" << v << "'";
}

// Each reader returns the value or throws the caller's message and status.
TEST(OptionValues, ReadersReturnTheValueOrFailWithTheCallersMessage)
{
    // Returns an empty message and status 0 when nothing is thrown, which matches none of the
    // expected failures.
    auto failure = [](const auto& read) -> std::pair<std::string, int> {
        try {
            read();
        } catch (const FatalError& e) {
            return {e.what(), e.Status()};
        }
        return {"", 0};
    };
    EXPECT_TRUE(YesNoValue("yes", "m"));
    EXPECT_TRUE(YesNoValue("true", "m"));
    EXPECT_FALSE(YesNoValue("no", "m"));
    EXPECT_FALSE(YesNoValue("false", "m"));
    // Words are compared exactly, so neither another case nor a shortened form is accepted.
    for (const std::string v : {"", "YES", "1", "y", "nope"})
        EXPECT_EQ(failure([&] { YesNoValue(v, "bad yes/no", 2); }), (std::pair<std::string, int>{"bad yes/no", 2}))
            << v;

    EXPECT_DOUBLE_EQ(RealValue("0.25", "m"), 0.25);
    // The bounds belong to the range: -3 passes here, while -3.01 fails below.
    EXPECT_DOUBLE_EQ(RealValue("-3", "m", -3, 3), -3);
    // A 1 with 400 zeros is well formed but larger than a double can hold, so it must fail even
    // though each character is valid.
    const std::string huge = "1" + std::string(400, '0');
    for (const std::string& v : std::vector<std::string>{"", "1e5", "abc", "3.5", "-3.01", huge})
        EXPECT_EQ(failure([&] { RealValue(v, "bad real", -3, 3); }).first, "bad real") << v;

    EXPECT_EQ(IntegerValue("42", "m"), 42);
    EXPECT_EQ(IntegerValue("-7", "m", -7, 0), -7);
    // The 8 lies just past the upper bound of 7, and the twenty digits do not fit in 64 bits.
    for (const std::string v : {"", "4.0", "x", "8", "99999999999999999999"})
        EXPECT_EQ(failure([&] { IntegerValue(v, "bad int", -7, 7); }).first, "bad int") << v;

    // Counts: digits alone.
    EXPECT_EQ(CountValue("8", "m", 1, 8), 8);
    // Leading zeros are digits too, so 001 reads as 1, while a sign, a blank or a point is refused
    // even when the number is in range.
    EXPECT_EQ(CountValue("001", "m", 1, 8), 1);
    for (const std::string v : {"", "0", "9", "+4", " 4", "4 ", "1.5", "2.0", "-1", "1e0", "0x4", "99999999999999999999"})
        EXPECT_EQ(failure([&] { CountValue(v, "bad count", 1, 8, 3); }), (std::pair<std::string, int>{"bad count", 3}))
            << "`" << v << "'";

    EXPECT_EQ(ChoiceValue("avg", {"sum", "avg", "max"}, "m"), "avg");
    EXPECT_EQ(failure([&] { ChoiceValue("Avg", {"sum", "avg"}, "bad word"); }).first, "bad word");
}

}  // namespace
