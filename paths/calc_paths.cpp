#include "paths/calc_paths.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "paths/path_pool.h"
#include "paths/path_search.h"
#include "paths/paths_stats.h"
#include "paths/text_out.h"
#include "util/error.h"
#include "util/format.h"
#include "util/smallfiles.h"
#include "util/threads.h"
#include "util/linkkey.h"

namespace {

std::uint64_t PairCode(int a, int b)
{
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

int PosOf(const std::string& text)
{
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > 2147483647L) v = 2147483647L;
    if (v < -2147483647L - 1) v = -2147483647L - 1;
    return static_cast<int>(v);
}

struct LinkInfo {
    int id = 0;  // position in PathGraph::linkKeys
    bool bHasForce = false;
    float fForce = 0.0f;
};

// The path graph of one run and everything the measures read, by node index.
struct PathGraph {
    int n = 0;
    const std::vector<std::string>* ids = nullptr;
    std::vector<std::vector<int>> adj;
    std::vector<std::vector<WeightedStep>> wadj;
    bool bWeighted = false;
    std::vector<char> isHub, isPass, isNoI;
    bool bPassTest = false, bNoITest = false;
    std::vector<int> comp;                          // connected part of the graph
    std::unordered_map<std::uint64_t, float> corr;  // mCorrLinks by node indices
    std::unordered_map<std::uint64_t, LinkInfo> links;
    std::vector<std::string> linkKeys;
    // Per node: the correlated partners (mCorrLinks entries) and the linked
    // neighbours with the strength of their link.
    std::vector<std::vector<std::pair<int, float>>> corrOf;
    std::vector<std::vector<std::pair<int, LinkInfo>>> linkOf;

    const LinkInfo& Link(int a, int b) const
    {
        for (const auto& [v, li] : linkOf[a])
            if (v == b) return li;
        return links.at(PairCode(a, b));
    }

    float Corr(int a, int b) const
    {
        auto it = corr.find(PairCode(a, b));
        return it == corr.end() ? 0.0f : it->second;
    }
};

// Whether the pair (s, t) is searched: two distinct nodes of the network in
// one connected part. The kept trees are made for exactly these sources.
bool PairSearched(const PathGraph& g, int s, int t) { return s >= 0 && t >= 0 && s != t && g.comp[s] == g.comp[t]; }

// The node pairs of a run: an explicit list (given pairs, tail pairs) or all
// pairs of graph nodes not joined by a selected link, made on demand.
class PairList {
public:
    // Explicit pairs by node index; -1 marks a node outside the graph.
    std::vector<std::pair<int, int>> explicitPairs;
    bool bAll = false;
    // All-pairs mode: per row i the linked nodes j > i (ascending), the text
    // rank of every node, and the first pair index of every row.
    std::vector<std::vector<int>> higherLinked;
    std::vector<int> textRank;
    std::vector<std::int64_t> rowStart;

    std::int64_t Count() const
    {
        return bAll ? rowStart.back() : static_cast<std::int64_t>(explicitPairs.size());
    }

    // Calls take(index, source, target) for every pair index k in [k0, k1)
    // with k % step == 0, in order.
    template <typename Take>
    void ForEach(std::int64_t k0, std::int64_t k1, std::int64_t step, Take&& take) const
    {
        std::int64_t k = ((k0 + step - 1) / step) * step;
        if (!bAll) {
            for (; k < k1; k += step) take(k, explicitPairs[k].first, explicitPairs[k].second);
            return;
        }
        if (k >= k1) return;
        const int n = static_cast<int>(higherLinked.size());
        int row = static_cast<int>(std::upper_bound(rowStart.begin(), rowStart.end(), k) - rowStart.begin()) - 1;
        // Pair k is the (k - rowStart[row])-th node above the row not linked
        // to it: every linked node at or below the count moves it one on.
        const std::vector<int>* skip = &higherLinked[row];
        std::size_t sp = 0;
        int j = row + 1 + static_cast<int>(k - rowStart[row]);
        while (sp < skip->size() && (*skip)[sp] <= j) {
            ++j;
            ++sp;
        }
        for (std::int64_t pos = k; k < k1; ++pos) {
            if (pos == k) {
                bool rowFirst = textRank[row] < textRank[j];
                take(k, rowFirst ? row : j, rowFirst ? j : row);
                k += step;
                if (k >= k1) return;
            }
            // The next pair: the next node above the row not linked to it,
            // else the first of a later row.
            ++j;
            for (;;) {
                while (sp < skip->size() && (*skip)[sp] <= j) {
                    if ((*skip)[sp] == j) ++j;
                    ++sp;
                }
                if (j < n) break;
                if (++row >= n) return;
                skip = &higherLinked[row];
                sp = 0;
                j = row + 1;
            }
        }
    }
};

// The paths of one pair counted by node and link (in text order of their
// ids), as the betweenness scores need them.
struct PairEntry {
    std::string key;
    std::int64_t paths = 0;
    std::map<std::string, std::int64_t> nodes, links;
};

// What a worker hands to the writer: the table rows and kept paths of a run
// of consecutive accepted paths, with the nodes and links met there for the
// first time, and the entries of the pairs finished there. Handed off when it
// reaches the hand-off size of the options, so that the paths in flight stay
// within a fixed budget however many a pair has.
struct OutBuf {
    std::int64_t paths = 0;
    std::string rows;  // table rows without their N
    std::vector<std::uint32_t> rowEnds;
    std::vector<int> newNodes, newLinks;
    std::vector<int> nodes;  // the paths themselves, when kept
    std::vector<std::uint32_t> lens;
    std::vector<PathMeasures> measures;
    std::vector<PairEntry> pairs;
    std::size_t pairBytes = 0;  // an estimate of what the pair entries hold
    bool last = false;          // the last hand-off of its unit of pairs

