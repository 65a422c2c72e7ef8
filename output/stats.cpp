/*
 * Turns a CSV distribution file into a small table of statistics, and separately summarises a
 * plain vector of floats. WriteTable drives the file path: ReadDistribution parses the lines into
 * one Series per frequency column, ComputeStats reduces each Series to a SeriesStats, StatsRows
 * renders them side by side, and only then is the output written. Series stay as value and count
 * pairs, so a huge frequency costs no extra memory. Sums run in single precision, where the order
 * and number of additions affect the result. CalcVectorStats shares none of these helpers.
 */
#include "output/stats.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/strings.h"

namespace {

// Counts above this are refused: the sum of the counts must stay a 64-bit
// integer however many lines there are.
constexpr double kMaxCount = 4.0e15;

// One series as (value, count) pairs in file order, never expanded.
struct Series {
    std::vector<std::pair<float, std::int64_t>> entries;
    // Sum of the counts in entries. CountLine grows both together and adds only counts of at least
    // 1, so n is 0 exactly when entries is empty.
    std::int64_t n = 0;
};

// The defaults double as the result for a series that counted nothing. fValue and iCount are
// parallel, ranked from the most frequent value down, and unused ranks keep 0.
struct SeriesStats {
    float fMin = 0.0f;
    float fMean = 0.0f;
    float fStDev = 0.0f;
    float fMax = 0.0f;
    float fValue[3] = {0.0f, 0.0f, 0.0f};
    std::int64_t iCount[3] = {0, 0, 0};
};

// Text without a leading number reads as 0, and whatever follows the number is ignored, so "12abc"
// gives 12.
float FieldNumber(const std::string& field) { return static_cast<float>(std::strtod(field.c_str(), nullptr)); }

[[noreturn]] void FailNumber(const std::string& field, const std::string& fileName, std::int64_t lineNumber)
{
    Fail("error: invalid number ``" + field + "'' in distribution file: " + fileName +
         " at line: " + std::to_string(lineNumber));
}

// Adds the line's value to the series round(frequency) times.
void CountLine(Series& series, float value, const std::string& freqField, const std::string& fileName,
               std::int64_t lineNumber)
{
    const float freq = FieldNumber(freqField);
    if (!(freq > 0.0f)) return;  // zero, negative or not a number counts nothing
    const double rounded = std::round(static_cast<double>(freq));
    // An infinite frequency passes the test above and is stopped here, ahead of the cast, which is
    // undefined for a value the integer cannot hold.
    if (!(rounded <= kMaxCount)) FailNumber(freqField, fileName, lineNumber);
    const auto k = static_cast<std::int64_t>(rounded);
    // A frequency below one half rounds to 0, so 0.4 adds nothing, while 2.5 counts three times.
    if (k <= 0) return;
    // Compared by subtraction, since computing n + k first could itself overflow.
    if (series.n > INT64_MAX - k) FailNumber(freqField, fileName, lineNumber);
    series.entries.emplace_back(value, k);
    series.n += k;
}

// Reads the value column and `numSeries` frequency columns.
std::vector<Series> ReadDistribution(const std::string& fileName, std::size_t numSeries)
{
    std::ifstream in(fileName, std::ios::binary);
    std::error_code ec;
    // Opening a directory as a stream can succeed on some platforms, hence the separate test;
    // passing ec keeps is_directory from throwing.
    if (!in || std::filesystem::is_directory(fileName, ec)) Fail("unable to read file: " + fileName);
    std::vector<Series> series(numSeries);
    bool header = true;
    std::string line;
    std::int64_t lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (line.empty()) continue;
        if (header) {
            header = false;
            continue;
        }
        const std::vector<std::string> fields = Split(line, ",");
        if (fields.size() < numSeries + 1) continue;
        const float value = FieldNumber(fields[0]);
        // Checked before the frequencies, so "nan" or "inf" in the value column fails the file
        // even when the line would count nothing.
        if (!std::isfinite(value)) FailNumber(fields[0], fileName, lineNumber);
        for (std::size_t s = 0; s < numSeries; ++s) CountLine(series[s], value, fields[s + 1], fileName, lineNumber);
    }
    // A read error ends the getline loop just as the end of the file does; without this test a
    // partly read file would still yield a table.
    if (in.bad()) Fail("unable to read file: " + fileName);
    return series;
}

// Adds `value` to `sum` `count` times in single precision, as one addition
// per counted entry would. Once an addition no longer changes the sum no
// later one can, so the loop stops there.
float AddRepeatedly(float sum, float value, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i) {
        const float next = sum + value;
        // With sum at 16777216 and value 1 the next float is 16777216 again, so the loop ends
        // instead of running through a count that may reach 4.0e15.
        if (next == sum) break;
        sum = next;
    }
    return sum;
}

