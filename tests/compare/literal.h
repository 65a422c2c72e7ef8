// The consensus and the similarity exactly as their step lists read: linear
// list searches, maps filled through operator[], a separate shared-nodes
// pass. The fast versions of compare/ must give the same networks and
// numbers, bit for bit.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "contacts/imin.h"
#include "network/vgrclass.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace literal {

// Looks for the node first under the structure named by sMapPdb and then under the others in their
// listed order; the first one that has the node decides. The flag tells a node that is known but
// has no "mol1" (found, empty text) from a node that is not known at all. The count checks keep
// operator[] from adding entries.
inline std::string CodeOf(VGRClass& net, const std::string& node, bool& found)
{
    found = true;
    if (net.mNodeAttribs.count(net.sMapPdb) && net.mNodeAttribs[net.sMapPdb].count(node))
        return net.mNodeAttribs[net.sMapPdb][node].count("mol1") ? net.mNodeAttribs[net.sMapPdb][node]["mol1"] : "";
    for (const std::string& pdb : net.vsPdbs)
        if (net.mNodeAttribs.count(pdb) && net.mNodeAttribs[pdb].count(node))
            return net.mNodeAttribs[pdb][node].count("mol1") ? net.mNodeAttribs[pdb][node]["mol1"] : "";
    found = false;
    return "";
}

