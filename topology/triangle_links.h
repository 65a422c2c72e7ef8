// Groups of the links that lie among triangles.
#pragma once

#include <map>
#include <string>
#include <vector>

// Every link key -> the number of its connected group of links whose two ends
// both lie on a triangle (1 = the group of most nodes), 0 for every other
// link. Keys are taken with their ends in ascending order.
std::map<std::string, int> GroupTriangleLinks(const std::vector<std::string>& vsLinks);
