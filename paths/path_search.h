// Graph searches of the path analysis: every shortest path counted in links
// (breadth-first, paths in the fixed order of the predecessor enumeration)
// and one least-weight path (Dijkstra with the dense scan's tie-breaks).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

using PathList = std::vector<std::vector<int>>;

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

private:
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
