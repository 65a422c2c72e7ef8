// Integer form of an AdjacencyMap for the counters: every id of the map and of
// the node list gets a number (keys in key order first), each neighbour list
// becomes its distinct entries with their multiplicities, and a membership
// test "y stands in the list of x" answers in constant time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "topology/adjacency.h"

namespace topo {

// Open-addressing map from a packed pair of node numbers to a multiplicity.
class PairTable {
public:
    void Reserve(std::size_t n);
    void Add(std::uint32_t x, std::uint32_t y, std::int64_t m);
    std::int64_t Get(std::uint32_t x, std::uint32_t y) const;

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    std::size_t Slot(std::uint64_t key) const;
    std::vector<std::uint64_t> keys_;
    std::vector<std::int64_t> vals_;
    std::size_t mask_ = 0;
};

class GraphIndex {
public:
    GraphIndex(const std::vector<std::string>& nodeList, const AdjacencyMap& adj);

    int Size() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int v) const { return names_[v]; }
    // Number of an id, -1 when neither the map nor the node list holds it.
    int Find(const std::string& id) const
    {
        auto it = number_.find(id);
        return it == number_.end() ? -1 : it->second;
    }

    // Number of each node-list entry, in node-list order.
    const std::vector<int>& NodeListIds() const { return nodeListIds_; }
    // How often v stands in the node list.
    std::int64_t ListWeight(int v) const { return listWeight_[v]; }

    // Length of v's neighbour list, repeats included (0 for an id that is no key).
    std::int64_t Length(int v) const { return length_[v]; }
    // Sum of the j-th powers (j = 1..4) of the multiplicities of v's entries.
    std::int64_t PowerSum(int v, int j) const { return powerSums_[v][j - 1]; }

    // Distinct entries of v's list and how often each stands there.
    const int* OutBegin(int v) const { return outNode_.data() + outStart_[v]; }
    const int* OutEnd(int v) const { return outNode_.data() + outStart_[v + 1]; }
    const std::int64_t* OutMultBegin(int v) const { return outMult_.data() + outStart_[v]; }
    // Distinct nodes whose list holds v.
    const int* InBegin(int v) const { return inNode_.data() + inStart_[v]; }
    const int* InEnd(int v) const { return inNode_.data() + inStart_[v + 1]; }

    // How often y stands in the list of x.
    std::int64_t Mult(int x, int y) const { return pairs_.Get(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); }
    // y stands in the list of x.
    bool Lists(int x, int y) const
    {
        if (!bits_.empty()) {
            std::size_t bit = static_cast<std::size_t>(x) * names_.size() + static_cast<std::size_t>(y);
            return (bits_[bit >> 6] >> (bit & 63)) & 1u;
        }
        return Mult(x, y) > 0;
    }

private:
    std::vector<std::string> names_;
    std::unordered_map<std::string, int> number_;
    std::vector<int> nodeListIds_;
    std::vector<std::int64_t> listWeight_;
    std::vector<std::int64_t> length_;
    std::vector<std::array<std::int64_t, 4>> powerSums_;
    std::vector<int> outStart_, outNode_;
    std::vector<std::int64_t> outMult_;
    std::vector<int> inStart_, inNode_;
    PairTable pairs_;
    std::vector<std::uint64_t> bits_;
};

}  // namespace topo
