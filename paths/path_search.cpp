/*
 * Finds shortest paths on graphs given as adjacency lists. BfsPathSearcher counts links, keeps
 * every equally short predecessor and can list all shortest paths; WeightedPathSearcher sums
 * weights and keeps one parent per node. ShortestPathTrees runs such searches from many sources on
 * worker threads and stores one 16-bit value per node and source, from which TreePathWalker
 * recovers predecessors. The searchers mark nodes with the number of the current search, so a new
 * one need not clear the arrays, and results are read after the search that made them.
 */
#include "paths/path_search.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "lifecycle/process.h"

namespace {

// Distance of a node not met yet. Since Run wants a strictly smaller sum, a path whose weights add
// up to this much or more is not recorded.
constexpr double kUnreached = 2147483647.0;

}  // namespace

BfsPathSearcher::BfsPathSearcher(const std::vector<std::vector<int>>& adjacency)
    : adj_(adjacency),
      seen_(adjacency.size(), 0u),
      dist_(adjacency.size(), 0),
      preds_(adjacency.size())
{
    // A node enters the queue at most once per source, so this room is enough for any search.
    queue_.reserve(adjacency.size());
}

void BfsPathSearcher::Search(int source, int target)
{
    // For an unchanged source the queue and marks are kept, and the search goes on from where the
    // last target stopped it.
    if (source != source_) {
        stamp_ = NextStamp(stamp_, seen_);
        source_ = source;
        full_ = false;
        selfSeen_ = false;
        queue_.clear();
        head_ = 0;
        seen_[source] = stamp_;
        dist_[source] = 0;
        preds_[source].clear();
        queue_.push_back(source);
    }
    if (full_) return;
    while (head_ < queue_.size()) {
        int u = queue_[head_];
        // Stopping waits until the queue reaches the target's own level. For a target at distance
        // 3, all nodes at distance 2 have then been expanded, so its predecessor list is complete.
        // Returning before head_ moves leaves u for the next call.
        if (target >= 0 && target != source && Visited(target) && dist_[u] >= dist_[target]) return;
        ++head_;
        int next = dist_[u] + 1;
        for (int v : adj_[u]) {
            if (v == source) selfSeen_ = true;
            if (!Visited(v)) {
                seen_[v] = stamp_;
                dist_[v] = next;
                preds_[v].clear();
                preds_[v].push_back(u);
                queue_.push_back(v);
            } else if (dist_[v] == next) {
                // Another equally short way to v: with links 0-1, 0-2, 1-3 and 2-3, node 3 gets
                // predecessors 1 and 2. A neighbour listed twice is recorded twice and doubles the
                // paths through it.
                preds_[v].push_back(u);
            }
        }
    }
    full_ = true;
}

bool BfsPathSearcher::Reached(int target) const
{
    if (source_ < 0) return false;
    // The source counts as reached only if an expanded node led back to it.
    return target == source_ ? selfSeen_ : Visited(target);
}

// Goes back from the target along every predecessor, one recursion level per node, and reverses
// the stack to hand out the path source first. out_ is reused, so a receiver that keeps a path
// must copy it.
void BfsPathSearcher::Walk(int v, const std::function<void(const std::vector<int>&)>& emit)
{
    stack_.push_back(v);
    const std::vector<int>& p = preds_[v];
    if (v == source_ || p.empty()) {
        out_.assign(stack_.rbegin(), stack_.rend());
        emit(out_);
    } else {
        for (int q : p) Walk(q, emit);
    }
    stack_.pop_back();
}

void BfsPathSearcher::Enumerate(int target, const std::function<void(const std::vector<int>&)>& emit)
{
    if (!Reached(target)) return;
    stack_.clear();
    Walk(target, emit);
}