    std::size_t Bytes() const
    {
        return rows.size() + pairBytes +
               sizeof(int) * (rowEnds.size() + newNodes.size() + newLinks.size() + nodes.size() + lens.size()) +
               sizeof(PathMeasures) * measures.size();
    }
};

// Bytes handed off and not yet written beyond which a worker waits.
constexpr std::size_t kHeldBytes = std::size_t{64} << 20;

struct PipelineStopped {};

// Units of pairs searched on worker threads; their hand-offs reach `consume`
// on the calling thread in unit order and, within a unit, in hand-off order.
class Pipeline {
public:
    using Consume = std::function<void(OutBuf&)>;
    Pipeline(std::int64_t units, Consume consume) : units_(units), consume_(std::move(consume)) {}

    // Runs work(worker, unit) for every unit; one worker: all on this thread.
    void Run(int workers, const std::function<void(int, std::int64_t)>& work)
    {
        std::vector<std::thread> threads;
        if (workers > 1) {
            auto loop = [&](int w) {
                try {
                    for (std::int64_t u; (u = next_.fetch_add(1)) < units_;) {
                        {
                            std::lock_guard<std::mutex> lock(mu_);
                            if (abort_) break;
                        }
                        work(w, u);
                    }
                } catch (const PipelineStopped&) {
                } catch (...) {
                    Stop(std::current_exception());
                }
            };
            StartThreads(threads, static_cast<std::size_t>(workers),
                         [loop](std::size_t w) { loop(static_cast<int>(w)); });
        }
        if (threads.empty()) {
            inline_ = true;
            for (std::int64_t u = 0; u < units_; ++u) work(0, u);
            return;
        }
        try {
            std::unique_lock<std::mutex> lock(mu_);
            while (current_ < units_ && !abort_) {
                auto it = pending_.find(current_);
                if (it == pending_.end() || it->second.empty()) {
                    cv_.wait(lock);
                    continue;
                }
                std::unique_ptr<OutBuf> buf = std::move(it->second.front());
                it->second.pop_front();
                lock.unlock();
                consume_(*buf);
                const std::size_t bytes = buf->Bytes();
                const bool last = buf->last;
                buf.reset();
                lock.lock();
                held_ -= bytes;
                if (last) pending_.erase(current_++);
                cv_.notify_all();
            }
        } catch (...) {
            Stop(std::current_exception());
        }
        for (std::thread& t : threads) t.join();
        if (error_) std::rethrow_exception(error_);
    }

    // Called by a worker; beyond the budget it waits, unless its unit is
    // the one being written and nothing of it is waiting.
    void HandOff(std::int64_t unit, std::unique_ptr<OutBuf> buf)
    {
        if (inline_) {
            consume_(*buf);
            return;
        }
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] {
            return abort_ || held_ < kHeldBytes || (unit == current_ && pending_[unit].empty());
        });
        if (abort_) throw PipelineStopped{};
        held_ += buf->Bytes();
        pending_[unit].push_back(std::move(buf));
        cv_.notify_all();
    }

private:
    void Stop(std::exception_ptr e)
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (!error_) error_ = e;
        abort_ = true;
        cv_.notify_all();
    }

    const std::int64_t units_;
    Consume consume_;
    bool inline_ = false;
    std::atomic<std::int64_t> next_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::int64_t, std::deque<std::unique_ptr<OutBuf>>> pending_;
    std::int64_t current_ = 0;
    std::size_t held_ = 0;
    bool abort_ = false;
    std::exception_ptr error_;
};

void AppendRowTail(std::string& out, const std::vector<std::string>& ids, const int* nodes, std::size_t len,
                   const PathMeasures& m)
{
    for (std::size_t i = 0; i < len; ++i) {
        if (i) out.push_back('-');
        out.append(ids[nodes[i]]);
    }
    out.push_back(',');
    out.append(ids[nodes[0]]);
    out.push_back('-');
    out.append(ids[nodes[len - 1]]);
    out.push_back(',');
    AppendDefaultFormat(out, m.fAvgForce);
    out.push_back(',');
    out.append(std::to_string(len));
    out.push_back(',');
    AppendDefaultFormat(out, m.fCorrNodes);
    out.push_back(',');
    AppendDefaultFormat(out, m.fMaxCorr);
    out.push_back(',');
    AppendDefaultFormat(out, m.fHubs);
    out.push_back(',');
    out.append(std::to_string(m.iNoI));
    out.push_back(',');
    AppendDefaultFormat(out, m.fNoI);
    out.append(",0\n");
}

// What one pass over a path's nodes finds for the filters: the correlation
// tests of every mode, the correlated interior nodes, hubs, NoI and pass nodes.
struct PathScan {
    float minLinkCorr = 2.0f;
    int corrCount = 0, hubs = 0, noi = 0;
    bool pass = false;
    bool any11 = false, any12 = false, bad1 = false, bad2 = false, badAll = false;
};