// The inputs are the networks as LoadNetwork leaves them, in input order.
inline VGRClass Consensus(const std::string& name, std::vector<VGRClass> inputs, const std::string& iminMode,
                          bool sharedNodes)
{
    VGRClass c;
    c.Clear();
    // The threshold starts at 0 because "avgval" sums into it. With a mode other than "avgval" and
    // "avglnk" it stays 0, and every link whose mean force is not negative passes the test near
    // the end.
    c.fImin = 0.0f;
    c.sName = name;
    c.sSourceFile = name + ".vgr";
    c.sType = "CNS";
    c.sMol = c.sTrj = c.sLab = c.sSele = "-";
    c.fMinFreq = c.fMinCons = 100.0f;
    const int nNets = static_cast<int>(inputs.size());
    // Each input network counts as one frame of the consensus.
    c.iNumOfFrames = c.iNumOfNets = nNets;

    std::map<std::string, int> nodeNetCount;
    std::map<std::string, bool> sharedNode;
    // The pair statistics are summed in map form, where values can be added by key, and are
    // converted to their stored form once, after the division.
    TrjStatPairs::MapForm pairs;
    if (sharedNodes) {
        // A node is shared when its count equals the number of networks: with three inputs, a node
        // found in two is dropped. This relies on each network listing a node once, since a repeat
        // would be counted again.
        for (VGRClass& net : inputs)
            for (const std::string& n : net.vsNodes) nodeNetCount[n] += 1;
        for (auto& [n, count] : nodeNetCount) sharedNode[n] = count == nNets;
    }
    // Without the shared-nodes option every node passes, so the loops below can ask this without a
    // test of their own.
    auto isShared = [&](const std::string& n) { return !sharedNodes || (sharedNode.count(n) && sharedNode[n]); };

    for (int i = 0; i < nNets; ++i) {
        VGRClass& net = inputs[i];
        c.vsNets.push_back(net.sName);
        if (iminMode == "avgval") c.fImin += net.fImin;
        if (i == 0) c.sMol = net.sMol;
        for (const std::string& p : net.vsPdbs) {
            // (a name listed without its text adds no empty text)
            if (net.mStoredPdbs.count(p)) c.mStoredPdbs[p] = net.mStoredPdbs[p];
            if (!VecContains(c.vsPdbs, p)) {
                c.vsPdbs.push_back(p);
                // The bare operator[] creates the entry, so a structure is present in the result
                // even when none of its nodes are kept.
                c.mNodeAttribs[p];
            }
            for (const std::string& n : net.vsNodes) {
                if (!isShared(n)) continue;
                if (net.mNodeAttribs[p].count(n) == 0) continue;
                // The assignment runs for every network, so when two of them describe the same
                // node in the same structure the later one wins. An attribute missing from the
                // input becomes an empty text.
                for (const char* a : {"mol3", "mol1", "par", "chn", "seg", "pos", "atm"})
                    c.mNodeAttribs[p][n][a] = net.mNodeAttribs[p][n][a];
            }
        }
        for (const std::string& n : net.vsNodes) {
            if (!isShared(n)) continue;
            // Nodes, like links below, keep the order in which they are first met, so the order of
            // the inputs shapes the result.
            if (!VecContains(c.vsNodes, n)) {
                c.vsNodes.push_back(n);
                c.mNodeDegree[n] = 0;
                c.mHubFreq[n] = 0.0f;
                c.mHubCons[n] = 0.0f;
                c.mHubOwner[n] = "";
                c.mNodeIsCharged[n] = c.mNodeIsHydrophobic[n] = c.mNodeIsPolar[n] = c.mNodeIsOther[n] = 0;
            }
            // These are sums for now and are divided by the number of all networks at the end. A
            // hub in 2 of 4 networks with frequencies 80 and 60 ends with a conservation of 50 and
            // a frequency of 35.
            if (VecContains(net.vsHubs, n)) {
                c.mHubCons[n] += 1.0f;
                c.mHubOwner[n] += net.sName + " ";
                c.mHubFreq[n] += net.mHubFreq[n];
            }
            bool found = false;
            const std::string code = CodeOf(net, n, found);
            // Each network adds one to exactly one of the four counters, so together they give the
            // number of networks that hold the node. A node without a known code falls to the
            // last.
            if (found && IsCharged(code)) {
                c.mNodeIsCharged[n] += 1;
            } else if (found && IsHydrophobic(code)) {
                c.mNodeIsHydrophobic[n] += 1;
            } else if (found && IsPolar(code)) {
                c.mNodeIsPolar[n] += 1;
            } else {
                c.mNodeIsOther[n] += 1;
            }
        }
        for (const std::string& k : net.vsLinks) {
            if (sharedNodes) {
                std::vector<std::string> ends = SplitLink(k);
                if (!isShared(ends[0]) || !isShared(ends[1])) continue;
            }
            if (!VecContains(c.vsLinks, k)) {
                c.vsLinks.push_back(k);
                c.mLinkFreq[k] = c.mLinkForce[k] = c.mLinkCons[k] = 0.0f;
                c.mLinkOwner[k] = "";
            }
            // Force and frequency are added for every listed link, but conservation only where the
            // link is selected. A network without the link adds nothing yet still counts in the
            // divisor, which pulls the mean down.
            c.mLinkForce[k] += net.mLinkForce[k];
            c.mLinkFreq[k] += net.mLinkFreq[k];
            if (VecContains(net.vsSeleLinks, k)) {
                c.mLinkCons[k] += 1.0f;
                c.mLinkOwner[k] += net.sName + " (" + FloatToString(net.mLinkForce[k]) + ") ";
            }
        }
        // Correlations are summed from their own map, so a pair may have one here without being in
        // the link list.
        for (auto& [k, v] : net.mLinkCorr) {
            if (sharedNodes) {
                std::vector<std::string> ends = SplitLink(k);
                if (!isShared(ends[0]) || !isShared(ends[1])) continue;
            }
            c.mLinkCorr[k] += v;
        }
        for (auto& [lig, stats] : net.mTrjStatsLigStat) {
            std::vector<std::string>& list = c.mTrjStatsLigStat[lig];
            for (const std::string& s : stats)
                if (!VecContains(list, s)) list.push_back(s);
        }
        for (auto& [s, r] : net.mTrjStatsRange) {
            if (c.mTrjStatsRange.count(s) == 0) {
                c.mTrjStatsRange[s] = r;
            } else {
                // The range widens to cover all networks: the first number is the smallest, the
                // second the largest and the third again the smallest of those seen.
                std::vector<float>& h = c.mTrjStatsRange[s];
                if (r[0] < h[0]) h[0] = r[0];
                if (r[1] > h[1]) h[1] = r[1];
                if (r[2] < h[2]) h[2] = r[2];
            }
        }
        for (auto& [s, values] : net.mTrjStatsSingle) {
            c.mTrjStatsSingle[s];
            for (auto& [v, p] : values) c.mTrjStatsSingle[s][v] += p;
        }
        for (auto& [s, values] : net.mTrjStatsPair.ToMap()) {
            pairs[s];
            for (auto& [v, p] : values) pairs[s][v] += p;
        }
    }

    const float fN = static_cast<float>(nNets);
    for (auto& [s, values] : c.mTrjStatsSingle)
        for (auto& [v, p] : values) p = p / fN;
    for (auto& [s, values] : pairs)
        for (auto& [v, p] : values) p = p / fN;
    c.mTrjStatsPair = TrjStatPairs::FromMap(pairs);
    std::vector<std::string> removal;
    for (auto& [k, v] : c.mLinkCorr) {
        v = v / fN;
        // The floor applies to the mean over all networks. A correlation of 0.6 in one of two
        // networks becomes 0.3 and is dropped under a floor of 0.4. Keys are collected first
        // because erasing inside the loop would invalidate its iterator.
        if (v < vgrenv.fCorrFloor) removal.push_back(k);
    }
    for (const std::string& k : removal) c.mLinkCorr.erase(k);
    for (const std::string& k : c.vsLinks) {
        c.mLinkFreq[k] = c.mLinkFreq[k] / fN;
        c.mLinkForce[k] = c.mLinkForce[k] / fN;
        // Division comes before multiplication on purpose to be kept: floats round differently in
        // another order, and the results are compared bit for bit.
        c.mLinkCons[k] = (c.mLinkCons[k] / fN) * 100.0f;
    }
    c.iNumOfNodes = static_cast<int>(c.vsNodes.size());
    c.iNumOfLinks = static_cast<int>(c.vsLinks.size());
    // This has to follow the loop above, because the critical value is worked out from the mean
    // forces and not from their sums.
    if (iminMode == "avglnk") {
        c.fImin = CalcIminCritical(c.vsLinks, c.mLinkForce, static_cast<int>(c.vsNodes.size()), 2);
    } else if (iminMode == "avgval") {
        c.fImin = c.fImin / fN;
    }
    for (const std::string& k : c.vsLinks) {
        // A link that reaches the threshold has its averaged frequency and conservation replaced
        // by 100; weaker links keep their averages.
        if (c.mLinkForce[k] >= c.fImin) {
            c.mLinkFreq[k] = 100.0f;
            c.mLinkCons[k] = 100.0f;
        }
    }
    for (const std::string& n : c.vsNodes) {
        c.mHubFreq[n] = c.mHubFreq[n] / fN;
        c.mHubCons[n] = (c.mHubCons[n] / fN) * 100.0f;
    }
    c.iTrjStatsSampling = 0;
    return c;
}