PathList CalcBfsAllShortestPaths(const std::vector<std::vector<int>>& adjacency, int source, int target)
{
    PathList paths;
    if (adjacency.empty()) return paths;
    BfsPathSearcher searcher(adjacency);
    // With equal ends the whole reachable part is searched, and the result is the single path
    // holding just the source, or none if nothing leads back to it.
    searcher.Search(source, source == target ? -1 : target);
    searcher.Enumerate(target, [&](const std::vector<int>& p) { paths.push_back(p); });
    return paths;
}

WeightedPathSearcher::WeightedPathSearcher(const std::vector<std::vector<WeightedStep>>& adjacency)
    : adj_(adjacency),
      dist_(adjacency.size(), kUnreached),
      parent_(adjacency.size(), -1),
      seen_(adjacency.size(), 0u),
      settled_(adjacency.size(), 0u)
{
}

std::vector<int> WeightedPathSearcher::Search(int source, int target)
{
    Run(source, target);
    std::vector<int> path;
    // The source has parent -1 as well, so equal ends give an empty path here, unlike in the
    // breadth-first search.
    if (seen_[target] != stamp_ || parent_[target] == -1) return path;
    for (int v = target; parent_[v] != -1; v = parent_[v]) path.push_back(v);
    path.push_back(source);
    std::reverse(path.begin(), path.end());
    return path;
}

void WeightedPathSearcher::SearchAll(int source)
{
    Run(source, -1);
}

// Dijkstra's algorithm, which needs weights that are not negative: a settled node is never
// revisited.
void WeightedPathSearcher::Run(int source, int target)
{
    // Settled marks share the stamp of the seen marks.
    std::uint32_t next = stamp_ + 1;
    // The counter has wrapped to 0, the value of marks never set, so all marks are cleared and
    // counting restarts at 1.
    if (next == 0) {
        std::fill(seen_.begin(), seen_.end(), 0u);
        std::fill(settled_.begin(), settled_.end(), 0u);
        next = 1;
    }
    stamp_ = next;
    // The standard heap puts the greatest entry on top, so "lower" means farther away. At equal
    // distance the larger index comes out first, node 7 before node 4, which settles which of
    // several equal paths is found.
    auto lower = [](const Entry& a, const Entry& b) { return a.d > b.d || (a.d == b.d && a.v < b.v); };
    heap_.clear();
    seen_[source] = stamp_;
    dist_[source] = 0.0;
    parent_[source] = -1;
    heap_.push_back({0.0, source});
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), lower);
        Entry top = heap_.back();
        heap_.pop_back();
        int e = top.v;
        // Entries are not updated in the heap. A node pushed at 5 and later at 3 is settled at 3,
        // and the old entry is dropped here.
        if (settled_[e] == stamp_ || top.d != dist_[e]) continue;
        if (top.d > kUnreached) break;
        settled_[e] = stamp_;
        if (e == target) break;
        double de = dist_[e];
        for (const WeightedStep& step : adj_[e]) {
            int v = step.node;
            // A weight of 0 means no link, not a free step.
            if (step.weight == 0.0 || settled_[v] == stamp_) continue;
            double sum = step.weight + de;
            bool known = seen_[v] == stamp_;
            double dv = known ? dist_[v] : kUnreached;
            // Being strict, this keeps the first parent found among equally long ways.
            if (dv > sum) {
                if (!known) seen_[v] = stamp_;
                dist_[v] = sum;
                parent_[v] = e;
                heap_.push_back({sum, v});
                std::push_heap(heap_.begin(), heap_.end(), lower);
            }
        }
    }
}

std::size_t ShortestPathTrees::Bytes(std::size_t n, std::size_t sources)
{
    // Node numbers and ranks must stay below kNone, the mark of an unreached node; 0 tells the
    // caller that this many nodes do not fit.
    if (n >= kNone) return 0;
    return n * sources * sizeof(std::uint16_t) + sources * (sizeof(std::vector<int>) + 64);
}