// cf[x] and cl[x]: the correlation of node x with the pair's first and last node.
PathScan ScanPath(const PathGraph& g, const PathsFilter& f, const std::vector<int>& p, const float* cf, const float* cl)
{
    const int n = static_cast<int>(p.size());
    const float c = f.fMinCorr;
    const bool bAll = f.sCorrMode == "all";
    const bool bLnk = f.sCorrMode == "lnk";
    PathScan s;
    for (int i = 0; i < n; ++i) {
        int x = p[i];
        if (i < n - 1) {
            if (bLnk) {
                float lc = g.Corr(x, p[i + 1]);
                if (lc < s.minLinkCorr) s.minLinkCorr = lc;
            }
            if (bAll && !s.badAll)
                for (int j = i + 1; j < n; ++j)
                    if (g.Corr(x, p[j]) < c) {
                        s.badAll = true;
                        break;
                    }
            if (i > 0) {
                float a = cf[x], b = cl[x];
                bool ca = a >= c, cb = b >= c;
                if (ca || cb) ++s.corrCount;
                s.any11 = s.any11 || ca || cb;
                s.any12 = s.any12 || (ca && cb);
                s.bad1 = s.bad1 || (!ca && !cb);
                s.bad2 = s.bad2 || !ca || !cb;
            }
        }
        if (g.isHub[x]) ++s.hubs;
        if (g.isNoI[x]) ++s.noi;
        if (g.bPassTest && g.isPass[x]) s.pass = true;
    }
    return s;
}

bool PassesCorrMode(const PathScan& s, const PathsFilter& f)
{
    const std::string& mode = f.sCorrMode;
    if (mode == "11t") return s.any11;
    if (mode == "12t") return s.any12;
    if (mode == "a1t") return !s.bad1;
    if (mode == "a2t") return !s.bad2;
    if (mode == "lnk") return s.minLinkCorr >= f.fMinCorr;
    if (mode == "all") return !s.badAll;
    return true;
}

// The score, hubs, NoI and pass-node thresholds of a path of n nodes.
bool PassesThresholds(const PathGraph& g, const PathScan& s, const PathsFilter& f, int n)
{
    if (f.fMinScore > 0.0f && n > 2 &&
        f.fMinScore > static_cast<float>(s.corrCount) / static_cast<float>(n - 2.0) * 100.0f)
        return false;
    if (f.fMinHubs > 0.0f && f.fMinHubs > static_cast<float>(s.hubs) / static_cast<float>(n) * 100.0f) return false;
    if (g.bNoITest && f.fMinNoI > static_cast<float>(s.noi) / static_cast<float>(n) * 100.0f) return false;
    return !g.bPassTest || s.pass;
}

// The measures of an accepted path, and the ids of its links.
void MeasurePath(const PathGraph& g, const std::vector<int>& p, const PathScan& s, float fNetMinCorr, const float* cf,
                 const float* cl, PathMeasures& m, std::vector<int>& linkIds)
{
    const int n = static_cast<int>(p.size());
    float maxCorr = 0.0f;
    int corrNodes = 0;
    float forceSum = 0.0f;
    for (int k = 0; k + 1 < n; ++k) {
        const LinkInfo& li = g.Link(p[k], p[k + 1]);
        linkIds.push_back(li.id);
        if (li.bHasForce) forceSum += li.fForce;
        if (k > 0) {
            float a = cf[p[k]], b = cl[p[k]];
            if (a > maxCorr) maxCorr = a;
            if (b > maxCorr) maxCorr = b;
            if (a >= fNetMinCorr || b >= fNetMinCorr) ++corrNodes;
        }
    }
    m.fAvgForce = static_cast<float>(forceSum / static_cast<double>(n - 1));
    m.fHubs = static_cast<float>(s.hubs) / static_cast<float>(n) * 100.0f;
    m.fCorrNodes = n > 2 ? static_cast<float>(corrNodes) / static_cast<float>(n - 2.0) * 100.0f : 0.0f;
    m.fMaxCorr = maxCorr;
    m.iNoI = s.noi;
    m.fNoI = static_cast<float>(s.noi) / static_cast<float>(n) * 100.0f;
}

// Correlation mode and thresholds; the measures of an accepted path.
bool AcceptPath(const PathGraph& g, const PathsFilter& f, const std::vector<int>& p, float fNetMinCorr,
                const float* cf, const float* cl, PathMeasures& m, std::vector<int>& linkIds)
{
    const PathScan s = ScanPath(g, f, p, cf, cl);
    if (!PassesCorrMode(s, f) || !PassesThresholds(g, s, f, static_cast<int>(p.size()))) return false;
    MeasurePath(g, p, s, fNetMinCorr, cf, cl, m, linkIds);
    return true;
}

// What the writer needs of every accepted path besides its count.
struct OutputKinds {
    bool bRows = false;   // the table rows
    bool bKeep = false;   // the paths and measures, for the recurrence ranking
    bool bPairs = false;  // the pair entries of the pool
    // Set by the writer once the table has left its rows out: from then on
    // the workers make none.
    const std::atomic<bool>* rowsLeftOut = nullptr;

    bool Rows() const { return bRows && !(rowsLeftOut && rowsLeftOut->load(std::memory_order_relaxed)); }
};

// Counts the accepted paths of one pair by node and link, and turns them
// into the pair's entry.
class PairCounter {
public:
    PairCounter(std::size_t nodes, std::size_t links) : node_(nodes, 0), link_(links, 0) {}

    void Add(const std::vector<int>& p, const std::vector<int>& linkIds)
    {
        if (paths_++ == 0) {
            first_ = p.front();
            last_ = p.back();
        }
        for (int x : p)
            if (node_[x]++ == 0) touchedNodes_.push_back(x);
        for (int id : linkIds)
            if (link_[id]++ == 0) touchedLinks_.push_back(id);
    }

