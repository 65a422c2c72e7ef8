// Graph searches of the path analysis: every shortest path counted in links
// (breadth-first, paths in the fixed order of the predecessor enumeration)
// and one least-weight path (Dijkstra with the dense scan's tie-breaks).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

using PathList = std::vector<std::vector<int>>;

// Next stamp of a stamped buffer; a wrap clears the marks.
inline std::uint32_t NextStamp(std::uint32_t stamp, std::vector<std::uint32_t>& marks)
{
    if (++stamp == 0) {
        std::fill(marks.begin(), marks.end(), 0u);
        stamp = 1;
    }
    return stamp;
}

// Breadth-first search from one source with reusable stamped buffers. After
// Search(s, t) the paths from s to t come out of Enumerate in the order of
// the predecessor enumeration: read from the target back to the source, in
// lexicographic order of the times at which their nodes left the queue.
class BfsPathSearcher {
public:
    explicit BfsPathSearcher(const std::vector<std::vector<int>>& adjacency);

    // Searches from `source`. With target >= 0 the search stops once every
    // node one link closer to the source than the target has left the queue;
    // with target < 0 it visits everything reachable, and the result serves
    // every target. A repeated full search from the same source is free.
    void Search(int source, int target);
    int Source() const { return source_; }
    bool Full() const { return full_; }
    // True when the target has been discovered (s == t counts as reached
    // only when the source occurs in a scanned adjacency list).
    bool Reached(int target) const;
    // Hands every shortest path from the source to `target` to emit.
    void Enumerate(int target, const std::function<void(const std::vector<int>&)>& emit);

private:
    bool Visited(int v) const { return seen_[v] == stamp_; }
    const std::vector<int>& Preds(int v);
    void Walk(int v, const std::function<void(const std::vector<int>&)>& emit);

    const std::vector<std::vector<int>>& adj_;
    std::vector<std::uint32_t> seen_;
    std::vector<int> dist_, rank_, queue_;
    std::vector<std::uint32_t> predSeen_;
    std::vector<std::vector<int>> preds_;
    std::vector<int> stack_, out_;
    std::uint32_t stamp_ = 0;
    int source_ = -1;
    bool full_ = false;
    bool selfSeen_ = false;  // the source occurs in a scanned list
    std::size_t head_ = 0;   // queue position where an early stop left off
};

// All shortest paths from source to target, in the enumeration order (the
// search routine of the path analysis; an unreachable target gives none).
PathList CalcBfsAllShortestPaths(const std::vector<std::vector<int>>& adjacency, int source, int target);

// A weighted neighbour: node and step weight.
struct WeightedStep {
    int node;
    double weight;
};

// Dijkstra from one source over weighted adjacency lists, with the choices of
// the dense O(n^2) scan: the unsettled node of least distance is settled
// next, the highest index among equal distances; a distance changes only
// when strictly lowered; a step of weight 0.0 (or NaN) is never taken; a
// node whose distance exceeds 2147483647.0 is never settled. Stops when the
// target is settled (its parent chain is final then).
class WeightedPathSearcher {
public:
    explicit WeightedPathSearcher(const std::vector<std::vector<WeightedStep>>& adjacency);
    // The path [source, ..., target], or empty when the target has no parent
    // (not reached, or equal to the source).
    std::vector<int> Search(int source, int target);
    // Runs the search from `source` to its end; then Parent(v) is the node
    // before v on the path Search(source, v) gives (-1: none). A node's
    // parent is final once it is settled, so the full run serves every target.
    void SearchAll(int source);
    int Parent(int v) const { return seen_[v] == stamp_ ? parent_[v] : -1; }

private:
    void Run(int source, int target);

    const std::vector<std::vector<WeightedStep>>& adj_;
    std::vector<double> dist_;
    std::vector<int> parent_;
    std::vector<std::uint32_t> seen_, settled_;
    std::uint32_t stamp_ = 0;
    struct Entry {
        double d;
        int v;
    };
    std::vector<Entry> heap_;
};

