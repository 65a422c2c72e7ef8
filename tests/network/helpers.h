// Small hand-made networks for the unit tests.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace nettest {

struct L {
    std::string a, b;
    float force = 10.0f, freq = 100.0f, cons = 100.0f;
};

inline std::string K(const std::string& a, const std::string& b) { return MakeLinkKey(a, b); }

// A network as a loader leaves it: nodes, links and their values, cut-offs
// at 5 / 0 / 0, no merge, glycine kept.
inline VGRClass Net(const std::vector<std::string>& nodes, const std::vector<L>& links) {
    VGRClass net;
    net.sName = "net";
    net.vsNodes = nodes;
    net.iNumOfNodes = static_cast<int>(nodes.size());
    for (const L& l : links) {
        std::string key = K(l.a, l.b);
        net.vsLinks.push_back(key);
        net.mLinkForce[key] = l.force;
        net.mLinkFreq[key] = l.freq;
        net.mLinkCons[key] = l.cons;
    }
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
    for (const std::string& n : nodes) {
        net.mNodeDegree[n] = 0;
        net.mNodeForce[n] = 0.0f;
    }
    net.fImin = 5.0f;
    net.sMergeClust = "no";
    net.bGlyFlag = true;
    net.iNumOfNets = 1;
    return net;
}

inline std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> out;
    for (const auto& p : pairs) out.push_back(K(p.first, p.second));
    return out;
}

}  // namespace nettest