    // Appends the entry of the pair counted so far, if it has paths, and
    // starts the next pair.
    void Flush(const PathGraph& g, OutBuf& b)
    {
        if (paths_ == 0) return;
        const std::vector<std::string>& ids = *g.ids;
        PairEntry e;
        e.key = MakeLinkKey(ids[first_], ids[last_]);
        e.paths = paths_;
        std::size_t textBytes = e.key.size();
        for (int x : touchedNodes_) {
            e.nodes.emplace(ids[x], node_[x]);
            node_[x] = 0;
            textBytes += ids[x].size();
        }
        for (int id : touchedLinks_) {
            e.links.emplace(g.linkKeys[id], link_[id]);
            link_[id] = 0;
            textBytes += g.linkKeys[id].size();
        }
        constexpr std::size_t kEntryBytes = 80;  // a map node with its string and count
        b.pairBytes += textBytes + kEntryBytes * (e.nodes.size() + e.links.size() + 1);
        b.pairs.push_back(std::move(e));
        touchedNodes_.clear();
        touchedLinks_.clear();
        paths_ = 0;
    }

private:
    std::vector<std::int64_t> node_, link_;
    std::vector<int> touchedNodes_, touchedLinks_;
    std::int64_t paths_ = 0;
    int first_ = -1, last_ = -1;
};

// Searches units of pairs, keeps the statistics and counts of the accepted
// paths of its units, and hands the rest to the writer.
class PairWorker {
public:
    PairWorker(const PathGraph& g, const PathsFilter& f, float fNetMinCorr, OutputKinds kinds,
               const ShortestPathTrees* trees, bool bLengths, std::size_t handOffBytes)
        : g_(g),
          f_(f),
          netMinCorr_(fNetMinCorr),
          kinds_(kinds),
          handOffBytes_(handOffBytes),
          corrFirst_(g.n, 0.0f),
          corrLast_(g.n, 0.0f),
          nodeMark_(g.n, 0u),
          linkMark_(g.linkKeys.size(), 0u)
    {
        if (trees)
            walker_ = std::make_unique<TreePathWalker>(*trees);
        else if (g.bWeighted)
            weighted_ = std::make_unique<WeightedPathSearcher>(g.wadj);
        else
            for (auto& s : bfs_) s = std::make_unique<BfsPathSearcher>(g.adj);
        if (kinds.bPairs) pair_ = std::make_unique<PairCounter>(static_cast<std::size_t>(g.n), g.linkKeys.size());
        counts.Init(static_cast<std::size_t>(g.n), g.linkKeys.size(), bLengths);
    }

    PathsStats stats;
    PoolCounts counts;

    void Run(const PairList& pairs, std::int64_t k0, std::int64_t k1, std::int64_t step, std::int64_t unit,
             Pipeline& out)
    {
        unit_ = unit;
        out_ = &out;
        NewBuffer();
        pairs.ForEach(k0, k1, step, [&](std::int64_t, int s, int t) {
            if (!PairSearched(g_, s, t)) return;
            SearchPair(s, t);
            if (pair_) pair_->Flush(g_, *buf_);
        });
        buf_->last = true;
        out.HandOff(unit_, std::move(buf_));
    }

private:
    void SearchPair(int s, int t)
    {
        auto take = [this](const std::vector<int>& p) { Take(p); };
        SetEnd(corrFirst_, firstEnd_, s);
        SetEnd(corrLast_, lastEnd_, t);
        if (walker_) {
            walker_->Paths(s, t, take);
            return;
        }
        if (g_.bWeighted) {
            std::vector<int> p = weighted_->Search(s, t);
            if (!p.empty()) Take(p);
            return;
        }
        // Two searchers: the row's own source stays while other sources
        // come and go.
        int slot = bfs_[0]->Source() == s ? 0 : bfs_[1]->Source() == s ? 1 : lru_;
        lru_ = slot ^ 1;
        bfs_[slot]->Search(s, t);
        bfs_[slot]->Enumerate(t, take);
    }

    // Fills the correlations of one end node into its dense array.
    void SetEnd(std::vector<float>& corr, int& end, int node)
    {
        if (end == node) return;
        if (end >= 0)
            for (const auto& [v, c] : g_.corrOf[end]) corr[v] = 0.0f;
        for (const auto& [v, c] : g_.corrOf[node]) corr[v] = c;
        end = node;
    }

    void NewBuffer()
    {
        buf_ = std::make_unique<OutBuf>();
        if (++mark_ == 0) {
            std::fill(nodeMark_.begin(), nodeMark_.end(), 0u);
            std::fill(linkMark_.begin(), linkMark_.end(), 0u);
            mark_ = 1;
        }
    }

    // The nodes and links of an accepted path not yet met in this buffer.
    void MarkFirstSeen(const std::vector<int>& p, OutBuf& b)
    {
        for (int x : p)
            if (nodeMark_[x] != mark_) {
                nodeMark_[x] = mark_;
                b.newNodes.push_back(x);
            }
        for (int id : linkIds_)
            if (linkMark_[id] != mark_) {
                linkMark_[id] = mark_;
                b.newLinks.push_back(id);
            }
    }

