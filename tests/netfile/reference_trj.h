// The frame reader of network trajectories as plain line-by-line code: every
// row is split, converted and keyed anew, and the link lists and maps of the
// frame are built from nothing. The reader's kept keys and reused storage
// must give the same frames.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "netfile/trj.h"
#include "network/communities.h"
#include "network/merge.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace reftrj {

struct Frame {
    int iFrame = 0;
    float fImin2 = 0.0f;
    std::vector<std::string> vsLinks, vsSeleLinks, vsCutLinks;
    std::map<std::string, float> mLinkForce, mLinkFreq;
};

// Reads the next frame from `in` (positioned as the reader's stream is) with
// the node map of the opened trajectory `trj`; false when no "END FRM" line
// closed it.
inline bool ReadFrame(std::istream& in, TrjClass& trj, bool useFrameImin, bool glyFlag, Frame& f)
{
    f = Frame{f.iFrame, f.fImin2, {}, {}, {}, {}, {}};
    float threshold = trj.fImin;
    bool open = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (StrContains(line, "BEG FRM")) {
            const std::vector<std::string> w = Split(line, "");
            f.iFrame = w.size() > 2 ? static_cast<int>(std::strtol(w[2].c_str(), nullptr, 10)) : 0;
            f.fImin2 = w.size() > 3 ? static_cast<float>(std::strtod(w[3].c_str(), nullptr)) : 0.0f;
            open = true;
            if (useFrameImin) threshold = f.fImin2;
            continue;
        }
        if (StrContains(line, "END FRM")) return true;
        if (!open) continue;
        const std::vector<std::string> w = Split(line, "");
        if (w.size() < 3) continue;
        const int i1 = static_cast<int>(std::strtol(w[0].c_str(), nullptr, 10));
        const int i2 = static_cast<int>(std::strtol(w[1].c_str(), nullptr, 10));
        if (!glyFlag && (trj.mIndexIsGly[i1] || trj.mIndexIsGly[i2])) continue;
        const float strength = RoundFloat(2, static_cast<float>(std::strtod(w[2].c_str(), nullptr)));
        const std::string key = MakeLinkKey(trj.mIndexNode[i1], trj.mIndexNode[i2]);
        f.vsLinks.push_back(key);
        f.mLinkForce[key] = strength;
        f.mLinkFreq[key] = 100.0f;
        if (strength >= threshold) {
            f.vsSeleLinks.push_back(key);
            f.vsCutLinks.push_back(key);
        }
    }
    return false;
}

// The derived part of a frame as string-keyed steps: the cluster merge of
// the links (mode "imin" or "imin2") at the threshold, the selected nodes,
// degrees and hubs.
struct Derived {
    std::vector<std::string> vsMergedLinks, vsSeleLinks, vsSeleNodes, vsHubs;
    std::map<std::string, int> mNodeDegree;
    std::map<std::string, float> mHubForce, mHubFreq, mHubCons;
    int iNumOfHubs = 0, iNumOfHubLinks = 0;
    std::map<std::string, int> mNodeComm, mLinkComm;
    std::vector<std::vector<std::string>> vvsCommLinks;
    int iNumOfComms = 0, iNumOfCommNodes = 0, iNumOfCommLinks = 0;
};

// The communities of the selected links by the string-keyed detection: the
// links' map as it gives it, each node of a community link counted as it
// first enters the nodes' map.
inline void DeriveCommunities(Derived& d)
{
    d.mLinkComm = DetectCommunities(d.vsSeleLinks);
    for (const auto& [link, c] : d.mLinkComm) {
        if (c <= 0) continue;
        const auto [a, b] = LinkEnds(link);
        for (const std::string& end : {std::string(a), std::string(b)}) {
            const auto [at, fresh] = d.mNodeComm.try_emplace(end, c);
            if (fresh)
                ++d.iNumOfCommNodes;
            else
                at->second = c;
        }
        if (c > d.iNumOfComms) d.iNumOfComms = c;
    }
    for (const std::string& link : d.vsSeleLinks) {
        auto it = d.mLinkComm.find(link);
        if (it != d.mLinkComm.end() && it->second > 0) ++d.iNumOfCommLinks;
    }
    d.vvsCommLinks.assign(static_cast<std::size_t>(d.iNumOfComms), {});
    for (const auto& [link, c] : d.mLinkComm)
        if (c > 0) d.vvsCommLinks[static_cast<std::size_t>(c - 1)].push_back(link);
}

