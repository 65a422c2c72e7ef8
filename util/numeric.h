// Numeric helpers: atom distances, index sorting and index combinations, and
// the fast reading of a plain decimal.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Euclidean distance of two points {x, y, z}.
float Distance(const std::vector<float>& a, const std::vector<float>& b);

// Positions 0..n-1 ordered by value (descending: largest first). Not-a-number
// values sort after every number, so the ordering stays strict weak.
std::vector<int> ArgSort(const std::vector<float>& values, bool descending);

// Appends every combination of k indices out of 0..n-1, for k = kmin..kmax,
// each size in lexicographic order. The output is appended to, never cleared.
void Combinations(int n, int kmin, int kmax, std::vector<std::vector<int>>& out);
void CombinationsRec(int n, int start, int k, std::vector<int>& current,
                     std::vector<std::vector<int>>& out);

// The plain decimal at the start of `text` (an optional sign, digits, an
// optional point and digits; at least one digit and at most 15), as strtod
// reads it: `value` is the double strtod gives and `end` the characters it
// takes. The digits m and the power of ten 10^k are exact doubles, and one
// IEEE division rounds m / 10^k correctly, as strtod rounds. false for
// anything else (no digit, more digits, an exponent or a hexadecimal form
// after the digits): the caller hands that to strtod.
bool PlainDecimal(std::string_view text, double& value, std::size_t& end);