    void Take(const std::vector<int>& p)
    {
        PathMeasures m;
        linkIds_.clear();
        if (!AcceptPath(g_, f_, p, netMinCorr_, corrFirst_.data(), corrLast_.data(), m, linkIds_)) return;
        const int len = static_cast<int>(p.size());
        stats.Add(len, m);
        counts.Add(p.data(), len, linkIds_.data());
        if (pair_) pair_->Add(p, linkIds_);
        OutBuf& b = *buf_;
        MarkFirstSeen(p, b);
        ++b.paths;
        if (kinds_.Rows()) {
            AppendRowTail(b.rows, *g_.ids, p.data(), p.size(), m);
            b.rowEnds.push_back(static_cast<std::uint32_t>(b.rows.size()));
        }
        if (kinds_.bKeep) {
            b.nodes.insert(b.nodes.end(), p.begin(), p.end());
            b.lens.push_back(static_cast<std::uint32_t>(len));
            b.measures.push_back(m);
        }
        if (b.Bytes() >= handOffBytes_) {
            out_->HandOff(unit_, std::move(buf_));
            NewBuffer();
        }
    }

    const PathGraph& g_;
    const PathsFilter& f_;
    float netMinCorr_;
    OutputKinds kinds_;
    std::size_t handOffBytes_;
    std::unique_ptr<TreePathWalker> walker_;
    std::unique_ptr<BfsPathSearcher> bfs_[2];
    int lru_ = 0;
    std::unique_ptr<WeightedPathSearcher> weighted_;
    std::unique_ptr<PairCounter> pair_;
    std::vector<float> corrFirst_, corrLast_;
    int firstEnd_ = -1, lastEnd_ = -1;
    std::vector<int> linkIds_;
    std::unique_ptr<OutBuf> buf_;
    std::vector<std::uint32_t> nodeMark_, linkMark_;
    std::uint32_t mark_ = 0;
    std::int64_t unit_ = 0;
    Pipeline* out_ = nullptr;
};

int Find(std::vector<int>& parent, int x)
{
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
}

// The node ids of the path graph by index.
struct NodeIndex {
    std::unordered_map<std::string, int> map;

    explicit NodeIndex(const std::vector<std::string>& ids)
    {
        map.reserve(ids.size() * 2);
        for (std::size_t i = 0; i < ids.size(); ++i) map.emplace(ids[i], static_cast<int>(i));
    }
    int Of(const std::string& id) const
    {
        auto it = map.find(id);
        return it == map.end() ? -1 : it->second;
    }
};

// The paths table of a run: its header and rows, or the blank notice. Under
// a bound the bytes of the header and rows are counted as they are written;
// a row that would take the table past the bound drops what was written (its
// temporary file goes unrenamed) and the table written at Close holds the
// blank notice instead.
class PathsTable {
public:
    PathsTable(const std::string& fileName, bool bRows, bool bBound, std::int64_t maxBytes)
        : name_(fileName), out_(std::make_unique<TextOut>(fileName)), bRows_(bRows), bBound_(bBound),
          maxBytes_(maxBytes)
    {
        const std::string header = std::string(kPathsTableHeader) + '\n';
        if (!bRows_) {
            *out_ << kBlankTableNotice;
        } else if (Count(header.size())) {
            *out_ << header;
        } else {
            out_.reset();
        }
    }

    bool RowsLeftOut() const { return leftOut_; }
    const std::atomic<bool>* LeftOutFlag() const { return &leftOut_; }
    const std::string& Name() const { return name_; }

    // Row n: its number, a comma and the rest of the row with its line end.
    void Row(std::int64_t n, std::string_view tail)
    {
        if (!bRows_) return;
        const std::string number = std::to_string(n);
        if (Count(number.size() + 1 + tail.size())) {
            *out_ << number << ',' << tail;
        } else {
            out_.reset();  // the rows written so far, and their disk space, go now
        }
    }

    void Close()
    {
        if (!out_) {
            out_ = std::make_unique<TextOut>(name_);
            *out_ << kBlankTableNotice;
        }
        out_->Close();
    }

private:
    // Adds the bytes to the table's size; false (and no rows from then on)
    // when they take it past the bound.
    bool Count(std::size_t bytes)
    {
        bytes_ += static_cast<std::int64_t>(bytes);
        if (!bBound_ || bytes_ <= maxBytes_) return true;
        bRows_ = false;
        leftOut_ = true;
        return false;
    }

    std::string name_;
    std::unique_ptr<TextOut> out_;
    bool bRows_;
    bool bBound_;
    std::int64_t maxBytes_;
    std::int64_t bytes_ = 0;
    std::atomic<bool> leftOut_{false};
};

