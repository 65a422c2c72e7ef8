// Bin ranges, matrix files and basins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/matrix.h"
#include "support/guard.h"
#include "util/error.h"
#include "lifecycle/scratch.h"
#include "output/file_helpers.h"

namespace {

using outtest::ReadAll;
using outtest::WriteText;

// Reads the raw bit pattern through memcpy, so a comparison tells apart neighbouring floats that
// print alike and also 0 from -0.
std::uint32_t Bits(float v)
{
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// The bin list as the accumulation is written out, step by step, with no
// guard: the reference for ranges that end.
std::vector<float> LiteralRange(bool pad, float lower, float upper, float step)
{
    if (pad) {
        // The two steps are taken off one at a time because each subtraction rounds to float;
        // lower - 2 * step could end on a different last bit, and the lists are compared exactly.
        lower = (lower - step) - step;
        upper = (upper + step) + step;
    }
    std::vector<float> out;
    // The start is (lower - step) + step, not lower, since the round trip can shift the last bit.
    // With no guard, the loop ends only if step is positive and large enough to change v; callers
    // must pass such steps.
    for (float v = (lower - step) + step; v < upper; v = v + step) out.push_back(v);
    return out;
}

TEST(MakeRange, WorkedRanges)
{
    EXPECT_EQ(MakeRange(false, 0.0f, 1.0f, 0.25f), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f}));
    // Padding moves the limits to -0.5 and 1.5. The upper limit is exclusive, so 1.25 is the last
    // of the eight values.
    EXPECT_EQ(MakeRange(true, 0.0f, 1.0f, 0.25f),
              (std::vector<float>{-0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.25f}));
    EXPECT_TRUE(MakeRange(false, 5.0f, 5.0f, 1.0f).empty());
    // An empty span still gives values once padded: 5 - 1 - 1 = 3 and 5 + 1 + 1 = 7, hence 3, 4, 5
    // and 6.
    EXPECT_EQ(MakeRange(true, 5.0f, 5.0f, 1.0f), (std::vector<float>{3.0f, 4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(MakeRange(false, 2.0f, 1.0f, 0.5f).empty());
}

TEST(MakeRange, ValuesAreAccumulatedInSinglePrecision)
{
    const std::vector<float> r = MakeRange(true, 0.0f, 0.3f, 0.1f);
    // In exact arithmetic only seven values, -0.2 to 0.4, lie below the padded limit 0.5. The
    // accumulated rounding error leaves an eighth just under it.
    ASSERT_EQ(r.size(), 8u);
    // One float step beyond the float nearest -0.2.
    EXPECT_EQ(Bits(r[0]), Bits(std::nextafter(-0.2f, -1.0f)));
    EXPECT_FLOAT_EQ(r[0], -0.200000018f);
    // The third value would be 0 in exact arithmetic; the accumulation leaves -2^-26, about
    // -1.5e-8. A list computed as lower + i * step would not reproduce this residue.
    EXPECT_EQ(r[2], -std::ldexp(1.0f, -26));
}

TEST(MakeRange, RefusesStepsThatCannotEndTheList)
{
    // A step of 0 would repeat 0.0 forever, and -0.5 on the next line would move away from the
    // limit, so a bare loop would not end for either.
    EXPECT_TRUE(MakeRange(false, 0.0f, 1.0f, 0.0f).empty());
    EXPECT_TRUE(MakeRange(false, 0.0f, 1.0f, -0.5f).empty());
    // Every ordered comparison with NaN is false. A NaN step or a NaN lower limit therefore has to
    // give an empty list rather than a list holding NaN.
    EXPECT_TRUE(MakeRange(true, 0.0f, 1.0f, std::nanf("")).empty());
    EXPECT_TRUE(MakeRange(false, std::nanf(""), 1.0f, 0.5f).empty());
}

TEST(MakeRange, StopsWhereTheStepNoLongerChangesTheValue)
{
    // 262144 + 0.01 is 262144 in single precision.
    const std::vector<float> r = MakeRange(false, 262144.0f, 262145.0f, 0.01f);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), 262144.0f);
    // Floats just above 262144 are 1/32 apart, so adding 0.01 rounds back to the same value. Two
    // entries are accepted because the stop may be noticed before or after the repeated value is
    // stored.
    EXPECT_LE(r.size(), 2u);
}

TEST(MakeRange, EqualsTheLiteralAccumulationOnRandomRanges)
{
    // The fixed seed repeats the same inputs on every run, so a failure can be reproduced.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> lowerDist(-100.0f, 100.0f);
    std::uniform_real_distribution<float> spanDist(0.0f, 50.0f);
    // Steps of at least 0.01 keep LiteralRange finite: padded values stay below about 160 in size,
    // where neighbouring floats are less than 0.00002 apart, so each addition moves the value.
    std::uniform_real_distribution<float> stepDist(0.01f, 5.0f);
    for (int i = 0; i < 2000; ++i) {
        const float lower = lowerDist(rng);
        const float upper = lower + spanDist(rng);
        const float step = stepDist(rng);
        const bool pad = (i % 2) == 0;
        ASSERT_EQ(MakeRange(pad, lower, upper, step), LiteralRange(pad, lower, upper, step))
            << lower << " " << upper << " " << step << " " << pad;
    }
}

// googletest builds a new fixture object for each test, so every test works with its own
// ScratchDir member.
class MatrixFiles : public ::testing::Test {
protected:
    ScratchDir dir;
    // The surface whose basins are worked out by hand below.
    const std::string example = "3 0 1 2 \n0 5 9 1 \n1 2 4 8 \n2 0 0 3 \n";
    std::string Write(const std::string& name, const std::string& text)
    {
        WriteText(dir.File(name), text);
        return dir.File(name);
    }
};

TEST_F(MatrixFiles, LoadsCoordinatesAndRows)
{
    // The outputs start with stale contents to show that loading replaces them instead of
    // appending.
    std::vector<float> x{42.0f}, y{42.0f};
    std::vector<std::vector<float>> m{{1.0f}};
    // The first line with text holds a leading word that is not stored, then the x values; each
    // later one holds y and its cells. Blank lines, also those of spaces and tabs, are skipped.
    // The last row, "2", has a y but no cells and gives an empty row.
    LoadMatrixFile(Write("m.dat", "\n3 0 0.5 1\n\n0 1 2 3\n \t \n1.5\t4  5 6 \n2\n"), x, y, m, false);
    EXPECT_EQ(x, (std::vector<float>{0.0f, 0.5f, 1.0f}));
    EXPECT_EQ(y, (std::vector<float>{0.0f, 1.5f, 2.0f}));
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(m[1], (std::vector<float>{4.0f, 5.0f, 6.0f}));
    EXPECT_TRUE(m[2].empty());
}

TEST_F(MatrixFiles, WordsWithoutANumberReadAsZero)
{
    std::vector<float> x, y;
    std::vector<std::vector<float>> m;
    // A leading number counts even with letters behind it, so "1x" reads as 1, while "a", "b" and
    // "q" read as 0.
    LoadMatrixFile(Write("m.dat", "2 a 1x\nb 3 q\n"), x, y, m, false);
    EXPECT_EQ(x, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(y, (std::vector<float>{0.0f}));
    EXPECT_EQ(m[0], (std::vector<float>{3.0f, 0.0f}));
}

TEST_F(MatrixFiles, RefusesNumbersThatAreNotFinite)
{
    // The three texts put the bad number in a cell, in the x line, and in a cell that is finite as
    // written: 1e39 exceeds the largest float, about 3.4e38.
    for (const char* text : {"2 0 1\n0 nan 1\n", "2 0 inf\n0 1 1\n", "2 0 1\n0 1e39 1\n"}) {
        std::vector<float> x, y;
        std::vector<std::vector<float>> m;
        const std::string file = Write("bad.dat", text);
        try {
            LoadMatrixFile(file, x, y, m, false);
            ADD_FAILURE() << text;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.Status(), 1);
            EXPECT_NE(std::string(e.what()).find("in matrix file: " + file), std::string::npos) << e.what();
        }
    }
}

TEST_F(MatrixFiles, UnreadableFileEndsTheCommandBeforeTheTableExists)
{
    const std::string table = dir.File("t_surfmat_info.dat");
    // A missing file, and a directory, which opens but holds no text.
    for (const std::string& matrix : {dir.File("none.dat"), dir.Path()}) {
        // EXPECT_EXIT runs the statement in a child process, so the exit with status 1 does not
        // end the test program.
        EXPECT_EXIT(tvtest::Guard([&] { WriteBasinsTable(table, matrix, 3, false); }), ::testing::ExitedWithCode(1),
                    "unable to read file: " + matrix);
        // The child writes to the same file system, so a table it had created before failing on
        // the matrix would be found here.
        std::ifstream probe(table);
        EXPECT_FALSE(probe.good());
    }
}

TEST_F(MatrixFiles, UnwritableTableIsRefused)
{
    const std::string matrix = Write("m.dat", example);
    const std::string table = dir.File("no/such/dir/t.dat");
    try {
        WriteBasinsTable(table, matrix, 3, false);
        ADD_FAILURE();
    } catch (const FatalError& e) {
        EXPECT_STREQ(e.what(), ("unable to write to file: " + table + ": No such file or directory").c_str());
    }
}

TEST_F(MatrixFiles, BasinsOfTheWorkedSurface)
{
    struct Case {
        // Above 0, this is the exact number of rows, filled up with dashes; 0 or less lists basins
        // until none has a population above 0.
        int count;
        const char* table;
    };
    // The peak 9 at x 1, y 0 takes columns 0 to 2 and rows 0 to 1: 5 + 9 + 1 + 2 + 4 + 8 = 29.
    // With those cleared, the 3 at x 2, y 2 is the peak and its block sums to 3. After that only
    // zeros remain, which gives the dashed third row.
    const Case cases[] = {
        {3, "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,0,2,0,1,29\n2,1,2,1,2,3\n3,-,-,-,-,-\n"},
        {1, "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,0,2,0,1,29\n"},
        {0, "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,0,2,0,1,29\n2,1,2,1,2,3\n"},
        {-4, "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,0,2,0,1,29\n2,1,2,1,2,3\n"},
    };
    // Empty lines anywhere change nothing.
    const std::string matrix = Write("m.dat", "\n3 0 1 2 \n\n0 5 9 1 \n1 2 4 8 \n\n2 0 0 3 \n\n");
    for (const Case& c : cases) {
        const std::string table = dir.File("t.dat");
        WriteBasinsTable(table, matrix, c.count, false);
        EXPECT_EQ(ReadAll(table), c.table) << c.count;
    }
    // The matrix file itself is never changed.
    EXPECT_EQ(ReadAll(matrix), "\n3 0 1 2 \n\n0 5 9 1 \n1 2 4 8 \n\n2 0 0 3 \n\n");
}

TEST_F(MatrixFiles, EmptySurfacesGiveEmptyBasins)
{
    // In order: no text at all, x values without rows, cells without any x value, and cells that
    // are all negative, where the block sums to -5 and so is no basin.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,-,-,-,-,-\n2,-,-,-,-,-\n"},
        {"3 0 1 2\n", "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,-,-,-,-,-\n2,-,-,-,-,-\n"},
        {"1\n0 5 6\n", "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,-,-,-,-,-\n2,-,-,-,-,-\n"},
        {"2 0 1\n0 -2 -3\n", "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,-,-,-,-,-\n2,-,-,-,-,-\n"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string table = dir.File("t.dat");
        WriteBasinsTable(table, Write("m.dat", text), 2, false);
        EXPECT_EQ(ReadAll(table), expected) << text;
        WriteBasinsTable(table, Write("m.dat", text), 0, false);
        EXPECT_EQ(ReadAll(table), "Basin,MinX,MaxX,MinY,MaxY,Pop\n") << text;
    }
}

TEST(FindMaxBin, TiesGoToTheFirstCellInRowMajorOrder)
{
    const std::vector<float> x{10, 20, 30, 40, 50};
    const std::vector<float> y{1, 2, 3};
    std::vector<std::vector<float>> m{{0, 0, 0, 0, 0}, {0, 0, 0, 7, 0}, {7, 0, 0, 0, 0}};
    // The 7 in row 1 comes before the 7 in row 2. Its block spans columns 2 to 4 and rows 0 to 2;
    // the result is min x, max x, min y, max y and the sum. The other 7, in column 0, lies outside
    // and survives the clearing.
    EXPECT_EQ(FindMaxBin(x, y, m, false), (std::vector<float>{30, 50, 1, 3, 7}));
    EXPECT_EQ(m, (std::vector<std::vector<float>>{{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {7, 0, 0, 0, 0}}));
    // The second peak sits in a corner, so its block is cut at the matrix edge to columns 0 and 1
    // and rows 1 and 2.
    EXPECT_EQ(FindMaxBin(x, y, m, false), (std::vector<float>{10, 20, 2, 3, 7}));
    // Everything is 0: the block around the first cell, population 0.
    EXPECT_EQ(FindMaxBin(x, y, m, false), (std::vector<float>{10, 20, 1, 2, 0}));

    // Within one row the lower column wins.
    std::vector<std::vector<float>> row{{3, 0, 0, 3}};
    EXPECT_EQ(FindMaxBin({0, 1, 2, 3}, {5}, row, false), (std::vector<float>{0, 1, 5, 5, 3}));
    EXPECT_EQ(row, (std::vector<std::vector<float>>{{0, 0, 0, 3}}));
}

TEST(FindMaxBin, CellsARowLacksAreNeitherSearchedNorCleared)
{
    const std::vector<float> x{0, 1, 2};
    const std::vector<float> y{0, 1};
    std::vector<std::vector<float>> m{{1, 2, 3, 99}, {4}};
    // The 99 has no x value and is ignored, which makes 4 the peak. Its block holds 1, 2 and 4 and
    // sums to 7; the missing second cell of row 1 adds nothing.
    EXPECT_EQ(FindMaxBin(x, y, m, false), (std::vector<float>{0, 1, 0, 1, 7}));
    EXPECT_EQ(m, (std::vector<std::vector<float>>{{0, 0, 3, 99}, {0}}));
}

TEST(FindMaxBin2, LeavesTheMatrixUnchangedUnlessAskedToClear)
{
    const std::vector<float> x{0, 1, 2};
    const std::vector<float> y{0, 1, 2};
    const std::vector<std::vector<float>> start{{5, 9, 1}, {2, 4, 8}, {0, 0, 3}};
    std::vector<std::vector<float>> m = start;
    EXPECT_EQ(FindMaxBin2(x, y, m, false, false), (std::vector<float>{0, 2, 0, 1, 29}));
    EXPECT_EQ(m, start);
    std::vector<std::vector<float>> cleared = start;
    // The call before left m equal to start, so both searches begin with the same cells and must
    // agree in result and in what they clear.
    EXPECT_EQ(FindMaxBin2(x, y, m, true, false), FindMaxBin(x, y, cleared, false));
    EXPECT_EQ(m, cleared);
}

// The basins table as the basins are described: one FindMaxBin scan per
// basin on the loaded matrix.
std::string LiteralBasinsTable(const std::string& matrixFile, int count, bool debug = false)
{
    std::vector<float> x, y;
    std::vector<std::vector<float>> m;
    LoadMatrixFile(matrixFile, x, y, m, debug);
    std::ostringstream out;
    out << "Basin,MinX,MaxX,MinY,MaxY,Pop\n";
    // With count at 0 or less, only the break ends the loop. It is reached because FindMaxBin
    // zeroes the block it reports, so the positive cells run out.
    for (int k = 1; count <= 0 || k <= count; ++k) {
        const std::vector<float> b = FindMaxBin(x, y, m, debug);
        // The block sum decides, not the peak. A positive peak among negative neighbours can sum
        // to 0 or less, which ends an open-ended table even if positive cells remain elsewhere.
        if (b[4] > 0.0f) {
            out << k << ',' << b[0] << ',' << b[1] << ',' << b[2] << ',' << b[3] << ',' << b[4] << '\n';
        } else if (count > 0) {
            out << k << ",-,-,-,-,-\n";
        } else {
            break;
        }
    }
    return out.str();
}

TEST_F(MatrixFiles, BasinsEqualOneScanPerBasinOnRandomSurfaces)
{
    std::mt19937 rng(97);
    // A side of 0 is included, giving surfaces without columns or without rows.
    std::uniform_int_distribution<int> side(0, 9);
    std::uniform_int_distribution<int> cell(-3, 6);  // small integers: many ties, some cells at or below -1
    std::uniform_int_distribution<int> raggedness(-2, 2);
    for (int iter = 0; iter < 300; ++iter) {
        const int nx = side(rng);
        const int ny = side(rng);
        std::ostringstream text;
        text << nx << ' ';
        for (int i = 0; i < nx; ++i) text << i * 0.5 << ' ';
        text << '\n';
        for (int j = 0; j < ny; ++j) {
            text << j << ' ';
            // Every third surface has rows up to two cells shorter or longer than the x line. A
            // negative cell count simply writes no cells.
            const int cells = iter % 3 == 0 ? nx + raggedness(rng) : nx;
            // Multiples of 0.25 are exact in binary, so block sums do not depend on the order of
            // addition.
            for (int i = 0; i < cells; ++i) text << cell(rng) * 0.25 << ' ';
            text << '\n';
        }
        const std::string matrix = Write("r.dat", text.str());
        for (const int count : {0, 1, 3, 40}) {
            WriteBasinsTable(dir.File("t.dat"), matrix, count, false);
            ASSERT_EQ(ReadAll(dir.File("t.dat")), LiteralBasinsTable(matrix, count)) << text.str() << count;
        }
    }
}

TEST_F(MatrixFiles, DebugLinesOfTheLoaderAndTheSearch)
{
    const std::string matrix = Write("m.dat", example);
    ::testing::internal::CaptureStderr();
    std::vector<float> x, y;
    std::vector<std::vector<float>> m;
    LoadMatrixFile(matrix, x, y, m, true);
    FindMaxBin(x, y, m, true);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The table writer says the same for each basin it takes.
    ::testing::internal::CaptureStderr();
    WriteBasinsTable(dir.File("t.dat"), matrix, 3, true);
    const std::string tableErr = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    // Called only for its debug output; the returned table is not needed here.
    LiteralBasinsTable(matrix, 3, true);
    const std::string literalErr = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(tableErr, literalErr);
    // These are the second and third searches: the 3 left at column 2, row 2, then a matrix of
    // zeros, where the first cell wins.
    EXPECT_NE(tableErr.find("fMaxBin  3\niMaxBinX 2\niMaxBinY 2\nfMaxBin  0\niMaxBinX 0\niMaxBinY 0\n"),
              std::string::npos)
        << tableErr;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind("vfVectX 3 : 0 1 2 \nvfVectY 3 : 0 1 2 \nvvfMatrix 0 0 5\nvvfMatrix 0 1 9\n", 0), 0u)
        << err;
    EXPECT_NE(err.find("vvfMatrix 2 2 3\nfMaxBin  9\niMaxBinX 1\niMaxBinY 0\n"), std::string::npos) << err;
}

}  // namespace
