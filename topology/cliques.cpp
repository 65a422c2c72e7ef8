#include "topology/cliques.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "topology/clique_index.h"

namespace topo {

namespace {

struct IdsHash {
    std::size_t operator()(const std::vector<int>& v) const
    {
        std::uint64_t h = 1469598103934665603ULL;
        for (int x : v) h = (h ^ static_cast<std::uint64_t>(x)) * 1099511628211ULL;
        return static_cast<std::size_t>(h);
    }
};

using SeenSet = std::unordered_set<std::vector<int>, IdsHash>;

// Appends the members, sorted by text, unless an equal entry is stored.
void AppendNew(const GraphIndex& g, std::vector<int> members, SeenSet& seen, CliqueList& out)
{
    std::vector<int> key = members;
    std::sort(key.begin(), key.end());
    if (!seen.insert(std::move(key)).second) return;
    std::vector<std::string> entry;
    entry.reserve(members.size());
    for (int v : members) entry.push_back(g.Name(v));
    std::sort(entry.begin(), entry.end());
    out.push_back(std::move(entry));
}

int KeyCount(const GraphIndex& g)
{
    return static_cast<int>(g.NodeListIds().size());
}

}  // namespace

CliqueList FindCliques3On(const GraphIndex& g)
{
    CliqueList out;
    SeenSet seen;
    // Keys are numbered 0..K-1 in key order; distinct list entries stand in
    // the order of their first position, which is where a triple is first met.
    for (int a = 0; a < KeyCount(g); ++a) {
        for (const int* pb = g.OutBegin(a); pb != g.OutEnd(a); ++pb) {
            int b = *pb;
            if (b == a) continue;
            for (const int* pc = g.OutBegin(b); pc != g.OutEnd(b); ++pc) {
                int c = *pc;
                if (c == a || c == b || !g.Lists(a, c)) continue;
                AppendNew(g, {a, b, c}, seen, out);
            }
        }
    }
    return out;
}

namespace {

CliqueList ExtendGiven(const GraphIndex& g, const CliqueList& smaller, int k)
{
    const int keys = KeyCount(g);
    const std::size_t baseSize = static_cast<std::size_t>(k - 1);
    // Every (candidate, entry) pair that passes, then taken in candidate order
    // and, for one candidate, in entry order.
    std::vector<std::pair<int, std::size_t>> hits;
    std::vector<std::vector<int>> bases(smaller.size());
    for (std::size_t qi = 0; qi < smaller.size(); ++qi) {
        const auto& q = smaller[qi];
        if (q.size() < baseSize) continue;
        std::vector<int> base;
        bool known = true;
        for (std::size_t i = 0; i < baseSize && known; ++i) {
            // A member that is no key lists nothing, so the entry extends by nobody.
            int v = g.Find(q[i]);
            known = v >= 0;
            base.push_back(v);
        }
        if (!known) continue;
        for (const int* px = g.OutBegin(base[0]); px != g.OutEnd(base[0]); ++px) {
            int x = *px;
            if (x >= keys) continue;
            bool ok = true;
            for (int m : base) ok = ok && m != x;
            for (std::size_t i = 1; i < baseSize && ok; ++i) ok = g.Lists(base[i], x);
            if (ok) hits.emplace_back(x, qi);
        }
        bases[qi] = std::move(base);
    }
    std::sort(hits.begin(), hits.end());
    CliqueList out;
    SeenSet seen;
    for (auto [x, qi] : hits) {
        std::vector<int> members = bases[qi];
        members.push_back(x);
        AppendNew(g, std::move(members), seen, out);
    }
    return out;
}

}  // namespace

CliqueList ExtendCliquesOn(const GraphIndex& g, const CliqueList& smaller, int k)
{
    if (!smaller.empty()) return ExtendGiven(g, smaller, k);
    // An empty list stands for the cliques of the size below, taken from the map.
    return ExtendGiven(g, k == 4 ? FindCliques3On(g) : ExtendCliquesOn(g, CliqueList(), k - 1), k);
}

}  // namespace topo

namespace {

topo::GraphIndex KeyIndex(const AdjacencyMap& adj)
{
    return topo::GraphIndex(AdjacencyNodeList(adj), adj);
}

}  // namespace

CliqueList FindCliques3(const AdjacencyMap& adj)
{
    return topo::FindCliques3On(KeyIndex(adj));
}

CliqueList ExtendCliques3to4(const AdjacencyMap& adj, const CliqueList& cliques3)
{
    return topo::ExtendCliquesOn(KeyIndex(adj), cliques3, 4);
}

CliqueList ExtendCliques4to5(const AdjacencyMap& adj, const CliqueList& cliques4)
{
    return topo::ExtendCliquesOn(KeyIndex(adj), cliques4, 5);
}

CliqueList ExtendCliques5to6(const AdjacencyMap& adj, const CliqueList& cliques5)
{
    return topo::ExtendCliquesOn(KeyIndex(adj), cliques5, 6);
}