// A byte count for a message: whole mebibytes as "N MiB", else "N bytes".
std::string ByteFigure(std::int64_t bytes)
{
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    if (bytes > 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Clears the path pool, sets the base name and opens the paths table with
// its header (or the blank notice); no table when no files are written.
std::unique_ptr<PathsTable> StartPathsTable(VGRClass& net, const PathsSearchOptions& options)
{
    net.iNumOfPaths = 0;
    ClearPathPool(net);
    if (net.sBaseName.empty()) net.sBaseName = BaseName(net.sName);
    if (!options.bWriteFiles) return nullptr;
    return std::make_unique<PathsTable>(net.sBaseName + "_pathstable.csv", options.bWritePathsTable,
                                        options.bBoundTable, options.iTableMaxBytes);
}

// The given pairs and the pairs of every tail node with every graph node, in
// that order and without repeats.
void ListExplicitPairs(PairList& pairs, const VGRClass& net, const PathsFilter& filter, const NodeIndex& index)
{
    std::vector<std::pair<std::string, std::string>> named;
    std::unordered_set<std::string> listed;
    for (const std::string& key : filter.vsPairs) {
        auto [a, b] = LinkEnds(key);
        named.emplace_back(std::string(a), std::string(b));
        listed.insert(named.back().first + kLinkKeySep + named.back().second);
    }
    for (const std::string& t : filter.vsTailNodes)
        for (const std::string& x : net.vsSeleNodes) {
            if (x == t) continue;
            const std::string& lo = t < x ? t : x;
            const std::string& hi = t < x ? x : t;
            if (listed.insert(lo + kLinkKeySep + hi).second) named.emplace_back(lo, hi);
        }
    for (const auto& [a, b] : named) pairs.explicitPairs.emplace_back(index.Of(a), index.Of(b));
}

// All pairs of graph nodes not joined by a selected link: the linked nodes
// above every row, the first pair of every row and the text rank of every node.
void ListAllPairs(PairList& pairs, const VGRClass& net, const NodeIndex& index, int n)
{
    pairs.bAll = true;
    pairs.higherLinked.assign(n, {});
    std::unordered_set<std::uint64_t> seen;
    for (const std::string& key : net.vsSeleLinks) {
        auto [a, b] = LinkEnds(key);
        int ia = index.Of(std::string(a)), ib = index.Of(std::string(b));
        if (ia < 0 || ib < 0 || ia == ib || !seen.insert(PairCode(ia, ib)).second) continue;
        pairs.higherLinked[std::min(ia, ib)].push_back(std::max(ia, ib));
    }
    pairs.rowStart.assign(n + 1, 0);
    for (int i = 0; i < n; ++i) {
        std::sort(pairs.higherLinked[i].begin(), pairs.higherLinked[i].end());
        pairs.rowStart[i + 1] = pairs.rowStart[i] + (n - 1 - i) - static_cast<std::int64_t>(pairs.higherLinked[i].size());
    }
    if (n == 0) pairs.rowStart.assign(1, 0);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return net.vsSeleNodes[a] < net.vsSeleNodes[b]; });
    pairs.textRank.assign(n, 0);
    for (int r = 0; r < n; ++r) pairs.textRank[order[r]] = r;
}

PairList MakePairList(const VGRClass& net, const PathsFilter& filter, const NodeIndex& index, int n)
{
    PairList pairs;
    if (!filter.vsPairs.empty() || !filter.vsTailNodes.empty())
        ListExplicitPairs(pairs, net, filter, index);
    else
        ListAllPairs(pairs, net, index, n);
    return pairs;
}

// Hubs, pass nodes and NoI nodes of the path graph.
void MarkNodeKinds(PathGraph& g, const VGRClass& net, const PathsFilter& filter)
{
    std::unordered_set<std::string> passSet(filter.vsPassNodes.begin(), filter.vsPassNodes.end());
    std::unordered_set<std::string> noiSet(filter.vsNoINodes.begin(), filter.vsNoINodes.end());
    g.bPassTest = !filter.vsPassNodes.empty();
    g.bNoITest = filter.fMinNoI > 0.0f;
    g.isHub.assign(g.n, 0);
    g.isPass.assign(g.n, 0);
    g.isNoI.assign(g.n, 0);
    for (int i = 0; i < g.n; ++i) {
        const std::string& id = net.vsSeleNodes[i];
        g.isHub[i] = net.IsHub(id);
        g.isPass[i] = passSet.count(id) != 0;
        g.isNoI[i] = noiSet.count(id) != 0;
    }
}

// Correlations at or above the minimum, by node indices, and the correlated
// partners of every node.
void IndexCorrelations(PathGraph& g, const VGRClass& net, const PathsFilter& filter, const NodeIndex& index)
{
    for (const auto& [key, value] : net.mLinkCorr) {
        if (!(value >= filter.fMinCorr)) continue;
        auto [a, b] = LinkEnds(key);
        int ia = index.Of(std::string(a)), ib = index.Of(std::string(b));
        if (ia >= 0 && ib >= 0) g.corr[PairCode(ia, ib)] = value;
    }
    g.corrOf.assign(g.n, {});
    for (const auto& [code, value] : g.corr) {
        int ia = static_cast<int>(code >> 32), ib = static_cast<int>(code & 0xffffffffu);
        if (ia == ib) continue;
        g.corrOf[ia].emplace_back(ib, value);
        g.corrOf[ib].emplace_back(ia, value);
    }
}

// The step weight of a link under a weight type other than "no".
double LinkWeight(VGRClass& net, const std::string& key, const std::string& wt)
{
    float x = 0.0f;
    if (wt == "force")
        x = net.mLinkForce[key];
    else if (wt == "freq")
        x = net.mLinkFreq[key];
    else if (wt == "cons")
        x = net.mLinkCons[key];
    else if (wt == "corr")
        x = net.mLinkCorr[key];
    else if (wt == "forcecorr")
        x = net.mLinkForce[key] * net.mLinkCorr[key];
    else if (wt == "freqcorr")
        x = net.mLinkFreq[key] * net.mLinkCorr[key];
    double w = 1.0 / (static_cast<double>(x) + 1.0);
    return w < 0.0 ? 0.0 : w;  // a step may not shorten a route
}

