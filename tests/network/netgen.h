// Random networks for the equivalence tests: small id alphabets, values from
// short lists (ties with each other and with the cut-offs), isolated nodes,
// glycine nodes and stored hubs.
#pragma once

#include <random>
#include <set>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace netgen {

// The trailing k keeps ids within one network distinct whatever the random parts are, because the
// character before it is never a digit: k = 12 may give "A:R:K12".
inline std::string NodeName(int k, std::mt19937& rng) {
    static const char* chains[] = {"A", "B", "R"};
    static const char* codes = "GAKLDE?";
    std::uniform_int_distribution<int> c(0, 2), r(0, 6);
    return std::string(chains[c(rng)]) + ":" + chains[c(rng)] + ":" + codes[r(rng)] + std::to_string(k);
}

inline std::vector<std::string> Nodes(int n, std::mt19937& rng) {
    std::vector<std::string> nodes;
    for (int k = 0; k < n; ++k) nodes.push_back(NodeName(k, rng));
    return nodes;
}

// Distinct links of random pairs plus a few small cliques.
inline std::vector<std::string> Links(const std::vector<std::string>& nodes, int m, std::mt19937& rng) {
    std::vector<std::string> links;
    std::set<std::string> seen;
    // Fewer than two nodes allow no pair, and an empty list would give pick the invalid range 0 to
    // -1.
    if (nodes.size() < 2) return links;
    std::uniform_int_distribution<int> pick(0, static_cast<int>(nodes.size()) - 1);
    auto add = [&](int a, int b) {
        if (a == b) return;
        std::string key = MakeLinkKey(nodes[a], nodes[b]);
        // A key drawn before is dropped, so m is a number of tries and not a promised link count.
        if (seen.insert(key).second) links.push_back(key);
    };
    std::uniform_int_distribution<int> coin(0, 3);
    for (int i = 0; i < m; ++i) {
        int a = pick(rng), b = pick(rng);
        add(a, b);
        if (coin(rng) == 0) {  // close a triangle or a square now and then
            int c = pick(rng);
            add(b, c);
            add(a, c);
        }
    }
    return links;
}

// Needs a non-empty list. A value listed twice is drawn twice as often, as 3.0 is among the forces
// with 2 chances in 10.
inline float Pick(const std::vector<float>& values, std::mt19937& rng) {
    std::uniform_int_distribution<int> d(0, static_cast<int>(values.size()) - 1);
    return values[d(rng)];
}

// A network as a loader leaves it before the derived rebuild.
inline VGRClass Network(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> nd(0, 45), pct(0, 99);
    VGRClass net;
    int n = nd(rng);
    net.vsNodes = Nodes(n, rng);
    // The tries run from n to 3n: n = 10 gives 10 to 30, and n = 0 gives 0 because the modulus is
    // then 1.
    net.vsLinks = Links(net.vsNodes, n + pct(rng) % (2 * n + 1), rng);
    const std::vector<float> forces = {0.0f, 0.5f, 1.0f, 2.0f, 2.5f, 3.0f, 3.0f, 4.5f, 6.0f, -1.0f};
    const std::vector<float> freqs = {0.0f, 10.0f, 50.0f, 50.0f, 100.0f};
    const std::vector<float> conss = {0.0f, 50.0f, 100.0f};
    for (const std::string& link : net.vsLinks) {
        // Each map misses about one link in twenty, so code that reads a missing value as zero
        // gets exercised.
        if (pct(rng) < 95) net.mLinkForce[link] = Pick(forces, rng);
        if (pct(rng) < 95) net.mLinkFreq[link] = Pick(freqs, rng);
        if (pct(rng) < 95) net.mLinkCons[link] = Pick(conss, rng);
    }
    net.fImin = Pick({0.5f, 2.0f, 3.0f, 4.5f}, rng);
    net.fMinFreq = Pick({0.0f, 10.0f, 50.0f}, rng);
    net.fMinCons = Pick({0.0f, 50.0f}, rng);
    static const char* modes[] = {"no", "imin", "imin2", "freq", "bogus"};
    // "bogus" is not "no", so it enters the merge branch of a rebuild, yet it selects no merge.
    net.sMergeClust = modes[pct(rng) % 5];
    net.bGlyFlag = pct(rng) < 30;
    net.iNumOfNets = pct(rng) < 80 ? 1 : 2;
    if (pct(rng) < 90) net.vsPdbs = {"x.pdb"};
    for (const std::string& node : net.vsNodes) {
        if (pct(rng) < 90) net.mNodeAttribs["x.pdb"][node]["mol3"] = pct(rng) < 12 ? "GLY" : "ALA";
        if (pct(rng) < 20) {
            net.vsHubs.push_back(node);
            net.mHubFreq[node] = Pick(freqs, rng);
        }
        net.mNodeDegree[node] = 0;
        net.mNodeForce[node] = 0.0f;
    }
    // The marker survives a rebuild in mode "no" and must be gone in the other modes, which clear
    // the list first.
    net.vsMergedLinks = {"stale"};
    return net;
}

}  // namespace netgen
