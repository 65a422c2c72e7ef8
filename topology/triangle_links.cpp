#include "topology/triangle_links.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "network/clusters.h"
#include "util/linkkey.h"

namespace {

// A list of distinct texts in the order first added, with a constant-time test.
class OrderedSet {
public:
    void Add(const std::string& s)
    {
        if (index_.try_emplace(s, items_.size()).second) items_.push_back(s);
    }
    bool Has(const std::string& s) const { return index_.count(s) > 0; }
    std::size_t Pos(const std::string& s) const { return index_.at(s); }
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::vector<std::string> items_;
    std::unordered_map<std::string, std::size_t> index_;
};

using LinkEndList = std::vector<std::pair<std::string, std::string>>;

// The ends as written: a key whose ends are out of order keeps its own entry
// (0) beside the grouped key in order.
LinkEndList WrittenEnds(const std::vector<std::string>& vsLinks)
{
    LinkEndList ends;
    for (const std::string& key : vsLinks) {
        auto [u, v] = LinkEnds(key);
        ends.emplace_back(std::string(u), std::string(v));
    }
    return ends;
}

// Neighbour lists of the nodes of degree 2 or more (the core), plus a set per
// list for the tests and, per node, the core nodes whose list holds it.
struct CoreLists {
    OrderedSet core;
    std::unordered_map<std::string, std::vector<std::string>> nb;
    std::unordered_map<std::string, std::unordered_set<std::string>> nbSet;
    std::unordered_map<std::string, std::vector<std::size_t>> listedBy;

    bool Lists(const std::string& owner, const std::string& id) const
    {
        auto it = nbSet.find(owner);
        return it != nbSet.end() && it->second.count(id) > 0;
    }
};

CoreLists BuildCoreLists(const LinkEndList& ends, std::unordered_map<std::string, int>& degree)
{
    CoreLists c;
    for (const auto& [u, v] : ends) {
        for (auto [x, y] : {std::pair{&u, &v}, std::pair{&v, &u}}) {
            if (degree[*x] <= 1) continue;
            c.core.Add(*x);
            c.nb[*x].push_back(*y);
            c.nbSet[*x].insert(*y);
        }
    }
    for (const std::string& b : c.core.Items())
        for (const std::string& y : c.nbSet[b]) c.listedBy[y].push_back(c.core.Pos(b));
    return c;
}

// The three links of every triangle a-x-b (a before b in core order) into
// `grouped`, their nodes into `triangleNodes`.
void AddTriangles(CoreLists& c, OrderedSet& grouped, OrderedSet& triangleNodes)
{
    const auto& coreNodes = c.core.Items();
    for (std::size_t i = 0; i < coreNodes.size(); ++i) {
        const std::string& a = coreNodes[i];
        // b runs over the later core nodes whose list holds a, in core order.
        std::vector<std::size_t> later;
        for (std::size_t k : c.listedBy[a])
            if (k > i) later.push_back(k);
        std::sort(later.begin(), later.end());
        for (const std::string& x : c.nb[a]) {
            for (std::size_t k : later) {
                const std::string& b = coreNodes[k];
                if (!c.Lists(b, x)) continue;
                grouped.Add(MakeLinkKey(a, x));
                grouped.Add(MakeLinkKey(b, x));
                grouped.Add(MakeLinkKey(a, b));
                triangleNodes.Add(a);
                triangleNodes.Add(x);
                triangleNodes.Add(b);
            }
        }
    }
}

// Links among triangle nodes, pairs p < q in triangle-node order.
void AddLinksAmongTriangleNodes(const CoreLists& c, const OrderedSet& triangleNodes, OrderedSet& grouped)
{
    const auto& tri = triangleNodes.Items();
    for (std::size_t p = 0; p < tri.size(); ++p) {
        auto it = c.nbSet.find(tri[p]);
        if (it == c.nbSet.end()) continue;
        std::vector<std::size_t> qs;
        for (const std::string& y : it->second)
            if (triangleNodes.Has(y) && triangleNodes.Pos(y) > p) qs.push_back(triangleNodes.Pos(y));
        std::sort(qs.begin(), qs.end());
        for (std::size_t q : qs) grouped.Add(MakeLinkKey(tri[p], tri[q]));
    }
}

}  // namespace

std::map<std::string, int> GroupTriangleLinks(const std::vector<std::string>& vsLinks)
{
    const LinkEndList ends = WrittenEnds(vsLinks);

    // Degrees and the node list in first-seen order.
    std::unordered_map<std::string, int> degree;
    std::vector<std::string> nodeList;
    for (const auto& [u, v] : ends) {
        for (const std::string* x : {&u, &v})
            if (degree.try_emplace(*x, 0).second) nodeList.push_back(*x);
        ++degree[u];
        ++degree[v];
    }

    CoreLists core = BuildCoreLists(ends, degree);
    OrderedSet grouped, triangleNodes;
    AddTriangles(core, grouped, triangleNodes);
    AddLinksAmongTriangleNodes(core, triangleNodes, grouped);

    std::map<std::string, int> result;
    for (const std::string& key : vsLinks) result[key] = 0;
    for (const auto& [key, group] : ClusterizeLinks(nodeList, grouped.Items(), 2)) result[key] = group;
    return result;
}
