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
#include <unordered_set>

#include "network/cluster_core.h"
#include "network/flat_index.h"
#include "network/query_index.h"
#include "util/error.h"
#include "util/globalenv.h"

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
    explicit WorkingClusters(const std::vector<std::string>& nodes)
        : m_n(static_cast<int>(nodes.size())),
          m_pos(nodes),
          m_lu(m_n),
          m_distinct(nodes.size(), -1),
          m_fen(m_n) {
        // Distinct ids in first-occurrence order, kept at their last position.
        int k = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            int last = m_pos.Find(nodes[i]);
            if (m_distinct[last] < 0) {
                m_distinct[last] = k++;
                m_fen.Add(m_distinct[last], 1);
            }
        }
        m_lu.pNewlyLabelled = &m_newly;
    }

    int Pos(std::string_view id) const { return PosOf(m_pos, id); }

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
    int Value(std::string_view id) { return ValueAt(Pos(id)); }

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
    NodePosMap m_pos;
    LabelUnion m_lu;
    std::vector<int> m_distinct;
    Fenwick m_fen;
    std::vector<int> m_newly;
};

// A link with its value and the node positions of its ends.
struct MergeLink {
    const std::string* key;
    float value;
    int pa, pb;
};

// The value of every link of the list (0 without an entry), taken in one walk
// over the map instead of one search per link.
std::vector<float> LinkValues(const std::vector<std::string>& links, const std::map<std::string, float>& values) {
    FlatIndex ix;
    ix.Reset(links.size());
    auto keyAt = [&](int v) -> std::string_view { return links[v]; };
    std::vector<int> canon(links.size());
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

enum class MergeKind { Plain, Imin2, Imin2Alt };

void RunMerge(MergeKind kind, const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
              const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
              std::vector<std::string>& vsAdded, float fCut) {
    const bool debug = vgrenv.bDebugFlag;
    const char* wtf = kind == MergeKind::Imin2 ? " [i] {MergeClusters} 2 WTF " : " [i] {MergeClusters} WTF ";

    // Preparation: working clusters of the kept links, the below-cut list.
    WorkingClusters wc(vsNodes);
    for (const std::string& link : vsKept) {
        auto e = LinkEnds(link);
        wc.AddLink(wc.Pos(e.first), wc.Pos(e.second));
    }
    std::size_t workLen = vsKept.size();
    std::vector<int> startIsolated;
    if (kind != MergeKind::Plain) startIsolated = wc.IsolatedValues();

    std::vector<float> value = LinkValues(vsLinks, mValues);
    std::vector<MergeLink> all;
    all.reserve(vsLinks.size());
    std::vector<int> below;  // indexes into all
    for (std::size_t i = 0; i < vsLinks.size(); ++i) {
        const bool isBelow = value[i] < fCut;
        if (!isBelow && kind == MergeKind::Plain) continue;
        auto e = LinkEnds(vsLinks[i]);
        all.push_back({&vsLinks[i], value[i], wc.Pos(e.first), wc.Pos(e.second)});
        if (isBelow) below.push_back(static_cast<int>(all.size()) - 1);
    }
    vsAdded.clear();

    int pass = 0;  // passes that added links
    float fLowestMaxSubIminInt = 10000000.0f;
    std::vector<const MergeLink*> cand;
    std::vector<const std::string*> addedSrc;  // the added links inside vsLinks

    auto addPass = [&](float maxV) {
        ++pass;
        if (kind != MergeKind::Plain) fLowestMaxSubIminInt = std::min(fLowestMaxSubIminInt, maxV);
        for (const MergeLink* link : cand) {
            vsAdded.push_back(*link->key);
            addedSrc.push_back(link->key);
            ++workLen;
            if (debug) LogLine(" [i] {MergeClusters} 1 ", pass, maxV, *link->key, workLen, wc);
        }
        for (const MergeLink* link : cand) wc.AddLink(link->pa, link->pb);
        for (const MergeLink* link : cand) {
            if (debug) LogLine(" [i] {MergeClusters} 2 ", pass, maxV, *link->key, workLen, wc);
            if (!wc.Same(link->pa, link->pb)) MergeCheckFailed(wtf, pass, maxV, *link->key, workLen, wc);
        }
    };

    if (!below.empty()) {
        // Sorted passes: values in decreasing order, ties in list order.
        std::vector<int> order = below;
        std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return all[x].value > all[y].value; });
        std::size_t g = 0;
        bool scanMode = wc.LabelsMayCollide();
        while (!scanMode && g < order.size()) {
            float v = all[order[g]].value;
            if (!(v > 0.0f)) break;
            std::size_t h = g;
            while (h < order.size() && all[order[h]].value == v) ++h;
            // Ties come out of the stable sort in list order already.
            cand.clear();
            for (std::size_t i = g; i < h; ++i) {
                const MergeLink& link = all[order[i]];
                if (!wc.Same(link.pa, link.pb)) cand.push_back(&link);
            }
            g = h;
            if (cand.empty()) continue;
            addPass(v);
            scanMode = wc.LabelsMayCollide();
        }
        // Literal passes over the whole below-cut list.
        while (scanMode) {
            float maxV = 0.0f;
            cand.clear();
            for (int bi : below) {
                const MergeLink& link = all[bi];
                float v = link.value;
                if (v > maxV) {
                    if (wc.Same(link.pa, link.pb)) continue;
                    maxV = v;
                    cand.clear();
                    cand.push_back(&link);
                } else if (v == maxV) {
                    if (wc.Same(link.pa, link.pb)) continue;
                    cand.push_back(&link);
                }
            }
            if (!(maxV > 0.0f)) break;
            addPass(maxV);
        }
    }

    if (kind == MergeKind::Plain) return;

    // Post-pass: links at or above the lowest pass maximum touching a node
    // that had no kept link.
    std::unordered_set<std::string_view> added;  // views into vsLinks
    added.reserve(addedSrc.size() * 2 + 8);
    for (const std::string* link : addedSrc) added.insert(*link);
    auto isolated = [&](int p) { return p < 0 ? 0 : startIsolated[p]; };
    std::vector<const MergeLink*> post;
    for (const MergeLink& link : all) {
        if (!(link.value >= fLowestMaxSubIminInt)) continue;
        if (added.count(*link.key)) continue;
        if (isolated(link.pa) == isolated(link.pb)) continue;
        vsAdded.push_back(*link.key);
        added.insert(*link.key);
        ++workLen;
        post.push_back(&link);
    }
    if (debug)
        std::cerr << " [i] {MergeClusters} fLowestMaxSubIminInt " << fLowestMaxSubIminInt << " added "
                  << post.size() << " links\n";
    for (const MergeLink* link : post) wc.AddLink(link->pa, link->pb);
    for (const MergeLink* link : post) {
        if (debug) LogLine(" [i] {MergeClusters} 3 ", pass + 2, fLowestMaxSubIminInt, *link->key, workLen, wc);
        if (!wc.Same(link->pa, link->pb))
            MergeCheckFailed(" [i] {MergeClusters} 3/WTF ", pass + 2, 0.0f, *link->key, workLen, wc);
    }
}

}  // namespace

void MergeClusters(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                   const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                   std::vector<std::string>& vsAdded, float fCut) {
    RunMerge(MergeKind::Plain, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut);
}

void MergeClustersImin2(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                        const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                        std::vector<std::string>& vsAdded, float fCut) {
    RunMerge(MergeKind::Imin2, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut);
}

void MergeClustersImin2Alt(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                           const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                           std::vector<std::string>& vsAdded, float fCut) {
    RunMerge(MergeKind::Imin2Alt, vsNodes, vsLinks, vsKept, mValues, vsAdded, fCut);
}