ShortestPathTrees::ShortestPathTrees(const std::vector<std::vector<int>>* adjacency,
                                     const std::vector<std::vector<WeightedStep>>* weighted,
                                     const std::vector<int>& sources, int threads)
    : adj_(adjacency),
      wadj_(weighted),
      n_(adjacency ? adjacency->size() : weighted->size()),
      slotOf_(n_, -1),
      data_(n_ * sources.size(), kNone),
      levels_(weighted ? 0 : sources.size())
{
    for (std::size_t k = 0; k < sources.size(); ++k) slotOf_[sources[k]] = static_cast<int>(k);
    std::atomic<std::size_t> next{0};
    auto job = [&](std::size_t) {
        std::unique_ptr<WeightedPathSearcher> dijkstra;
        if (wadj_) dijkstra = std::make_unique<WeightedPathSearcher>(*wadj_);
        std::vector<int> queue;
        queue.reserve(n_);
        // The shared counter gives each source to one worker, so rows and levels are written
        // without a lock.
        for (std::size_t k; (k = next.fetch_add(1)) < sources.size();) {
            const int s = sources[k];
            std::uint16_t* row = data_.data() + k * n_;
            if (dijkstra) {
                dijkstra->SearchAll(s);
                for (std::size_t v = 0; v < n_; ++v) {
                    int p = dijkstra->Parent(static_cast<int>(v));
                    // Nodes without a parent keep kNone.
                    if (p >= 0) row[v] = static_cast<std::uint16_t>(p);
                }
                continue;
            }
            // Breadth-first, level by level: the queue rank is the order in
            // which a node is first met.
            std::vector<int>& starts = levels_[k];
            queue.assign(1, s);
            row[s] = 0;
            // starts[L] is the rank of the first node of level L, with the total as last entry. A
            // source with two neighbours and one node behind them gives 0, 1, 3, 4, so level 1
            // holds ranks 1 and 2.
            starts.assign({0, 1});
            for (std::size_t from = 0, to = 1; from < to; from = to, to = queue.size()) {
                for (std::size_t h = from; h < to; ++h)
                    for (int v : (*adj_)[queue[h]])
                        if (row[v] == kNone) {
                            row[v] = static_cast<std::uint16_t>(queue.size());
                            queue.push_back(v);
                        }
                if (queue.size() > to) starts.push_back(static_cast<int>(queue.size()));
            }
        }
    };
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)), sources.size());
    if (count <= 1)
        job(0);
    else
        RunJobsInThreads(count, job);
}

TreePathWalker::TreePathWalker(const ShortestPathTrees& trees)
    : trees_(trees)
{
    // Weighted rows already name the single parent, so these arrays stay empty for them.
    std::size_t n = trees.Weighted() ? 0 : trees.Adjacency().size();
    predStamp_.assign(n, 0u);
    predBegin_.assign(n, 0u);
    predEnd_.assign(n, 0u);
}

// Finds the predecessors of v, which lies on `level` (1 or more), as its neighbours ranked on the
// level before. Reading them from v's own list relies on each link being listed at both ends.
void TreePathWalker::Preds(const std::uint16_t* row, const std::vector<int>& starts, int v, int level)
{
    if (predStamp_[v] == stamp_) return;
    predStamp_[v] = stamp_;
    const int lo = starts[level - 1], hi = starts[level];
    const std::size_t first = preds_.size();
    for (int u : trees_.Adjacency()[v]) {
        int r = row[u];
        if (r < lo || r >= hi) continue;
        // Insertion by rank; a repeated neighbour stays beside its twin.
        std::size_t i = preds_.size();
        preds_.push_back(u);
        // Sorting by rank restores the order in which the breadth-first search met the
        // predecessors.
        while (i > first && row[preds_[i - 1]] > r) {
            preds_[i] = preds_[i - 1];
            --i;
        }
        preds_[i] = u;
    }
    // Offsets are stored because preds_ may move as it grows.
    predBegin_[v] = static_cast<std::uint32_t>(first);
    predEnd_[v] = static_cast<std::uint32_t>(preds_.size());
}
