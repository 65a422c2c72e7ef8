// Cluster merging over a union-find of the working links.
//
// The working clusters are the raw labels of the labelling stage over the
// working links (kept links, then added ones), and every node of the node
// list without a label gets its own value n+1, n+2, ... in node-list order.
// Adding links only continues the labelling, so the working state is kept
// incrementally instead of being rebuilt after each pass. As long as no
// label value exceeds n, "same cluster" only ever turns from false to true,
// and the passes then take the below-cut values in decreasing order (each
// pass maximum is below the previous one); the passes run over the links
// sorted by value. Should a label exceed n (many links without a listed
// end), label and completion values can coincide and the passes fall back to
// scanning the whole below-cut list each time.
#include "network/merge.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string_view>

#include "network/cluster_core.h"
#include "network/flat_index.h"
#include "network/query_index.h"
#include "util/error.h"

namespace {

class Fenwick {
public:
    explicit Fenwick(int n) : m_t(static_cast<std::size_t>(n) + 1, 0) {}
    void Add(int i, int d) {
        for (++i; i < static_cast<int>(m_t.size()); i += i & -i) m_t[i] += d;
    }
    int Prefix(int i) const {  // sum of 0 .. i
        int s = 0;
        for (++i; i > 0; i -= i & -i) s += m_t[i];
        return s;
    }

private:
    std::vector<int> m_t;
};

class WorkingClusters {
public:
    explicit WorkingClusters(const MergeNodeList& nodes)
        : m_n(nodes.Size()), m_nodes(nodes), m_lu(m_n), m_distinct(nodes.Ranks()), m_fen(m_n) {
        for (int rank : m_distinct)
            if (rank >= 0) m_fen.Add(rank, 1);
        m_lu.pNewlyLabelled = &m_newly;
    }

    void AddLink(int pa, int pb) {
        m_lu.AddLink(pa, pb);
        for (int p : m_newly) m_fen.Add(m_distinct[p], -1);
        m_newly.clear();
    }

    int ValueAt(int p) {
        if (p < 0) return 0;
        if (m_lu.Labelled(p)) return m_lu.Label(p);
        return m_n + m_fen.Prefix(m_distinct[p]);
    }
    int Value(std::string_view id) { return ValueAt(m_nodes.Pos(id)); }

    bool Same(int pa, int pb) {
        if (pa == pb) return true;
        if (pa < 0 || pb < 0) return false;
        bool la = m_lu.Labelled(pa), lb = m_lu.Labelled(pb);
        if (la && lb) return m_lu.Label(pa) == m_lu.Label(pb);
        if (!la && !lb) return false;  // two distinct completion values
        if (!LabelsMayCollide()) return false;
        return ValueAt(pa) == ValueAt(pb);
    }

    // Labels stay at or below n: they never equal a completion value.
    bool LabelsMayCollide() const { return m_lu.Counter() > m_n; }

    // Completion value per position of the current state (0 for labelled).
    std::vector<int> IsolatedValues() {
        std::vector<int> v(static_cast<std::size_t>(m_n), 0);
        for (int p = 0; p < m_n; ++p)
            if (m_distinct[p] >= 0 && !m_lu.Labelled(p)) v[p] = ValueAt(p);
        return v;
    }

private:
    int m_n;
    const MergeNodeList& m_nodes;
    LabelUnion m_lu;
    const std::vector<int>& m_distinct;  // rank of each distinct id at its last position, -1 elsewhere
    Fenwick m_fen;
    std::vector<int> m_newly;
};

// The value of every link of the list (0 without an entry), taken in one walk
// over the map instead of one search per link; canon[i] is the first link of
// the list with the key of link i.
std::vector<float> LinkValues(const std::vector<std::string>& links, const std::map<std::string, float>& values,
                              std::vector<int>& canon) {
    FlatIndex ix;
    ix.Reset(links.size());
    auto keyAt = [&](int v) -> std::string_view { return links[v]; };
    canon.assign(links.size(), 0);
    for (std::size_t i = 0; i < links.size(); ++i) canon[i] = ix.Insert(links[i], static_cast<int>(i), keyAt);
    std::vector<float> out(links.size(), 0.0f);
    if (values.size() < links.size() / 8) {
        for (std::size_t i = 0; i < links.size(); ++i) {
            auto it = values.find(links[i]);
            if (it != values.end()) out[i] = it->second;
        }
        return out;
    }
    for (const auto& [key, v] : values) {
        int c = ix.Find(key, keyAt);
        if (c >= 0) out[c] = v;
    }
    for (std::size_t i = 0; i < links.size(); ++i) out[i] = out[canon[i]];
    return out;
}

std::string LogText(const char* prefix, int number, float value, const std::string& link, std::size_t workLen,
                    WorkingClusters& wc) {
    auto e = LinkEnds(link);
    std::ostringstream text;
    text << prefix << number << " " << value << " " << link << " " << workLen << " cls: " << e.first << " C"
         << wc.Value(e.first) << " " << e.second << " C" << wc.Value(e.second);
    return text.str();
}

void LogLine(const char* prefix, int number, float value, const std::string& link, std::size_t workLen,
             WorkingClusters& wc) {
    std::cerr << LogText(prefix, number, value, link, workLen, wc) << '\n';
}

// The log line of the failed check, then an empty line.
[[noreturn]] void MergeCheckFailed(const char* prefix, int number, float value, const std::string& link,
                                   std::size_t workLen, WorkingClusters& wc) {
    Fail(LogText(prefix, number, value, link, workLen, wc) + "\n");
}

// One run of the merge: the working clusters, the links added so far and
// the pass counters.
class MergeRun {
public:
    MergeRun(MergeKind kind, const MergeNodeList& nodes, const std::vector<MergeLink>& links, bool debug,
             std::vector<int>& added)
        : m_kind(kind), m_links(links), m_debug(debug), m_added(added), m_wc(nodes) {
        m_added.clear();
    }

