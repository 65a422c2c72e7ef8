// The distribution of the correlation values of node pairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "e2e/stand_in_drawing.h"
#include "output/corrpairs.h"
#include "psg/psgfixtures.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"

namespace {

using psgtest::Rows;
using tvtest::ReadAll;

// Each value gets its own key, p0, p1 and so on, so equal values count as separate pairs. The name
// matters only where the base name of the output is empty.
VGRClass WithCorr(const std::string& name, const std::vector<float>& values)
{
    VGRClass net;
    net.sName = name;
    for (std::size_t i = 0; i < values.size(); ++i) net.mLinkCorr["p" + std::to_string(i)] = values[i];
    return net;
}

// The rows of a table as label -> percentages.
std::map<std::string, std::vector<std::string>> ByLabel(const std::string& path)
{
    std::map<std::string, std::vector<std::string>> out;
    auto rows = Rows(path, ",");
    // Starts at 1 to leave out the header row; the first cell becomes the label and the remaining
    // cells stay in column order, one per network.
    for (std::size_t i = 1; i < rows.size(); ++i)
        out[rows[i][0]] = std::vector<std::string>(rows[i].begin() + 1, rows[i].end());
    return out;
}

struct BinCase {
    const char* name;
    std::vector<float> values;
    // Counts the header too: 12 for the eleven labels from 0 to 1 in steps of 0.1, or 22 when the
    // ten negative labels are there as well.
    std::size_t lines;
    std::map<std::string, std::string> nonZero;  // every other row reads 0
};

// The tables are what these tests look at: the charts beside them are drawn
// by the stand-in (the writers' pictures are drawn by gnuplot in the tests
// of the plots).
class CorrBinTable : public ::testing::TestWithParam<BinCase> {
protected:
    void SetUp() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
    const tvtest::StandInGnuplot gnuplot;
};

TEST_P(CorrBinTable, RowsOfTheDistribution)
{
    const BinCase& tc = GetParam();
    WriteCorrPairsDist(WithCorr("n", tc.values), dir.file("c"));
    const std::string table = dir.file("c_corrpairs_dist.csv");
    auto rows = Rows(table, ",");
    // Must stop the test on a mismatch, since the lines below index the first rows directly.
    ASSERT_EQ(rows.size(), tc.lines);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Corr", "Pairs"}));
    // The negative half is written as a whole or left out, so the first label tells which of the
    // two forms the table has.
    EXPECT_EQ(rows[1][0], tc.lines == 22 ? "-1" : "0");
    EXPECT_EQ(rows.back()[0], "1");
    for (const auto& [label, pct] : ByLabel(table)) {
        auto it = tc.nonZero.find(label);
        EXPECT_EQ(pct.at(0), it == tc.nonZero.end() ? "0" : it->second) << "row " << label;
    }
    // An empty network has a total of zero, and a plain division by it would put nan into the
    // cells.
    EXPECT_EQ(ReadAll(table).find("nan"), std::string::npos);
}

// As floats these do not sit on the halves they are written as. 0.95f is slightly below 0.95 and
// rounds to 0.9, 0.85f is slightly above and also rounds to 0.9, and 0.05f rounds up to 0.1.
// Binning the decimal text instead would move the first one to 1.
const float kNear095 = 0.95f, kNear085 = 0.85f, kNear005 = 0.05f;

// Values are rounded to one decimal with halves away from zero, so 0.25 goes to 0.3 and -0.25 to
// -0.3. A result beyond the range is held at the end: 1.06 rounds to 1.1 and counts under 1. The
// value -0.04 rounds to zero and must neither print as "-0" nor bring in the negative rows. NaN is
// left out of the total as well, which is why the single 0.4 beside it reads 100.
INSTANTIATE_TEST_SUITE_P(
    Values, CorrBinTable,
    ::testing::Values(
        BinCase{"HalvesAwayFromZero", {0.25f, -0.25f}, 22, {{"0.3", "50"}, {"-0.3", "50"}}},
        BinCase{"SinglePrecisionNeighbours", {kNear095, kNear085, kNear005, -0.04f}, 12,
                {{"0.9", "50"}, {"0.1", "25"}, {"0", "25"}}},
        BinCase{"EndsOfTheRange", {1.0f, -1.0f}, 22, {{"1", "50"}, {"-1", "50"}}},
        BinCase{"BeyondOneCountsInTheEndBins", {1.06f, 0.5f}, 12, {{"1", "50"}, {"0.5", "50"}}},
        BinCase{"BelowMinusOneCountsInTheEndBin", {-1.06f, 0.5f}, 22, {{"-1", "50"}, {"0.5", "50"}}},
        BinCase{"FourValues", {0.25f, 0.31f, 0.95f, -0.12f}, 22, {{"-0.1", "25"}, {"0.3", "50"}, {"0.9", "25"}}},
        BinCase{"OneOfThree", {0.1f, 0.2f, 0.21f}, 12, {{"0.1", "33.3333"}, {"0.2", "66.6667"}}},
        BinCase{"AllInOneBin", {0.7f, 0.71f, 0.69f}, 12, {{"0.7", "100"}}},
        BinCase{"NotANumberIsLeftOut", {std::numeric_limits<float>::quiet_NaN(), 0.4f}, 12, {{"0.4", "100"}}},
        BinCase{"NoValuesGiveZeros", {}, 12, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class CorrPairs : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
    const tvtest::StandInGnuplot gnuplot;
};

TEST_F(CorrPairs, EmptyBaseNameTakesTheBaseNameOfTheNetwork)
{
    // An empty base name writes relative to the working directory, so the test moves into its own
    // one first. The directory part of the network name must not be used.
    tvtest::InDirectory in(dir.str());
    WriteCorrPairsDist(WithCorr("../some/where/net", {0.5f}), "");
    EXPECT_FALSE(ReadAll(dir.file("net_corrpairs_dist.csv")).empty());
}

TEST_F(CorrPairs, ExistingTableIsReplaced)
{
    // The old content is far longer than the new table, so writing over it without truncation
    // would leave some x behind.
    tvtest::WriteAll(dir.file("c_corrpairs_dist.csv"), std::string(5000, 'x'));
    WriteCorrPairsDist(WithCorr("n", {0.5f}), dir.file("c"));
    EXPECT_EQ(ReadAll(dir.file("c_corrpairs_dist.csv")).find('x'), std::string::npos);
}

TEST_F(CorrPairs, UnwritableTableEndsTheStep)
{
    const std::string base = dir.file("missing/c");
    // The call ends the process, so it runs in a child of the test. The pattern is anchored at
    // both ends and so allows no other output on standard error.
    EXPECT_EXIT(tvtest::Guard([&] { WriteCorrPairsDist(WithCorr("n", {0.5f}), base); }),
                ::testing::ExitedWithCode(1), "^unable to write file: .*missing/c_corrpairs_dist.csv: No such file or directory\n$");
}

TEST_F(CorrPairs, TwoNetworksSideBySide)
{
    // Each column is a share of its own network: 0.3 is one of four values in the first, 25, and
    // one of two in the second, 50.
    WriteCorrPairsDistDiff(WithCorr("A", {0.3f, 0.5f, 0.6f, 0.7f}), WithCorr("B", {0.3f, 0.9f}), dir.file("d"));
    auto rows = Rows(dir.file("d_corrpairs_dist.csv"), ",");
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Corr", "Net1Pairs", "Net2Pairs"}));
    EXPECT_EQ(ByLabel(dir.file("d_corrpairs_dist.csv"))["0.3"], (std::vector<std::string>{"25", "50"}));
}

TEST_F(CorrPairs, NegativeRowsOfEitherNetworkAppearForBoth)
{
    // The negative value is in the second network only, yet both share one list of labels, so the
    // first gets a 0 in the row of -0.5.
    WriteCorrPairsDistDiff(WithCorr("A", {0.3f}), WithCorr("B", {-0.5f, 0.5f}), dir.file("d"));
    auto byLabel = ByLabel(dir.file("d_corrpairs_dist.csv"));
    EXPECT_EQ(byLabel.size(), 21u);
    EXPECT_EQ(byLabel["-0.5"], (std::vector<std::string>{"0", "50"}));
    EXPECT_EQ(byLabel["0.3"], (std::vector<std::string>{"100", "0"}));

    // An empty network beside a filled one keeps its column, with 0 in each row.
    WriteCorrPairsDistDiff(WithCorr("A", {}), WithCorr("B", {0.5f}), dir.file("e"));
    auto rows = Rows(dir.file("e_corrpairs_dist.csv"), ",");
    ASSERT_EQ(rows.size(), 12u);
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][1], "0");
}

TEST_F(CorrPairs, TwoNetworkBaseNameFromBothNames)
{
    tvtest::InDirectory in(dir.str());
    // The directory part of the second name is dropped before the two names are joined with
    // "_vs_".
    WriteCorrPairsDistDiff(WithCorr("A", {0.1f}), WithCorr("x/B", {0.2f}), "");
    EXPECT_FALSE(ReadAll(dir.file("A_vs_B_corrpairs_dist.csv")).empty());
}

TEST_F(CorrPairs, StatisticsTablesOfTheBinLabels)
{
    WriteCorrPairsDist(WithCorr("n", {0.5f, 0.5f, 0.7f, 0.7f}), dir.file("c"));
    auto stats = Rows(dir.file("c_corrpairs_dist_info.csv"), ",");
    // Ten statistics follow the header. The average is (0.5 + 0.5 + 0.7 + 0.7) / 4 = 0.6.
    ASSERT_EQ(stats.size(), 11u);
    EXPECT_EQ(stats[0], (std::vector<std::string>{"Statistic", "Value"}));
    EXPECT_EQ(stats[1], (std::vector<std::string>{"MinValue", "0.5"}));
    EXPECT_EQ(stats[2], (std::vector<std::string>{"AvgValue", "0.6"}));
    EXPECT_EQ(stats[4], (std::vector<std::string>{"MaxValue", "0.7"}));

    WriteCorrPairsDistDiff(WithCorr("A", {0.3f}), WithCorr("B", {0.9f}), dir.file("d"));
    auto stats2 = Rows(dir.file("d_corrpairs_dist_info.csv"), ",");
    ASSERT_EQ(stats2.size(), 11u);
    EXPECT_EQ(stats2[0], (std::vector<std::string>{"Statistic", "Net1", "Net2"}));
    EXPECT_EQ(stats2[1], (std::vector<std::string>{"MinValue", "0.3", "0.9"}));
}

TEST_F(CorrPairs, TwoCurvePlotShowsTheNegativeRows)
{
    // Compares whole script lines, so a longer line that merely contains the text does not count.
    auto has = [](const GnuplotScript& script, const std::string& line) {
        return std::find(script.begin(), script.end(), line) != script.end();
    };
    const GnuplotScript plain = CorrPairsDistDiffScript("A", "B", "t.csv", "t.png", false);
    const GnuplotScript negative = CorrPairsDistDiffScript("A", "B", "t.csv", "t.png", true);
    EXPECT_TRUE(has(plain, "set xrange [0:]"));
    EXPECT_FALSE(has(negative, "set xrange [0:]"));
    EXPECT_TRUE(has(negative, "set xrange [-1:]"));
    // Network names and colours reach the plot.
    std::string all;
    // The colours stand inside longer lines, so they are searched for in the joined text and not
    // with the whole-line check.
    for (const std::string& line : negative) all += line + "\n";
    EXPECT_NE(all.find("#FF8000"), std::string::npos);
    EXPECT_NE(all.find("#CD80FF"), std::string::npos);
}

}  // namespace