SeriesStats ComputeStats(const Series& series)
{
    SeriesStats st;
    if (series.n == 0) return st;
    st.fMin = st.fMax = series.entries.front().first;
    float sum = 0.0f;
    std::map<float, std::int64_t> counts;
    for (const auto& [value, k] : series.entries) {
        if (value > st.fMax) st.fMax = value;
        if (value < st.fMin) st.fMin = value;
        sum = AddRepeatedly(sum, value, k);
        // Lines that repeat a value are merged here, so the ranking below sees their total.
        counts[value] += k;
    }
    const float n = static_cast<float>(series.n);
    st.fMean = sum / n;
    float squares = 0.0f;
    // A second walk over the entries, because the deviations need the finished mean.
    for (const auto& [value, k] : series.entries) {
        const float d = value - st.fMean;
        squares = AddRepeatedly(squares, d * d, k);
    }
    st.fStDev = std::sqrt(squares / n);

    // Each pass takes the largest count left and zeroes it so that the next pass moves on. The map
    // runs in ascending value order and the comparison is strict, so a tie goes to the smaller
    // value: counts of 2 for 1, 2 for 3 and 1 for 5 rank as 1, 3, 5. With fewer than three
    // distinct values the loop stops early.
    for (int pass = 0; pass < 3; ++pass) {
        std::int64_t bestCount = 0;
        auto best = counts.end();
        for (auto it = counts.begin(); it != counts.end(); ++it) {
            if (it->second > bestCount) {
                bestCount = it->second;
                best = it;
            }
        }
        if (best == counts.end()) break;
        st.fValue[pass] = best->first;
        st.iCount[pass] = bestCount;
        best->second = 0;
    }
    return st;
}

// The share of a count in percent, 0 for an empty series. With
// singlePrecision the product by 100 is also taken in single precision.
float Share(std::int64_t count, std::int64_t n, bool singlePrecision)
{
    if (n == 0) return 0.0f;
    const float quotient = static_cast<float>(count) / static_cast<float>(n);
    if (singlePrecision) return quotient * 100.0f;
    // Rounds to float once, after the product, so the last digit can differ from the
    // single-precision branch. WriteTable uses this form for one series and the other for two.
    return static_cast<float>(static_cast<double>(quotient) * 100.0);
}

// The ten number rows of the table, one column per series.
std::string StatsRows(const std::vector<SeriesStats>& stats, const std::vector<Series>& series,
                      bool singlePrecisionShares, const std::string& fileName)
{
    static const char* const kLabels[10] = {"MinValue",        "AvgValue",       "StDevValue",
                                            "MaxValue",        "MostRecValue",   "MostRecFreq",
                                            "2ndMostRecValue", "2ndMostRecFreq", "3rdMostRecValue",
                                            "3rdMostRecFreq"};
    std::ostringstream out;
    for (int row = 0; row < 10; ++row) {
        out << kLabels[row];
        for (std::size_t s = 0; s < stats.size(); ++s) {
            const SeriesStats& st = stats[s];
            float v = 0.0f;
            switch (row) {
            case 0: v = st.fMin; break;
            case 1: v = st.fMean; break;
            case 2: v = st.fStDev; break;
            case 3: v = st.fMax; break;
            default: {
                // Rows 4 to 9 alternate value and share: row 7 gives pair 1 and is odd, so it
                // prints the share of the second most frequent value.
                const int pair = (row - 4) / 2;
                v = (row % 2 == 0) ? st.fValue[pair] : Share(st.iCount[pair], series[s].n, singlePrecisionShares);
            }
            }
            // Sums that overflowed single precision arrive here as infinity, and failing now
            // leaves the output file untouched.
            if (!std::isfinite(v)) Fail("error: statistics out of range in distribution file: " + fileName);
            out << ',' << static_cast<double>(v);
        }
        out << '\n';
    }
    return out.str();
}

// The whole input is read and the text finished before the write starts, which is what lets
// tableFile and distFile be the same path.
void WriteTable(const std::string& tableFile, const std::string& distFile, std::size_t numSeries)
{
    const std::vector<Series> series = ReadDistribution(distFile, numSeries);
    std::vector<SeriesStats> stats;
    for (const Series& s : series) stats.push_back(ComputeStats(s));
    const std::string text = std::string(numSeries == 1 ? "Statistic,Value\n" : "Statistic,Net1,Net2\n") +
                             StatsRows(stats, series, numSeries != 1, distFile);
    std::string reason;
    if (WriteFileAtomically(tableFile, text, reason) != AtomicWrite::Ok)
        Fail("unable to write to file: " + tableFile + ": " + reason);
}

}  // namespace

void WriteStatsTable(const std::string& tableFile, const std::string& distFile)
{
    WriteTable(tableFile, distFile, 1);
}

void WriteStatsTable2(const std::string& tableFile, const std::string& distFile)
{
    WriteTable(tableFile, distFile, 2);
}

std::vector<float> CalcVectorStats(const std::vector<float>& values)
{
    if (values.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
    float fMin = values.front();
    float fMax = values.front();
    float sum = 0.0f;
    float sumSquares = 0.0f;
    for (const float v : values) {
        if (v > fMax) fMax = v;
        if (v < fMin) fMin = v;
        sum += v;
        sumSquares += v * v;
    }
    const float n = static_cast<float>(values.size());
    const float mean = sum / n;
    // The values 1, 2, 3 give sum 6 and sumSquares 14, so (14 - 36 / 3) / 3 is about 0.667 and the
    // deviation about 0.816.
    float variance = (sumSquares - sum * sum / n) / n;
    if (variance < 0.0f) variance = 0.0f;  // rounding below zero for equal values
    return {fMin, fMax, mean, std::sqrt(variance)};
}
