/*
 * Recomputes clusters, cluster merges, communities and the derived fields of a network by direct
 * scans over lists of link keys. Label propagation over the links is the common base: plain
 * clustering reads its labels directly, merging repeats it after every pass, and community
 * detection applies it to the links around triangles. The rebuild ties these together on one
 * network, going from link selection through merging and node averages to clusters, communities
 * and hubs, and each stage reads what the earlier ones left. Inconsistent cluster numbers on the
 * two ends of a link end the process with exit code 1.
 */
#include "reference.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "util/globalenv.h"
#include "util/linkkey.h"

namespace ref {
namespace {

bool Contains(const std::vector<std::string>& list, const std::string& s) {
    for (const std::string& e : list)
        if (e == s) return true;
    return false;
}

// First and second piece of a link key.
std::pair<std::string, std::string> Ends(const std::string& link) {
    // A key with fewer than two pieces yields an empty id for the missing end, so callers need no
    // check of their own.
    std::vector<std::string> p = SplitLink(link);
    return {p.size() > 0 ? p[0] : std::string(), p.size() > 1 ? p[1] : std::string()};
}

// Gives every node position the label of its linked group, with 0 for a position that no link
// reached. Links are taken in order, and when two groups meet, the label of the link's first end
// survives. The final labels therefore depend on link order and may have gaps.
struct Labels {
    std::vector<int> label;  // per position
    int counter = 0;
    std::map<std::string, int> pos;
    Labels(const std::vector<std::string>& nodes, const std::vector<std::string>& links) {
        label.assign(nodes.size(), 0);
        // For an id listed twice the last position wins. Links then label only that position, and
        // the earlier one stays 0.
        for (std::size_t i = 0; i < nodes.size(); ++i) pos[nodes[i]] = static_cast<int>(i);
        for (const std::string& link : links) {
            auto [a, b] = Ends(link);
            int pa = PosOf(a), pb = PosOf(b);
            // An end outside the node list reads as unlabelled and cannot store a label, so it
            // never carries a group on to its next link.
            int la = pa >= 0 ? label[pa] : 0;
            int lb = pb >= 0 ? label[pb] : 0;
            if (la == 0 && lb == 0) {
                // The counter goes up even if neither end is in the list, so a number can be used
                // up without any position holding it.
                ++counter;
                if (pa >= 0) label[pa] = counter;
                if (pb >= 0) label[pb] = counter;
            } else if (la > 0 && lb == 0) {
                if (pb >= 0) label[pb] = la;
            } else if (la == 0 && lb > 0) {
                if (pa >= 0) label[pa] = lb;
            } else if (la != lb) {
                // The values la and lb are copies, so the scan can overwrite entries of label
                // without changing what it compares with. With X-Y = 1 and P-Q = 2, the link P-X
                // turns X and Y into 2, and label 1 is never used again.
                for (int& l : label)
                    if (l == lb) l = la;
            }
        }
    }
    int PosOf(const std::string& id) const {
        auto it = pos.find(id);
        return it == pos.end() ? -1 : it->second;
    }
    // Turns labels into cluster numbers from 1 upwards, largest group first. Each round counts
    // every label, numbers the biggest group and zeroes it in the working copy so that the next
    // round finds the next one. Labels 1, 1, 2, 2, 2, 0 become 2, 2, 1, 1, 1, 0.
    std::vector<int> Number() {
        std::vector<int> work = label, cluster(label.size(), 0);
        int c = 0;
        for (;;) {
            int best = 0, bestCount = 0;
            for (int L = 1; L <= counter; ++L) {
                int cnt = 0;
                for (int l : work)
                    if (l == L) ++cnt;
                // The strict comparison lets the lowest label win between groups of equal size.
                if (cnt > bestCount) {
                    bestCount = cnt;
                    best = L;
                }
            }
            if (bestCount == 0) break;
            ++c;
            for (std::size_t p = 0; p < work.size(); ++p) {
                if (work[p] == best) {
                    cluster[p] = c;
                    work[p] = 0;
                }
            }
        }
        return cluster;
    }
};

}  // namespace

// Mode 2 returns one entry per distinct link; any other mode returns one entry per distinct node
// id, where the last position of a repeated id decides.
std::map<std::string, int> ClusterizeLinks(const std::vector<std::string>& nodes,
                                           const std::vector<std::string>& links, int mode) {
    Labels lab(nodes, links);
    std::vector<int> cl = lab.Number();
    std::map<std::string, int> out;
    if (mode == 2) {
        for (const std::string& link : links) {
            auto [a, b] = Ends(link);
            int pa = lab.PosOf(a), pb = lab.PosOf(b);
            int c1 = pa >= 0 ? cl[pa] : 0, c2 = pb >= 0 ? cl[pb] : 0;
            // Two listed ends always share a label, so this fires when just one end is missing
            // from nodes. If both are missing, 0 equals 0 and the link is stored with cluster 0.
            if (c1 != c2) {
                std::cerr << "clust mismatch between linked nodes " << link << " " << c1 << " " << c2 << '\n';
                std::exit(1);
            }
            out[link] = c1;
        }
        return out;
    }
    for (std::size_t p = 0; p < nodes.size(); ++p) out[nodes[p]] = cl[p];
    return out;
}

// Without numbering, the result holds the raw surviving labels, gaps included. Merging needs only
// equality between them and so skips the size ranking.
void ClusterizeLinkList(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                        std::map<std::string, int>& out, bool numbered) {
    out.clear();
    Labels lab(nodes, links);
    std::vector<int> v = numbered ? lab.Number() : lab.label;
    for (std::size_t p = 0; p < nodes.size(); ++p) out[nodes[p]] = v[p];
}

// Groups are returned in the order of their surviving labels, not by size, and the nodes in a
// group in order of first appearance in the links. Labels start at 0 here, with -1 for an
// unlabelled node, so that they can index count.
std::vector<std::vector<std::string>> ListLinkClusters(const std::vector<std::string>& links) {
    std::vector<std::string> nodes;
    for (const std::string& link : links) {
        auto [a, b] = Ends(link);
        if (!Contains(nodes, a)) nodes.push_back(a);
        if (!Contains(nodes, b)) nodes.push_back(b);
    }
    auto posOf = [&](const std::string& id) {
        return static_cast<int>(std::find(nodes.begin(), nodes.end(), id) - nodes.begin());
    };
    std::vector<int> label(nodes.size(), -1);
    std::vector<int> count;
    for (const std::string& link : links) {
        auto [a, b] = Ends(link);
        int pa = posOf(a), pb = posOf(b);
        int la = label[pa], lb = label[pb];
        if (la < 0 && lb < 0) {
            count.push_back(2);
            label[pa] = label[pb] = static_cast<int>(count.size()) - 1;
            // A link from a node to itself labels one node, not two.
            if (pa == pb) count.back() = 1;
        } else if (la >= 0 && lb < 0) {
            label[pb] = la;
            ++count[la];
        } else if (la < 0 && lb >= 0) {
            label[pa] = lb;
            ++count[lb];
        } else if (la != lb) {
            // Sizes move along with the labels, and the absorbed label ends at 0 so that the
            // output loop skips it. For A-B, C-D, B-C the counts go from 2, 2 to 4, 0, which
            // leaves one list of four.
            for (int& l : label) {
                if (l == lb) {
                    l = la;
                    ++count[la];
                }
            }
            count[lb] = 0;
        }
    }
    std::vector<std::vector<std::string>> out;
    for (std::size_t L = 0; L < count.size(); ++L) {
        if (count[L] <= 0) continue;
        std::vector<std::string> cl;
        for (std::size_t p = 0; p < nodes.size(); ++p)
            if (label[p] == static_cast<int>(L)) cl.push_back(nodes[p]);
        out.push_back(cl);
    }
    return out;
}

namespace {

// Gives each unlinked node a number of its own above nodes.size(), so that two single nodes
// compare as different clusters instead of both being 0. With nodes A to D and the link A-B, A and
// B get 1, C gets 5 and D gets 6. While link ends are listed, raw labels cannot reach that range,
// since each new label claims at least one unlabelled node.
void WorkingClusters(const std::vector<std::string>& nodes, const std::vector<std::string>& work,
                     std::map<std::string, int>& cls) {
    ClusterizeLinkList(nodes, work, cls, false);
    int k = static_cast<int>(nodes.size());
    for (const std::string& node : nodes)
        if (cls[node] == 0) cls[node] = ++k;
}

// The lookup inserts 0 for an unknown id, so two ends outside the node list compare as equal.
int Val(std::map<std::string, int>& cls, const std::string& id) { return cls[id]; }

void Line(const char* prefix, int number, float value, const std::string& link, std::size_t len,
          std::map<std::string, int>& cls) {
    auto [a, b] = Ends(link);
    std::cerr << prefix << number << " " << value << " " << link << " " << len << " cls: " << a << " C"
              << Val(cls, a) << " " << b << " C" << Val(cls, b) << '\n';
}

// Joins the clusters of the kept links by adding links below the cut, strongest first, until no
// positive one connects two different clusters. One pass handles one value, and ties go in
// together even if one would be enough, because cls is refreshed only after the pass. With cut 5,
// kept A-B and below it B-C 3, A-C 3, C-D 2, pass 1 adds B-C and A-C, and pass 2 adds C-D.
void Merge(bool imin2, const std::vector<std::string>& nodes, const std::vector<std::string>& links,
           const std::vector<std::string>& kept, const std::map<std::string, float>& values,
           std::vector<std::string>& added, float cut) {
    std::vector<std::string> work = kept;
    std::vector<std::pair<std::string, float>> below;
    auto value = [&](const std::string& l) {
        auto it = values.find(l);
        return it == values.end() ? 0.0f : it->second;
    };
    for (const std::string& l : links)
        if (value(l) < cut) below.emplace_back(l, value(l));
    std::map<std::string, int> cls;
    WorkingClusters(nodes, work, cls);
    std::map<std::string, int> startIso;
    if (imin2) {
        std::map<std::string, int> raw;
        ClusterizeLinkList(nodes, work, raw, false);
        // The raw labels are needed because cls has already replaced every 0. Only nodes without a
        // kept link enter startIso, each with its unique number.
        for (const std::string& node : nodes)
            if (raw[node] == 0) startIso[node] = cls[node];
    }
    added.clear();
    // If no pass adds a link, this start value stays and keeps ordinary values out of the closing
    // step.
    float lowest = 10000000.0f;
    int pass = 0;
    // The list below never shrinks, so the loop ends through the break. That point is reached
    // because every pass that goes on joins at least two clusters.
    while (!below.empty()) {
        ++pass;
        float maxV = 0.0f;
        std::vector<std::string> cand;
        for (const auto& [l, v] : below) {
            auto [a, b] = Ends(l);
            if (v > maxV) {
                // The cluster test comes before maxV is raised. Otherwise a strong link inside one
                // cluster would hide a weaker link that still joins two.
                if (Val(cls, a) == Val(cls, b)) continue;
                maxV = v;
                cand.clear();
                cand.push_back(l);
            } else if (v == maxV) {
                if (Val(cls, a) == Val(cls, b)) continue;
                cand.push_back(l);
            }
        }
        // Links of value 0 can match the starting maxV and land in cand, but they are dropped
        // here. Taking pass back keeps the empty round out of the later messages.
        if (!(maxV > 0.0f)) {
            --pass;
            break;
        }
        if (imin2) lowest = std::min(lowest, maxV);
        for (const std::string& l : cand) {
            added.push_back(l);
            work.push_back(l);
            if (vgrenv.bDebugFlag) Line(" [i] {MergeClusters} 1 ", pass, maxV, l, work.size(), cls);
        }
        WorkingClusters(nodes, work, cls);
        for (const std::string& l : cand) {
            if (vgrenv.bDebugFlag) Line(" [i] {MergeClusters} 2 ", pass, maxV, l, work.size(), cls);
            auto [a, b] = Ends(l);
            // After relabelling, both ends of an added link must agree. An end outside nodes still
            // reads 0 and breaks this, which stops the run.
            if (Val(cls, a) != Val(cls, b)) {
                Line(imin2 ? " [i] {MergeClusters} 2 WTF " : " [i] {MergeClusters} WTF ", pass, maxV, l,
                     work.size(), cls);
                std::cerr << '\n';
                std::exit(1);
            }
        }
    }
    if (!imin2) return;
    std::vector<std::string> post;
    for (const std::string& l : links) {
        // The closing step adds links that the passes left out because their ends were already
        // joined, if they reach the weakest value used. With kept A-B and below the cut B-C 3, A-C
        // 2, C-D 2, the passes add B-C and C-D, lowest is 2, and A-C follows here because C
        // started alone.
        if (!(value(l) >= lowest)) continue;
        if (Contains(added, l)) continue;
        auto [a, b] = Ends(l);
        int ia = startIso.count(a) ? startIso[a] : 0;
        int ib = startIso.count(b) ? startIso[b] : 0;
        // Nodes that had a kept link read as 0, so a link between two of them is skipped, kept
        // links included. At least one end must have started isolated.
        if (ia == ib) continue;
        added.push_back(l);
        work.push_back(l);
        post.push_back(l);
    }
    if (vgrenv.bDebugFlag)
        std::cerr << " [i] {MergeClusters} fLowestMaxSubIminInt " << lowest << " added " << post.size() << " links"
                  << '\n';
    WorkingClusters(nodes, work, cls);
    for (const std::string& l : post) {
        if (vgrenv.bDebugFlag) Line(" [i] {MergeClusters} 3 ", pass + 2, lowest, l, work.size(), cls);
        auto [a, b] = Ends(l);
        if (Val(cls, a) != Val(cls, b)) {
            Line(" [i] {MergeClusters} 3/WTF ", pass + 2, 0.0f, l, work.size(), cls);
            std::cerr << '\n';
            std::exit(1);
        }
    }
}

}  // namespace

void MergeClusters(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                   const std::vector<std::string>& kept, const std::map<std::string, float>& values,
                   std::vector<std::string>& added, float cut) {
    Merge(false, nodes, links, kept, values, added, cut);
}

void MergeClustersImin2(const std::vector<std::string>& nodes, const std::vector<std::string>& links,
                        const std::vector<std::string>& kept, const std::map<std::string, float>& values,
                        std::vector<std::string>& added, float cut) {
    Merge(true, nodes, links, kept, values, added, cut);
}

// Returns a community number for each link, 0 for links outside any community. Triangles supply
// the core links, links between triangle nodes are added, and the connected groups of the result
// are numbered by node count, largest first.
std::map<std::string, int> DetectCommunities(const std::vector<std::string>& links) {
    std::vector<std::string> ids;
    std::vector<int> degree;
    std::vector<std::pair<int, int>> pairs;
    std::map<std::pair<int, int>, std::string> pairLink;
    auto idx = [&](const std::string& id) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id) return static_cast<int>(i);
        ids.push_back(id);
        degree.push_back(0);
        return static_cast<int>(ids.size()) - 1;
    };
    for (const std::string& link : links) {
        auto [a, b] = Ends(link);
        int ia = idx(a), ib = idx(b);
        ++degree[ia];
        ++degree[ib];
        // Storing the smaller index first lets a link be found again from either direction.
        std::pair<int, int> p(std::min(ia, ib), std::max(ia, ib));
        pairs.push_back(p);
        pairLink[p] = link;
    }
    std::vector<int> cand;
    std::map<int, std::vector<int>> adj;
    for (const auto& [lo, hi] : pairs) {
        // A triangle node needs two links, so nodes of lower degree never become candidates,
        // though they still appear in the neighbour lists of others.
        if (degree[lo] >= 2) {
            if (!adj.count(lo)) {
                cand.push_back(lo);
                adj[lo];
            }
            adj[lo].push_back(hi);
        }
        if (degree[hi] >= 2) {
            if (!adj.count(hi)) {
                cand.push_back(hi);
                adj[hi];
            }
            adj[hi].push_back(lo);
        }
    }
    auto inAdj = [&](int x, int y) {
        const std::vector<int>& l = adj[x];
        return std::find(l.begin(), l.end(), y) != l.end();
    };
    std::vector<std::pair<int, int>> commPairs;
    auto rec = [&](int x, int y) {
        std::pair<int, int> p(std::min(x, y), std::max(x, y));
        if (std::find(commPairs.begin(), commPairs.end(), p) == commPairs.end()) commPairs.push_back(p);
    };
    std::vector<int> tri;
    auto recNode = [&](int x) {
        if (std::find(tri.begin(), tri.end(), x) == tri.end()) tri.push_back(x);
    };
    for (std::size_t iu = 0; iu < cand.size(); ++iu) {
        int u = cand[iu];
        std::vector<int> au = adj[u];
        for (int w : au) {
            // Starting after iu visits each candidate pair once. A triangle still turns up three
            // times, once with each corner as w, which is why rec and recNode drop repeats.
            for (std::size_t iv = iu + 1; iv < cand.size(); ++iv) {
                int v = cand[iv];
                if (inAdj(v, w) && inAdj(v, u)) {
                    rec(u, w);
                    rec(v, w);
                    rec(u, v);
                    recNode(u);
                    recNode(v);
                    recNode(w);
                }
            }
        }
    }
    // A link between two triangle nodes counts even if it lies in no triangle itself. Triangles
    // A-B-C and D-E-F joined by C-D thus form one community of seven links instead of two of
    // three.
    for (std::size_t i = 0; i < tri.size(); ++i)
        for (std::size_t j = i + 1; j < tri.size(); ++j)
            if (inAdj(tri[i], tri[j])) rec(tri[i], tri[j]);
    std::map<std::string, int> out;
    for (const std::string& link : links) out[link] = 0;
    std::vector<std::string> commLinks;
    for (const auto& p : commPairs) commLinks.push_back(pairLink[p]);
    // The list ids holds every end of every link, so the mismatch exit of mode 2 cannot be reached
    // from here.
    std::map<std::string, int> cl = ClusterizeLinks(ids, commLinks, 2);
    for (const std::string& l : commLinks) out[l] = cl[l];
    return out;
}

