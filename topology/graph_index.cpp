/*
 * Numbers the ids of an adjacency map and flattens its neighbour lists into integer arrays for the
 * clique and orbit counters. The constructor does all the building: it numbers the ids, folds each
 * list into distinct entries with multiplicities, and derives from these the out and in ranges,
 * the power sums, the pair table and, for smaller graphs, a bit matrix. PairTable needs Reserve,
 * with a bound on the distinct pairs, before the first Add.
 */
#include "topology/graph_index.h"

#include <unordered_map>

namespace topo {

namespace {

std::uint64_t Pack(std::uint32_t x, std::uint32_t y)
{
    // Node numbers are non-negative ints, so no packed pair equals kEmpty, which has all 64 bits
    // set.
    return (static_cast<std::uint64_t>(x) << 32) | y;
}

std::uint64_t Mix(std::uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// Above this many nodes the membership test uses the pair table alone.
constexpr std::size_t kMaxBitsetNodes = 8192;

}  // namespace

void PairTable::Reserve(std::size_t n)
{
    // A power of two lets mask_ replace a modulo, and a size above 2n leaves free cells that end
    // the search in Slot: n = 10 needs 21 and gets 32.
    std::size_t cap = 16;
    while (cap < 2 * n + 1) cap <<= 1;
    keys_.assign(cap, kEmpty);
    vals_.assign(cap, 0);
    mask_ = cap - 1;
}

std::size_t PairTable::Slot(std::uint64_t key) const
{
    std::size_t s = static_cast<std::size_t>(Mix(key)) & mask_;
    while (keys_[s] != kEmpty && keys_[s] != key) s = (s + 1) & mask_;
    return s;
}

void PairTable::Add(std::uint32_t x, std::uint32_t y, std::int64_t m)
{
    std::uint64_t key = Pack(x, y);
    std::size_t s = Slot(key);
    keys_[s] = key;
    vals_[s] += m;
}

std::int64_t PairTable::Get(std::uint32_t x, std::uint32_t y) const
{
    if (keys_.empty()) return 0;
    std::size_t s = Slot(Pack(x, y));
    return keys_[s] == kEmpty ? 0 : vals_[s];
}

GraphIndex::GraphIndex(const std::vector<std::string>& nodeList, const AdjacencyMap& adj)
{
    std::unordered_map<std::string, int>& number = number_;
    number.reserve(adj.size() * 2 + nodeList.size());
    auto idOf = [&](const std::string& s) {
        auto [it, fresh] = number.try_emplace(s, static_cast<int>(names_.size()));
        if (fresh) names_.push_back(s);
        return it->second;
    };
    // Keys must take the numbers 0 to K-1 before list entries are numbered: clique extension drops
    // numbers from K up as being no keys.
    for (const auto& [id, list] : adj) idOf(id);
    std::size_t entries = 0;
    for (const auto& [id, list] : adj) {
        entries += list.size();
        for (const std::string& s : list) idOf(s);
    }
    for (const std::string& s : nodeList) nodeListIds_.push_back(idOf(s));

    const std::size_t n = names_.size();
    listWeight_.assign(n, 0);
    for (int v : nodeListIds_) ++listWeight_[v];
    length_.assign(n, 0);
    powerSums_.assign(n, {0, 0, 0, 0});
    outStart_.assign(n + 1, 0);
    pairs_.Reserve(entries);

    // Distinct entries per key, first-occurrence order, with multiplicities.
    std::vector<std::vector<std::pair<int, std::int64_t>>> out(n);
    // Position of a node in the current row, or -1; the list b, c, b gives the row (b, 2), (c, 1).
    std::vector<std::int64_t> seenAt(n, -1);
    for (const auto& [id, list] : adj) {
        int v = number[id];
        auto& row = out[v];
        for (const std::string& s : list) {
            int w = number[s];
            if (seenAt[w] < 0) {
                seenAt[w] = static_cast<std::int64_t>(row.size());
                row.emplace_back(w, 0);
            }
            ++row[static_cast<std::size_t>(seenAt[w])].second;
        }
        // Resetting just the touched cells keeps the cost in line with the list lengths.
        for (auto& [w, m] : row) seenAt[w] = -1;
        length_[v] = static_cast<std::int64_t>(list.size());
    }

    std::vector<int> inCount(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
        outStart_[v + 1] = outStart_[v] + static_cast<int>(out[v].size());
        for (auto& [w, m] : out[v]) {
            outNode_.push_back(w);
            outMult_.push_back(m);
            pairs_.Add(static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(w), m);
            // Multiplicities 2 and 1 give the power sums 3, 5, 9 and 17.
            std::int64_t p = 1;
            for (int j = 0; j < 4; ++j) {
                p *= m;
                powerSums_[v][static_cast<std::size_t>(j)] += p;
            }
            ++inCount[static_cast<std::size_t>(w) + 1];
        }
    }
    inStart_.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) inStart_[v + 1] = inStart_[v] + inCount[v + 1];
    inNode_.assign(outNode_.size(), 0);
    // One write cursor per node; since v rises, each in range comes out ascending.
    std::vector<int> fill(inStart_.begin(), inStart_.end() - 1);
    for (std::size_t v = 0; v < n; ++v)
        for (auto& [w, m] : out[v]) inNode_[static_cast<std::size_t>(fill[static_cast<std::size_t>(w)]++)] = static_cast<int>(v);

    // One bit per ordered pair, at most 8 MiB; if bits_ stays empty, Lists asks the pair table.
    if (n > 0 && n <= kMaxBitsetNodes) {
        bits_.assign((n * n + 63) / 64, 0);
        for (std::size_t v = 0; v < n; ++v)
            for (auto& [w, m] : out[v]) {
                std::size_t bit = v * n + static_cast<std::size_t>(w);
                bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            }
    }
}

}  // namespace topo
