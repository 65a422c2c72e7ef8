// Statistics tables of distribution files, and the vector statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/stats.h"
#include "support/guard.h"
#include "util/error.h"
#include "lifecycle/scratch.h"
#include "output/file_helpers.h"

namespace {

using outtest::ReadAll;
using outtest::WriteText;

// Checks the statistics tables written from distribution files, and CalcVectorStats, against
// worked numbers and a slow reference calculation. The reference path runs from Expand, which
// turns value and frequency lines into single entries, through LiteralStats, which gives ten
// numbers in the order of these labels, to Table, which prints them as text. The fixture writes a
// distribution into a scratch directory, runs a writer on it and returns the resulting file, so
// the two texts can be compared exactly. Other tests cover skipped lines, refused input and files
// that cannot be opened.
const char* const kLabels[10] = {"MinValue",       "AvgValue",        "StDevValue",     "MaxValue",
                                 "MostRecValue",   "MostRecFreq",     "2ndMostRecValue", "2ndMostRecFreq",
                                 "3rdMostRecValue", "3rdMostRecFreq"};

// A table from its ten numbers per column, as the writer formats them.
std::string Table(const std::string& header, const std::vector<std::vector<double>>& columns)
{
    // The stream keeps its default of six significant digits, so a share of 100/3 prints as
    // 33.3333. Exact text comparisons depend on this.
    std::ostringstream out;
    out << header << '\n';
    for (int row = 0; row < 10; ++row) {
        out << kLabels[row];
        for (const std::vector<double>& col : columns) out << ',' << col[static_cast<std::size_t>(row)];
        out << '\n';
    }
    return out.str();
}

// The statistics as the series is described: every counted occurrence held
// as its own entry, summed one entry at a time. 0 stands where the quotient
// over an empty series would be taken.
std::vector<double> LiteralStats(const std::vector<float>& entries, bool singlePrecisionShares)
{
    // Ten zeros, one per label; going on would read entries[0] and divide by zero.
    if (entries.empty()) return std::vector<double>(10, 0.0);
    float fMin = entries[0], fMax = entries[0], sum = 0.0f;
    std::map<float, int> counts;
    for (const float e : entries) {
        if (e > fMax) fMax = e;
        if (e < fMin) fMin = e;
        // Added in single precision and in entry order, because both affect the rounding and so
        // the digits printed.
        sum += e;
        ++counts[e];
    }
    const float n = static_cast<float>(entries.size());
    const float mean = sum / n;
    float squares = 0.0f;
    for (const float e : entries) squares += (e - mean) * (e - mean);
    std::vector<double> out{fMin, mean, std::sqrt(squares / n), fMax};
    for (int pass = 0; pass < 3; ++pass) {
        int best = 0;
        float value = 0.0f;
        // The map runs from the smallest value up and only a strictly larger count replaces the
        // best, so a tie goes to the smaller value: with 60 entries each of 1 and 2, the first
        // pass picks 1 and the second 2.
        for (const auto& [v, c] : counts) {
            if (c > best) {
                best = c;
                value = v;
            }
        }
        // A count of 0 can never beat best again, so the next pass finds the runner-up. When no
        // counts are left, value and share both stay 0.
        if (best > 0) counts[value] = 0;
        const float q = static_cast<float>(best) / n;
        // The two forms can differ in the last bit. The one-series table is compared with the
        // product taken in double, the two-series table with the one taken in float.
        const float share = singlePrecisionShares ? q * 100.0f : static_cast<float>(static_cast<double>(q) * 100.0);
        out.push_back(value);
        out.push_back(share);
    }
    return out;
}

std::vector<float> Expand(const std::vector<std::pair<float, float>>& lines)
{
    std::vector<float> entries;
    for (const auto& [value, freq] : lines) {
        // Written as a negation so that a NaN frequency is skipped along with zero and negative
        // ones.
        if (!(freq > 0.0f)) continue;
        const long k = std::lround(freq);
        for (long i = 0; i < k; ++i) entries.push_back(value);
    }
    return entries;
}

// Every call of One or Two reuses the same two file names in the test's scratch directory. The
// table is returned as a string, so an earlier result survives the next call.
class StatsTables : public ::testing::Test {
protected:
    ScratchDir dir;
    std::string Dist(const std::string& text)
    {
        WriteText(dir.File("x_dist.csv"), text);
        return dir.File("x_dist.csv");
    }
    std::string One(const std::string& text)
    {
        WriteStatsTable(dir.File("x_dist_info.csv"), Dist(text));
        return ReadAll(dir.File("x_dist_info.csv"));
    }
    std::string Two(const std::string& text)
    {
        WriteStatsTable2(dir.File("x_dist_info.csv"), Dist(text));
        return ReadAll(dir.File("x_dist_info.csv"));
    }
};

TEST_F(StatsTables, WorkedSeries)
{
    struct Case {
        const char* dist;
        std::vector<double> stats;
    };
    const Case cases[] = {
        {"Val,Freq\n1,50\n2,30\n3,20\n", {1, 1.7, 0.781025, 3, 1, 50, 2, 30, 3, 20}},
        {"Val,Freq\n5,0.49\n7,0.5\n9,2.5\n", {7, 8.5, 0.866025, 9, 9, 75, 7, 25, 0, 0}},
        {"Val,Freq\n0.1,33.3\n0.2,33.3\n0.3,33.4\n",
         {0.1, 0.2, 0.0816497, 0.3, 0.1, 33.3333, 0.2, 33.3333, 0.3, 33.3333}},
        // Shares come from the rounded counts; equal counts rank the smaller value first.
        {"Val,Freq\n2,60\n1,60\n", {1, 1.5, 0.5, 2, 1, 50, 2, 50, 0, 0}},
        {"Val,Freq\n4,10\n", {4, 4, 0, 4, 4, 100, 0, 0, 0, 0}},
        // A value on two lines gathers both counts; negative values and 0 count.
        {"Val,Freq\n-1,1\n0,2\n-1,2\n", {-1, -0.6, 0.489898, 0, -1, 60, 0, 40, 0, 0}},
        // Empty lines before the header do not make it; a numeric header is still the header.
        {"\n\n1,99\n\n3,1\n", {3, 3, 0, 3, 3, 100, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string got = One(c.dist);
        std::istringstream lines(got);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "Statistic,Value");
        for (int row = 0; row < 10; ++row) {
            ASSERT_TRUE(std::getline(lines, line)) << c.dist;
            const std::string label = std::string(kLabels[row]) + ",";
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            ASSERT_EQ(line.rfind(label, 0), 0u) << line;
            EXPECT_NEAR(std::stod(line.substr(label.size())), c.stats[static_cast<std::size_t>(row)], 1e-5)
                << c.dist << " row " << kLabels[row];
        }
        // No eleventh row may follow.
        EXPECT_FALSE(std::getline(lines, line));
    }
}

TEST_F(StatsTables, TheFirstTableExactly)
{
    EXPECT_EQ(One("Val,Freq\n1,50\n2,30\n3,20\n"),
              "Statistic,Value\nMinValue,1\nAvgValue,1.7\nStDevValue,0.781025\nMaxValue,3\nMostRecValue,1\n"
              "MostRecFreq,50\n2ndMostRecValue,2\n2ndMostRecFreq,30\n3rdMostRecValue,3\n3rdMostRecFreq,20\n");
}

TEST_F(StatsTables, NothingCountedGivesZerosNotNan)
{
    const std::string zeros = Table("Statistic,Value", {std::vector<double>(10, 0.0)});
    // Covers a file without even a header, a header alone, and lines that add no entry: 0.2 rounds
    // to 0, and a NaN frequency counts nothing, whereas a NaN value with a positive count is
    // refused.
    for (const char* dist : {"", "Val,Freq\n", "Val,Freq\n1,0.2\n2,0\n3,-4\n4,x\n5,nan\n"})
        EXPECT_EQ(One(dist), zeros) << dist;
}

TEST_F(StatsTables, LinesWithTooFewFieldsAreSkipped)
{
    // A line needs one field more than there are series: two here, three for the two-series table
    // below.
    EXPECT_EQ(One("Val,Freq\n7\n1,50\n\n"), One("Val,Freq\n1,50\n"));
    EXPECT_EQ(Two("Val,F1,F2\n2,5\n1,50,25\n"), Two("Val,F1,F2\n1,50,25\n"));
}

TEST_F(StatsTables, CarriageReturnsAndTrailingTextAreIgnored)
{
    EXPECT_EQ(One("Val,Freq\r\n1,50\r\n2,30abc\r\n3,20"), One("Val,Freq\n1,50\n2,30\n3,20\n"));
}

TEST_F(StatsTables, TwoSeriesAreJudgedSeparately)
{
    // The second series holds 0, 0 and 0.3, which all round to no entries, so its column is zeros
    // while the first column is unaffected.
    const std::string got = Two("Val,Freq1,Freq2\n1,50,0\n2,30,0\n3,20,0.3\n");
    EXPECT_EQ(got, Table("Statistic,Net1,Net2", {LiteralStats(Expand({{1, 50}, {2, 30}, {3, 20}}), true),
                                                 std::vector<double>(10, 0.0)}));
    // The inner find gives the end of the header and the outer one the end of the first row, so
    // the substring is exactly two lines.
    EXPECT_EQ(got.substr(0, got.find('\n', got.find('\n') + 1)), "Statistic,Net1,Net2\nMinValue,1,0");
}

TEST_F(StatsTables, MayReplaceTheDistributionFileItself)
{
    const std::string dist = Dist("Val,Freq\n1,50\n2,30\n3,20\n");
    // Input and output are the same path, so the distribution must be read in full before the
    // table replaces it.
    WriteStatsTable(dist, dist);
    EXPECT_EQ(ReadAll(dist).rfind("Statistic,Value\nMinValue,1\nAvgValue,1.7\n", 0), 0u);
}

TEST_F(StatsTables, UnopenableFilesEndTheCommand)
{
    const std::string table = dir.File("t_dist_info.csv");
    // One path does not exist; the other is a directory, which cannot be read as a distribution.
    for (const std::string& dist : {dir.File("none.csv"), dir.Path()}) {
        EXPECT_EXIT(tvtest::Guard([&] { WriteStatsTable(table, dist); }), ::testing::ExitedWithCode(1),
                    "unable to read file: " + dist);
        // The input has to fail before the output is created, so no table is left behind.
        EXPECT_FALSE(std::ifstream(table).good());
    }

    const std::string dist = Dist("Val,Freq\n1,50\n");
    const std::string bad = dir.File("no/dir/t.csv");
    for (auto* writer : {&WriteStatsTable, &WriteStatsTable2}) {
        try {
            writer(bad, dist);
            // Reached only if the writer returns instead of throwing.
            ADD_FAILURE();
        } catch (const FatalError& e) {
            EXPECT_STREQ(e.what(), ("unable to write to file: " + bad + ": No such file or directory").c_str());
            EXPECT_EQ(e.Status(), 1);
        }
    }
    EXPECT_EQ(ReadAll(dist), "Val,Freq\n1,50\n");
}

TEST_F(StatsTables, RefusesValuesAndCountsOutOfRange)
{
    for (const char* dist : {"Val,Freq\nnan,5\n", "Val,Freq\ninf,5\n", "Val,Freq\n1,1e300\n", "Val,Freq\n1,inf\n"}) {
        try {
            One(dist);
            ADD_FAILURE() << dist;
        } catch (const FatalError& e) {
            EXPECT_NE(std::string(e.what()).find("in distribution file: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("at line: 2"), std::string::npos) << e.what();
        }
    }
}

TEST_F(StatsTables, RefusesSumsBeyondSinglePrecision)
{
    // Each number fits a float, but the results do not: 3e38 twice sums to 6e38, above the float
    // limit of about 3.4e38, and 1e20 with -1e20 has mean 0 but squares of 1e40.
    for (const char* dist : {"Val,Freq\n3e38,2\n", "Val,Freq\n1e20,1\n-1e20,1\n"}) {
        try {
            One(dist);
            ADD_FAILURE() << dist;
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "error: statistics out of range in distribution file: " + dir.File("x_dist.csv"));
        }
        EXPECT_FALSE(std::ifstream(dir.File("x_dist_info.csv")).good()) << dist;
    }
}

// Expanding these 3e9 entries as floats would take 12 GB, and their number exceeds a signed 32-bit
// int. A float sum of 3s sticks at 67108864, where neighbouring floats are 8 apart and adding 3
// rounds back. The minimum and the most frequent value do not depend on that sum.
TEST_F(StatsTables, LargeCountsNeedNoExpandedSeries)
{
    // Two thousand million entries: the sums stop changing long before.
    const std::string got = One("Val,Freq\n3,2000000000\n5,1000000000\n");
    EXPECT_NE(got.find("MostRecValue,3\nMostRecFreq,66.6667\n"), std::string::npos) << got;
    EXPECT_NE(got.find("MinValue,3\n"), std::string::npos) << got;
}

TEST_F(StatsTables, EqualTheExpandedSeriesOnRandomDistributions)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1512);
    std::uniform_int_distribution<int> numLines(0, 12);
    // Thirteen possible values over up to twelve lines make repeated values and equal counts
    // common.
    std::uniform_int_distribution<int> valueIndex(-6, 6);
    std::uniform_real_distribution<float> freqDist(-2.0f, 60.0f);
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<std::pair<float, float>> s1, s2;
        std::ostringstream dist;
        dist << "Val,Freq1,Freq2\n";
        const int lines = numLines(rng);
        for (int i = 0; i < lines; ++i) {
            const float value = static_cast<float>(valueIndex(rng)) * 0.35f;
            // About one line in nine gets exactly 0.5, the rounding tie; the remaining draws may
            // still be negative and count nothing.
            const float f1 = freqDist(rng) < 5.0f ? 0.5f : freqDist(rng);
            const float f2 = freqDist(rng);
            std::ostringstream v, a, b;
            // Nine significant digits are enough to bring any float back unchanged from its text.
            v.precision(9);
            a.precision(9);
            b.precision(9);
            v << value;
            a << f1;
            b << f2;
            dist << v.str() << ',' << a.str() << ',' << b.str() << '\n';
            // What the reader gets back from the text.
            s1.emplace_back(std::stof(v.str()), std::stof(a.str()));
            s2.emplace_back(std::stof(v.str()), std::stof(b.str()));
        }
        const std::vector<double> one = LiteralStats(Expand(s1), false);
        // Compared as text without tolerance, so the writer must round just as the entry-by-entry
        // sums do.
        ASSERT_EQ(One(dist.str()), Table("Statistic,Value", {one})) << dist.str();
        ASSERT_EQ(Two(dist.str()), Table("Statistic,Net1,Net2", {LiteralStats(Expand(s1), true),
                                                                LiteralStats(Expand(s2), true)}))
            << dist.str();
    }
}

TEST(CalcVectorStats, MinMaxMeanAndDeviation)
{
    EXPECT_EQ(CalcVectorStats({}), (std::vector<float>{0, 0, 0, 0}));
    // The order here is minimum, maximum, mean, deviation, unlike the tables. The sum is 40 over 8
    // entries, so the mean is 5; the squared differences add up to 32, and the root of 32/8 is 2.
    EXPECT_EQ(CalcVectorStats({2, 4, 4, 4, 5, 5, 7, 9}), (std::vector<float>{2, 9, 5, 2}));
    // Equal values whose rounding would leave the variance below zero.
    const std::vector<float> same(7, 0.1f);
    const std::vector<float> st = CalcVectorStats(same);
    EXPECT_EQ(st[0], 0.1f);
    EXPECT_EQ(st[1], 0.1f);
    // The square root of a variance even slightly below zero would be NaN.
    EXPECT_FALSE(std::isnan(st[3]));
    EXPECT_GE(st[3], 0.0f);
}

}  // namespace