std::vector<std::string> GetNodesFromLinks(const std::vector<std::string>& links) {
    std::vector<std::string> out;
    for (const std::string& link : links) {
        auto [a, b] = Ends(link);
        if (!Contains(out, a)) out.push_back(a);
        if (!Contains(out, b)) out.push_back(b);
    }
    return out;
}

// Degrees, forces and frequencies are added to what the network already holds, so they must be
// zero or absent on entry; a second run on the same network would add to the averages of the
// first.
void RebuildDerivedStructure(VGRClass& net) {
    const bool gly = !net.bGlyFlag && net.iNumOfNets == 1;
    auto isGly = [&](const std::string& node) {
        if (net.vsPdbs.empty()) return false;
        auto t = net.mNodeAttribs.find(net.vsPdbs[0]);
        if (t == net.mNodeAttribs.end()) return false;
        auto n = t->second.find(node);
        if (n == t->second.end()) return false;
        auto a = n->second.find("mol3");
        return a != n->second.end() && a->second == "GLY";
    };
    if (gly) {
        // The glycine links leave vsLinks itself, so the merge below cannot bring them back.
        std::vector<std::string> copy = net.vsLinks;
        net.vsLinks.clear();
        for (const std::string& l : copy) {
            auto [a, b] = Ends(l);
            if (!isGly(a) && !isGly(b)) net.vsLinks.push_back(l);
        }
    }
    net.vsSeleLinks.clear();
    net.vsCutLinks.clear();
    for (const std::string& l : net.vsLinks) {
        // A value equal to its cut-off passes. A missing value is inserted as 0, and since a
        // failed test skips the later ones, the order of the three tests decides which maps gain
        // such entries.
        if (!(net.mLinkForce[l] >= net.fImin)) continue;
        if (!(net.mLinkFreq[l] >= net.fMinFreq)) continue;
        if (!(net.mLinkCons[l] >= net.fMinCons)) continue;
        auto [a, b] = Ends(l);
        if (gly && (isGly(a) || isGly(b))) continue;
        net.vsSeleLinks.push_back(l);
        // The two lists are equal only up to here: vsCutLinks keeps the selection by cut-offs,
        // while vsSeleLinks also receives the merged links.
        net.vsCutLinks.push_back(l);
        net.mNodeDegree[a] += 1;
        net.mNodeDegree[b] += 1;
        net.mNodeForce[a] += net.mLinkForce[l];
        net.mNodeForce[b] += net.mLinkForce[l];
        net.mNodeFreq[a] += net.mLinkFreq[l];
        net.mNodeFreq[b] += net.mLinkFreq[l];
    }
    if (net.sMergeClust != "no") {
        // An unknown mode still clears the list and then adds nothing, whereas "no" leaves the old
        // content in place.
        net.vsMergedLinks.clear();
        if (net.sMergeClust == "imin")
            MergeClusters(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkForce, net.vsMergedLinks, net.fImin);
        else if (net.sMergeClust == "imin2")
            MergeClustersImin2(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkForce, net.vsMergedLinks,
                               net.fImin);
        else if (net.sMergeClust == "freq")
            MergeClusters(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkFreq, net.vsMergedLinks,
                          net.fMinFreq);
        for (const std::string& l : net.vsMergedLinks) {
            auto [a, b] = Ends(l);
            if (gly && (isGly(a) || isGly(b))) continue;
            net.vsSeleLinks.push_back(l);
            net.mNodeDegree[a] += 1;
            net.mNodeDegree[b] += 1;
            for (const std::string& e : {a, b}) {
                // The running degree is tested, so a node qualifies from its fourth link on, if a
                // merged link touches it. A hub already stored keeps its frequency. The list
                // vsHubs is rebuilt at the end, so the lasting effect is the entry in mHubFreq.
                if (net.mNodeDegree[e] > 3 && !Contains(net.vsHubs, e)) {
                    net.vsHubs.push_back(e);
                    net.mHubFreq[e] = net.fMinFreq;
                }
            }
            net.mNodeForce[a] += net.mLinkForce[l];
            net.mNodeForce[b] += net.mLinkForce[l];
            net.mNodeFreq[a] += net.mLinkFreq[l];
            net.mNodeFreq[b] += net.mLinkFreq[l];
        }
    }
    net.vsSeleNodes = GetNodesFromLinks(net.vsSeleLinks);
    net.iNumOfSeleNodes = static_cast<int>(net.vsSeleNodes.size());
    net.iNumOfSeleLinks = static_cast<int>(net.vsSeleLinks.size());
    for (const std::string& node : net.vsNodes) {
        if (net.mNodeDegree[node] > 0) {
            // Sums become averages per link, so this must follow the merge: forces 3 and 6 give
            // 4.5. Nodes of degree 0 are skipped, which avoids a division by zero, and mHubForce
            // is set for every linked node, not just for hubs.
            net.mNodeForce[node] /= static_cast<float>(net.mNodeDegree[node]);
            net.mNodeFreq[node] /= static_cast<float>(net.mNodeDegree[node]);
            net.mHubForce[node] = net.mNodeForce[node];
        }
    }
    net.mNodeCluster = ClusterizeLinks(net.vsNodes, net.vsSeleLinks, 1);
    net.mLinkCluster.clear();
    // Both ends of a selected link lie in the same cluster, so the first one is enough.
    for (const std::string& l : net.vsSeleLinks) net.mLinkCluster[l] = net.mNodeCluster[Ends(l).first];
    net.iNumOfComms = net.iNumOfCommNodes = net.iNumOfCommLinks = 0;
    std::map<std::string, int> r = DetectCommunities(net.vsSeleLinks);
    std::vector<std::string> counted;
    for (const auto& [l, c] : r) {
        net.mLinkComm[l] = c;
        if (c > 0) {
            auto [a, b] = Ends(l);
            net.mNodeComm[a] = c;
            net.mNodeComm[b] = c;
            if (c > net.iNumOfComms) net.iNumOfComms = c;
            if (!Contains(counted, a)) {
                counted.push_back(a);
                ++net.iNumOfCommNodes;
            }
            if (!Contains(counted, b)) {
                counted.push_back(b);
                ++net.iNumOfCommNodes;
            }
        }
    }
    // This walks the list and not the map r, so a link selected twice counts twice.
    for (const std::string& l : net.vsSeleLinks)
        if (net.mLinkComm[l] > 0) ++net.iNumOfCommLinks;
    net.vvsCommLinks.clear();
    // Community c ends up at index c - 1, with its links in key order.
    for (int c = 1; c <= net.iNumOfComms; ++c) {
        std::vector<std::string> list;
        for (const auto& [l, n] : r)
            if (n == c) list.push_back(l);
        net.vvsCommLinks.push_back(list);
    }
    net.vsHubs.clear();
    for (const std::string& node : net.vsNodes)
        if (net.mNodeDegree[node] > 3) net.vsHubs.push_back(node);
    net.iNumOfHubs = static_cast<int>(net.vsHubs.size());
    net.iNumOfHubLinks = 0;
    // A link between two hubs counts once.
    for (const std::string& l : net.vsSeleLinks) {
        auto [a, b] = Ends(l);
        if (Contains(net.vsHubs, a) || Contains(net.vsHubs, b)) ++net.iNumOfHubLinks;
    }
}

}  // namespace ref