inline Derived Derive(const Frame& f, const std::vector<std::string>& nodes, const std::string& mergeMode,
                      float threshold)
{
    Derived d;
    d.vsSeleLinks = f.vsSeleLinks;
    if (mergeMode == "imin")
        MergeClusters(nodes, f.vsLinks, f.vsSeleLinks, f.mLinkForce, d.vsMergedLinks, threshold);
    else if (mergeMode == "imin2")
        MergeClustersImin2(nodes, f.vsLinks, f.vsSeleLinks, f.mLinkForce, d.vsMergedLinks, threshold);
    d.vsSeleLinks.insert(d.vsSeleLinks.end(), d.vsMergedLinks.begin(), d.vsMergedLinks.end());
    d.vsSeleNodes = GetNodesFromLinks(d.vsSeleLinks);
    std::map<std::string, float> sums;
    for (const std::string& link : d.vsSeleLinks) {
        for (const std::string& e : {std::string(LinkEnds(link).first), std::string(LinkEnds(link).second)}) {
            d.mNodeDegree[e] += 1;
            sums[e] += f.mLinkForce.at(link);
        }
    }
    for (const std::string& n : d.vsSeleNodes) {
        float force = sums[n];
        if (d.mNodeDegree[n] > 3) {
            d.vsHubs.push_back(n);
            d.mHubFreq[n] = 100.0f;
            d.mHubCons[n] = 100.0f;
            force = force / static_cast<float>(d.mNodeDegree[n]);
        }
        d.mHubForce[n] = force;
    }
    d.iNumOfHubs = static_cast<int>(d.vsHubs.size());
    const std::unordered_set<std::string> hubs(d.vsHubs.begin(), d.vsHubs.end());
    for (const std::string& link : d.vsSeleLinks)
        if (hubs.count(std::string(LinkEnds(link).first)) || hubs.count(std::string(LinkEnds(link).second)))
            ++d.iNumOfHubLinks;
    DeriveCommunities(d);
    return d;
}

// A random trajectory text: pairs in either order and repeated within a
// frame, indexes the map lacks, two indexes of one label, glycines, a frame
// that runs into the next, strengths of 0 to 4 decimals and odd spellings.
// Without `missing`, every row names indexes of the map (a merged link with
// an end outside the node list ends the program).
// With `repeat`, a frame mostly repeats the pairs of the frame before in
// their order: some dropped, some new ones put in, some neighbours swapped.
inline std::string RandomTrajectory(unsigned seed, bool missing = true, bool repeat = false)
{
    const char* spellings[] = {"%.0f", "%.1f", "%.2f", "%.3f", "%.4f", "+%.2f", "%.2fx", "%g", "%.2e"};
    std::mt19937 rng(seed);
    const int nodes = 3 + static_cast<int>(rng() % 30), frames = 1 + static_cast<int>(rng() % 12);
    std::ostringstream t;
    t << "# Frame Num     : " << frames << "\n# Imin          : 3.0\n\nBEG MAP\n";
    for (int i = 1; i <= nodes; ++i) t << i << " A:P:" << "GLKE"[rng() % 4] << (rng() % 4 == 0 ? 1 : i) << "\n";
    t << "END MAP\n";
    std::vector<std::pair<int, int>> last;
    for (int fr = 1; fr <= frames; ++fr) {
        t << "BEG FRM " << fr << " " << (rng() % 50) / 10.0 << "\n";
        const int rows = static_cast<int>(rng() % 60);
        auto randomPair = [&] {
            int a = 1 + static_cast<int>(rng() % (nodes + 2));
            const int b = 1 + static_cast<int>(rng() % nodes);
            if (!missing && a > nodes) a = nodes;
            return std::make_pair(a, b);
        };
        std::vector<std::pair<int, int>> pairs;
        if (repeat && !last.empty()) {
            for (const auto& p : last) {
                if (rng() % 7 == 0) pairs.push_back(randomPair());
                if (rng() % 7 != 0) pairs.push_back(p);
            }
            for (std::size_t i = 1; i < pairs.size(); ++i)
                if (rng() % 20 == 0) std::swap(pairs[i - 1], pairs[i]);
        } else {
            for (int r = 0; r < rows; ++r) pairs.push_back(randomPair());
        }
        last = pairs;
        for (const auto& [a, b] : pairs) {
            char value[64];
            std::snprintf(value, sizeof value, spellings[rng() % 9], (static_cast<int>(rng() % 20000) - 2000) / 997.0);
            t << a << " " << b << " " << value << "\n";
            if (rng() % 40 == 0) t << a << " " << b << "\n";  // too short: skipped
        }
        if (rng() % 7 != 0) t << "END FRM " << fr << "\n";
    }
    return t.str();
}

}  // namespace reftrj
