// Link clusters: labelling over node positions, numbering by size.
#include "network/clusters.h"

#include <cstdlib>
#include <iostream>

#include "network/cluster_core.h"
#include "network/query_index.h"
#include "util/error.h"

// Counts the positions under each label, then ranks the labels with a counting sort. With counts
// 2, 0 and 3 for labels 1, 2 and 3, order becomes 3, 1 and the numbers are 2, 0 and 1. The union
// is taken by non-const reference because Label shortens parent paths as it looks up roots.
std::vector<int> NumberLabels(LabelUnion& lu) {
    const int n = lu.Size();
    const int labels = lu.Counter();
    std::vector<int> count(static_cast<std::size_t>(labels) + 1, 0);
    int maxCount = 0;
    for (int p = 0; p < n; ++p) {
        if (!lu.Labelled(p)) continue;
        int c = ++count[lu.Label(p)];
        if (c > maxCount) maxCount = c;
    }
    // Counting sort: for each size, the labels in ascending order.
    std::vector<int> start(static_cast<std::size_t>(maxCount) + 2, 0);
    // start[s] is the number of labels with exactly s positions. Labels that lost all positions in
    // a join, or were opened by a link with both ends outside the list, have count 0 and are left
    // out.
    for (int L = 1; L <= labels; ++L)
        if (count[L] > 0) ++start[count[L]];
    // Bucket offsets laid out from the largest size down.
    std::vector<int> offset(static_cast<std::size_t>(maxCount) + 2, 0);
    int acc = 0;
    for (int s = maxCount; s >= 1; --s) {
        offset[s] = acc;
        acc += start[s];
    }
    std::vector<int> order(static_cast<std::size_t>(acc));
    // Going through the labels in ascending order puts the smaller label first among equal sizes;
    // the increment moves each bucket to its next free slot.
    for (int L = 1; L <= labels; ++L)
        if (count[L] > 0) order[offset[count[L]]++] = L;
    std::vector<int> number(static_cast<std::size_t>(labels) + 1, 0);
    for (std::size_t i = 0; i < order.size(); ++i) number[order[i]] = static_cast<int>(i) + 1;
    return number;
}