// True when the sequence step or the "pre" correlation mode leaves the link out.
bool SkipsLink(const VGRClass& net, const PathsFilter& filter, const std::string& key, const std::string& a,
               const std::string& b)
{
    if (filter.iSeqStep > 1 && net.GetNodeChain(a) == net.GetNodeChain(b) &&
        net.GetNodeSegment(a) == net.GetNodeSegment(b) &&
        std::abs(static_cast<long>(PosOf(net.GetNodePos(a))) - PosOf(net.GetNodePos(b))) < filter.iSeqStep)
        return true;
    if (filter.sCorrMode == "pre") {
        auto it = net.mLinkCorr.find(key);
        float v = (it != net.mLinkCorr.end() && it->second >= filter.fMinCorr) ? it->second : 0.0f;
        if (filter.fMinCorr > v) return true;
    }
    return false;
}

// The links of the path graph: adjacency (weighted or not), the link ids with
// their strengths, and the connected part of every node.
void AddPathLinks(PathGraph& g, VGRClass& net, const PathsFilter& filter, const NodeIndex& index)
{
    const int n = g.n;
    g.bWeighted = filter.sWeightType != "no";
    if (g.bWeighted)
        g.wadj.assign(n, {});
    else
        g.adj.assign(n, {});
    g.linkOf.assign(n, {});
    std::vector<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    for (const std::string& key : net.vsSeleLinks) {
        auto ends = LinkEnds(key);
        std::string a(ends.first), b(ends.second);
        if (SkipsLink(net, filter, key, a, b)) continue;
        int ia = index.map.at(a), ib = index.map.at(b);
        if (!g.bWeighted) {
            g.adj[ia].push_back(ib);
            g.adj[ib].push_back(ia);
        } else {
            double w = LinkWeight(net, key, filter.sWeightType);
            g.wadj[ia].push_back({ib, w});
            g.wadj[ib].push_back({ia, w});
        }
        std::uint64_t code = PairCode(ia, ib);
        if (g.links.find(code) == g.links.end()) {
            LinkInfo li;
            li.id = static_cast<int>(g.linkKeys.size());
            g.linkKeys.push_back(MakeLinkKey(a, b));
            auto fit = net.mLinkForce.find(g.linkKeys.back());
            li.bHasForce = fit != net.mLinkForce.end();
            if (li.bHasForce) li.fForce = fit->second;
            g.links.emplace(code, li);
            g.linkOf[ia].emplace_back(ib, li);
            g.linkOf[ib].emplace_back(ia, li);
        }
        int ra = Find(parent, ia), rb = Find(parent, ib);
        if (ra != rb) parent[ra] = rb;
    }
    g.comp.resize(n);
    for (int i = 0; i < n; ++i) g.comp[i] = Find(parent, i);
}

// The search trees of every source with a target in its part of the graph,
// when they fit in the budget (each source is then searched once for all its
// targets); else none, and every pair is searched alone.
std::unique_ptr<ShortestPathTrees> KeepSearchTrees(const PathGraph& g, const PairList& pairs, std::int64_t total,
                                                   std::int64_t step, int threads, std::size_t treeBytes)
{
    std::vector<char> needed(static_cast<std::size_t>(g.n), 0);
    pairs.ForEach(0, total, step, [&](std::int64_t, int s, int t) {
        if (PairSearched(g, s, t)) needed[s] = 1;
    });
    std::vector<int> sources;
    for (int i = 0; i < g.n; ++i)
        if (needed[i]) sources.push_back(i);
    std::size_t bytes = ShortestPathTrees::Bytes(static_cast<std::size_t>(g.n), sources.size());
    if (sources.empty() || bytes == 0 || bytes > treeBytes) return nullptr;
    return std::make_unique<ShortestPathTrees>(g.bWeighted ? nullptr : &g.adj, g.bWeighted ? &g.wadj : nullptr,
                                               sources, threads);
}

// The writer's side of the search: takes the hand-offs in pair order into
// the paths table, the path pool and the kept paths.
class PathsWriter {
public:
    PathsWriter(VGRClass& net, PathsTable* table, PathPool& pool, AcceptedPaths& kept, OutputKinds kinds,
                HandOffTally* tally)
        : net_(net), table_(table), pool_(pool), kept_(kept), kinds_(kinds), tally_(tally)
    {
    }

    void operator()(OutBuf& b)
    {
        if (tally_) {
            if (!b.last) ++tally_->iFullPieces;
            tally_->iMostRowBytes = std::max(tally_->iMostRowBytes, b.rows.size());
        }
        if (kinds_.bRows && !table_->RowsLeftOut()) {
            // Every buffer made before the rows were left out holds all its rows.
            std::size_t from = 0;
            for (std::uint32_t end : b.rowEnds) {
                table_->Row(++net_.iNumOfPaths, std::string_view(b.rows).substr(from, end - from));
                from = end;
            }
        } else {
            net_.iNumOfPaths += b.paths;
        }
        pool_.Seen(b.newNodes, b.newLinks);
        for (PairEntry& e : b.pairs) pool_.AddPairEntry(e.key, e.paths, std::move(e.nodes), std::move(e.links));
        if (!kinds_.bKeep) return;
        std::size_t at = 0;
        for (std::size_t r = 0; r < b.lens.size(); ++r) {
            const int* p = b.nodes.data() + at;
            const std::size_t len = b.lens[r];
            kept_.viNodes.insert(kept_.viNodes.end(), p, p + len);
            kept_.vlStarts.push_back(static_cast<std::int64_t>(kept_.viNodes.size()));
            kept_.vMeasures.push_back(b.measures[r]);
            at += len;
        }
    }

private:
    VGRClass& net_;
    PathsTable* table_;
    PathPool& pool_;
    AcceptedPaths& kept_;
    OutputKinds kinds_;
    HandOffTally* tally_;
};

