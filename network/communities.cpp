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

std::vector<int> DetectCommunitiesCore(const std::vector<std::pair<int, int>>& ends, int numNodes) {
    const std::size_t m = ends.size();
    // Node indexes in first-seen order (first id of a link before the
    // second), degrees, link pairs, and the last link of every pair.
    std::vector<int> local(static_cast<std::size_t>(numNodes), -1);
    std::vector<int> degree;
    std::vector<std::pair<int, int>> pairs(m);
    FlatU64Map pairLink(m);
    auto idOf = [&](int g) {
        if (local[g] < 0) {
            local[g] = static_cast<int>(degree.size());
            degree.push_back(0);
        }
        return local[g];
    };
    for (std::size_t i = 0; i < m; ++i) {
        int a = idOf(ends[i].first);
        int b = idOf(ends[i].second);
        ++degree[a];
        ++degree[b];
        int lo = std::min(a, b), hi = std::max(a, b);
        pairs[i] = {lo, hi};
        *pairLink.Insert(PairKey(lo, hi), 0).first = static_cast<int>(i);
    }
    const int n = static_cast<int>(degree.size());
    // Candidates (degree >= 2) and their adjacency lists.
    std::vector<int> candPos(static_cast<std::size_t>(n), -1);
    std::vector<int> cands;
    std::vector<std::vector<int>> adj(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < m; ++i) {
        int lo = pairs[i].first, hi = pairs[i].second;
        if (degree[lo] >= 2) {
            if (candPos[lo] < 0) {
                candPos[lo] = static_cast<int>(cands.size());
                cands.push_back(lo);
            }
            adj[lo].push_back(hi);
        }
        if (degree[hi] >= 2) {
            if (candPos[hi] < 0) {
                candPos[hi] = static_cast<int>(cands.size());
                cands.push_back(hi);
            }
            adj[hi].push_back(lo);
        }
    }
    // Distinct neighbours of every node (in first-listed order).
    std::vector<std::vector<int>> nbr(static_cast<std::size_t>(n));
    {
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

    std::vector<int> commLinks;  // link indexes in recording order
    FlatU64Map commSeen(m);
    auto recordLink = [&](int x, int y) {
        std::uint64_t k = PairKey(std::min(x, y), std::max(x, y));
        if (commSeen.Insert(k, 0).second) commLinks.push_back(*pairLink.Find(k));
    };
    std::vector<int> triNodes;
    std::vector<int> triPos(static_cast<std::size_t>(n), -1);
    auto recordNode = [&](int x) {
        if (triPos[x] < 0) {
            triPos[x] = static_cast<int>(triNodes.size());
            triNodes.push_back(x);
        }
    };

    // Triangles: for candidate u, neighbour w of u, and every candidate v
    // after u with w and u in v's adjacency. Such a v is a candidate
    // neighbour of u after it that is also a neighbour of w.
    {
        std::vector<int> markU(static_cast<std::size_t>(n), -1);  // v in later-neighbours of u
        std::vector<int> stampW(static_cast<std::size_t>(n), -1);
        std::vector<int> vs;
        for (int cu = 0; cu < static_cast<int>(cands.size()); ++cu) {
            int u = cands[cu];
            for (int x : nbr[u])
                if (x != u && candPos[x] > cu) markU[x] = u;
            bool any = false;
            for (int x : nbr[u])
                if (markU[x] == u) any = true;
            if (!any) continue;
            for (std::size_t wi = 0; wi < adj[u].size(); ++wi) {
                int w = adj[u][wi];
                if (stampW[w] == u) continue;  // a repeated entry meets the same triangles again
                stampW[w] = u;
                vs.clear();
                // v with w in adj(v): v lists w exactly when w lists v, or
                // v == w with a self link.
                for (int v : nbr[w])
                    if (markU[v] == u && v != w) vs.push_back(v);
                if (markU[w] == u) {
                    // w itself as v: needs w in adj(w), a self link at w.
                    for (int y : nbr[w])
                        if (y == w) {
                            vs.push_back(w);
                            break;
                        }
                }
                std::sort(vs.begin(), vs.end(), [&](int a, int b) { return candPos[a] < candPos[b]; });
                for (int v : vs) {
                    recordLink(u, w);
                    recordLink(v, w);
                    recordLink(u, v);
                    recordNode(u);
                    recordNode(v);
                    recordNode(w);
                }
            }
        }
    }

    // Links among triangle nodes, in triangle-node order.
    {
        std::vector<int> later;
        for (std::size_t i = 0; i < triNodes.size(); ++i) {
            int a = triNodes[i];
            later.clear();
            for (int b : nbr[a])
                if (triPos[b] > static_cast<int>(i)) later.push_back(b);
            std::sort(later.begin(), later.end(), [&](int x, int y) { return triPos[x] < triPos[y]; });
            for (int b : later) recordLink(a, b);
        }
    }

    // Numbering: the clusters of the community links over all nodes, each
    // link taken with its ends in key order.
    LabelUnion lu(n);
    for (int li : commLinks) lu.AddLink(local[ends[li].first], local[ends[li].second]);
    std::vector<int> number = NumberLabels(lu);
    std::vector<int> out(m, 0);
    for (int li : commLinks) out[li] = number[lu.Label(local[ends[li].first])];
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
