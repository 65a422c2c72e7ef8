// Numeric helpers: atom distances, index sorting and index combinations.
#pragma once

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