namespace {

// Runs the labelling once and keeps what the result forms need. pos points into the node list, so
// that list must outlive this object; ends runs parallel to the links.
struct Labelling {
    NodePosMap pos;
    LabelUnion lu;
    std::vector<std::pair<int, int>> ends;  // positions of each link's ends
    Labelling(const std::vector<std::string>& nodes, const std::vector<std::string>& links)
        : pos(nodes), lu(static_cast<int>(nodes.size())) {
        ends.reserve(links.size());
        for (const std::string& link : links) {
            auto e = LinkEnds(link);
            int a = PosOf(pos, e.first), b = PosOf(pos, e.second);
            ends.emplace_back(a, b);
            // Links must be added in list order, since the order decides the label values and
            // these break ties in size. For A-B, C-D, D-A the first two links open labels 1 and 2,
            // and the third keeps 2, the label of its first end.
            lu.AddLink(a, b);
        }
    }
};

std::vector<int> PositionClusters(Labelling& lab) {
    std::vector<int> number = NumberLabels(lab.lu);
    const int n = lab.lu.Size();
    std::vector<int> cl(static_cast<std::size_t>(n), 0);
    // An unlabelled position has label 0, and number[0] is 0, so nodes without links get cluster
    // 0.
    for (int p = 0; p < n; ++p) cl[p] = number[lab.lu.Label(p)];
    return cl;
}

[[noreturn]] void ClusterMismatch(const std::string& link, int c1, int c2) {
    Fail("clust mismatch between linked nodes " + link + " " + std::to_string(c1) + " " + std::to_string(c2));
}

std::map<std::string, int> LinkFormFromPositions(const std::vector<std::string>& links,
                                                 const std::vector<std::pair<int, int>>& ends,
                                                 const std::vector<int>& cl) {
    std::vector<std::pair<std::string_view, int>> kv;
    kv.reserve(links.size());
    for (std::size_t i = 0; i < links.size(); ++i) {
        int c1 = ends[i].first >= 0 ? cl[ends[i].first] : 0;
        int c2 = ends[i].second >= 0 ? cl[ends[i].second] : 0;
        // Two ends in the list always share a cluster after AddLink, so this fails when exactly
        // one end is missing: that end reads 0, the other at least 1. With both ends missing the
        // link gets 0.
        if (c1 != c2) ClusterMismatch(links[i], c1, c2);
        kv.emplace_back(links[i], c1);
    }
    std::map<std::string, int> out;
    AssignSortedIntoMap(out, kv);
    return out;
}

// The node list has no repeated id and holds every link end: the by-id forms
// then give the same results as the positional ones.
bool PlainNodeList(const std::vector<std::string>& nodes, const std::vector<std::string>& links) {
    NodePosMap pos(nodes);
    // A repeated id makes the distinct count smaller than the list. The by-id form counts every
    // occurrence towards cluster size, the positional form only the last one.
    if (pos.Distinct() != nodes.size()) return false;
    for (const std::string& link : links) {
        auto e = LinkEnds(link);
        // A missing end carries its label from link to link by id but never by position: with X
        // outside the list, A-X and X-B join A and B only in the by-id form.
        if (pos.Find(e.first) < 0 || pos.Find(e.second) < 0) return false;
    }
    return true;
}

// Labels kept per node id in an ordered table, as the by-id forms define them
// for node lists with repeated ids or missing link ends.
struct IdLabelling {
    // Also holds link ends that are not in the node list, because the lookups below insert them
    // with label 0.
    std::map<std::string, int> label;
    int counter = 0;
    IdLabelling(const std::vector<std::string>& nodes, const std::vector<std::string>& links) {
        for (const std::string& node : nodes) label[node] = 0;
        for (const std::string& link : links) {
            auto e = LinkEnds(link);
            std::string a(e.first), b(e.second);
            int la = label[a], lb = label[b];
            if (la == 0 && lb == 0) {
                ++counter;
                label[a] = counter;
                label[b] = counter;
            } else if (la > 0 && lb == 0) {
                label[b] = la;
            } else if (la == 0 && lb > 0) {
                label[a] = lb;
            } else if (la != lb) {
                // A join rewrites the label of every listed node that has the second end's label,
                // a full pass over the list for each join.
                for (const std::string& node : nodes)
                    if (label[node] == lb) label[node] = la;
            }
        }
    }
    // Picks the largest remaining label in each round and gives it the next number. It clears the
    // labels it uses, so it can run only once and label must not be read afterwards.
    std::map<std::string, int> Number(const std::vector<std::string>& nodes) {
        std::map<std::string, int> cluster;
        for (const std::string& node : nodes) cluster[node] = 0;
        int c = 0;
        for (;;) {
            int best = 0, bestCount = 0;
            for (int L = 1; L <= counter; ++L) {
                int cnt = 0;
                for (const std::string& node : nodes)
                    if (label[node] == L) ++cnt;
                // The strict comparison keeps the smallest label among equal counts, the same tie
                // rule as NumberLabels.
                if (cnt > bestCount) {
                    bestCount = cnt;
                    best = L;
                }
            }
            if (bestCount == 0) break;
            ++c;
            for (const std::string& node : nodes) {
                if (label[node] == best) {
                    cluster[node] = c;
                    // Clearing takes the nodes out of later rounds, which is what ends the loop; a
                    // repeated id then reads 0 and keeps the cluster already stored.
                    label[node] = 0;
                }
            }
        }
        return cluster;
    }
};

}  // namespace

std::map<std::string, int> PerNodeMap(const std::vector<std::string>& nodes, const std::vector<int>& value) {
    std::map<std::string, int> out;
    std::vector<std::pair<std::string_view, int>> kv;
    kv.reserve(nodes.size());
    // value needs an entry for every node. For a repeated id the last pair wins, and that is the
    // position the links were resolved to.
    for (std::size_t p = 0; p < nodes.size(); ++p) kv.emplace_back(nodes[p], value[p]);
    AssignSortedIntoMap(out, kv);
    return out;
}

PositionalClusters ClusterPositions(const std::vector<std::string>& vsNodeList,
                                    const std::vector<std::string>& vsLinkList) {
    Labelling lab(vsNodeList, vsLinkList);
    PositionalClusters out;
    out.cluster = PositionClusters(lab);
    // The moved map still points to vsNodeList, so the caller must keep that list alive and
    // unchanged while using the result.
    out.pos = std::move(lab.pos);
    return out;
}

