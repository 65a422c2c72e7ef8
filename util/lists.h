// List comparison and set operations over lists of node ids and link keys.
// Lists keep their order and repeats as each function states; lookups use
// hash sets so that every function is linear in the sizes of its inputs.
#pragma once

#include <map>
#include <string>
#include <vector>

// holder is emptied, then holds three lists: only in a, in both, only in b.
void CompareLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::vector<std::vector<std::string>>& holder);
std::vector<std::vector<std::string>> CompareLists(const std::vector<std::string>& a,
                                                   const std::vector<std::string>& b);

// Each distinct element once, in order of first occurrence.
std::vector<std::string> UniqueStrings(const std::vector<std::string>& list);
// a (repeats kept) followed by the elements of b not yet in the result.
std::vector<std::string> UnionStrings(const std::vector<std::string>& a,
                                      const std::vector<std::string>& b);
// Number of positions of a whose element occurs in b.
int CountCommon(const std::vector<std::string>& a, const std::vector<std::string>& b);
// Share of a covered by b, in percent; 0 for an empty a.
float OverlapPercent(const std::vector<std::string>& a, const std::vector<std::string>& b);

std::map<std::string, float> IntMapToFloatMap(const std::map<std::string, int>& in);
// Values stretched linearly onto 0..100; all values equal give 0 everywhere.
std::map<std::string, float> RescaleMapToPercent(const std::map<std::string, float>& in);

// Group number of every node of a list of link keys (connected groups).
std::map<std::string, int> Node2Cluster(const std::vector<std::string>& links, bool sorted);