    void AddKept(const std::vector<std::pair<int, int>>& kept) {
        for (const auto& [pa, pb] : kept) m_wc.AddLink(pa, pb);
        m_workLen = kept.size();
        if (m_kind != MergeKind::Plain) m_startIsolated = m_wc.IsolatedValues();
    }

    // The below-cut links, pass by pass.
    void RunPasses(float fCut) {
        std::vector<int> below;
        for (std::size_t i = 0; i < m_links.size(); ++i)
            if (m_links[i].value < fCut) below.push_back(static_cast<int>(i));
        if (below.empty()) return;
        const bool scanMode = SortedPasses(below);
        if (scanMode) LiteralPasses(below);
    }

    // Post-pass: links at or above the lowest pass maximum touching a node
    // that had no kept link.
    void RunPostPass() {
        if (m_kind == MergeKind::Plain) return;
        int keys = 0;
        for (const MergeLink& link : m_links) keys = std::max(keys, link.keyId + 1);
        std::vector<char> addedKey(static_cast<std::size_t>(keys), 0);
        for (int i : m_added) addedKey[m_links[i].keyId] = 1;
        auto isolated = [&](int p) { return p < 0 ? 0 : m_startIsolated[p]; };
        std::vector<int> post;
        for (std::size_t i = 0; i < m_links.size(); ++i) {
            const MergeLink& link = m_links[i];
            if (!(link.value >= m_lowestMax)) continue;
            if (addedKey[link.keyId]) continue;
            if (isolated(link.pa) == isolated(link.pb)) continue;
            m_added.push_back(static_cast<int>(i));
            addedKey[link.keyId] = 1;
            ++m_workLen;
            post.push_back(static_cast<int>(i));
        }
        if (m_debug)
            std::cerr << " [i] {MergeClusters} fLowestMaxSubIminInt " << m_lowestMax << " added " << post.size()
                      << " links\n";
        for (int i : post) m_wc.AddLink(m_links[i].pa, m_links[i].pb);
        for (int i : post) {
            const MergeLink& link = m_links[i];
            if (m_debug) LogLine(" [i] {MergeClusters} 3 ", m_pass + 2, m_lowestMax, *link.key, m_workLen, m_wc);
            if (!m_wc.Same(link.pa, link.pb))
                MergeCheckFailed(" [i] {MergeClusters} 3/WTF ", m_pass + 2, 0.0f, *link.key, m_workLen, m_wc);
        }
    }

private:
    // Sorted passes: values in decreasing order, ties in list order. True
    // when the labels may collide and the literal passes must go on.
    bool SortedPasses(const std::vector<int>& below) {
        std::vector<int> order = below;
        std::stable_sort(order.begin(), order.end(),
                         [&](int x, int y) { return m_links[x].value > m_links[y].value; });
        std::size_t g = 0;
        bool scanMode = m_wc.LabelsMayCollide();
        while (!scanMode && g < order.size()) {
            float v = m_links[order[g]].value;
            if (!(v > 0.0f)) break;
            std::size_t h = g;
            while (h < order.size() && m_links[order[h]].value == v) ++h;
            // Ties come out of the stable sort in list order already.
            m_cand.clear();
            for (std::size_t i = g; i < h; ++i) {
                const MergeLink& link = m_links[order[i]];
                if (!m_wc.Same(link.pa, link.pb)) m_cand.push_back(order[i]);
            }
            g = h;
            if (m_cand.empty()) continue;
            AddPass(v);
            scanMode = m_wc.LabelsMayCollide();
        }
        return scanMode;
    }

    // Literal passes over the whole below-cut list.
    void LiteralPasses(const std::vector<int>& below) {
        for (;;) {
            float maxV = 0.0f;
            m_cand.clear();
            for (int bi : below) {
                const MergeLink& link = m_links[bi];
                float v = link.value;
                if (v > maxV) {
                    if (m_wc.Same(link.pa, link.pb)) continue;
                    maxV = v;
                    m_cand.clear();
                    m_cand.push_back(bi);
                } else if (v == maxV) {
                    if (m_wc.Same(link.pa, link.pb)) continue;
                    m_cand.push_back(bi);
                }
            }
            if (!(maxV > 0.0f)) break;
            AddPass(maxV);
        }
    }