std::map<std::string, int> ClusterizeLinks(const std::vector<std::string>& vsNodeList,
                                           const std::vector<std::string>& vsLinkList, int iMode) {
    Labelling lab(vsNodeList, vsLinkList);
    std::vector<int> cl = PositionClusters(lab);
    // Mode 2 keys the result by link and checks that both ends agree; any other mode keys it by
    // node without that check.
    if (iMode == 2) return LinkFormFromPositions(vsLinkList, lab.ends, cl);
    return PerNodeMap(vsNodeList, cl);
}

void ClusterizeLinkList(const std::vector<std::string>& vsNodeList, const std::vector<std::string>& vsLinkList,
                        std::map<std::string, int>& mOut, bool bNumbered) {
    Labelling lab(vsNodeList, vsLinkList);
    std::vector<int> value;
    if (bNumbered) {
        value = PositionClusters(lab);
    } else {
        value.resize(vsNodeList.size());
        // Raw labels can have gaps after joins: clusters labelled 1 and 3 here would be numbered 1
        // and 2 in the other branch.
        for (std::size_t p = 0; p < vsNodeList.size(); ++p) value[p] = lab.lu.Label(static_cast<int>(p));
    }
    mOut = PerNodeMap(vsNodeList, value);
}

std::map<std::string, int> ClusterizeLinksById(const std::vector<std::string>& vsNodeList,
                                               const std::vector<std::string>& vsLinkList, int iMode) {
    if (PlainNodeList(vsNodeList, vsLinkList)) return ClusterizeLinks(vsNodeList, vsLinkList, iMode);
    IdLabelling lab(vsNodeList, vsLinkList);
    std::map<std::string, int> cluster = lab.Number(vsNodeList);
    if (iMode != 2) return cluster;
    std::map<std::string, int> out;
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        auto c1it = cluster.find(std::string(e.first));
        auto c2it = cluster.find(std::string(e.second));
        // A link end outside the node list has no cluster entry and counts as 0, as in the
        // positional form.
        int c1 = c1it == cluster.end() ? 0 : c1it->second;
        int c2 = c2it == cluster.end() ? 0 : c2it->second;
        if (c1 != c2) ClusterMismatch(link, c1, c2);
        out[link] = c1;
    }
    return out;
}

void ClusterizeLinkListById(const std::vector<std::string>& vsNodeList, const std::vector<std::string>& vsLinkList,
                            std::map<std::string, int>& mOut, bool bNumbered) {
    if (PlainNodeList(vsNodeList, vsLinkList)) {
        ClusterizeLinkList(vsNodeList, vsLinkList, mOut, bNumbered);
        return;
    }
    IdLabelling lab(vsNodeList, vsLinkList);
    if (bNumbered) {
        mOut = lab.Number(vsNodeList);
    } else {
        // The raw table is handed out whole, so it can include link ends that the numbered form
        // leaves out.
        mOut = lab.label;
    }
}

std::vector<std::vector<std::string>> ListLinkClusters(const std::vector<std::string>& vsLinkList) {
    std::vector<std::string_view> ids;  // views into the links
    FlatIndex ix;
    ix.Reset(vsLinkList.size());
    auto keyAt = [&](int v) { return ids[v]; };
    std::vector<std::pair<int, int>> ends;
    ends.reserve(vsLinkList.size());
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        int p[2];
        std::string_view v[2] = {e.first, e.second};
        for (int k = 0; k < 2; ++k) {
            p[k] = ix.Insert(v[k], static_cast<int>(ids.size()), keyAt);
            // A returned position equal to the current size means the id is new. It must be
            // appended before the next insert, because keyAt reads ids by position.
            if (p[k] == static_cast<int>(ids.size())) ids.push_back(v[k]);
        }
        ends.emplace_back(p[0], p[1]);
    }
    std::vector<std::string> nodes(ids.begin(), ids.end());
    LabelUnion lu(static_cast<int>(nodes.size()));
    for (const auto& e : ends) lu.AddLink(e.first, e.second);
    std::vector<std::vector<std::string>> byLabel(static_cast<std::size_t>(lu.Counter()) + 1);
    for (std::size_t p = 0; p < nodes.size(); ++p) byLabel[lu.Label(static_cast<int>(p))].push_back(nodes[p]);
    std::vector<std::vector<std::string>> out;
    // Clusters come out by ascending surviving label, not by size, with nodes in order of first
    // appearance. Every node here is a link end and so has a label, which leaves slot 0 empty;
    // labels emptied by joins are skipped.
    for (std::size_t L = 1; L < byLabel.size(); ++L)
        if (!byLabel[L].empty()) out.push_back(std::move(byLabel[L]));
    return out;
}
