// Random loaded networks for the equivalence tests: a small pool of node ids
// shared by all networks of a seed (so the inputs overlap), strengths with
// few values (ties with each other and with the Imin), links without map
// entries, selected links and hubs chosen freely, correlations of pairs that
// are not links, and trajectory statistics.
#pragma once

#include <cctype>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace randnet {

inline std::vector<std::string> NodePool(std::mt19937& rng, int n)
{
    static const char* codes[] = {"D", "K", "L", "S", "G", "?", ""};
    std::uniform_int_distribution<int> c(0, 6);
    std::vector<std::string> pool;
    for (int k = 0; k < n; ++k) pool.push_back(std::string("A:P:") + codes[c(rng)] + std::to_string(k + 1));
    return pool;
}

// The one-letter code in a pool id ("" when the id has none).
inline std::string CodeOf(const std::string& node)
{
    const char c = node[node.rfind(':') + 1];
    return std::isdigit(static_cast<unsigned char>(c)) ? std::string() : std::string(1, c);
}

inline float Strength(std::mt19937& rng)
{
    static const float values[] = {0.0f, 1.0f, 2.0f, 2.5f, 3.0f, 3.33f, 4.71f, 7.125f, 12.0f, 0.1f};
    return values[std::uniform_int_distribution<int>(0, 9)(rng)];
}

// One network over part of the pool, as the loader leaves it.
inline VGRClass Network(std::mt19937& rng, const std::vector<std::string>& pool, int which)
{
    std::uniform_int_distribution<int> pct(0, 99);
    VGRClass net;
    static const char* names[] = {"a", "b", "a", "c"};
    net.sName = names[which % 4];
    net.sMol = "mol" + std::to_string(which);
    net.fImin = Strength(rng);
    net.vsPdbs = {"p" + std::to_string(pct(rng) % 3) + ".pdb"};
    if (pct(rng) < 40) net.vsPdbs.push_back("q.pdb");
    net.sMapPdb = net.vsPdbs[0];
    for (const std::string& pdb : net.vsPdbs)
        if (pct(rng) < 80) net.mStoredPdbs[pdb] = "text of " + pdb + " in " + net.sName;
    for (const std::string& node : pool) {
        if (pct(rng) < 25) continue;
        net.vsNodes.push_back(node);
        for (const std::string& pdb : net.vsPdbs) {
            if (pct(rng) < 15) continue;
            auto& rec = net.mNodeAttribs[pdb][node];
            const std::size_t colon = node.rfind(':');
            if (pct(rng) < 90) rec["mol1"] = CodeOf(node);
            rec["mol3"] = "R" + std::to_string(which);
            rec["pos"] = node.substr(colon + 1);
            if (pct(rng) < 70) rec["atm"] = "CA";
        }
        if (pct(rng) < 25) {
            net.vsHubs.push_back(node);
            if (pct(rng) < 85) net.mHubFreq[node] = static_cast<float>(pct(rng)) / 3.0f;
        }
    }
    std::set<std::string> seen;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(net.vsNodes.size()) - 1);
    const int links = net.vsNodes.size() < 2 ? 0 : static_cast<int>(net.vsNodes.size()) * 2;
    for (int i = 0; i < links; ++i) {
        const int a = pick(rng), b = pick(rng);
        if (a == b) continue;
        const std::string key = MakeLinkKey(net.vsNodes[a], net.vsNodes[b]);
        if (pct(rng) < 30) {  // a correlation, of a link or not
            net.mLinkCorr[key] = static_cast<float>(pct(rng) - 30) / 70.0f;
        }
        if (!seen.insert(key).second) continue;
        net.vsLinks.push_back(key);
        if (pct(rng) < 95) net.mLinkForce[key] = Strength(rng);
        if (pct(rng) < 95) net.mLinkFreq[key] = static_cast<float>(pct(rng)) * 1.5f;
        if (pct(rng) < 50) net.vsSeleLinks.push_back(key);
    }
    const std::vector<std::string> stats = {"Links", "Hubs", "A:P:?6Links"};
    for (const std::string& s : stats) {
        if (pct(rng) < 30) continue;
        net.mTrjStatsRange[s] = {static_cast<float>(pct(rng) % 4), static_cast<float>(5 + pct(rng) % 6),
                                 static_cast<float>(1 + pct(rng) % 3)};
        for (int v = 0; v < 3; ++v)
            if (pct(rng) < 60) net.mTrjStatsSingle[s][static_cast<float>(pct(rng) % 5)] = pct(rng) / 7.0f;
    }
    if (pct(rng) < 60)
        net.mTrjStatsPair =
            TrjStatPairs::FromMap({{{"Links", "Hubs"}, {{{1.0f, static_cast<float>(pct(rng) % 3)}, 12.5f}}}});
    if (pct(rng) < 60) net.mTrjStatsLigStat["A:P:?6"] = {"A:P:?6Links", pct(rng) < 50 ? "A:P:?6Hubs" : "Links"};
    return net;
}

}  // namespace randnet
