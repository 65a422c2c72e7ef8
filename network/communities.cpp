// Community detection over integer node indexes.
//
// The community-link list must come out in exactly the order of the triangle
// scan (candidates in list order, each candidate's adjacency in order, later
// candidates in order), because the numbering of equal-sized communities
// follows the labels of that order. Instead of trying every later candidate,
// each (u, w) pair looks only at the common neighbours of u and w that come
// after u, sorted by candidate position.
#include "network/communities.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "network/cluster_core.h"
#include "network/flat_index.h"
#include "network/query_index.h"
#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace {

std::uint64_t PairKey(int lo, int hi) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(lo)) << 32) | static_cast<std::uint32_t>(hi);
}

}  // namespace

namespace {

// The links over local node ids (first-seen order, the first id of a link
// before the second), their degrees, the last link of every pair, the
// candidates (degree >= 2) with their adjacency lists and the distinct
// neighbours of every node.
struct CommunityGraph {
    std::vector<int> local;
    std::vector<int> degree;
    std::vector<std::pair<int, int>> pairs;
    FlatU64Map pairLink;
    int n = 0;
    std::vector<int> candPos, cands;
    std::vector<std::vector<int>> adj, nbr;

    CommunityGraph(const std::vector<std::pair<int, int>>& ends, int numNodes)
        : local(static_cast<std::size_t>(numNodes), -1), pairs(ends.size()), pairLink(ends.size()) {
        NumberNodes(ends);
        ListCandidates();
        ListNeighbours();
    }

private:
    void NumberNodes(const std::vector<std::pair<int, int>>& ends) {
        auto idOf = [&](int g) {
            if (local[g] < 0) {
                local[g] = static_cast<int>(degree.size());
                degree.push_back(0);
            }
            return local[g];
        };
        for (std::size_t i = 0; i < ends.size(); ++i) {
            int a = idOf(ends[i].first);
            int b = idOf(ends[i].second);
            ++degree[a];
            ++degree[b];
            int lo = std::min(a, b), hi = std::max(a, b);
            pairs[i] = {lo, hi};
            *pairLink.Insert(PairKey(lo, hi), 0).first = static_cast<int>(i);
        }
        n = static_cast<int>(degree.size());
    }

    void ListCandidates() {
        candPos.assign(static_cast<std::size_t>(n), -1);
        adj.assign(static_cast<std::size_t>(n), {});
        auto add = [&](int x, int y) {
            if (degree[x] < 2) return;
            if (candPos[x] < 0) {
                candPos[x] = static_cast<int>(cands.size());
                cands.push_back(x);
            }
            adj[x].push_back(y);
        };
        for (const auto& [lo, hi] : pairs) {
            add(lo, hi);
            add(hi, lo);
        }
    }

    // Distinct neighbours of every node (in first-listed order).
    void ListNeighbours() {
        nbr.assign(static_cast<std::size_t>(n), {});
        std::vector<int> stamp(static_cast<std::size_t>(n), -1);
        for (int x = 0; x < n; ++x) {
            for (int y : adj[x]) {
                if (stamp[y] != x) {
                    stamp[y] = x;
                    nbr[x].push_back(y);
                }
            }
        }
    }
};

// The community links in recording order and the triangle nodes.
class CommunityScan {
public:
    explicit CommunityScan(const CommunityGraph& g)
        : g(g), commSeen(g.pairs.size()), triPos(static_cast<std::size_t>(g.n), -1) {}

    // Triangles: for candidate u, neighbour w of u, and every candidate v
    // after u with w and u in v's adjacency. Such a v is a candidate
    // neighbour of u after it that is also a neighbour of w.
    void ScanTriangles() {
        std::vector<int> markU(static_cast<std::size_t>(g.n), -1);  // v in later-neighbours of u
        std::vector<int> stampW(static_cast<std::size_t>(g.n), -1);
        std::vector<int> vs;
        for (int cu = 0; cu < static_cast<int>(g.cands.size()); ++cu) {
            int u = g.cands[cu];
            for (int x : g.nbr[u])
                if (x != u && g.candPos[x] > cu) markU[x] = u;
            bool any = false;
            for (int x : g.nbr[u])
                if (markU[x] == u) any = true;
            if (!any) continue;
            for (std::size_t wi = 0; wi < g.adj[u].size(); ++wi) {
                int w = g.adj[u][wi];
                if (stampW[w] == u) continue;  // a repeated entry meets the same triangles again
                stampW[w] = u;
                vs.clear();
                // v with w in adj(v): v lists w exactly when w lists v, or
                // v == w with a self link.
                for (int v : g.nbr[w])
                    if (markU[v] == u && v != w) vs.push_back(v);
                if (markU[w] == u) {
                    // w itself as v: needs w in adj(w), a self link at w.
                    for (int y : g.nbr[w])
                        if (y == w) {
                            vs.push_back(w);
                            break;
                        }
                }
                std::sort(vs.begin(), vs.end(), [&](int a, int b) { return g.candPos[a] < g.candPos[b]; });
                for (int v : vs) {
                    RecordLink(u, w);
                    RecordLink(v, w);
                    RecordLink(u, v);
                    RecordNode(u);
                    RecordNode(v);
                    RecordNode(w);
                }
            }
        }
    }

