#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "util/globalenv.h"
#include "util/timers.h"

// SetDefaultEnv gives back the start-up state whatever a run changed: every
// list is replaced or emptied, not appended to.
TEST(GlobalEnv, DefaultsReplaceEverything)
{
    vgrenv.bDebugFlag = true;
    vgrenv.iNumOfThreads = 9;
    vgrenv.sSharedLabsForce = "max";
    vgrenv.vsOut3DFormatVect = {"pv"};
    vgrenv.vsHexPalette = {"#000000"};
    SetDefaultEnv();
    EXPECT_FALSE(vgrenv.bDebugFlag);
    EXPECT_EQ(vgrenv.iNumOfThreads, 1);
    EXPECT_EQ(vgrenv.sSharedLabsForce, "sum");
    EXPECT_EQ(vgrenv.vsOut3DFormatVect, (std::vector<std::string>{"vmd", "pml"}));
    ASSERT_EQ(vgrenv.vsHexPalette.size(), 20u);
    ASSERT_EQ(vgrenv.vsRgbPalette.size(), 20u);
    ASSERT_EQ(vgrenv.vsUnitRgbPalette.size(), 20u);
    EXPECT_EQ(vgrenv.vsHexPalette[0], "#e6194b");
    EXPECT_EQ(vgrenv.vsRgbPalette[11], "230, 190, 255");
    EXPECT_EQ(vgrenv.vsUnitRgbPalette[19], "0.5, 0.5, 0.5");
}

// The three palettes are parallel (colour k of one is colour k of the
// others): the decimal palette is the hex one within a few steps (two of its
// colours are the published decimal values, a step or three off the hex
// ones), and the unit palette is the decimal one over 255 to two decimals.
TEST(GlobalEnv, PalettesHoldTheSameColours)
{
    SetDefaultEnv();
    ASSERT_EQ(vgrenv.vsHexPalette.size(), 20u);
    ASSERT_EQ(vgrenv.vsRgbPalette.size(), vgrenv.vsHexPalette.size());
    ASSERT_EQ(vgrenv.vsUnitRgbPalette.size(), vgrenv.vsHexPalette.size());
    const std::regex decimal(R"(([0-9]+), ([0-9]+), ([0-9]+))");
    const std::regex unit(R"(([01]\.[0-9]{1,2}), ([01]\.[0-9]{1,2}), ([01]\.[0-9]{1,2}))");
    for (std::size_t k = 0; k < vgrenv.vsHexPalette.size(); ++k) {
        const std::string& hex = vgrenv.vsHexPalette[k];
        ASSERT_TRUE(std::regex_match(hex, std::regex("#[0-9a-f]{6}"))) << hex;
        std::smatch d, u;
        ASSERT_TRUE(std::regex_match(vgrenv.vsRgbPalette[k], d, decimal)) << vgrenv.vsRgbPalette[k];
        ASSERT_TRUE(std::regex_match(vgrenv.vsUnitRgbPalette[k], u, unit)) << vgrenv.vsUnitRgbPalette[k];
        for (int c = 0; c < 3; ++c) {
            const int fromHex = std::stoi(hex.substr(1 + 2 * c, 2), nullptr, 16);
            const int value = std::stoi(d[c + 1]);
            EXPECT_LE(std::abs(value - fromHex), 3) << k << " " << hex << " " << vgrenv.vsRgbPalette[k];
            EXPECT_NEAR(std::stod(u[c + 1]), value / 255.0, 0.005) << k << " " << vgrenv.vsUnitRgbPalette[k];
        }
    }
}

namespace {

const std::regex kElapsed(R"(\{ Elapsed Time During ([^:]*): ([0-9.e+-]+) sec \}\n)");

}  // namespace

TEST(Timers, NestedStepsCloseInnermostFirst)
{
    SetDefaultEnv();
    ClearTimers();
    vgrenv.bDebugFlag = true;
    StartTimer("Outer");
    StartTimer("Inner step");
    testing::internal::CaptureStdout();
    PrintTimer();
    std::string first = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    PrintTimer();
    std::string second = testing::internal::GetCapturedStdout();
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, kElapsed)) << first;
    EXPECT_EQ(m[1], "Inner step");
    ASSERT_TRUE(std::regex_match(second, m, kElapsed)) << second;
    EXPECT_EQ(m[1], "Outer");
    EXPECT_GE(std::stod(m[2]), 0.0);
    EXPECT_TRUE(OpenTimerLabels().empty());
    SetDefaultEnv();
}

TEST(Timers, UnpairedPrintChangesNothing)
{
    SetDefaultEnv();
    ClearTimers();
    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStdout();
    PrintTimer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "{ unpaird StartTimer/PrintTimer }\n");
    EXPECT_TRUE(OpenTimerLabels().empty());
    SetDefaultEnv();
}

TEST(Timers, WithoutDebugNothingIsPrintedAndStepsStayOpen)
{
    SetDefaultEnv();
    ClearTimers();
    StartTimer("LoadNetwork");
    StartTimer("FilterPaths");
    testing::internal::CaptureStdout();
    PrintTimer();
    PrintTimer();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(OpenTimerLabels(), (std::vector<std::string>{"LoadNetwork", "FilterPaths"}));
    SetDefaultEnv();
    ClearTimers();
}

// Elapsed seconds use the default formatting of a double: six significant
// digits, fixed notation in the usual range, scientific for large values.
TEST(Timers, ElapsedFormatting)
{
    struct Case {
        std::int64_t elapsedNs;
        std::string line;
    };
    const std::vector<Case> cases = {
        {1234567LL * 1000000000LL, "{ Elapsed Time During S: 1.23457e+06 sec }\n"},
        {2500000000LL, "{ Elapsed Time During S: 2.5 sec }\n"},
        {1234567LL, "{ Elapsed Time During S: 0.00123457 sec }\n"},
        {0, "{ Elapsed Time During S: 0 sec }\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ElapsedLine("S", c.elapsedNs), c.line) << c.elapsedNs;
}
