// Literal reference versions of the fast contact and Imin kernels: the plain loops
// that the fast code must reproduce exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "contacts/contacts.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/numeric.h"
#include "util/strings.h"

namespace calcref {

// Every atom of node i against every atom of every later node j.
inline std::vector<NodePairContacts> CountAllPairs(const std::vector<ContactNode>& nodes)
{
    // Pairs come out with i below j, sorted by i and then j, and only when they share a contact.
    // The tests compare the fast result index by index, so this order is part of what it must
    // match.
    std::vector<NodePairContacts> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            int32_t n = 0;
            for (const auto& a : nodes[i].vAtoms)
                for (const auto& b : nodes[j].vAtoms) {
                    // Atoms more than 4.58 A apart (the square of the distance
                    // past 21) are no contact whatever the rounding: only
                    // nearer ones are measured.
                    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
                    if (dx * dx + dy * dy + dz * dz > 21.0) continue;
                    float d = Distance({a.x, a.y, a.z}, {b.x, b.y, b.z});
                    // Rounding to hundredths comes before the cutoff, so 4.504 becomes 4.50 and
                    // counts while 4.506 becomes 4.51 and does not.
                    float r = static_cast<float>(std::round(static_cast<double>(d) * 100.0) / 100.0);
                    if (r <= 4.5f) ++n;
                }
            if (n > 0) out.push_back({static_cast<int32_t>(i), static_cast<int32_t>(j), n});
        }
    return out;
}

// The labelling algorithm over the link list, with cluster sizes counted in
// distinct nodes.
inline float LargestClusterLiteral(const std::vector<std::string>& links, const std::map<std::string, float>& strengths,
                                   int32_t nodeCount, float imin)
{
    std::vector<std::string> sel;
    for (const auto& l : links) {
        auto it = strengths.find(l);
        float s = it == strengths.end() ? 0.0f : it->second;
        // The threshold is inclusive, and a NaN strength fails the comparison at any threshold.
        if (s >= imin) sel.push_back(l);
    }
    std::vector<std::string> nodes;
    for (const auto& l : sel) {
        auto e = SplitLink(l);
        if (!VecContains(nodes, e[0])) nodes.push_back(e[0]);
        if (!VecContains(nodes, e[1])) nodes.push_back(e[1]);
    }
    std::map<std::string, int> label;
    for (const auto& n : nodes) label[n] = -1;
    std::map<int, int> size;
    int next = 0;
    for (const auto& l : sel) {
        auto e = SplitLink(l);
        const std::string &a = e[0], &b = e[1];
        if (label[a] == -1 && label[b] == -1) {
            label[a] = label[b] = next;
            // A self-link brings in one distinct node, not two.
            size[next] = (a == b) ? 1 : 2;
            ++next;
        } else if (label[a] != -1 && label[b] == -1) {
            label[b] = label[a];
            size[label[a]] += 1;
        } else if (label[a] == -1 && label[b] != -1) {
            label[a] = label[b];
            size[label[b]] += 1;
        } else if (label[a] != label[b]) {
            int old = label[b];
            size[old] = 0;
            for (const auto& n : nodes)
                if (label[n] == old) {
                    label[n] = label[a];
                    size[label[a]] += 1;
                }
        }
    }
    float largest = 0.0f;
    // Labels are never reused, and merged ones stay at size 0, so they cannot win.
    for (int k = 0; k < next; ++k)
        if (static_cast<float>(size[k]) > largest) largest = static_cast<float>(size[k]);
    return Percent(largest, static_cast<float>(nodeCount));
}

// The critical Imin search evaluating the literal cluster size at every step.
inline float IminCriticalLiteral(const std::vector<std::string>& links, const std::map<std::string, float>& strengths,
                                 int32_t nodeCount, int32_t digits)
{
    auto lcs = [&](float imin) { return LargestClusterLiteral(links, strengths, nodeCount, imin); };
    float power = static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(digits))));
    float step = 1.0f / power;
    // The target is half the cluster found at threshold 0, not half of all nodes.
    float half = lcs(0.0f) * 0.5f;
    // The bisection covers 0 to 10 only. Each move is half the one before, starting at 5, so with
    // a step of 0.01 it stops after ten rounds, when the move is about 0.0098.
    float low = 0.0f, high = 10.0f, previous = 10.0f, current = 5.0f, d = 0.0f;
    if (step < 999.999f) {
        do {
            float l = lcs(current);
            d = std::fabs(previous - current);
            previous = current;
            if (l > half) {
                low = current;
                current = static_cast<float>(static_cast<double>(high - current) * 0.5 + static_cast<double>(current));
            } else {
                high = current;
                current = static_cast<float>(static_cast<double>(current - low) * 0.5 + static_cast<double>(low));
            }
        } while (d > step);
    }
    float inv = 1.0f / step;
    float g = std::floor(current * inv + 0.5f) / inv;
    // Backing off three steps lets the upward scan below start under the transition despite the
    // rounding of the bisection. The scan has no upper bound of 10, so it also finds transitions
    // above the bisected range.
    float imin = g - (step * 3.0f);
    if (half > 0.0f) {
        float l = 0.0f;
        do {
            l = lcs(imin);
            imin = imin + step;
        } while (l > half);
    }
    // The scan has gone one step past the first failing threshold, so two steps back is the last
    // one that passed. If the cluster shrinks at 3.01, imin ends at 3.02 and the result is 3.00.
    return (imin - step) - step;
}

}  // namespace calcref
