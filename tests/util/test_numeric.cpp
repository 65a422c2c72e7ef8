/*
 * Checks the distance, the index sort, the listing of combinations and the fast decimal reader.
 * Fixed inputs pin exact results. Random inputs check properties instead: that the sorted indices
 * are a permutation in the right order, and that a decimal read fast equals the one strtod reads.
 * The combination functions append to the vector they get, so a test clears it before it compares
 * the whole content again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <random>
#include <vector>

#include "support/number_texts.h"
#include "util/numeric.h"

namespace {

using Combos = std::vector<std::vector<int>>;

TEST(Distance, EuclideanInSinglePrecision)
{
    EXPECT_EQ(Distance({0, 0, 0}, {3, 4, 0}), 5.0f);
    EXPECT_EQ(Distance({1.5f, -2, 7}, {1.5f, -2, 7}), 0.0f);
    EXPECT_EQ(Distance({0, 0, 0}, {0, 0, -4.5f}), 4.5f);
}

TEST(ArgSort, AscendingAndDescending)
{
    EXPECT_EQ(ArgSort({0.5f, 2.0f, 1.0f}, false), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(ArgSort({0.5f, 2.0f, 1.0f}, true), (std::vector<int>{1, 2, 0}));
    EXPECT_TRUE(ArgSort({}, true).empty());
}

TEST(ArgSort, TiesAndNotANumberGiveOrderedPermutation)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng(3);
    for (int t = 0; t < 200; ++t) {
        std::vector<float> v(rng() % 60);
        // About one value in seven is not a number and the rest are whole numbers from 0 to 4, so
        // ties are frequent.
        for (auto& x : v)
            x = (rng() % 7 == 0) ? nan : static_cast<float>(rng() % 5);
        for (bool desc : {false, true}) {
            std::vector<int> idx = ArgSort(v, desc);
            // If the sorted copy reads 0 to n - 1, no index was lost or given twice.
            std::vector<int> sorted = idx;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < static_cast<int>(sorted.size()); ++i)
                ASSERT_EQ(sorted[i], i);
            // Numbers first in the requested order, not-a-number values last.
            bool seenNan = false;
            for (std::size_t i = 0; i < idx.size(); ++i) {
                const float x = v[idx[i]];
                if (std::isnan(x)) {
                    seenNan = true;
                    continue;
                }
                ASSERT_FALSE(seenNan);
                // The check on seenNan has passed here, so the previous value is a number too; a
                // not-a-number neighbour would fail either comparison.
                if (i > 0) {
                    ASSERT_TRUE(desc ? v[idx[i - 1]] >= x : v[idx[i - 1]] <= x);
                }
            }
        }
    }
}

TEST(Combinations, SizesInOrderLexicographic)
{
    Combos out;
    Combinations(4, 2, 3, out);
    EXPECT_EQ(out, (Combos{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}, {0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}));

    out.clear();
    // Size 0 has exactly one combination, the empty one, and it comes before those of size 1.
    Combinations(3, 0, 1, out);
    EXPECT_EQ(out, (Combos{{}, {0}, {1}, {2}}));

    out.clear();
    Combinations(2, 3, 3, out);
    EXPECT_TRUE(out.empty());
    Combinations(5, 3, 2, out);
    EXPECT_TRUE(out.empty());
    Combinations(3, -2, -1, out);
    EXPECT_TRUE(out.empty());
}

TEST(Combinations, AppendsAndCountsAllSubsets)
{
    Combos out = {{9}};
    Combinations(10, 2, 10, out);
    EXPECT_EQ(out.front(), std::vector<int>{9});
    // Of the 1024 subsets of ten items, the empty one and the ten single ones are too small, which
    // leaves 1013; the entry already in out makes 1014.
    EXPECT_EQ(out.size(), 1u + (1u << 10) - 10u - 1u);
}

TEST(CombinationsRec, RestoresCurrent)
{
    Combos out;
    // The 7 is a prefix chosen beforehand: it leads each result, and the recursion must take off
    // only what it added itself.
    std::vector<int> cur = {7};
    CombinationsRec(3, 0, 2, cur, out);
    EXPECT_EQ(cur, std::vector<int>{7});
    EXPECT_EQ(out, (Combos{{7, 0, 1}, {7, 0, 2}, {7, 1, 2}}));
}

// Where the fast reader takes a decimal it gives strtod's double to the bit
// and takes strtod's characters; what it leaves to strtod is what it cannot
// read exactly. On decimals as tables write them (up to 15 digits and past)
// and on text of the characters a number is made of.
TEST(PlainDecimal, GivesWhatStrtodGivesOrLeavesItToStrtod)
{
    std::mt19937 random(20261217);
    std::vector<std::string> texts = {"0", "-0", "-0.", "+.5", ".", "-", "+", "1e5", "0x1p3", "1..5", "--1",
                                      "123456789012345", "1234567890123456", "0.000000000000001",
                                      "-99999999.9999999", "9007199254740993", "1.5 2", "7,5", "inf", "nan", ""};
    tvtest::AppendNumberTexts(random, 40000, 0, 15, -1e6, 1e6, 20, texts);
    std::int64_t taken = 0;
    for (const std::string& t : texts) {
        double fast = 0.0;
        std::size_t end = 0;
        if (!PlainDecimal(t, fast, end)) continue;
        ++taken;
        char* stop = nullptr;
        const double literal = std::strtod(t.c_str(), &stop);
        // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::memcmp(&fast, &literal, sizeof fast), 0) << "``" << t << "''";
        EXPECT_EQ(end, static_cast<std::size_t>(stop - t.c_str())) << "``" << t << "''";
    }
    // Refused texts are skipped above, so without this floor a reader that refused everything
    // would pass.
    EXPECT_GT(taken, 40000);
    double v = 0.0;
    std::size_t end = 0;
    EXPECT_FALSE(PlainDecimal("1234567890123456", v, end));  // 16 digits: not exact as m / 10^k
    EXPECT_FALSE(PlainDecimal("2.5e3", v, end));
    EXPECT_FALSE(PlainDecimal("-.", v, end));
}

}  // namespace
