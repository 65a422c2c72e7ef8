#include "compare/netsimil.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <string_view>
#include <unordered_set>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// One link of the set with its presence in each network.
struct SetLink {
    const std::string* key;
    bool in1;
    bool in2;
};

std::vector<SetLink> BuildLinkSet(bool both, const std::vector<std::string>& presel, const VGRClass& net1,
                                  const VGRClass& net2)
{
    std::vector<SetLink> set;
    if (presel.empty()) {
        set.reserve(net1.vsSeleLinks.size());
        for (const std::string& key : net1.vsSeleLinks) set.push_back({&key, true, net2.IsSeleLink(key)});
        if (both) {
            // A link of net2 joins unless the set holds it: net1 selects it,
            // or it came earlier in net2's own list.
            std::unordered_set<std::string_view> added;
            for (const std::string& key : net2.vsSeleLinks) {
                if (net1.IsSeleLink(key) || !added.insert(key).second) continue;
                set.push_back({&key, false, true});
            }
        }
        return set;
    }
    for (const std::string& key : presel) {
        const bool in1 = net1.IsSeleLink(key);
        if (in1) {
            set.push_back({&key, true, net2.IsSeleLink(key)});
        } else if (both && net2.IsSeleLink(key)) {
            set.push_back({&key, false, true});
        }
    }
    return set;
}

float ValueIn(const VGRClass& net, const std::string& key, bool present, const std::string& valueType)
{
    if (!present) return 0.0f;
    if (valueType == "pres") return 1.0f;
    const auto& map = valueType == "freq" ? net.mLinkFreq : net.mLinkForce;
    const auto it = map.find(key);
    return it == map.end() ? 0.0f : it->second;
}

}  // namespace

float CalcNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                   const std::vector<std::string>& vsPreselLinks, const VGRClass& net1, const VGRClass& net2)
{
    const std::vector<SetLink> set = BuildLinkSet(sTestMode == "both", vsPreselLinks, net1, net2);
    if (vgrenv.bDebugFlag) std::cerr << "{CalcNetSimil} there are " << set.size() << " unique links\n";
    if (set.empty()) {
        std::cerr << "warning: no links to compare\n";
        return 0.0f;
    }
    const float n = static_cast<float>(set.size());

    if (sSimilType == "cos") {
        float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
        for (const SetLink& l : set) {
            const float x = ValueIn(net1, *l.key, l.in1, sValueType);
            const float y = ValueIn(net2, *l.key, l.in2, sValueType);
            sxy += x * y;
            sxx += x * x;
            syy += y * y;
        }
        if (sxx == 0.0f || syy == 0.0f) return sxx == syy ? 1.0f : 0.0f;
        return sxy / (std::sqrt(syy) * std::sqrt(sxx));
    }
    if (sSimilType == "isdiff") {
        float sum = 0.0f, lo = 0.0f, hi = 0.0f;
        bool first = true;
        for (const SetLink& l : set) {
            const float a = std::fabs(ValueIn(net1, *l.key, l.in1, sValueType) -
                                      ValueIn(net2, *l.key, l.in2, sValueType));
            sum += a;
            if (first || a < lo) lo = a;
            if (first || a > hi) hi = a;
            first = false;
        }
        // Every difference the same: the networks agree only when it is 0;
        // any other common difference leaves no scale to rank it on.
        if (hi - lo == 0.0f) return lo == 0.0f ? 1.0f : 0.0f;
        return 1.0f - (sum / n - lo) / (hi - lo);
    }
    float common = 0.0f, ratios = 0.0f;
    for (const SetLink& l : set) {
        if (l.in1 && l.in2) common += 1.0f;
        const float x = ValueIn(net1, *l.key, l.in1, sValueType);
        const float y = ValueIn(net2, *l.key, l.in2, sValueType);
        const float lo = std::min(x, y), hi = std::max(x, y);
        // Two zeros agree.
        ratios += lo == 0.0f && hi == 0.0f ? 1.0f : lo / hi;
    }
    if (sSimilType == "lratio") return common / n;
    if (sSimilType == "wratio") return ratios / n;
    return (common / n + ratios / n) * 0.5f;  // "lwratio"
}

std::vector<std::string> ReadLinksFile(const std::string& fileName)
{
    std::ifstream in(fileName);
    if (!in) Fail("error: unable to open links file: " + fileName);
    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    std::string line;
    for (long long lineNo = 1; std::getline(in, line); ++lineNo) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = Split(line, "");
        if (words.size() < 2) {
            std::cerr << "warning: line " << lineNo << " of links file " << fileName
                      << " names fewer than two nodes: skipped\n";
            continue;
        }
        std::string key = MakeLinkKey(words[0], words[1]);
        if (seen.insert(key).second) links.push_back(std::move(key));
    }
    return links;
}
