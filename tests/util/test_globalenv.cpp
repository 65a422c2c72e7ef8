#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "util/globalenv.h"
#include "util/timers.h"

TEST(GlobalEnv, DefaultsReplaceEverything)
{
    vgrenv.bDebugFlag = true;
    vgrenv.iNumOfThreads = 9;
    vgrenv.vsOut3DFormatVect = {"pv"};
    vgrenv.vsHexPalette = {"#000000"};
    SetDefaultEnv();
    EXPECT_FALSE(vgrenv.bDebugFlag);
    EXPECT_FALSE(vgrenv.bWriteInfoFile);
    EXPECT_EQ(vgrenv.iNumOfThreads, 1);
    EXPECT_EQ(vgrenv.fCorrFloor, 0.0f);
    EXPECT_EQ(vgrenv.sColorMode, "auto");
    EXPECT_EQ(vgrenv.sSizeMode, "auto");
    EXPECT_EQ(vgrenv.sPathSep, "/");
    EXPECT_EQ(vgrenv.sOutFormat, "bin");
    EXPECT_EQ(vgrenv.sNet1Color, "#FF8000");
    EXPECT_EQ(vgrenv.sSharedColor, "#80FF00");
    EXPECT_EQ(vgrenv.sNet2Color, "#CD80FF");
    EXPECT_EQ(vgrenv.sZendokPath, "zendok");
    EXPECT_EQ(vgrenv.sSharedLabsForce, "sum");
    EXPECT_EQ(vgrenv.vsOut3DFormatVect, (std::vector<std::string>{"vmd", "pml"}));
    ASSERT_EQ(vgrenv.vsHexPalette.size(), 20u);
    ASSERT_EQ(vgrenv.vsRgbPalette.size(), 20u);
    ASSERT_EQ(vgrenv.vsUnitRgbPalette.size(), 20u);
    EXPECT_EQ(vgrenv.vsHexPalette[0], "#e6194b");
    EXPECT_EQ(vgrenv.vsRgbPalette[11], "230, 190, 255");
    EXPECT_EQ(vgrenv.vsUnitRgbPalette[19], "0.5, 0.5, 0.5");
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