// Searches every pair in units on the worker threads, the writer taking
// their hand-offs in pair order; the statistics and counts of the workers
// merge at the end, and the pool is completed from them.
PathsStats SearchAllPairs(VGRClass& net, const PathGraph& g, const PairList& pairs, const PathsFilter& filter,
                          const ShortestPathTrees* trees, PathsWriter& writer, PathPool& pool, OutputKinds kinds,
                          int threads, std::size_t handOffBytes)
{
    const std::int64_t total = pairs.Count();
    const std::int64_t step = std::max(1, filter.iPairStep);
    // Units small enough to share the load, large enough to keep the
    // hand-offs cheap.
    const std::int64_t sampled = (total + step - 1) / step;
    const std::int64_t unitSpan =
        step * std::clamp<std::int64_t>(sampled / (static_cast<std::int64_t>(threads) * 64), 1, 4096);
    const std::int64_t units = (total + unitSpan - 1) / unitSpan;
    const bool bLengths = filter.sMetaPathsType == "clscent";
    std::vector<std::unique_ptr<PairWorker>> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back(
            std::make_unique<PairWorker>(g, filter, net.fMinCorr, kinds, trees, bLengths, handOffBytes));
    Pipeline pipeline(units, std::ref(writer));
    pipeline.Run(threads, [&](int w, std::int64_t u) {
        std::int64_t from = u * unitSpan;
        workers[w]->Run(pairs, from, std::min(total, from + unitSpan), step, u, pipeline);
    });

    PathsStats stats;
    PoolCounts counts = std::move(workers[0]->counts);
    stats.Merge(workers[0]->stats);
    for (std::size_t t = 1; t < workers.size(); ++t) {
        stats.Merge(workers[t]->stats);
        counts.Merge(workers[t]->counts);
    }
    workers.clear();
    pool.Finish(counts);
    return stats;
}

}  // namespace

AcceptedPaths CalcPathsRun(VGRClass& net, PathsFilter filter, const PathsSearchOptions& options)
{
    std::unique_ptr<PathsTable> table = StartPathsTable(net, options);

    // The path graph: its nodes, the pairs, node kinds, correlations, links.
    net.vsSeleNodes = GetNodesFromLinks(net.vsSeleLinks);
    net.iNumOfSeleNodes = static_cast<int>(net.vsSeleNodes.size());
    PathGraph g;
    g.n = net.iNumOfSeleNodes;
    g.ids = &net.vsSeleNodes;
    const NodeIndex index(net.vsSeleNodes);
    const PairList pairs = MakePairList(net, filter, index, g.n);
    MarkNodeKinds(g, net, filter);
    IndexCorrelations(g, net, filter, index);
    AddPathLinks(g, net, filter, index);

    const int threads = std::max(1, options.iThreads);
    const std::int64_t total = pairs.Count();
    std::unique_ptr<ShortestPathTrees> trees =
        KeepSearchTrees(g, pairs, total, std::max(1, filter.iPairStep), threads, options.iTreeBytes);

    AcceptedPaths kept;
    if (options.bKeepPaths) kept.vsNodeIds = net.vsSeleNodes;
    PathPool pool(net, net.vsSeleNodes, filter.sMetaPathsType, &g.linkKeys);
    OutputKinds kinds;
    kinds.bRows = options.bWriteFiles && options.bWritePathsTable;
    kinds.bKeep = options.bKeepPaths;
    kinds.bPairs = pool.PairEntries();
    if (table) kinds.rowsLeftOut = table->LeftOutFlag();
    PathsWriter writer(net, table.get(), pool, kept, kinds, options.pHandOffs);
    PathsStats stats = SearchAllPairs(net, g, pairs, filter, trees.get(), writer, pool, kinds, threads,
                                      options.iHandOffBytes);
    trees.reset();

    if (table) {
        table->Close();
        std::string because = options.bWritePathsTable ? std::string() : options.sRowsLeftOutBecause;
        if (table->RowsLeftOut()) because = "they would pass " + ByteFigure(options.iTableMaxBytes);
        if (!because.empty())
            std::cout << net.iNumOfPaths << " paths found: the rows of " << table->Name() << " are left out, as "
                      << because << "; -writeptable yes writes them\n"
                      << std::flush;
    }
    if (options.bDebug) {
        std::cerr << "{VGRClass::CalcPathsPlus} there are: " << net.iNumOfPaths << " paths from " << total
                  << " pairs\n";
        std::cerr << "{VGRClass::CalcPathsPlus} vsPathsLinks.size(): " << net.vsPathsLinks.size() << '\n';
        std::cerr << "{VGRClass::CalcPathsPlus} vsPathsNodes.size(): " << net.vsPathsNodes.size() << '\n';
    }

    // Statistics, their table and the distributions.
    stats.Complete(net);
    if (options.bWriteFiles) WritePathsStatsFiles(net, stats, options.bDrawPlots);
    return kept;
}

std::string PathsTableRow(const AcceptedPaths& paths, std::size_t k, std::int64_t n)
{
    std::string row = std::to_string(n) + ",";
    const int* p = paths.viNodes.data() + paths.vlStarts[k];
    AppendRowTail(row, paths.vsNodeIds, p, static_cast<std::size_t>(paths.vlStarts[k + 1] - paths.vlStarts[k]),
                  paths.vMeasures[k]);
    return row;
}
