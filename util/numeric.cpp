/*
 * Small numeric helpers that keep no state between calls: point distance, index sorting,
 * enumeration of index combinations and a fast decimal reader. Combinations runs the recursive
 * CombinationsRec once per size, and both append to the caller's list. PlainDecimal returns false
 * for text it does not take and then leaves value and end untouched.
 */
#include "util/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

float Distance(const std::vector<float>& a, const std::vector<float>& b)
{
    // Each difference in single precision, squared and summed in double
    // precision, the running sum narrowed back to float after each step.
    float sum = 0.0f;
    // Reads three components, so both vectors must hold at least three elements; further ones are
    // ignored.
    for (int i = 0; i < 3; ++i) {
        float d = a[i] - b[i];
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(d) * static_cast<double>(d));
    }
    return static_cast<float>(std::pow(static_cast<double>(sum), 0.5));
}

std::vector<int> ArgSort(const std::vector<float>& values, bool descending)
{
    std::vector<int> idx(values.size());
    std::iota(idx.begin(), idx.end(), 0);
    // Not-a-number values go last in both directions; among numbers the
    // plain greater-than / less-than order.
    auto cmp = [&](int x, int y) {
        const float a = values[x];
        const float b = values[y];
        const bool na = std::isnan(a);
        const bool nb = std::isnan(b);
        if (na || nb)
            return !na && nb;
        return descending ? (a > b) : (a < b);
    };
    // std::sort is not stable, so positions with equal values may come out in any order.
    std::sort(idx.begin(), idx.end(), cmp);
    return idx;
}

void CombinationsRec(int n, int start, int k, std::vector<int>& current,
                     std::vector<std::vector<int>>& out)
{
    // A request for size 0 lands here at once and appends one empty combination.
    if (k == 0) {
        out.push_back(current);
        return;
    }
    // Stopping at n - k leaves enough indices for the remaining places: n = 4, k = 2 gives 01, 02,
    // 03, 12, 13, 23. For k > n the loop does not run and nothing is appended.
    for (int i = start; i <= n - k; ++i) {
        current.push_back(i);
        CombinationsRec(n, i + 1, k - 1, current, out);
        current.pop_back();
    }
}

void Combinations(int n, int kmin, int kmax, std::vector<std::vector<int>>& out)
{
    for (int k = kmin; k <= kmax; ++k) {
        if (k < 0)
            continue;  // no combination has a negative size
        std::vector<int> current;
        CombinationsRec(n, 0, k, current, out);
    }
}

bool PlainDecimal(std::string_view text, double& value, std::size_t& end)
{
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::uint64_t digits = 0;
    std::size_t count = 0, decimals = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            // Leading zeros count as digits too. The limit also keeps decimals at 15 or less, the
            // last index of kTens.
            if (++count > 15) return false;
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            if (point) ++decimals;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (count == 0) return false;
    // What follows may not continue a number strtod reads ("1e5", "0x1").
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'x' || text[i] == 'X')) return false;
    // "-12.50" gives digits 1250 and decimals 2, so 1250 / 100 = 12.5, negated below.
    const double magnitude = static_cast<double>(digits) / kTens[decimals];
    value = negative ? -magnitude : magnitude;
    end = i;
    return true;
}