    // Links among triangle nodes, in triangle-node order.
    void ScanTriangleNodeLinks() {
        std::vector<int> later;
        for (std::size_t i = 0; i < triNodes.size(); ++i) {
            int a = triNodes[i];
            later.clear();
            for (int b : g.nbr[a])
                if (triPos[b] > static_cast<int>(i)) later.push_back(b);
            std::sort(later.begin(), later.end(), [&](int x, int y) { return triPos[x] < triPos[y]; });
            for (int b : later) RecordLink(a, b);
        }
    }

    const std::vector<int>& CommunityLinks() const { return commLinks; }

private:
    void RecordLink(int x, int y) {
        std::uint64_t k = PairKey(std::min(x, y), std::max(x, y));
        if (commSeen.Insert(k, 0).second) commLinks.push_back(*g.pairLink.Find(k));
    }
    void RecordNode(int x) {
        if (triPos[x] < 0) {
            triPos[x] = static_cast<int>(triNodes.size());
            triNodes.push_back(x);
        }
    }

    const CommunityGraph& g;
    std::vector<int> commLinks;  // link indexes in recording order
    FlatU64Map commSeen;
    std::vector<int> triNodes;
    std::vector<int> triPos;
};

}  // namespace

std::vector<int> DetectCommunitiesCore(const std::vector<std::pair<int, int>>& ends, int numNodes) {
    const CommunityGraph g(ends, numNodes);
    CommunityScan scan(g);
    scan.ScanTriangles();
    scan.ScanTriangleNodeLinks();

    // Numbering: the clusters of the community links over all nodes, each
    // link taken with its ends in key order.
    LabelUnion lu(g.n);
    for (int li : scan.CommunityLinks()) lu.AddLink(g.local[ends[li].first], g.local[ends[li].second]);
    std::vector<int> number = NumberLabels(lu);
    std::vector<int> out(ends.size(), 0);
    for (int li : scan.CommunityLinks()) out[li] = number[lu.Label(g.local[ends[li].first])];
    return out;
}

std::map<std::string, int> DetectCommunities(const std::vector<std::string>& vsLinkList, int /*iMode*/) {
    std::vector<std::string_view> ids;  // views into the links
    FlatIndex ix;
    ix.Reset(vsLinkList.size() + 16);
    auto keyAt = [&](int v) { return ids[v]; };
    auto idOf = [&](std::string_view s) {
        int k = ix.Insert(s, static_cast<int>(ids.size()), keyAt);
        if (k == static_cast<int>(ids.size())) ids.push_back(s);
        return k;
    };
    std::vector<std::pair<int, int>> ends(vsLinkList.size());
    for (std::size_t i = 0; i < vsLinkList.size(); ++i) {
        auto e = LinkEnds(vsLinkList[i]);
        int a = idOf(e.first);
        ends[i] = {a, idOf(e.second)};
    }
    std::vector<int> number = DetectCommunitiesCore(ends, static_cast<int>(ids.size()));
    // Every link with 0, then the community links with their numbers.
    std::vector<std::pair<std::string_view, int>> kv;
    kv.reserve(vsLinkList.size() * 2);
    for (const std::string& link : vsLinkList) kv.emplace_back(link, 0);
    for (std::size_t i = 0; i < vsLinkList.size(); ++i)
        if (number[i] > 0) kv.emplace_back(vsLinkList[i], number[i]);
    std::map<std::string, int> out;
    AssignSortedIntoMap(out, kv);
    return out;
}

void VGRClass::CalcCommunities() {
    for (const std::string& node : vsNodes) mNodeComm[node] = 0;
    for (const std::string& link : vsLinks) mLinkComm[link] = 0;
    iNumOfComms = 0;
    iNumOfCommNodes = 0;
    iNumOfCommLinks = 0;
    std::map<std::string, int> result = DetectCommunities(vsSeleLinks);
    std::unordered_set<std::string> counted;
    for (const auto& [link, c] : result) {
        mLinkComm[link] = c;
        if (c > 0) {
            auto e = LinkEnds(link);
            std::string a(e.first), b(e.second);
            mNodeComm[a] = c;
            mNodeComm[b] = c;
            if (c > iNumOfComms) iNumOfComms = c;
            if (counted.insert(a).second) ++iNumOfCommNodes;
            if (counted.insert(b).second) ++iNumOfCommNodes;
        }
    }
    for (const std::string& link : vsLinks) {
        auto it = mLinkComm.find(link);
        if (it != mLinkComm.end() && it->second >= 1) ++iNumOfCommLinks;
    }
    vvsCommLinks.assign(static_cast<std::size_t>(iNumOfComms), {});
    for (const auto& [link, c] : result)
        if (c > 0) vvsCommLinks[c - 1].push_back(link);
}
