// The network-loading options shared by the structure-graph and shell commands.
#include <gtest/gtest.h>

#include <string>

#include "netfile/loadopts.h"
#include "util/error.h"

namespace {

// Runs tables of option words and values through ApplyNetLoadOption, which writes one value into a
// NetLoadSettings, and checks the line LoadParamsDebugLine builds from such settings. Three
// outcomes are kept apart: true for a word it handled, false for a word it does not know, and a
// FatalError with status 1 for a known word with a bad value. Accepted rows hold four settings
// expected after one call, so a row also shows that the call left the others alone.
struct GoodCase {
    const char* word;
    const char* value;
    float freq, cons;
    const char* merge;
    bool gly;
};

TEST(NetLoadOptions, AcceptedValues)
{
    const GoodCase cases[] = {
        {"-freq", "100", 100, 7, "imin", true},   // the top of the range
        {"-freq", "+12.5", 12.5f, 7, "imin", true},
        {"-cons", "0.5", 50, 0.5f, "imin", true},
        {"-mergeclust", "imin2", 50, 7, "imin2", true},
        {"-mergeclust", "no", 50, 7, "no", true},
        {"-gly", "no", 50, 7, "imin", false},
        {"-gly", "false", 50, 7, "imin", false},
        {"-gly", "yes", 50, 7, "imin", true},
    };
    for (const GoodCase& tc : cases) {
        NetLoadSettings s;
        s.fMinFreq = 50;
        s.fMinCons = 7;
        s.sMergeClust = "imin";
        // The flag starts at the opposite of what each -gly row expects: false for yes, true for
        // no and false. A call that changed nothing would then fail the row.
        s.bGlyFlag = tc.word == std::string("-gly") && tc.value == std::string("yes") ? false : true;
        ASSERT_TRUE(ApplyNetLoadOption(s, tc.word, tc.value)) << tc.word;
        EXPECT_FLOAT_EQ(s.fMinFreq, tc.freq) << tc.word << " " << tc.value;
        EXPECT_FLOAT_EQ(s.fMinCons, tc.cons) << tc.word << " " << tc.value;
        EXPECT_EQ(s.sMergeClust, tc.merge) << tc.word << " " << tc.value;
        EXPECT_EQ(s.bGlyFlag, tc.gly) << tc.word << " " << tc.value;
    }
}

TEST(NetLoadOptions, TextOptionsAreTakenAsGiven)
{
    NetLoadSettings s;
    for (const char* w : {"-name", "-outval", "-pdb", "-labfile"}) ASSERT_TRUE(ApplyNetLoadOption(s, w, "a b/c"));
    EXPECT_EQ(s.sName, "a b/c");
    EXPECT_EQ(s.sOutVal, "a b/c");
    EXPECT_EQ(s.sPdb, "a b/c");
    EXPECT_EQ(s.sLabFile, "a b/c");
    // An unknown word is answered with false, not an exception, and case counts: -Freq is not
    // -freq.
    EXPECT_FALSE(ApplyNetLoadOption(s, "-root", "x"));
    EXPECT_FALSE(ApplyNetLoadOption(s, "-Freq", "1"));
}

TEST(NetLoadOptions, RefusedValues)
{
    const std::string huge(400, '9');  // beyond the range of a double: no finite threshold
    const std::string hugeMessage = "error: -cons needs a real number: ``" + huge + "`` passed";
    // The table holds bare pointers, so huge and hugeMessage have to be named strings that outlive
    // the loop.
    const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
        {{"-freq", "1e3"}, "error: -freq needs a real number: ``1e3`` passed"},
        {{"-cons", huge.c_str()}, hugeMessage.c_str()},
        {{"-freq", "1.2.3"}, "error: -freq needs a real number: ``1.2.3`` passed"},
        {{"-cons", "x"}, "error: -cons needs a real number: ``x`` passed"},
        // an empty value, a lone sign or point never stands for 0
        {{"-freq", ""}, "error: -freq needs a real number: ```` passed"},
        {{"-cons", ""}, "error: -cons needs a real number: ```` passed"},
        {{"-freq", "+"}, "error: -freq needs a real number: ``+`` passed"},
        {{"-cons", "."}, "error: -cons needs a real number: ``.`` passed"},
        {{"-mergeclust", "IMIN"}, "error: invalid value passed to -mergeclust: ``IMIN'', valid values are: no, freq, "
                                  "imin, imin2"},
        {{"-gly", "TRUE"}, "error: invalid values passed to -gly option: valid values are: yes, no, true and false; "
                           "``TRUE''"},
    };
    for (const auto& [option, message] : cases) {
        NetLoadSettings s;
        try {
            ApplyNetLoadOption(s, option.first, option.second);
            // Reached whenever the call returns, so an answer of false fails the row just as true
            // does.
            ADD_FAILURE() << option.first << " " << option.second << " was accepted";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), message);
            EXPECT_EQ(e.Status(), 1);
        }
    }
}

TEST(NetLoadOptions, DebugLine)
{
    NetLoadSettings s;
    s.sFile = "tiny.vgr";
    s.fMinFreq = 60;
    s.fMinCons = 0.5f;
    s.sMergeClust = "imin";
    s.bGlyFlag = false;
    // The labels file has no place in the expected line. The empty sPdb still leaves its
    // separator, so the first line ends in a comma and a space.
    s.sLabFile = "never.lab";
    EXPECT_EQ(LoadParamsDebugLine(s), "[i] calling vgrNet.LoadNetwork with params: tiny.vgr, 60, 0.5, imin, 0, ");
    s.sPdb = "m.pdb";
    EXPECT_EQ(LoadParamsDebugLine(s), "[i] calling vgrNet.LoadNetwork with params: tiny.vgr, 60, 0.5, imin, 0, m.pdb");
}

}  // namespace