    void AddPass(float maxV) {
        ++m_pass;
        if (m_kind != MergeKind::Plain) m_lowestMax = std::min(m_lowestMax, maxV);
        for (int i : m_cand) {
            m_added.push_back(i);
            ++m_workLen;
            if (m_debug) LogLine(" [i] {MergeClusters} 1 ", m_pass, maxV, *m_links[i].key, m_workLen, m_wc);
        }
        for (int i : m_cand) m_wc.AddLink(m_links[i].pa, m_links[i].pb);
        const char* wtf = m_kind == MergeKind::Imin2 ? " [i] {MergeClusters} 2 WTF " : " [i] {MergeClusters} WTF ";
        for (int i : m_cand) {
            const MergeLink& link = m_links[i];
            if (m_debug) LogLine(" [i] {MergeClusters} 2 ", m_pass, maxV, *link.key, m_workLen, m_wc);
            if (!m_wc.Same(link.pa, link.pb)) MergeCheckFailed(wtf, m_pass, maxV, *link.key, m_workLen, m_wc);
        }
    }

    MergeKind m_kind;
    const std::vector<MergeLink>& m_links;
    bool m_debug;
    std::vector<int>& m_added;
    WorkingClusters m_wc;
    std::size_t m_workLen = 0;
    std::vector<int> m_startIsolated;
    int m_pass = 0;  // passes that added links
    float m_lowestMax = 10000000.0f;
    std::vector<int> m_cand;
};

void RunMerge(MergeKind kind, const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
              const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
              std::vector<std::string>& vsAdded, float fCut, bool bDebug) {
    const MergeNodeList nodes(vsNodes);
    std::vector<std::pair<int, int>> kept;
    kept.reserve(vsKept.size());
    for (const std::string& link : vsKept) {
        auto e = LinkEnds(link);
        kept.emplace_back(nodes.Pos(e.first), nodes.Pos(e.second));
    }
    std::vector<int> canon;
    const std::vector<float> value = LinkValues(vsLinks, mValues, canon);
    std::vector<MergeLink> links;
    links.reserve(vsLinks.size());
    for (std::size_t i = 0; i < vsLinks.size(); ++i) {
        // The plain merge reads the ends of the below-cut links only.
        if (kind == MergeKind::Plain && !(value[i] < fCut)) {
            links.push_back({&vsLinks[i], value[i], -1, -1, canon[i]});
            continue;
        }
        auto e = LinkEnds(vsLinks[i]);
        links.push_back({&vsLinks[i], value[i], nodes.Pos(e.first), nodes.Pos(e.second), canon[i]});
    }
    std::vector<int> added;
    MergeLinksByPosition(kind, nodes, kept, links, fCut, bDebug, added);
    vsAdded.clear();
    for (int i : added) vsAdded.push_back(vsLinks[i]);
}

}  // namespace

MergeNodeList::MergeNodeList(const std::vector<std::string>& nodes) : m_nodes(nodes), m_ranks(nodes.size(), -1) {
    m_ix.Reset(m_nodes.size());
    auto keyAt = [this](int v) { return std::string_view(m_nodes[v]); };
    for (std::size_t i = m_nodes.size(); i-- > 0;) m_ix.Insert(m_nodes[i], static_cast<int>(i), keyAt);
    // Distinct ids in first-occurrence order, kept at their last position.
    int k = 0;
    for (const std::string& node : m_nodes) {
        int last = Pos(node);
        if (m_ranks[last] < 0) m_ranks[last] = k++;
    }
}

int MergeNodeList::Pos(std::string_view id) const {
    return m_ix.Find(id, [this](int v) { return std::string_view(m_nodes[v]); });
}

void MergeLinksByPosition(MergeKind kind, const MergeNodeList& nodes, const std::vector<std::pair<int, int>>& kept,
                          const std::vector<MergeLink>& links, float fCut, bool bDebug, std::vector<int>& added) {
    MergeRun run(kind, nodes, links, bDebug, added);
    run.AddKept(kept);
    run.RunPasses(fCut);
    run.RunPostPass();
}

void MergeClusters(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                   const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                   std::vector<std::string>& vsAdded, float fCut, bool bDebug) {
    RunMerge(MergeKind::Plain, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut, bDebug);
}

void MergeClustersImin2(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                        const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                        std::vector<std::string>& vsAdded, float fCut, bool bDebug) {
    RunMerge(MergeKind::Imin2, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut, bDebug);
}

void MergeClustersImin2Alt(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                           const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                           std::vector<std::string>& vsAdded, float fCut, bool bDebug) {
    RunMerge(MergeKind::Imin2Alt, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut, bDebug);
}
