// The path analysis written the plain, slow way, step by step, for the
// equivalence tests: per-pair breadth-first search over the whole graph, the
// dense O(n^2) Dijkstra scan, pair lists searched with VecContains, ordered
// maps keyed by strings, tables written through string streams. It makes the
// program's own choices in the corner cases (no path for an unreachable
// target or a pair of one node, weights clamped at 0, 0 for a percentage over
// nothing, 64-bit counts, double sums, stable ranking, equal centralities
// scaled to 100).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "paths/path_pool.h"
#include "paths/paths_filter.h"
#include "util/linkkey.h"
#include "util/lists.h"
#include "util/strings.h"

namespace ref {

using Paths = std::vector<std::vector<int>>;

// Finds shortest paths between node pairs of a network, filters them, and turns the accepted ones
// into counts, statistics and CSV text. CalcPathsRun builds the graph from the selected links and
// takes paths from Bfs, which returns all equally short ones, or from Dijkstra, which returns at
// most one. Its counts stay in the VGRClass object, which the later steps share: Recurrence makes
// scores of them, and Select and MetaPathTables read those scores. The calls must therefore run in
// that order on the same object, and the type given to Recurrence must be the sMetaPathsType that
// CalcPathsRun collected counts for.
inline void Enumerate(const std::vector<std::vector<int>>& preds, int node, Paths& out, std::vector<int>& cur)
{
    // cur holds the walk from the target back to this node; the pop at the end restores it for the
    // caller's next predecessor.
    cur.push_back(node);
    // A node without predecessors is the source, so the walk is complete and is stored reversed.
    // In a square 0-1, 0-2, 1-3, 2-3 with target 3, cur reaches 3,1,0 and then 3,2,0, giving 0,1,3
    // and 0,2,3.
    if (preds[node].empty()) out.emplace_back(cur.rbegin(), cur.rend());
    for (int p : preds[node]) Enumerate(preds, p, out, cur);
    cur.pop_back();
}

// The whole breadth-first search from s, which does not depend on the
// target: every node's predecessors on its shortest paths, and which nodes
// the search met in a neighbour list.
struct BfsTree {
    // Stays empty for the source, which is what ends the recursion in Enumerate. It is empty for
    // unreached nodes too, so met has to be checked first.
    std::vector<std::vector<int>> preds;
    std::vector<char> met;
};

inline BfsTree BfsFrom(const std::vector<std::vector<int>>& adj, int s)
{
    const int n = static_cast<int>(adj.size());
    BfsTree tree;
    // Leaves met empty, which BfsPaths checks before it indexes by target.
    if (n == 0) return tree;
    std::vector<int> dist(n, 2147483647);
    tree.preds.resize(n);
    tree.met.assign(n, 0);
    std::vector<int> queue{s};
    dist[s] = 0;
    // The queue grows inside the loop, so it is walked by index and u is a copy; a reference or
    // iterator could dangle after push_back.
    for (std::size_t h = 0; h < queue.size(); ++h) {
        int u = queue[h];
        for (int v : adj[u]) {
            if (dist[v] == 2147483647) {
                queue.push_back(v);
                dist[v] = dist[u] + 1;
                tree.preds[v].push_back(u);
            } else if (dist[v] == dist[u] + 1) {
                // Another equally short way into v. A neighbour listed twice in adj also lands
                // here and would double the paths through it, so each link should enter adj once.
                tree.preds[v].push_back(u);
            }
            tree.met[v] = 1;
        }
    }
    return tree;
}

// The shortest paths to t of the search, none when it never met t.
inline Paths BfsPaths(const BfsTree& tree, int t)
{
    Paths out;
    std::vector<int> cur;
    // Without the met test, an unreached target would look like a source and yield a path of
    // itself alone.
    if (!tree.met.empty() && tree.met[t]) Enumerate(tree.preds, t, out, cur);
    return out;
}

inline Paths Bfs(const std::vector<std::vector<int>>& adj, int s, int t) { return BfsPaths(BfsFrom(adj, s), t); }

// The dense scan, every pass of it (it does not depend on the target): the
// parent of every node, -1 for the source and for nodes not reached.
inline std::vector<int> DijkstraParents(int n, int s, const std::vector<std::vector<double>>& w)
{
    std::vector<double> dist(n, 2147483647.0);
    std::vector<char> settled(n, 0);
    std::vector<int> parent(n, -1);
    dist[s] = 0.0;
    // Each pass settles the nearest open node. Because the comparison is <=, the highest index
    // wins a tie, and unreached nodes are settled too, without effect: a sum starting from
    // 2147483647 is never below another node's distance. The tie rule decides which of several
    // equally short paths is reported.
    for (int pass = 0; pass < n; ++pass) {
        double best = 2147483647.0;
        int e = -1;
        for (int v = 0; v < n; ++v)
            if (!settled[v] && dist[v] <= best) {
                best = dist[v];
                e = v;
            }
        if (e < 0) break;
        settled[e] = 1;
        // A weight of 0 means no link. A weight of 2147483647 also never relaxes anything, because
        // the sum is at least the starting distance and the test is strict. Strictness also keeps
        // the first parent found when a later route is equally long.
        for (int v = 0; v < n; ++v)
            if (!settled[v] && w[e][v] != 0.0 && dist[v] > w[e][v] + dist[e]) {
                dist[v] = w[e][v] + dist[e];
                parent[v] = e;
            }
    }
    return parent;
}

// The path of the scan from s to t; an unreachable target (parent -1) gives no path.
inline std::vector<int> DijkstraPath(const std::vector<int>& parent, int s, int t)
{
    // The source has parent -1 as well, so t == s gives an empty path.
    if (parent[t] == -1) return {};
    std::vector<int> chain;
    // Collects the nodes from t back to the one after s; s itself has parent -1 and is put in
    // front afterwards. With parents {-1, 0, 1}, s = 0 and t = 2, the chain is 2,1 and the path
    // 0,1,2.
    for (int v = t; parent[v] != -1; v = parent[v]) chain.push_back(v);
    std::vector<int> path{s};
    path.insert(path.end(), chain.rbegin(), chain.rend());
    return path;
}

inline std::vector<int> Dijkstra(int n, int s, int t, const std::vector<std::vector<double>>& w)
{
    return DijkstraPath(DijkstraParents(n, s, w), s, t);
}

// Default stream formatting gives six significant digits and no trailing zeros: 2.5 becomes "2.5"
// and 1.0 becomes "1".
inline std::string F(double v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

struct Run {
    // Paths table text, statistics table, five distributions, accepted paths.
    std::string table, info;
    // CSV texts in the order length, force, correlation, score, hubs.
    std::vector<std::string> dists;
    std::vector<std::vector<std::string>> accepted;  // node ids per accepted path
    // Entry i describes the same path as accepted[i]. Rows are filled even when writeTable is
    // false and the table text holds just the blank notice.
    std::vector<std::string> rows;                   // table rows (without N)
};

// Builds the pair list and the graph, searches every iPairStep-th pair, filters each path found,
// and adds the accepted ones to the counts in net, the rows and the running statistics. The
// averages and distributions are worked out after the last path.
inline Run CalcPathsRun(VGRClass& net, PathsFilter f, bool writeTable)
{
    Run run;
    // The loops below insert or increment, so counts left in net from an earlier run would be
    // added to.
    net.iNumOfPaths = 0;
    ClearPathPool(net);
    // Correlations below fMinCorr are left out and read as 0 everywhere below, in the reported
    // maximum too. With fMinCorr 0, a pair without any correlation still passes, since 0 >= 0.
    std::map<std::string, float> corrLinks;
    for (const auto& [k, v] : net.mLinkCorr)
        if (v >= f.fMinCorr) corrLinks[k] = v;
    auto corr = [&](const std::string& a, const std::string& b) {
        if (corrLinks.empty()) return 0.0f;  // no key to make
        auto it = corrLinks.find(MakeLinkKey(a, b));
        return it == corrLinks.end() ? 0.0f : it->second;
    };
    std::ostringstream table;
    if (writeTable)
        table << "N,Path,Pair,AvgForce,Length,CorrNodes%,MaxCorr,Hubs%,Noi,NoI%,Cluster\n";
    else
        table << "\n*** this file has been intentionally left blank ***\n\n";
    net.vsSeleNodes = GetNodesFromLinks(net.vsSeleLinks);
    net.iNumOfSeleNodes = static_cast<int>(net.vsSeleNodes.size());
    const int n = net.iNumOfSeleNodes;
    std::vector<std::vector<std::string>> pairs;
    if (!f.vsPairs.empty() || !f.vsTailNodes.empty()) {
        for (const std::string& k : f.vsPairs) {
            std::vector<std::string> ends = SplitLink(k);
            pairs.push_back({ends[0], ends[1]});
        }
        // Pairs a tail node with every other selected node, smaller id first. std::find compares
        // the order of the two ids as well, so an explicit pair counts as a duplicate only when it
        // is stored the same way round. Two tail nodes meet twice, and the second pair is dropped.
        for (const std::string& t : f.vsTailNodes)
            for (const std::string& x : net.vsSeleNodes) {
                if (x == t) continue;
                std::vector<std::string> p = t < x ? std::vector<std::string>{t, x} : std::vector<std::string>{x, t};
                if (std::find(pairs.begin(), pairs.end(), p) == pairs.end()) pairs.push_back(p);
            }
    } else {
        for (int i = 0; i + 1 < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                const std::string& a = net.vsSeleNodes[i];
                const std::string& b = net.vsSeleNodes[j];
                // Directly linked nodes are not paired. The test reads the full link selection, so
                // a pair stays out even if its link is dropped from the graph further down.
                if (VecContains(net.vsSeleLinks, MakeLinkKey(a, b))) continue;
                pairs.push_back(a < b ? std::vector<std::string>{a, b} : std::vector<std::string>{b, a});
            }
    }
    // Position of each node in vsSeleNodes. The same positions index adj and w and fill the hubs,
    // pass and noi lists, so they can be compared with path entries directly.
    std::map<std::string, int> index;
    std::vector<int> hubs, pass, noi;
    std::vector<std::vector<int>> adj;
    for (int i = 0; i < n; ++i) {
        const std::string& id = net.vsSeleNodes[i];
        index[id] = i;
        if (VecContains(net.vsHubs, id)) hubs.push_back(i);
        if (!f.vsPassNodes.empty() && VecContains(f.vsPassNodes, id)) pass.push_back(i);
        if (f.fMinNoI > 0.0f && VecContains(f.vsNoINodes, id)) noi.push_back(i);
        if (f.sWeightType == "no") adj.emplace_back();
    }
    std::vector<std::vector<double>> w;
    // The same value DijkstraParents starts its distances from, so a missing link can never
    // shorten a route.
    if (f.sWeightType != "no") w.assign(n, std::vector<double>(n, 2147483647.0));
    for (const std::string& key : net.vsSeleLinks) {
        std::vector<std::string> e = SplitLink(key);
        // Drops links between close positions of one chain and segment. With iSeqStep 3, positions
        // 10 and 12 lose their link (2 < 3), while 10 and 13 keep it. A step of 1 or less drops
        // nothing.
        if (f.iSeqStep > 1 && net.GetNodeChain(e[0]) == net.GetNodeChain(e[1]) &&
            net.GetNodeSegment(e[0]) == net.GetNodeSegment(e[1]) &&
            std::abs(std::atoi(net.GetNodePos(e[0]).c_str()) - std::atoi(net.GetNodePos(e[1]).c_str())) < f.iSeqStep)
            continue;
        // Here the correlation filter acts on the graph before the search, so routes avoid links
        // whose own ends are not correlated enough; the other modes judge finished paths.
        if (f.sCorrMode == "pre") {
            float v = corrLinks.count(key) ? corrLinks[key] : 0.0f;
            if (f.fMinCorr > v) continue;
        }
        int ia = index[e[0]], ib = index[e[1]];
        if (f.sWeightType == "no") {
            adj[ia].push_back(ib);
            adj[ib].push_back(ia);
        } else {
            // Stays 0 for an unknown weight type or a missing value, which gives the link weight
            // 1.
            float x = 0.0f;
            const std::string& t = f.sWeightType;
            if (t == "force") x = net.mLinkForce[key];
            if (t == "freq") x = net.mLinkFreq[key];
            if (t == "cons") x = net.mLinkCons[key];
            if (t == "corr") x = net.mLinkCorr[key];
            if (t == "forcecorr") x = net.mLinkForce[key] * net.mLinkCorr[key];
            if (t == "freqcorr") x = net.mLinkFreq[key] * net.mLinkCorr[key];
            // Stronger links become shorter: 0 gives 1 and 9 gives 0.1. A value of -3 would give
            // -0.5, is clamped to 0, and is then treated as no link by the scan.
            double wt = std::max(0.0, 1.0 / (static_cast<double>(x) + 1.0));
            w[ia][ib] = wt;
            w[ib][ia] = wt;
        }
    }
    // Statistics (Length, Force, Corr, Score, Hubs).
    double sum[5] = {}, sq[5] = {};
    float mn[5] = {999.999f, 999.999f, 999.999f, 999.999f, 999.999f};
    float mx[5] = {-999.999f, -999.999f, -999.999f, -999.999f, -999.999f};
    std::map<int, std::int64_t> dist[5];
    const std::int64_t step = f.iPairStep;
    // The step must be at least 1, or the loop would not advance. A step of 5000 searches pairs 0,
    // 5000, 10000 and so on; the 64-bit index keeps a large step from overflowing.
    for (std::int64_t pi = 0; pi < static_cast<std::int64_t>(pairs.size()); pi += step) {
        const std::string& a = pairs[pi][0];
        const std::string& b = pairs[pi][1];
        // An explicit pair may name a node outside the selection. Testing with count matters,
        // because index[a] would insert it as position 0.
        if (!index.count(a) || !index.count(b)) continue;
        int s = index[a], t = index[b];
        // A one-node path must not get through: the average force divides by len - 1.
        if (s == t) continue;
        Paths found;
        if (f.sWeightType == "no") {
            found = Bfs(adj, s, t);
        } else {
            std::vector<int> p = Dijkstra(n, s, t, w);
            if (!p.empty()) found.push_back(p);
        }
        for (const std::vector<int>& path : found) {
            const int len = static_cast<int>(path.size());
            std::vector<std::string> ids;
            for (int x : path) ids.push_back(net.vsSeleNodes[x]);
            // first and last hold each inner node's correlation with the two ends of the path;
            // both stay empty for a path of two nodes.
            std::vector<float> first, last, all;
            // minLink starts above any correlation coefficient, so the first link replaces it.
            float minLink = 2.0f, corrCount = 0.0f, hubCount = 0.0f, noiCount = 0.0f;
            bool passFound = false;
            for (int i = 0; i < len; ++i) {
                if (i < len - 1) {
                    float c = corr(ids[i], ids[i + 1]);
                    if (c < minLink) minLink = c;
                    if (f.sCorrMode == "all")
                        for (int j = i + 1; j < len; ++j) all.push_back(corr(ids[i], ids[j]));
                    if (i > 0) {
                        float x = corr(a, ids[i]), y = corr(b, ids[i]);
                        if (x >= f.fMinCorr || y >= f.fMinCorr) corrCount += 1.0f;
                        first.push_back(x);
                        last.push_back(y);
                    }
                }
                if (IntVecContains(hubs, path[i])) hubCount += 1.0f;
                if (f.fMinNoI > 0.0f && IntVecContains(noi, path[i])) noiCount += 1.0f;
                if (!f.vsPassNodes.empty() && IntVecContains(pass, path[i])) passFound = true;
            }
            const float c = f.fMinCorr;
            bool ok = true;
            const std::string& m = f.sCorrMode;
            // 11t needs one inner node correlated with either end, 12t one correlated with both;
            // a1t and a2t ask the same of every inner node. With a minimum of 0.5, first {0.9,
            // 0.1} and last {0.2, 0.6} pass 11t and a1t but fail 12t and a2t. A two-node path has
            // no inner node, so it fails 11t and 12t and passes a1t and a2t. Modes not named in
            // this chain accept every path.
            if (m == "11t" || m == "12t") {
                ok = false;
                for (std::size_t k = 0; k < first.size(); ++k) {
                    if (m == "11t" && (first[k] >= c || last[k] >= c)) ok = true;
                    if (m == "12t" && first[k] >= c && last[k] >= c) ok = true;
                }
            } else if (m == "a1t" || m == "a2t") {
                for (std::size_t k = 0; k < first.size(); ++k) {
                    if (m == "a1t" && first[k] < c && last[k] < c) ok = false;
                    if (m == "a2t" && (first[k] < c || last[k] < c)) ok = false;
                }
            } else if (m == "lnk") {
                ok = minLink >= c;
            } else if (m == "all") {
                for (float v : all)
                    if (v < c) ok = false;
            }
            if (!ok) continue;
            // With one of two inner nodes correlated the value is 50, so a minimum of 60 rejects
            // the path. For two nodes it is 0/0, a NaN, and the comparison is false, so the path
            // is kept; turning the test round would reject it.
            if (f.fMinScore > 0.0f && f.fMinScore > corrCount / static_cast<float>(len - 2.0) * 100.0f) continue;
            if (f.fMinHubs > 0.0f && f.fMinHubs > hubCount / static_cast<float>(len) * 100.0f) continue;
            if (f.fMinNoI > 0.0f && f.fMinNoI > noiCount / static_cast<float>(len) * 100.0f) continue;
            // One node from the list is enough.
            if (!f.vsPassNodes.empty() && !passFound) continue;

            ++net.iNumOfPaths;
            const std::string& F0 = ids.front();
            const std::string& L0 = ids.back();
            std::string P = MakeLinkKey(F0, L0);
            // The pair's own counts, looked up once a path.
            std::map<std::string, std::int64_t>* pairNodes = nullptr;
            std::map<std::string, std::int64_t>* pairLinks = nullptr;
            // Counts per end pair are needed for betcent alone. The pointers are taken after the
            // entries exist and stay null for other types, which switches off the per-pair
            // counting below.
            if (f.sMetaPathsType == "betcent") {
                if (!net.mPairPathsNum.count(P)) {
                    net.vsPathsPairs.push_back(P);
                    net.mPairPathsNum[P] = 0;
                    net.mPairNodePaths[P] = {};
                    net.mPairLinkPaths[P] = {};
                }
                net.mPairPathsNum[P] += 1;
                pairNodes = &net.mPairNodePaths[P];
                pairLinks = &net.mPairLinkPaths[P];
            }
            for (const std::string& x : ids) {
                // fresh is true on a node's first accepted path, so vsPathsNodes has no duplicates
                // and keeps the order of first appearance. ScaleRange relies on the list being
                // free of duplicates.
                auto [at, fresh] = net.mNodePathsNum.try_emplace(x, 0);
                if (fresh) {
                    net.vsPathsNodes.push_back(x);
                    if (f.sMetaPathsType == "clscent") net.mNodePathsLen[x] = 0;
                }
                at->second += 1;
                // Adds the length in nodes, not links; clscent later inverts this total.
                if (f.sMetaPathsType == "clscent") net.mNodePathsLen[x] += len;
                if (pairNodes != nullptr) (*pairNodes)[x] += 1;
            }
            float maxCorr = 0.0f, corrNodes = 0.0f;
            for (int k = 0; k + 1 < len; ++k) {
                std::string K = MakeLinkKey(ids[k], ids[k + 1]);
                auto [at, fresh] = net.mLinkPathsNum.try_emplace(K, 0);
                if (fresh) {
                    net.vsPathsLinks.push_back(K);
                    if (f.sMetaPathsType == "clscent") net.mLinkPathsLen[K] = 0;
                }
                at->second += 1;
                if (f.sMetaPathsType == "clscent") net.mLinkPathsLen[K] += len;
                if (pairLinks != nullptr) (*pairLinks)[K] += 1;
                if (k > 0) {
                    float x = corr(F0, ids[k]), y = corr(L0, ids[k]);
                    if (x > maxCorr) maxCorr = x;
                    if (y > maxCorr) maxCorr = y;
                    // Compared with net.fMinCorr, while corrCount in the filter used f.fMinCorr.
                    // The reported score matches the one tested against fMinScore only when both
                    // are equal.
                    if (x >= net.fMinCorr || y >= net.fMinCorr) corrNodes += 1.0f;
                }
            }
            float forceSum = 0.0f;
            for (int k = 0; k + 1 < len; ++k) {
                auto it = net.mLinkForce.find(MakeLinkKey(ids[k], ids[k + 1]));
                // A link without a force adds 0 but still counts in the divisor: forces 4 and 8
                // over three nodes average 6.
                if (it != net.mLinkForce.end()) forceSum += it->second;
            }
            float avgForce = static_cast<float>(forceSum / static_cast<double>(len - 1));
            float hubsPct = 0.0f;
            for (const std::string& x : ids)
                if (net.IsHub(x)) hubsPct += 1.0f;
            hubsPct = hubsPct / static_cast<float>(len) * 100.0f;
            // A two-node path has no inner nodes and is given 0 instead of dividing by zero.
            float score = len > 2 ? corrNodes / static_cast<float>(len - 2.0) * 100.0f : 0.0f;
            const float v[5] = {static_cast<float>(len), avgForce, maxCorr, score, hubsPct};
            for (int q = 0; q < 5; ++q) {
                sum[q] += v[q];
                sq[q] += q == 0 ? static_cast<double>(len) * len : static_cast<double>(v[q]) * v[q];
            }
            std::ostringstream row;
            // Starts at the Path column, because the number N is put in front only in the table.
            // The score goes under CorrNodes%, and the Cluster column is 0.
            row << JoinStrings(ids, "-") << "," << F0 << "-" << L0 << "," << static_cast<double>(avgForce) << ","
                << len << "," << static_cast<double>(score) << "," << static_cast<double>(maxCorr) << ","
                << static_cast<double>(hubsPct) << "," << CountCommon(ids, f.vsNoINodes) << ","
                << static_cast<double>(OverlapPercent(ids, f.vsNoINodes)) << ",0\n";
            run.rows.push_back(row.str());
            run.accepted.push_back(ids);
            if (writeTable) table << net.iNumOfPaths << "," << row.str();
            dist[0][len] += 1;
            // Cuts to whole units and gathers everything from 10 upwards in the last bin: 6.8 goes
            // to 6 and 25 to 10.
            dist[1][std::min(10, static_cast<int>(std::trunc(avgForce)))] += 1;
            // Bins are tenths. The small addition guards against float rounding: 0.7 is stored
            // slightly below 0.7 and would otherwise fall into bin 6.
            dist[2][static_cast<int>(std::trunc((static_cast<double>(maxCorr) + 1e-4) * 10.0))] += 1;
            // Rounds to the nearest ten, so 66.7 is counted under 70.
            dist[3][static_cast<int>(std::round(score / 10.0) * 10.0)] += 1;
            dist[4][static_cast<int>(std::round(hubsPct / 10.0)) * 10] += 1;
            for (int q = 0; q < 5; ++q) {
                if (v[q] < mn[q]) mn[q] = v[q];
                if (v[q] > mx[q]) mx[q] = v[q];
            }
        }
    }
    // Raw path counts serve as the recurrence until Recurrence replaces them.
    for (const std::string& x : net.vsPathsNodes) net.mNodeRec[x] = static_cast<float>(net.mNodePathsNum[x]);
    for (const std::string& k : net.vsPathsLinks) net.mLinkRec[k] = static_cast<float>(net.mLinkPathsNum[k]);
    run.table = table.str();
    const double N = static_cast<double>(net.iNumOfPaths);
    float st[5][4];
    for (int q = 0; q < 5; ++q) {
        double avg = N > 0 ? sum[q] / N : 0.0;
        // Population variance from the running sums. Lengths 3 and 5 give sum 8 and squares 34, so
        // (34 - 64 / 2) / 2 = 1. Rounding can push it slightly below 0, hence the check before the
        // square root.
        double var = N > 0 ? (sq[q] - sum[q] * sum[q] / N) / N : 0.0;
        // Without accepted paths, the minimum and maximum keep their starting values of 999.999
        // and -999.999, while average and deviation are 0.
        st[q][0] = mn[q];
        st[q][1] = static_cast<float>(avg);
        st[q][2] = var > 0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
        st[q][3] = mx[q];
    }
    float* members[5][4] = {
        {&net.fMinPathsLength, &net.fAvgPathsLength, &net.fStdPathsLength, &net.fMaxPathsLength},
        {&net.fMinPathsForce, &net.fAvgPathsForce, &net.fStdPathsForce, &net.fMaxPathsForce},
        {&net.fMinPathsCorr, &net.fAvgPathsCorr, &net.fStdPathsCorr, &net.fMaxPathsCorr},
        {&net.fMinPathsScore, &net.fAvgPathsScore, &net.fStdPathsScore, &net.fMaxPathsScore},
        {&net.fMinPathsHubs, &net.fAvgPathsHubs, &net.fStdPathsHubs, &net.fMaxPathsHubs}};
    for (int q = 0; q < 5; ++q)
        for (int k = 0; k < 4; ++k) *members[q][k] = st[q][k];
    std::ostringstream info;
    const char* names[5] = {"Length", "Force", "Corr", "Score", "Hubs%"};
    info << "Property,Value\nNetName," << net.sName << "\nMinCorr," << static_cast<double>(net.fMinCorr)
         << "\nMinRec," << static_cast<double>(net.fMinRec) << "\nNumOfPaths," << net.iNumOfPaths << "\n";
    for (int q = 0; q < 5; ++q) {
        std::string sd = q < 3 ? "StD" : "Std";
        info << "MinPaths" << names[q] << "," << static_cast<double>(st[q][0]) << "\nAvgPaths" << names[q] << ","
             << static_cast<double>(st[q][1]) << "\n" << sd << "Paths" << names[q] << ","
             << static_cast<double>(st[q][2]) << "\nMaxPaths" << names[q] << "," << static_cast<double>(st[q][3])
             << "\n";
    }
    run.info = info.str();
    const char* headers[5] = {"Len,Paths,Paths%", "Force,Paths,Paths%", "Corr,Paths,Paths%", "Score,Paths,Paths%",
                              "Hubs,Paths,Paths%"};
    // The length table has an empty bin on either side: lengths 3 to 5 print 2 to 6. Without paths
    // it would run from 998 to -998, so only its header is written; the other four tables still
    // list their bins with zeros.
    int from[5] = {std::max(0, static_cast<int>(std::trunc(net.fMinPathsLength)) - 1), 0, 0, 0, 0};
    int to[5] = {static_cast<int>(std::trunc(net.fMaxPathsLength)) + 1, 10, 10, 100, 100};
    int by[5] = {1, 1, 1, 10, 10};
    for (int q = 0; q < 5; ++q) {
        std::ostringstream d;
        d << headers[q] << "\n";
        for (int c = from[q]; c <= to[q]; c += by[q]) {
            if (q == 2)
                d << c / 10.0;
            else
                d << c;
            // Bins exist only if a path was counted, so the division by iNumOfPaths is not reached
            // when there are none.
            if (dist[q].count(c))
                d << "," << dist[q][c] << ","
                  << static_cast<double>(static_cast<float>(dist[q][c]) / static_cast<float>(net.iNumOfPaths)) * 100.0
                  << "\n";
            else
                d << ",0,0.0\n";
        }
        run.dists.push_back(d.str());
    }
    return run;
}

// Stretches the values of the given keys linearly to 0 to 100 in place: 2, 3 and 6 become 0, 25
// and 100. Keys must be distinct, since a repeated one would be scaled twice.
inline void ScaleRange(std::map<std::string, float>& m, const std::vector<std::string>& keys)
{
    if (keys.empty()) return;
    float lo = m[keys[0]], hi = m[keys[0]];
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (m[keys[i]] < lo) lo = m[keys[i]];
        if (m[keys[i]] > hi) hi = m[keys[i]];
    }
    // lo and hi are fixed before the first write, so rewriting the map does not disturb later
    // keys. Equal values would divide by zero and become 100 instead.
    for (const std::string& k : keys) m[k] = hi - lo > 0 ? ((m[k] - lo) / (hi - lo)) * 100.0f : 100.0f;
}

// Replaces the raw counts by scores. An unknown type leaves the counts from CalcPathsRun as they
// are.
inline void Recurrence(VGRClass& net, const std::string& type)
{
    if (type == "relrec" || type == "realrec") {
        std::int64_t maxN = 0, maxL = 0;
        for (const std::string& x : net.vsPathsNodes) maxN = std::max(maxN, net.mNodePathsNum[x]);
        for (const std::string& l : net.vsPathsLinks) maxL = std::max(maxL, net.mLinkPathsNum[l]);
        // relrec measures against the busiest node or link, realrec against all accepted paths. A
        // node on 4 of 10 paths, where the busiest lies on 8, scores 50 or 40.
        double dn = type == "relrec" ? static_cast<double>(maxN) : static_cast<double>(net.iNumOfPaths);
        double dl = type == "relrec" ? static_cast<double>(maxL) : static_cast<double>(net.iNumOfPaths);
        for (const std::string& x : net.vsPathsNodes)
            net.mNodeRec[x] = static_cast<float>(static_cast<double>(net.mNodePathsNum[x]) / dn * 100.0);
        for (const std::string& l : net.vsPathsLinks)
            net.mLinkRec[l] = static_cast<float>(static_cast<double>(net.mLinkPathsNum[l]) / dl * 100.0);
    } else if (type == "clscent") {
        // The inverse of the summed path lengths: paths of 3 and 5 nodes give 1/8. The lengths are
        // collected only if CalcPathsRun ran with clscent.
        for (const std::string& x : net.vsPathsNodes)
            net.mNodeRec[x] = net.mNodePathsLen[x] > 0 ? static_cast<float>(1.0 / net.mNodePathsLen[x]) : 0.0f;
        for (const std::string& l : net.vsPathsLinks)
            net.mLinkRec[l] = net.mLinkPathsLen[l] > 0 ? static_cast<float>(1.0 / net.mLinkPathsLen[l]) : 0.0f;
        ScaleRange(net.mNodeRec, net.vsPathsNodes);
        ScaleRange(net.mLinkRec, net.vsPathsLinks);
    } else if (type == "betcent") {
        net.mNodeRec.clear();
        net.mLinkRec.clear();
        std::map<std::string, double> ns, ls;
        // Adds up, over the end pairs, the share of the pair's paths that pass through the node or
        // link: 2 of 4 for one pair and 1 of 1 for another give 1.5. Dividing per pair keeps a
        // pair with many equal paths from outweighing the rest.
        for (const std::string& P : net.vsPathsPairs) {
            for (const std::string& x : net.vsPathsNodes)
                ns[x] += static_cast<double>(net.mPairNodePaths[P][x]) / static_cast<double>(net.mPairPathsNum[P]);
            for (const std::string& l : net.vsPathsLinks)
                ls[l] += static_cast<double>(net.mPairLinkPaths[P][l]) / static_cast<double>(net.mPairPathsNum[P]);
        }
        if (!net.vsPathsPairs.empty()) {
            for (const std::string& x : net.vsPathsNodes) net.mNodeRec[x] = static_cast<float>(ns[x]);
            for (const std::string& l : net.vsPathsLinks) net.mLinkRec[l] = static_cast<float>(ls[l]);
        }
        ScaleRange(net.mNodeRec, net.vsPathsNodes);
        ScaleRange(net.mLinkRec, net.vsPathsLinks);
    }
    // Set for every type, since MetaPathTables compares this value with fMinCons.
    for (const std::string& l : net.vsPathsLinks) net.mLinkPathsCons[l] = 100.0f;
}

// Picks path links by their own recurrence, by that of both end nodes, or by both tests, keeping
// the order of vsPathsLinks. An unknown mode selects nothing.
inline std::vector<std::string> Select(VGRClass& net, const std::string& mode)
{
    std::vector<std::string> out;
    for (const std::string& l : net.vsPathsLinks) {
        std::vector<std::string> e = SplitLink(l);
        bool lk = net.mLinkRec[l] >= net.fMinRec;
        bool nd = net.mNodeRec[e[0]] >= net.fMinRec && net.mNodeRec[e[1]] >= net.fMinRec;
        if ((mode == "link" && lk) || (mode == "node" && nd) || (mode == "both" && lk && nd)) out.push_back(l);
    }
    return out;
}

// "<base>_metapath.csv" and "<base>_metapath_alllinks.csv" after the scores.
inline std::pair<std::string, std::string> MetaPathTables(VGRClass& net, const std::string& mode)
{
    std::vector<std::string> links = Select(net, mode);
    auto row = [&](const std::string& l) {
        std::vector<std::string> e = SplitLink(l);
        std::ostringstream o;
        // A node without an out-value shows "-", which keeps it apart from a stored 0.
        auto ov = [&](const std::string& x) {
            return net.mNodeOutVal.count(x) ? F(net.mNodeOutVal[x]) : std::string("-");
        };
        o << e[0] << "," << e[1] << "," << ov(e[0]) << "," << ov(e[1]) << "," << static_cast<double>(net.mLinkFreq[l])
          << "," << static_cast<double>(net.mLinkForce[l]) << "," << static_cast<double>(net.mLinkRec[l]) << ","
          << static_cast<double>(net.mNodeRec[e[0]]) << "," << static_cast<double>(net.mNodeRec[e[1]]) << ","
          << BoolToYesNo(VecContains(net.vsHubs, e[0])) << "," << BoolToYesNo(VecContains(net.vsHubs, e[1]));
        return o.str();
    };
    std::ostringstream mp, all;
    mp << "N,Node1,Node2,OutVal1,OutVal2,LinkFreq,LinkForce,LinkRec,Node1Rec,Node2Rec,IsNode1Hub,IsNode2Hub\n";
    int n = 0;
    // The link's own recurrence is tested here whatever the mode, so in node mode a link between
    // two strong nodes can still be left out. n grows only for rows written, which keeps the
    // numbering free of gaps.
    for (const std::string& l : links)
        if (net.mLinkRec[l] >= net.fMinRec && net.mLinkPathsCons[l] >= net.fMinCons) mp << ++n << "," << row(l) << "\n";
    all << "N,Node1,Node2,OutVal1,OutVal2,LinkFerq,LinkForce,LinkRec,Node1Rec,Node2Rec,IsNode1Hub,IsNode2Hub"
        << (net.iNumOfNets != 1 ? ",LinkCons,LinkOwnersList" : "") << "\n";
    // Lists every path link without thresholds. The two extra columns depend on the same
    // iNumOfNets test as the header, and the two must change together.
    for (std::size_t k = 0; k < net.vsPathsLinks.size(); ++k) {
        const std::string& l = net.vsPathsLinks[k];
        all << k + 1 << "," << row(l);
        if (net.iNumOfNets != 1) all << "," << static_cast<double>(net.mLinkPathsCons[l]) << "," << net.mLinkOwner[l];
        all << "\n";
    }
    return {mp.str(), all.str()};
}

}  // namespace ref
