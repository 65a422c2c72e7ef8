/*
 * Measures how alike two adjacency maps are, by id. CalcSharedNeighbours compares the two
 * neighbour lists of each node and averages three overlap ratios, while CalcSharedCliques grows
 * the cliques of both maps one size at a time and compares them as joined text keys.
 */
#include "topology/shared.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "topology/clique_index.h"
#include "topology/graph_index.h"

namespace {

// Null means the id is no key of the map, which differs from a key with an empty list. The pointer
// refers into the map.
const std::vector<std::string>* ListOf(const AdjacencyMap& adj, const std::string& id)
{
    auto it = adj.find(id);
    return it == adj.end() ? nullptr : &it->second;
}

std::string JoinIds(const std::vector<std::string>& ids)
{
    std::string s;
    for (const std::string& id : ids) {
        s += id;
        // The terminator keeps {"ab","c"} and {"a","bc"} apart. The key follows the order of the
        // ids, so equal cliques match only if both list them alike.
        s += '\0';
    }
    return s;
}

}  // namespace

std::vector<float> CalcSharedNeighbours(const AdjacencyMap& adj1, const AdjacencyMap& adj2)
{
    std::vector<std::string> nodes = AdjacencyNodeList(adj1);
    for (const auto& [id, list] : adj2)
        if (adj1.find(id) == adj1.end()) nodes.push_back(id);

    float jaccard = 0.0f, otsuka = 0.0f, ravasz = 0.0f;
    std::unordered_set<std::string> in1, in2, seen;
    for (const std::string& v : nodes) {
        const std::vector<std::string>* l1 = ListOf(adj1, v);
        const std::vector<std::string>* l2 = ListOf(adj2, v);
        seen.clear();
        std::size_t unionSize = 0;
        for (const auto* l : {l1, l2})
            if (l)
                for (const std::string& u : *l) unionSize += seen.insert(u).second ? 1 : 0;
        // A skipped node adds 0 but still counts in the divisor n.
        if (unionSize == 0 || !l1 || !l2) continue;
        in1.clear();
        in1.insert(l1->begin(), l1->end());
        in2.clear();
        in2.insert(l2->begin(), l2->end());
        float shared = 0.0f;
        for (const std::string& u : in1)
            if (in2.count(u)) shared += 1.0f;
        if (!(shared > 0.0f)) continue;
        // The degrees keep repeated entries, while the union and the shared count do not. Lists
        // {B,C,C} and {B,D} give 1/3, 1/sqrt(6) and 1/2.
        const std::int64_t d1 = static_cast<std::int64_t>(l1->size());
        const std::int64_t d2 = static_cast<std::int64_t>(l2->size());
        jaccard += shared / static_cast<float>(unionSize);
        otsuka += shared / std::sqrt(static_cast<float>(d1 * d2));
        ravasz += shared / static_cast<float>(std::min(d1, d2));
    }
    if (nodes.empty()) return {0.0f, 0.0f, 0.0f};
    const float n = static_cast<float>(nodes.size());
    return {jaccard / n * 100.0f, otsuka / n * 100.0f, ravasz / n * 100.0f};
}

float CalcSharedCliques(const AdjacencyMap& adj1, const AdjacencyMap& adj2)
{
    topo::GraphIndex g1(AdjacencyNodeList(adj1), adj1);
    topo::GraphIndex g2(AdjacencyNodeList(adj2), adj2);
    CliqueList c1 = topo::FindCliques3On(g1);
    CliqueList c2 = topo::FindCliques3On(g2);
    float sum = 0.0f;
    for (int k = 3; k <= 6; ++k) {
        // Each size is built from the cliques of the size before, so no pass can be left out.
        if (k > 3) {
            c1 = topo::ExtendCliquesOn(g1, c1, k);
            c2 = topo::ExtendCliquesOn(g2, c2, k);
        }
        std::unordered_set<std::string> second, unionSet;
        for (const auto& c : c2) second.insert(JoinIds(c));
        std::size_t shared = 0, unionSize = 0;
        for (const auto& c : c1) {
            std::string key = JoinIds(c);
            // Must precede the move of key on the next line.
            shared += second.count(key);
            unionSet.insert(std::move(key));
            ++unionSize;
        }
        // Only cliques new to the set add here: 4 and 3 distinct cliques with 2 in common give 4 +
        // 1 = 5, so 40 percent.
        for (const auto& c : c2) unionSize += unionSet.insert(JoinIds(c)).second ? 1 : 0;
        const float u = static_cast<float>(unionSize);
        sum += u > 0.0f ? static_cast<float>(shared) / u * 100.0f : 100.0f;
    }
    return sum * 0.25f;
}