// The search trees of many sources, each searched once over the whole graph
// and kept in two bytes a node, serving every target of its source: for the
// breadth-first trees the queue rank of every node and the first rank of
// every level, for the weighted trees the parent of every node. The
// adjacency must be symmetric (a node's predecessors are read off its own
// list).
class ShortestPathTrees {
public:
    static constexpr std::uint16_t kNone = 0xffff;
    // The bytes the trees of `sources` sources over n nodes take; 0 when n
    // does not fit in two bytes.
    static std::size_t Bytes(std::size_t n, std::size_t sources);

    // Exactly one of adjacency and weighted is given; trees are searched on
    // `threads` threads.
    ShortestPathTrees(const std::vector<std::vector<int>>* adjacency,
                      const std::vector<std::vector<WeightedStep>>* weighted, const std::vector<int>& sources,
                      int threads);

    bool Weighted() const { return wadj_ != nullptr; }
    // Slot of a source's tree, -1 when it has none.
    int Slot(int source) const { return slotOf_[source]; }
    const std::uint16_t* Row(int slot) const { return data_.data() + static_cast<std::size_t>(slot) * n_; }
    const std::vector<int>& LevelStarts(int slot) const { return levels_[slot]; }
    const std::vector<std::vector<int>>& Adjacency() const { return *adj_; }

private:
    const std::vector<std::vector<int>>* adj_;
    const std::vector<std::vector<WeightedStep>>* wadj_;
    std::size_t n_;
    std::vector<int> slotOf_;
    std::vector<std::uint16_t> data_;
    std::vector<std::vector<int>> levels_;
};

// The paths of one pair read off the kept tree of its source, in the order
// BfsPathSearcher::Enumerate and WeightedPathSearcher::Search give them.
// One walker per thread; the predecessors found stay while the source does.
class TreePathWalker {
public:
    explicit TreePathWalker(const ShortestPathTrees& trees);

    template <typename Emit>
    void Paths(int source, int target, Emit&& emit)
    {
        const int slot = trees_.Slot(source);
        const std::uint16_t* row = trees_.Row(slot);
        if (source == target || row[target] == ShortestPathTrees::kNone) return;
        if (trees_.Weighted()) {
            out_.clear();
            for (int v = target; v != source; v = row[v]) out_.push_back(v);
            out_.push_back(source);
            std::reverse(out_.begin(), out_.end());
            emit(static_cast<const std::vector<int>&>(out_));
            return;
        }
        if (source != source_) {
            source_ = source;
            stamp_ = NextStamp(stamp_, predStamp_);
            preds_.clear();
        }
        const std::vector<int>& starts = trees_.LevelStarts(slot);
        const int level =
            static_cast<int>(std::upper_bound(starts.begin(), starts.end(), static_cast<int>(row[target])) -
                             starts.begin()) - 1;
        stack_.clear();
        Walk(row, starts, target, level, emit);
    }

private:
    template <typename Emit>
    void Walk(const std::uint16_t* row, const std::vector<int>& starts, int v, int level, Emit& emit)
    {
        stack_.push_back(v);
        if (level == 0) {
            out_.assign(stack_.rbegin(), stack_.rend());
            emit(static_cast<const std::vector<int>&>(out_));
        } else {
            Preds(row, starts, v, level);
            for (std::uint32_t i = predBegin_[v], e = predEnd_[v]; i < e; ++i) Walk(row, starts, preds_[i], level - 1, emit);
        }
        stack_.pop_back();
    }
    // The predecessors of v (one level nearer the source) in queue order,
    // once per source.
    void Preds(const std::uint16_t* row, const std::vector<int>& starts, int v, int level);

    const ShortestPathTrees& trees_;
    int source_ = -1;
    std::uint32_t stamp_ = 0;
    std::vector<std::uint32_t> predStamp_, predBegin_, predEnd_;
    std::vector<int> preds_, stack_, out_;
};
