// Integer core of the cluster labelling, shared by the cluster, merge and
// community code. Not part of the public interface of the folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>

#include "network/flat_index.h"
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The labelling stage over node positions 0 .. n-1 as a union-find that
// keeps, at every root, the label value the literal relabelling would leave
// on that cluster: a link of two unlabelled ends opens label counter+1, a
// link from a labelled end to an unlabelled one extends the label, and a link
// joining two labels keeps the first end's label. Position -1 is an end that
// is not in the node list: it reads as unlabelled and is never labelled.
class LabelUnion {
public:
    explicit LabelUnion(int n) : m_parent(n), m_size(n, 1), m_rootLabel(n, 0), m_labelled(n, 0) {
        for (int i = 0; i < n; ++i) m_parent[i] = i;
    }

    int Counter() const { return m_counter; }
    int Size() const { return static_cast<int>(m_parent.size()); }
    bool Labelled(int p) const { return p >= 0 && m_labelled[p]; }
    int Label(int p) { return Labelled(p) ? m_rootLabel[Find(p)] : 0; }

    void AddLink(int a, int b) {
        int la = Label(a), lb = Label(b);
        if (la == 0 && lb == 0) {
            ++m_counter;
            if (a >= 0) MarkNew(a, m_counter);
            if (b >= 0) {
                if (Labelled(b)) return;  // b == a
                if (a >= 0) Attach(b, Find(a));
                else MarkNew(b, m_counter);
            }
        } else if (la > 0 && lb == 0) {
            if (b >= 0) Attach(b, Find(a));
        } else if (la == 0 && lb > 0) {
            if (a >= 0) Attach(a, Find(b));
        } else if (la != lb) {
            int ra = Find(a), rb = Find(b);
            if (m_size[ra] < m_size[rb]) std::swap(ra, rb);
            m_parent[rb] = ra;
            m_size[ra] += m_size[rb];
            m_rootLabel[ra] = la;
        }
    }

    int Find(int p) {
        int r = p;
        while (m_parent[r] != r) r = m_parent[r];
        while (m_parent[p] != r) {
            int next = m_parent[p];
            m_parent[p] = r;
            p = next;
        }
        return r;
    }

    // Observer for positions that become labelled (the merge keeps a count of
    // unlabelled nodes up to date with it).
    std::vector<int>* pNewlyLabelled = nullptr;

private:
    void MarkNew(int p, int label) {
        m_labelled[p] = 1;
        m_rootLabel[p] = label;
        if (pNewlyLabelled) pNewlyLabelled->push_back(p);
    }
    void Attach(int p, int root) {
        m_labelled[p] = 1;
        m_parent[p] = root;
        m_size[root] += 1;
        if (pNewlyLabelled) pNewlyLabelled->push_back(p);
    }

    std::vector<int> m_parent, m_size, m_rootLabel;
    std::vector<char> m_labelled;
    int m_counter = 0;
};

// Cluster number per label value 1 .. counter: labels ordered by decreasing
// number of labelled positions, equal counts by ascending label (a counting
// sort over the sizes). Index 0 stays 0.
std::vector<int> NumberLabels(LabelUnion& lu);

// Node id -> its last position in the node list.
class NodePosMap {
public:
    NodePosMap() = default;
    explicit NodePosMap(const std::vector<std::string>& nodes) : m_nodes(&nodes) {
        m_ix.Reset(nodes.size());
        for (std::size_t i = nodes.size(); i-- > 0;) m_ix.Insert(nodes[i], static_cast<int>(i), KeyAt());
    }
    int Find(std::string_view id) const { return m_nodes ? m_ix.Find(id, KeyAt()) : -1; }
    std::size_t Distinct() const { return m_ix.Size(); }

private:
    struct KeyAtFn {
        const std::vector<std::string>* nodes;
        std::string_view operator()(int v) const { return (*nodes)[v]; }
    };
    KeyAtFn KeyAt() const { return KeyAtFn{m_nodes}; }
    const std::vector<std::string>* m_nodes = nullptr;
    FlatIndex m_ix;
};
inline NodePosMap MakeNodePosMap(const std::vector<std::string>& vsNodeList) { return NodePosMap(vsNodeList); }
inline int PosOf(const NodePosMap& m, std::string_view id) { return m.Find(id); }

// Communities over integer node ids: ends[i] are the first and second id of
// link i (as its key gives them), ids below numNodes. Returns the community
// number of every link (0 = none); of links sharing one pair of ends only
// the last carries the number.
std::vector<int> DetectCommunitiesCore(const std::vector<std::pair<int, int>>& ends, int numNodes);

// Cluster number per node position for the links over the node list (the
// node form of ClusterizeLinks), with the position map it used.
struct PositionalClusters {
    NodePosMap pos;
    std::vector<int> cluster;
};
PositionalClusters ClusterPositions(const std::vector<std::string>& vsNodeList,
                                    const std::vector<std::string>& vsLinkList);

// Node id -> value per position, written in list order (a repeated id keeps
// the value of its last position).
std::map<std::string, int> PerNodeMap(const std::vector<std::string>& nodes, const std::vector<int>& value);

// Writes (key, value) pairs into an ordered map: the pairs are sorted by key
// first (equal keys: the later pair wins), then merged in one ordered walk.
template <class V>
void AssignSortedIntoMap(std::map<std::string, V>& out, std::vector<std::pair<std::string_view, V>>& kv) {
    std::stable_sort(kv.begin(), kv.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    auto it = out.begin();
    for (std::size_t i = 0; i < kv.size(); ++i) {
        if (i + 1 < kv.size() && kv[i + 1].first == kv[i].first) continue;
        while (it != out.end() && std::string_view(it->first) < kv[i].first) ++it;
        if (it != out.end() && std::string_view(it->first) == kv[i].first) {
            it->second = kv[i].second;
        } else {
            it = out.emplace_hint(it, std::string(kv[i].first), kv[i].second);
        }
        ++it;
    }
}
