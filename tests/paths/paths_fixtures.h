// Small networks and helpers for the path tests.
#pragma once

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "paths/paths_filter.h"
#include "support/files.h"
#include "util/linkkey.h"
#include "lifecycle/scratch.h"

namespace pathtest {

// Runs the test body inside a private directory, returning afterwards.
class InDir {
public:
    std::string Read(const std::string& name) const { return tvtest::ReadAll(dir_.File(name)); }
    const std::string& Path() const { return dir_.Path(); }

private:
    ScratchDir dir_;
    tvtest::InDirectory cwd_{dir_.Path()};
};

inline PathsFilter DefaultFilter()
{
    PathsFilter f;
    f.SetDefaults();
    return f;
}

// A network of the given links ("A-B" texts split at '-'), all selected in
// the order given, force 1 unless set later.
inline VGRClass LinksNet(const std::vector<std::pair<std::string, std::string>>& links)
{
    VGRClass net;
    net.sName = "t";
    net.iNumOfNets = 1;
    for (const auto& [a, b] : links) {
        std::string k = MakeLinkKey(a, b);
        net.vsSeleLinks.push_back(k);
        net.vsLinks.push_back(k);
        net.mLinkForce[k] = 1.0f;
    }
    return net;
}

// A random network for the equivalence tests: a small id alphabet, repeated
// link keys in the selection, isolated nodes, values from short lists that
// tie with each other and with the cut-offs.
inline VGRClass RandomNet(unsigned seed, int maxNodes = 26)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pct(0, 99);
    std::uniform_int_distribution<int> nodesD(0, maxNodes);
    const int n = nodesD(rng);
    VGRClass net;
    net.sName = "dir/rnd.x";
    net.sMapPdb = "x.pdb";
    net.iNumOfNets = pct(rng) < 75 ? 1 : 3;
    static const char* chains[] = {"A", "B"};
    static const char* codes = "GKLDE";
    for (int k = 0; k < n; ++k) {
        std::string chain = chains[pct(rng) % 2];
        int pos = pct(rng) % 30 - 3;
        std::string id = chain + ":" + chain + ":" + codes[pct(rng) % 5] + std::to_string(pos) + "_" + std::to_string(k);
        net.vsNodes.push_back(id);
        net.mNodeAttribs["x.pdb"][id]["chn"] = chain;
        net.mNodeAttribs["x.pdb"][id]["seg"] = chain;
        net.mNodeAttribs["x.pdb"][id]["pos"] = std::to_string(pos);
        if (pct(rng) < 25) net.vsHubs.push_back(id);
    }
    const std::vector<float> forces = {1.0f, 2.0f, 2.0f, 3.5f, 12.5f, 0.5f};
    const std::vector<float> freqs = {100.0f, 50.0f, 50.0f, 20.0f};
    const std::vector<float> corrs = {0.7f, 0.69f, 0.9f, 0.9f, -0.5f, -1.0f, 1.0f, 0.75f};
    auto pick = [&](const std::vector<float>& v) { return v[pct(rng) % v.size()]; };
    if (n >= 2) {
        int m = n + pct(rng) % (2 * n);
        for (int i = 0; i < m; ++i) {
            int a = pct(rng) % n, b = pct(rng) % n;
            if (a == b) continue;
            std::string k = MakeLinkKey(net.vsNodes[a], net.vsNodes[b]);
            net.vsSeleLinks.push_back(k);
            if (pct(rng) < 10) net.vsSeleLinks.push_back(k);  // a repeated key
            if (pct(rng) < 95) net.mLinkForce[k] = pick(forces);
            if (pct(rng) < 90) net.mLinkFreq[k] = pick(freqs);
            net.mLinkCons[k] = pick(freqs);
            if (pct(rng) < 80) net.mLinkCorr[k] = pick(corrs);
            net.mLinkOwner[k] = "o" + std::to_string(pct(rng) % 3);
        }
        // Correlations of pairs that are not linked (inner nodes with ends).
        for (int i = 0; i < n; ++i) {
            int a = pct(rng) % n, b = pct(rng) % n;
            if (a != b) net.mLinkCorr[MakeLinkKey(net.vsNodes[a], net.vsNodes[b])] = pick(corrs);
        }
    }
    net.vsLinks = net.vsSeleLinks;
    return net;
}

}  // namespace pathtest
