// Literal reference version of the fast correlation pairs reader: the plain
// line-by-line loop that the block reader must reproduce exactly.
#pragma once

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "calc/corrfile.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace calcref {

// The reader as first written: line by line, each line split into words.
// A line whose correlation is no finite number is refused: the map is then
// empty and `refusedLine`, when given, is its number (from 1; 0 when none is
// refused).
inline CorrPairsMap LoadCorrFileLineByLine(const std::string& fileName, bool useAbs,
                                           const std::map<std::string, std::string>& labels, float floor,
                                           const std::string& mode, std::size_t* refusedLine = nullptr)
{
    if (refusedLine != nullptr) *refusedLine = 0;
    std::size_t lineNo = 0;
    std::ifstream in(fileName);
    const bool averaging = mode == "avg";
    // A pair's value, and for the average the number of its values.
    struct Entry {
        float value = 0.0f, count = 0.0f;
    };
    std::map<std::string, Entry> result;
    std::string line;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty() || line.find('#') != std::string::npos) continue;
        std::vector<std::string> f = Split(line, "");
        if (f.size() < 5) continue;
        std::string a = f[2], b = f[3];
        if (a == b) continue;
        if (auto it = labels.find(a); it != labels.end()) a = it->second;
        if (auto it = labels.find(b); it != labels.end()) b = it->second;
        float v = static_cast<float>(std::strtod(f[4].c_str(), nullptr));
        if (!std::isfinite(v)) {
            if (refusedLine != nullptr) *refusedLine = lineNo;
            return CorrPairsMap();
        }
        if (useAbs) v = std::fabs(v);
        if (!(v > floor)) continue;
        std::string key = MakeLinkKey(a, b);
        Entry& e = result[key];
        if (averaging) {
            e.value += v;
            e.count += 1.0f;
        } else if (mode == "max") {
            if (v > e.value) e.value = v;
        } else {
            e.value += v;
        }
    }
    if (averaging)
        for (auto& [key, e] : result) e.value = e.value / e.count;
    CorrPairsMap out;
    for (const auto& [key, e] : result) out.emplace(key, e.value);
    return out;
}

}  // namespace calcref
