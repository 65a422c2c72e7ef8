/*
 * Builds small written or random networks and works out orbit counts, cliques, similarity scores
 * and link groups by plain enumeration. Many of the counting functions try ordered choices of
 * nodes and count those that pass every test, so a symmetric shape counts once per ordering;
 * BruteCounts places a graphlet's vertices on nodes and divides by a given divisor instead. Clique
 * lists grow one size at a time from triangles, and the shared-clique score compares their sorted
 * entries. The Literal functions that read an adjacency map take it by value, because [] on an
 * absent node adds an empty list to it.
 */
#include "reference.h"

#include <algorithm>
#include <functional>
#include <set>

#include "topology/orbit_engine.h"

namespace topotest {

std::vector<std::string> Keys(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<std::string> keys;
    for (const auto& [a, b] : pairs) keys.push_back(MakeLinkKey(a, b));
    return keys;
}

AdjacencyMap MapOf(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    return BuildAdjacencyMap(Keys(pairs));
}

// Each pair i < j is drawn once and linked with chance p. The flags stand before the draws they
// guard, so switching one on uses up more numbers of rng and changes whatever is drawn afterwards,
// the final shuffle included.
std::vector<std::string> RandomLinks(std::mt19937& rng, int n, double p, bool repeats, bool selfLoops)
{
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::string> keys;
    auto id = [](int i) { return "n" + std::to_string(i); };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (u(rng) < p) {
                keys.push_back(MakeLinkKey(id(i), id(j)));
                if (repeats && u(rng) < 0.15) keys.push_back(keys.back());
            }
    if (selfLoops)
        for (int i = 0; i < n; ++i)
            if (u(rng) < 0.15) keys.push_back(MakeLinkKey(id(i), id(i)));
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

// Each direction is drawn by itself, so n1 may list n0 while n0 does not list n1; a node may also
// list itself.
AdjacencyMap RandomOneWayMap(std::mt19937& rng, int n)
{
    std::uniform_int_distribution<int> pick(0, 5);
    AdjacencyMap adj;
    auto id = [](int i) { return "n" + std::to_string(i); };
    for (int x = 0; x < n; ++x) {
        std::vector<std::string> list;
        // Two ids past the last node are offered too: with n = 3 a list may name n3 or n4, which
        // get no entry of their own in the map.
        for (int y = 0; y < n + 2; ++y) {
            int r = pick(rng);
            // Of the six values, 0 to 2 leave y out, 3 and 4 list it once and 5 lists it twice.
            int times = r < 3 ? 0 : r < 5 ? 1 : 2;
            for (int t = 0; t < times; ++t) list.push_back(id(y));
        }
        std::shuffle(list.begin(), list.end(), rng);
        // An empty list is entered about one time in six, so both nodes with an empty list and
        // nodes with no key occur.
        if (!list.empty() || pick(rng) == 0) adj[id(x)] = list;
    }
    return adj;
}

// Turns counts per node into the number of nodes per count: A=2, B=2, C=0 give {2: 2}. Zero and
// absent counts are left out, and a node given twice in `nodes` counts twice.
OrbitDistribution Distribution(const std::vector<std::string>& nodes, const Counts& counts)
{
    OrbitDistribution d;
    for (const std::string& v : nodes) {
        auto it = counts.find(v);
        if (it != counts.end() && it->second > 0) ++d[it->second];
    }
    return d;
}

namespace {

bool InList(const std::vector<std::string>& list, const std::string& id)
{
    for (const std::string& s : list)
        if (s == id) return true;
    return false;
}

// The set drops repeats: {A, B, A} leaves 2 ids of 3, so the answer is false.
bool AllDifferent(std::initializer_list<std::string> ids)
{
    std::set<std::string> s(ids);
    return s.size() == ids.size();
}

}  // namespace

// Follows the orbit's walk pattern without pruning: fill puts each candidate in t[q] and recurses,
// and only a full tuple is tested. An id listed twice is tried twice, so repeats on walked links
// multiply the count.
Counts LiteralWalkCounts(const std::vector<std::string>& nodes, AdjacencyMap adj, int orbit)
{
    const topo::WalkPattern& p = topo::OrbitWalkPattern(orbit);
    Counts counts;
    std::vector<std::string> t(static_cast<std::size_t>(p.size));
    for (const std::string& root : nodes) {
        std::int64_t& c = counts[root];
        // Starting from zero here keeps a root that stands twice in `nodes` from getting a doubled
        // count.
        c = 0;
        t[0] = root;
        std::function<void(int)> fill = [&](int q) {
            if (q == p.size) {
                for (int i = 1; i < p.size; ++i)
                    for (int j = 0; j < i; ++j)
                        if (t[static_cast<std::size_t>(i)] == t[static_cast<std::size_t>(j)]) return;
                // A negative bound means no length test; a bound of 3 asks for at least 4 list
                // entries, repeats included.
                for (int i = 0; i < p.size; ++i)
                    if (p.pos[i].minLengthExclusive >= 0 &&
                        static_cast<std::int64_t>(adj[t[static_cast<std::size_t>(i)]].size()) <= p.pos[i].minLengthExclusive)
                        return;
                // Each test looks one way only: the node at x must stand in the list of the node
                // at y.
                for (auto [x, y] : p.tests)
                    if (!InList(adj[t[static_cast<std::size_t>(y)]], t[static_cast<std::size_t>(x)])) return;
                ++c;
                return;
            }
            // A walked position reads the list of its parent, so the parent must be a position
            // filled before q; any other position tries all of `nodes`.
            const auto& pos = p.pos[q];
            // Read in place: the map's lists stay where they are as keys are added.
            const std::vector<std::string>& list = pos.source == topo::WalkPattern::Source::kWalk
                                                       ? adj[t[static_cast<std::size_t>(pos.parent)]]
                                                       : nodes;
            for (const std::string& x : list) {
                t[static_cast<std::size_t>(q)] = x;
                fill(q + 1);
            }
        };
        fill(1);
    }
    return counts;
}

// The count is the plain list length, so repeats and a node's link to itself add to it.
Counts LiteralEdgeCounts(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts c;
    for (const std::string& s : nodes) c[s] = static_cast<std::int64_t>(adj[s].size());
    return c;
}

// Taking places a < b counts each pair once: [B, B, C] gives 2, for C with either B, while B with
// B is refused.
Counts LiteralPathMiddle(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts c;
    for (const std::string& s : nodes) {
        c[s] = 0;
        const auto& l = adj[s];
        for (std::size_t a = 0; a < l.size(); ++a)
            for (std::size_t b = a + 1; b < l.size(); ++b)
                if (l[a] != l[b]) ++c[s];
    }
    return c;
}

// Counts walks s, u, w over three different nodes without asking whether w is also linked to s. In
// a triangle A, B, C node A therefore gets 2.
Counts LiteralPathEnd(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts c;
    for (const std::string& s : nodes) {
        c[s] = 0;
        const std::vector<std::string> ls = adj[s];
        for (const std::string& u : ls) {
            const std::vector<std::string> lu = adj[u];
            for (const std::string& w : lu)
                if (s != u && s != w && u != w) ++c[s];
        }
    }
    return c;
}

// b and cc are taken in both orders, so a square counts twice at each corner: in A-B B-C C-D D-A
// node A finds (B, D) and (D, B), each with d = C. Repeats in a's list multiply the count; the
// InList tests ask only for presence.
Counts LiteralCycle4(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts c;
    for (const std::string& a : nodes) {
        c[a] = 0;
        const std::vector<std::string> la = adj[a];
        for (const std::string& b : la)
            for (const std::string& cc : la)
                for (const std::string& d : nodes)
                    if (AllDifferent({a, b, cc, d}) && InList(adj[b], d) && InList(adj[cc], d)) ++c[a];
    }
    return c;
}

// Counts two roles in one pass over ordered neighbours j, k and any node l. In A-B A-C B-C B-D C-D
// node A gets 2 in the first result and node B gets 2 in the second, one for each order of the
// interchangeable nodes.
std::pair<Counts, Counts> LiteralDiamond(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts c12, c13;
    for (const std::string& i : nodes) {
        c12[i] = 0;
        c13[i] = 0;
        const std::vector<std::string> li = adj[i];
        for (const std::string& j : li)
            for (const std::string& k : li)
                for (const std::string& l : nodes) {
                    if (!AllDifferent({i, j, k, l})) continue;
                    // Here i and l both join the linked pair j, k, so i is an end of the diamond;
                    // a link between i and l is not ruled out.
                    if (InList(adj[k], j) && InList(adj[l], j) && InList(adj[l], k)) ++c12[i];
                    // Here i and k are the ends of the shared link, and j and l are the two nodes
                    // that join both.
                    if (InList(adj[i], l) && InList(adj[k], j) && InList(adj[l], k)) ++c13[i];
                }
    }
    return {c12, c13};
}

// Every ordering of the other leaves counts: one star gives a leaf 3! = 6 and its centre 4! = 24.
std::pair<Counts, Counts> LiteralStar5(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts leaf, centre;
    for (const std::string& a : nodes) {
        leaf[a] = 0;
        centre[a] = 0;
        const std::vector<std::string> la = adj[a];
        for (const std::string& c : la) {
            const std::vector<std::string> lc = adj[c];
            // With links listed both ways this only saves work, as c needs a, x, y and z in its
            // list. In a one-way map it also decides the result: a list of just x, y, z without a
            // counts nothing.
            if (lc.size() <= 3) continue;
            for (const std::string& x : lc)
                for (const std::string& y : lc)
                    for (const std::string& z : lc)
                        if (AllDifferent({a, c, x, y, z})) ++leaf[a];
        }
        if (la.size() <= 3) continue;
        for (const std::string& w : la)
            for (const std::string& x : la)
                for (const std::string& y : la)
                    for (const std::string& z : la)
                        if (AllDifferent({a, w, x, y, z})) ++centre[a];
    }
    return {leaf, centre};
}

// The shape is three triangles on one shared link. For an outer node s0 that link is s1-s2, and
// swapping s1 with s2 or s3 with s4 gives 4 per shape; for a hub s0 it is s0-s2, and the orders of
// s1, s3, s4 give 6.
std::pair<Counts, Counts> LiteralTriangles3(const std::vector<std::string>& nodes, AdjacencyMap adj)
{
    Counts outer, hub;
    for (const std::string& s0 : nodes) {
        outer[s0] = 0;
        hub[s0] = 0;
        const std::vector<std::string> l0 = adj[s0];
        if (l0.size() >= 2)
            for (const std::string& s1 : l0)
                for (const std::string& s2 : l0) {
                    const std::vector<std::string> l1 = adj[s1];
                    for (const std::string& s3 : l1)
                        for (const std::string& s4 : l1)
                            if (AllDifferent({s0, s1, s2, s3, s4}) && InList(adj[s2], s1) && InList(adj[s3], s2) &&
                                InList(adj[s4], s2))
                                ++outer[s0];
                }
        if (l0.size() >= 4)
            for (const std::string& s1 : l0)
                for (const std::string& s2 : l0)
                    for (const std::string& s3 : l0)
                        for (const std::string& s4 : l0)
                            if (AllDifferent({s0, s1, s2, s3, s4}) && InList(adj[s2], s1) && InList(adj[s3], s2) &&
                                InList(adj[s4], s2))
                                ++hub[s0];
    }
    return {outer, hub};
}

namespace {

// Sorting first makes {C, A, B} and {A, B, C} the same entry, so a clique reached by several
// routes is kept once, and lists made from different maps can be compared entry by entry.
void AppendUnlessHeld(CliqueList& out, std::vector<std::string> entry)
{
    std::sort(entry.begin(), entry.end());
    for (const auto& e : out)
        if (e == entry) return;
    out.push_back(entry);
}

}  // namespace

CliqueList LiteralFindCliques3(AdjacencyMap adj)
{
    CliqueList out;
    std::vector<std::string> keys;
    // The keys are copied before the search because adj[b] may add an entry for a node that had
    // none.
    for (const auto& [k, l] : adj) keys.push_back(k);
    for (const std::string& a : keys) {
        for (std::size_t i = 0; i < adj[a].size(); ++i) {
            std::string b = adj[a][i];
            for (std::size_t j = 0; j < adj[b].size(); ++j) {
                std::string c = adj[b][j];
                if (InList(adj[a], c) && a != b && a != c && b != c) AppendUnlessHeld(out, {a, b, c});
            }
        }
    }
    return out;
}

// Adds one node to cliques of k - 1 nodes. k must be at least 4, and each entry of list needs at
// least k - 1 ids, since that many are copied from its front.
CliqueList LiteralExtendCliques(AdjacencyMap adj, CliqueList list, int k)
{
    // An empty list means "build it from below": k = 5 first makes the cliques of 4, which start
    // from triangles. A list that is empty because no clique exists is built again and stays
    // empty.
    if (list.empty()) list = k == 4 ? LiteralFindCliques3(adj) : LiteralExtendCliques(adj, CliqueList(), k - 1);
    CliqueList out;
    std::vector<std::string> candidates;
    for (const auto& [key, l] : adj) candidates.push_back(key);
    for (const std::string& x : candidates) {
        for (const auto& q : list) {
            std::vector<std::string> base(q.begin(), q.begin() + (k - 1));
            if (InList(base, x)) continue;
            bool all = true;
            // x must stand in the list of every member; the lists of x itself are not asked.
            for (const std::string& m : base)
                if (!InList(adj[m], x)) {
                    all = false;
                    break;
                }
            if (!all) continue;
            base.push_back(x);
            AppendUnlessHeld(out, base);
        }
    }
    return out;
}

// Tries every placement of the graphlet on different nodes with `at` fixed on the root. Only the
// links in g.links are required, so extra links between the chosen nodes do no harm to a match.
Counts BruteCounts(const AdjacencyMap& adj, const BruteGraphlet& g, int at,
                   const std::vector<std::pair<int, int>>& walked, std::int64_t divisor)
{
    std::vector<std::string> ids;
    for (const auto& [k, l] : adj) ids.push_back(k);
    const int n = static_cast<int>(ids.size());
    std::vector<std::vector<std::int64_t>> mult(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
    for (int x = 0; x < n; ++x)
        for (const std::string& y : adj.at(ids[static_cast<std::size_t>(x)])) {
            // The binary search needs ids in ascending order and every listed node to be a key of
            // the map; otherwise the index found belongs to another node or lies past the end.
            auto it = std::lower_bound(ids.begin(), ids.end(), y);
            ++mult[static_cast<std::size_t>(x)][static_cast<std::size_t>(it - ids.begin())];
        }
    // Vertex order: `at` first, then the others.
    std::vector<int> order = {at};
    for (int v = 0; v < g.nodes; ++v)
        if (v != at) order.push_back(v);
    // The links a vertex placed i-th closes: those whose ends are both placed
    // once it is, one of them the vertex itself.
    std::vector<std::size_t> pos(static_cast<std::size_t>(g.nodes));
    for (std::size_t i = 0; i < order.size(); ++i) pos[static_cast<std::size_t>(order[i])] = i;
    std::vector<std::vector<std::pair<int, int>>> closed(order.size());
    // For links (0,1), (1,2) and at = 1 the order is 1, 0, 2, so (0,1) is tested when vertex 0 is
    // placed and (1,2) when vertex 2 is.
    for (auto [x, y] : g.links)
        closed[std::max(pos[static_cast<std::size_t>(x)], pos[static_cast<std::size_t>(y)])].emplace_back(x, y);
    Counts counts;
    std::vector<int> img(static_cast<std::size_t>(g.nodes), -1);
    for (int root = 0; root < n; ++root) {
        std::int64_t total = 0;
        auto place = [&](auto& self, std::size_t i) -> void {
            if (i == order.size()) {
                std::int64_t w = 1;
                // A placement weighs the product of the multiplicities of its walked links: links
                // listed 2 and 3 times give 6. Repeats on links outside `walked` add nothing.
                for (auto [x, y] : walked) w *= mult[static_cast<std::size_t>(img[static_cast<std::size_t>(x)])][static_cast<std::size_t>(img[static_cast<std::size_t>(y)])];
                total += w;
                return;
            }
            const int v = order[i];
            // The first vertex has root as its only candidate; the later ones try every node.
            for (int cand = i == 0 ? root : 0; cand < (i == 0 ? root + 1 : n); ++cand) {
                bool ok = true;
                for (std::size_t j = 0; j < i && ok; ++j) ok = img[static_cast<std::size_t>(order[j])] != cand;
                // Set before the link tests, because they read the image of v as one of their
                // ends.
                img[static_cast<std::size_t>(v)] = cand;
                for (std::size_t k = 0; k < closed[i].size() && ok; ++k) {
                    const auto [x, y] = closed[i][k];
                    ok = mult[static_cast<std::size_t>(img[static_cast<std::size_t>(x)])][static_cast<std::size_t>(img[static_cast<std::size_t>(y)])] > 0;
                }
                if (ok) self(self, i + 1);
                img[static_cast<std::size_t>(v)] = -1;
            }
        };
        place(place, 0);
        // The divisor takes out placements that differ only by symmetry: the middle of A-B B-C has
        // 2 placements, and 2 / 2 = 1. A remainder would be dropped.
        counts[ids[static_cast<std::size_t>(root)]] = total / divisor;
    }
    return counts;
}

}  // namespace topotest

#include <cmath>

#include "network/clusters.h"

namespace topotest {

// Returns three averages in percent over the nodes of either map: shared neighbours against the
// union, against the root of the product of the list lengths, and against the shorter list. For
// lists [B, C] and [C, D, E] a node adds 1/4, 1/sqrt(6) and 1/2.
std::vector<float> LiteralSharedNeighbours(AdjacencyMap a1, AdjacencyMap a2)
{
    std::vector<std::string> nodes;
    for (const auto& [k, l] : a1) nodes.push_back(k);
    for (const auto& [k, l] : a2)
        if (!InList(nodes, k)) nodes.push_back(k);
    float j = 0.0f, o = 0.0f, r = 0.0f;
    int d1 = 0, d2 = 0;
    for (const std::string& v : nodes) {
        std::vector<std::string> uni;
        bool in1 = a1.count(v) > 0, in2 = a2.count(v) > 0;
        if (in1) {
            for (const std::string& u : a1[v])
                if (!InList(uni, u)) uni.push_back(u);
            d1 = static_cast<int>(a1[v].size());
        }
        if (in2) {
            for (const std::string& u : a2[v])
                if (!InList(uni, u)) uni.push_back(u);
            d2 = static_cast<int>(a2[v].size());
        }
        // A node skipped here still counts in the final average, where it adds zero.
        if (uni.empty()) continue;
        float shared = 0.0f;
        if (in1 && in2)
            for (const std::string& u : uni)
                if (InList(a1[v], u) && InList(a2[v], u)) shared += 1.0f;
        // A shared neighbour implies that v is in both maps, so d1 and d2 were both set for this
        // node and hold nothing left from an earlier one. It also keeps the divisors above zero.
        if (shared > 0.0f) {
            j += shared / static_cast<float>(uni.size());
            o += shared / std::sqrt(static_cast<float>(d1 * d2));
            r += shared / static_cast<float>(std::min(d1, d2));
        }
    }
    if (nodes.empty()) return {0.0f, 0.0f, 0.0f};
    const float n = static_cast<float>(nodes.size());
    return {j / n * 100.0f, o / n * 100.0f, r / n * 100.0f};
}

// Averages the share of common cliques over the sizes 3 to 6. Each round extends the lists of the
// round before, so the sizes must be taken in rising order.
float LiteralSharedCliques(AdjacencyMap a1, AdjacencyMap a2)
{
    CliqueList c1 = LiteralFindCliques3(a1), c2 = LiteralFindCliques3(a2);
    float p[4];
    for (int k = 3; k <= 6; ++k) {
        if (k > 3) {
            c1 = LiteralExtendCliques(a1, c1, k);
            c2 = LiteralExtendCliques(a2, c2, k);
        }
        CliqueList shared, uni;
        for (const auto& c : c1) {
            if (std::find(c2.begin(), c2.end(), c) != c2.end()) shared.push_back(c);
            uni.push_back(c);
        }
        for (const auto& c : c2)
            if (std::find(uni.begin(), uni.end(), c) == uni.end()) uni.push_back(c);
        float u = static_cast<float>(uni.size());
        // A size with no clique in either map scores 100: two maps with one different triangle
        // each and nothing larger get (0 + 100 + 100 + 100) / 4 = 75.
        p[k - 3] = u > 0.0f ? static_cast<float>(shared.size()) / u * 100.0f : 100.0f;
    }
    return (((p[0] + p[1]) + p[2]) + p[3]) * 0.25f;
}

// Gives each link a group number, 0 unless the clustering of the triangle links assigns another.
// Nodes enter nodeList and core in the order the links first name them, so the order of `links`
// carries through to ClusterizeLinks.
std::map<std::string, int> LiteralGroupTriangleLinks(std::vector<std::string> links)
{
    std::map<std::string, int> degree;
    std::vector<std::string> nodeList;
    for (const std::string& k : links) {
        std::vector<std::string> e = SplitLink(k);
        for (const std::string& x : {e[0], e[1]})
            if (!degree.count(x)) {
                nodeList.push_back(x);
                degree[x] = 0;
            }
        ++degree[e[0]];
        ++degree[e[1]];
    }
    std::vector<std::string> core;
    std::map<std::string, std::vector<std::string>> nb;
    for (const std::string& k : links) {
        std::vector<std::string> e = SplitLink(k);
        if (degree[e[0]] > 1) {
            // The count must be asked before nb[...] creates the entry, or the node would never
            // join core.
            if (!nb.count(e[0])) core.push_back(e[0]);
            nb[e[0]].push_back(e[1]);
        }
        if (degree[e[1]] > 1) {
            if (!nb.count(e[1])) core.push_back(e[1]);
            nb[e[1]].push_back(e[0]);
        }
    }
    std::vector<std::string> grouped, tri;
    auto add = [](std::vector<std::string>& v, const std::string& s) {
        if (!InList(v, s)) v.push_back(s);
    };
    for (std::size_t i = 0; i < core.size(); ++i) {
        const std::string a = core[i];
        for (const std::string& x : nb[a])
            for (std::size_t k = i + 1; k < core.size(); ++k) {
                const std::string b = core[k];
                // a and b are linked and share the neighbour x, which closes a triangle; taking k
                // > i visits each pair of core nodes once.
                if (InList(nb[b], x) && InList(nb[b], a)) {
                    add(grouped, MakeLinkKey(a, x));
                    add(grouped, MakeLinkKey(b, x));
                    add(grouped, MakeLinkKey(a, b));
                    add(tri, a);
                    add(tri, x);
                    add(tri, b);
                }
            }
    }
    // A link between two triangle nodes joins even if it lies in no triangle itself: with
    // triangles A, B, C and D, E, F the link C-D is added here.
    for (std::size_t p = 0; p < tri.size(); ++p)
        for (std::size_t q = p + 1; q < tri.size(); ++q)
            if (InList(nb[tri[p]], tri[q])) add(grouped, MakeLinkKey(tri[p], tri[q]));
    std::map<std::string, int> result;
    for (const std::string& k : links) result[k] = 0;
    // Zeros go in first so that the group numbers overwrite them.
    for (const auto& [k, g] : ClusterizeLinks(nodeList, grouped, 2)) result[k] = g;
    return result;
}

}  // namespace topotest
