/*
 * Checks the text helpers for numbers, file names and colours, mostly through tables of inputs and
 * exact expected results. The float and double writer is also compared byte for byte with a stream
 * and with snprintf over edge values and random bit patterns. The tests share no state and can run
 * in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "util/format.h"

namespace {

TEST(RoundFloat, TwoDecimalsThroughFixedText)
{
    struct Case {
        float in;
        float out;
    };
    // The stored float decides, not the decimal in the source: -1.005f is held as about
    // -1.00499999, so it gives -1.0.
    const std::vector<Case> cases = {
        {0.125f, 0.12f},   // exact halfway: to even
        {0.135f, 0.14f},   // float just above the half
        {2.675f, 2.67f},   // float just below the half
        {3.14159f, 3.14f},
        {1.0f, 1.0f},
        {-1.005f, -1.0f},
        {99.999f, 100.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundFloat(2, c.in), c.out) << c.in;
    const float z = RoundFloat(2, -0.004f);
    // Negative zero compares equal to 0.0f, so this check alone would miss a lost sign; signbit
    // tells the two apart.
    EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(std::signbit(z));
    EXPECT_EQ(RoundFloat(0, 2.5f), 2.0f);
}

TEST(FloatToString, SixSignificantDigitsGeneral)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The cases sit on both sides of the switch to scientific notation: exponents from -4 to 5
    // stay fixed (0.0001, 123456), while 1e-05 and 1e+06 do not. Trailing zeros are dropped, so
    // 100.0f gives "100".
    const std::vector<std::pair<float, std::string>> cases = {
        {3.0f, "3"},       {0.5f, "0.5"},         {1e6f, "1e+06"},   {123456.0f, "123456"},
        {100.0f, "100"},   {0.1f, "0.1"},         {2.5e-05f, "2.5e-05"}, {1234567.0f, "1.23457e+06"},
        {1e-05f, "1e-05"}, {0.0001f, "0.0001"},   {-7.25f, "-7.25"}, {0.0f, "0"},
        {inf, "inf"},      {-inf, "-inf"},
    };
    for (const auto& [v, s] : cases)
        EXPECT_EQ(FloatToString(v), s);
    EXPECT_EQ(FloatToString(std::numeric_limits<float>::quiet_NaN()), "nan");
}

// The one default-format writer stands for a stream write of a float and for
// printf's %g of a double: the same bytes on edge values and random bit
// patterns of both widths.
TEST(DefaultFormat, SameTextAsStreamAndPrintf)
{
    // The fixed seed gives the same patterns in every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    // 999999.5f needs seven digits; rounding to six carries it to 1e+06, so the notation must be
    // chosen after rounding.
    std::vector<float> floats = {0.0f, -0.0f, 100.0f, 12.5f, 66.67f, 12.345678f, 0.00001f, 0.0001f, 999999.0f,
                                 999999.5f, 1000000.0f, 1e-45f, 3.4e38f, INFINITY, -INFINITY};
    std::vector<double> doubles = {0.0, -0.0, 0.1, 1e-5, 9.999995e-5, 123456.5, 999999.5, 1e300, 5e-324};
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t b = rng();
        float f;
        double d;
        // One draw serves both widths: its low 32 bits become the float and all 64 bits the
        // double. memcpy copies the bits without converting the value.
        const std::uint32_t b32 = static_cast<std::uint32_t>(b);
        std::memcpy(&f, &b32, 4);
        std::memcpy(&d, &b, 8);
        // NaN patterns are left out of the loops; the last two checks cover NaN of both signs.
        if (!std::isnan(f)) floats.push_back(f);
        if (!std::isnan(d)) doubles.push_back(d);
        // Random bits mostly give extreme exponents, so evenly spaced everyday values are added:
        // floats from -50 to 149.99, doubles from -10 to 9.999.
        floats.push_back(static_cast<float>(i) / 100.0f - 50.0f);
        doubles.push_back(static_cast<double>(i) / 1000.0 - 10.0);
    }
    for (float f : floats) {
        std::ostringstream stream;
        stream << f;
        ASSERT_EQ(FloatToString(f), stream.str()) << f;
    }
    for (double d : doubles) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", d);
        // The leading "x" shows that the writer appends and leaves the text already there
        // untouched.
        std::string out = "x";
        AppendDefaultFormat(out, d);
        ASSERT_EQ(out, std::string("x") + text) << d;
    }
    EXPECT_EQ(FloatToString(std::nanf("")), "nan");
    EXPECT_EQ(FloatToString(-std::nanf("")), "-nan");
}

TEST(IntToString, Decimal)
{
    EXPECT_EQ(IntToString(-7), "-7");
    EXPECT_EQ(IntToString(0), "0");
    EXPECT_EQ(IntToString(1234567), "1234567");
}

TEST(MakeFileName, StemAndExtension)
{
    struct Case {
        std::string base, ext, result, baseAfter, extAfter;
    };
    // Each row also gives the two arguments after the call: an empty base becomes "noname", an
    // empty extension ".noext", and a missing dot is added to the extension. Only the last suffix
    // is replaced, so "a.b.c" gives "a.b.txt" while the base itself stays "a.b.c".
    const std::vector<Case> cases = {
        {"3lnx.pdb", "png", "3lnx.png", "3lnx.pdb", ".png"},
        {"a.b.c", ".txt", "a.b.txt", "a.b.c", ".txt"},
        {"", "", "noname.noext", "noname", ".noext"},
        {"", "png", "noname.png", "noname", ".png"},
        {".cfg", "dot", ".dot", ".cfg", ".dot"},
        {"net", ".csv", "net.csv", "net", ".csv"},
        // The extension dot is looked for in the last path component only.
        {"run.1/net", ".png", "run.1/net.png", "run.1/net", ".png"},
        {"run.1/net.vgr", ".png", "run.1/net.png", "run.1/net.vgr", ".png"},
        {"dir/.cfg", "dot", "dir/.dot", "dir/.cfg", ".dot"},
    };
    for (auto c : cases) {
        // The call changes both arguments, so it works on copies and the failure message can still
        // show the original input.
        std::string base = c.base;
        std::string ext = c.ext;
        EXPECT_EQ(MakeFileName(base, ext), c.result) << c.base << " " << c.ext;
        EXPECT_EQ(base, c.baseAfter);
        EXPECT_EQ(ext, c.extAfter);
    }
}

// A band excludes its lower bound and includes its upper one: 10 is still black, 10.001 and 20
// share a colour, and 100 belongs to the last band. Values above 100, negative ones and NaN give
// black.
TEST(PercentToHexColor, TenBandsOpenBelow)
{
    const std::vector<std::pair<float, std::string>> cases = {
        {0.0f, "#000000"},   {-5.0f, "#000000"},  {5.0f, "#000000"},   {10.0f, "#000000"},
        {10.001f, "#191919"}, {20.0f, "#191919"}, {25.0f, "#4C4C4C"},  {35.0f, "#999999"},
        {45.0f, "#0000FF"},  {55.0f, "#007FFF"},  {65.0f, "#00FF00"},  {75.0f, "#FFFF00"},
        {85.0f, "#FF9900"},  {90.001f, "#FF0000"}, {100.0f, "#FF0000"}, {100.5f, "#000000"},
        {std::numeric_limits<float>::quiet_NaN(), "#000000"},
    };
    for (const auto& [p, c] : cases)
        EXPECT_EQ(PercentToHexColor(p), c) << p;
}

// The grade is rounded first and only 1 to 9 have a colour: 0.5 counts as 1 and 9.49 as 9, while
// 0.49 and 9.5 fall outside and give black, as does NaN.
TEST(GradeToHexColor, RoundedGrades)
{
    const std::vector<std::pair<float, std::string>> cases = {
        {0.49f, "#000000"}, {0.5f, "#10C8D2"}, {1.0f, "#10C8D2"}, {2.0f, "#8CFFFF"}, {3.0f, "#D6FFFF"},
        {4.0f, "#EBFFFF"},  {5.0f, "#FFFFFF"}, {6.0f, "#FCEDF4"}, {7.0f, "#FAC9DE"}, {8.0f, "#F07DAB"},
        {8.5f, "#A02560"},  {9.49f, "#A02560"}, {9.5f, "#000000"}, {-1.0f, "#000000"},
        {std::numeric_limits<float>::quiet_NaN(), "#000000"},
    };
    for (const auto& [g, c] : cases)
        EXPECT_EQ(GradeToHexColor(g), c) << g;
}

}  // namespace