// The value of a link in a network by the value type.
inline float Value(VGRClass& net, const std::string& k, const std::string& valueType)
{
    // A link that is not selected is worth 0 whatever force or frequency is stored for it. Any
    // value type other than "pres" and "force" means frequency.
    if (!VecContains(net.vsSeleLinks, k)) return 0.0f;
    if (valueType == "pres") return 1.0f;
    if (valueType == "force") return net.mLinkForce.count(k) ? net.mLinkForce[k] : 0.0f;
    return net.mLinkFreq.count(k) ? net.mLinkFreq[k] : 0.0f;
}

// The similarity, with the numbers the command gives to the degenerate
// cases (no links: 0; a 0/0 weight ratio: 1; equal differences: isdiff 1 when
// they are 0, else 0; a zero vector: cos 0, two zero vectors: cos 1).
inline float NetSimil(const std::string& testMode, const std::string& similType, const std::string& valueType,
                      const std::vector<std::string>& presel, VGRClass net1, VGRClass net2)
{
    // With "both" the set is the union of the two selections, otherwise the first network's alone.
    // A preselection sets the order and is cut down to links selected in the networks that count;
    // a link named twice in it is kept twice.
    std::vector<std::string> set;
    if (presel.empty()) {
        for (const std::string& k : net1.vsSeleLinks) set.push_back(k);
        if (testMode == "both")
            for (const std::string& k : net2.vsSeleLinks)
                if (!VecContains(set, k)) set.push_back(k);
    } else {
        for (const std::string& k : presel) {
            if (VecContains(net1.vsSeleLinks, k)) {
                set.push_back(k);
            } else if (testMode == "both" && VecContains(net2.vsSeleLinks, k)) {
                set.push_back(k);
            }
        }
    }
    // Also reached when a preselection was given but none of its links is selected. It protects
    // the divisions by n and the reads of x[0] below.
    if (set.empty()) return 0.0f;
    std::vector<float> x, y;
    for (const std::string& k : set) {
        x.push_back(Value(net1, k, valueType));
        y.push_back(Value(net2, k, valueType));
    }
    const float n = static_cast<float>(set.size());
    if (similType == "cos") {
        float sxy = 0, sxx = 0, syy = 0;
        for (std::size_t i = 0; i < set.size(); ++i) {
            sxy += x[i] * y[i];
            sxx += x[i] * x[i];
            syy += y[i] * y[i];
        }
        // Both zero vectors must be tested first, since the next line would also catch that case
        // and return 0.
        if (sxx == 0.0f && syy == 0.0f) return 1.0f;
        if (sxx == 0.0f || syy == 0.0f) return 0.0f;
        // Two roots are multiplied instead of taking one root of the product, which could round
        // differently. For x = (1, 1) and y = (1, 0) this gives 1 / (1 * 1.414), about 0.707.
        return sxy / (std::sqrt(syy) * std::sqrt(sxx));
    }
    float c = 0, r = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (VecContains(net1.vsSeleLinks, set[i]) && VecContains(net2.vsSeleLinks, set[i])) c += 1.0f;
        const float lo = std::min(x[i], y[i]), hi = std::max(x[i], y[i]);
        // The smaller value over the larger, with 0/0 counted as full agreement. Forces (4, 2)
        // against (2, 0), the second link selected in one network only, give r = 0.5 + 0 and c =
        // 1, so "lratio" is 0.5, "wratio" 0.25 and "lwratio" 0.375.
        r += (lo == 0.0f && hi == 0.0f) ? 1.0f : lo / hi;
    }
    if (similType == "lratio") return c / n;
    if (similType == "wratio") return r / n;
    if (similType == "lwratio") return (c / n + r / n) * 0.5f;
    // Any other similarity type ends up here: one minus the mean absolute difference, scaled
    // between the smallest and the largest. Differences 0, 1 and 4 have a mean of 1.667, so the
    // result is 1 - 1.667 / 4, about 0.583.
    float s = 0, m = std::fabs(x[0] - y[0]), M = m;
    for (std::size_t i = 0; i < set.size(); ++i) {
        const float a = std::fabs(x[i] - y[i]);
        s += a;
        if (a < m) m = a;
        if (a > M) M = a;
    }
    if (M - m == 0.0f) return m == 0.0f ? 1.0f : 0.0f;
    return 1.0f - (s / n - m) / (M - m);
}

}  // namespace literal
