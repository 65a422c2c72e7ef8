#include "calc/corrfile.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"
#include "util/error.h"

CorrPairsMap LoadCorrFile(std::string fileName, bool useAbs, const std::map<std::string, std::string>& labels)
{
    std::ifstream in(fileName);
    if (!in) Fail("error: unable to open corr file: " + fileName);
    const std::string mode = vgrenv.sSharedLabsForce;
    const bool averaging = mode == "avg";
    CorrPairsMap result;
    std::map<std::string, float> count;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.find('#') != std::string::npos) continue;
        std::vector<std::string> f = Split(line, "");
        if (f.size() < 5) continue;
        std::string a = f[2], b = f[3];
        if (a == b) continue;
        if (auto it = labels.find(a); it != labels.end()) a = it->second;
        if (auto it = labels.find(b); it != labels.end()) b = it->second;
        float v = static_cast<float>(std::strtod(f[4].c_str(), nullptr));
        if (useAbs) v = std::fabs(v);
        if (!(v > vgrenv.fCorrFloor)) continue;
        std::string key = MakeLinkKey(a, b);
        auto [it, fresh] = result.try_emplace(key, 0.0f);
        if (averaging) {
            it->second += v;
            count[key] += 1.0f;  // a new key starts at 0
        } else if (mode == "max") {
            if (v > it->second) it->second = v;
        } else {
            it->second += v;
        }
    }
    if (averaging)
        for (auto& [key, value] : result) value = value / count[key];
    return result;
}
