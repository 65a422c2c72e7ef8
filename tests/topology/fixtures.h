// Small networks written as text for the topology tests.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "topology/adjacency.h"
#include "util/linkkey.h"

namespace topotest {

// "A-B B-C" -> link keys, in the order written.
inline std::vector<std::string> LinksOf(const std::string& text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        auto dash = w.find('-');
        // The first dash splits the word, so "A-B-C" gives A and B-C; without a dash npos + 1
        // wraps to 0 and "A" becomes a link from A to itself.
        keys.push_back(MakeLinkKey(w.substr(0, dash), w.substr(dash + 1)));
    }
    return keys;
}

inline AdjacencyMap NetOf(const std::string& text)
{
    return BuildAdjacencyMap(LinksOf(text));
}

// "2:1,4:3" -> {2: 1, 4: 3}; "" -> {}.
inline OrbitDistribution DistOf(const std::string& text)
{
    OrbitDistribution d;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (item.empty()) continue;
        auto colon = item.find(':');
        // A key written twice keeps its last value, and an item that does not start with a number
        // makes stoll throw.
        d[std::stoll(item.substr(0, colon))] = std::stoll(item.substr(colon + 1));
    }
    return d;
}

}  // namespace topotest
