// Derived-structure rebuild over integer node indexes; the ordered maps are
// written once at the end of each step, in key order.
#include "network/rebuild.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "network/cluster_core.h"
#include "network/flat_index.h"
#include "network/clusters.h"
#include "network/communities.h"
#include "network/merge.h"
#include "network/query_index.h"
#include "util/timers.h"

// Recomputes the link selection, node sums and means, clusters, communities and hubs of a network
// from its nodes, links, value maps and thresholds. Ids become integers once, the work runs on
// plain arrays, and results go back into the ordered maps in key order. The stages of
// DerivedRebuild::Run depend on their order: glycine links leave vsLinks before positions into it
// are taken, and merged links join the selection before means, clusters, communities and hubs are
// derived. Hub selection from stored values and the community step can also be run alone.
bool GlyRuleApplies(const VGRClass& net) { return !net.bGlyFlag && net.iNumOfNets == 1; }

namespace {

// Only the first entry of vsPdbs decides which residues count as glycine; with no entry or no
// table for it the result is null and no node does.
const std::map<std::string, std::map<std::string, std::string>>* GlyTable(const VGRClass& net) {
    if (net.vsPdbs.empty()) return nullptr;
    auto it = net.mNodeAttribs.find(net.vsPdbs.front());
    return it == net.mNodeAttribs.end() ? nullptr : &it->second;
}

bool IsGlyIn(const std::map<std::string, std::map<std::string, std::string>>* table, std::string_view node) {
    if (!table) return false;
    auto n = table->find(std::string(node));
    if (n == table->end()) return false;
    auto a = n->second.find("mol3");
    return a != n->second.end() && a->second == "GLY";
}

// Node ids of the network as integers: the ids of vsNodes first (a repeated
// id shares one index), then ends of links that vsNodes lacks. The views
// point into vsNodes and vsLinks, which the rebuild leaves in place.
struct NodeIndex {
    FlatIndex ix;
    std::vector<std::string_view> ids;
    int Add(std::string_view id) {
        // Insert hands back the index already held by an equal id, or the offered one if the id is
        // new. With A and B held, adding C offers 2, gets 2 back and appends; adding A again gets
        // 0 back and ids stays as it is.
        int k = ix.Insert(id, static_cast<int>(ids.size()), [&](int v) { return ids[v]; });
        if (k == static_cast<int>(ids.size())) ids.push_back(id);
        return k;
    }
    int Of(std::string_view id) const { return ix.Find(id, [&](int v) { return ids[v]; }); }
};

// Indexes 0 .. n-1 in ascending byte order of their ids.
std::vector<int> SortedOrder(const std::vector<std::string_view>& ids) {
    std::vector<int> order(ids.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return ids[a] < ids[b]; });
    return order;
}

// Writes value(k) under ids[k] for every k of the ascending order with
// include(k), into a map that may already hold entries: one ordered walk.
template <class V, class Include, class Value>
void AssignInOrder(std::map<std::string, V>& out, const std::vector<int>& order,
                   const std::vector<std::string_view>& ids, Include include, Value value) {
    // The iterator only moves forward, so order must be ascending under the same byte comparison
    // the map uses. With a smaller id coming later, the walk would already be past its entry, and
    // emplace_hint would leave the old value in place.
    auto it = out.begin();
    for (int k : order) {
        if (!include(k)) continue;
        std::string_view id = ids[k];
        while (it != out.end() && std::string_view(it->first) < id) ++it;
        if (it != out.end() && std::string_view(it->first) == id) {
            it->second = value(k);
        } else {
            // The iterator stands at the first entry above id, which is the exact place for the
            // new one, so the insertion needs no search from the root.
            it = out.emplace_hint(it, std::string(id), value(k));
        }
        ++it;
    }
}

// Adds a 0 entry when the key is absent, so reading through it can grow the map.
float& MapValue(std::map<std::string, float>& m, const std::string& key) { return m.try_emplace(key, 0.0f).first->second; }

}  // namespace

bool IsGlyNode(const VGRClass& net, const std::string& sNode) { return IsGlyIn(GlyTable(net), sNode); }

// Chooses hubs by their stored frequency and consensus, unlike StoreHubs, which counts links.
// MapValue leaves 0 entries for nodes the maps lack.
void SelectStoredHubs(VGRClass& net) {
    const bool gly = GlyRuleApplies(net);
    const auto* table = GlyTable(net);
    net.vsHubs.clear();
    for (const std::string& node : net.vsNodes) {
        if (gly && IsGlyIn(table, node)) continue;
        float freq = MapValue(net.mHubFreq, node);
        // A frequency of 0 never makes a hub, even with fMinFreq at 0. The negated comparisons
        // also turn away NaN, and a node stopped here gets no mHubCons entry.
        if (!(freq > 0.0f) || !(freq >= net.fMinFreq)) continue;
        if (!(MapValue(net.mHubCons, node) >= net.fMinCons)) continue;
        net.vsHubs.push_back(node);
    }
}

namespace {

// The community members from the selected links: their ends by node index,
// their keys and the ascending key order of the links.
void StoreCommunities(VGRClass& net, const std::vector<std::string_view>& ids, const std::vector<int>& nodeOrder,
                      const std::vector<std::pair<int, int>>& ends, const std::vector<std::string_view>& keys,
                      const std::vector<int>& order) {
    net.iNumOfComms = 0;
    net.iNumOfCommNodes = 0;
    net.iNumOfCommLinks = 0;
    // Gives one number per link, in the order of ends; 0 or less is treated as belonging to no
    // community.
    std::vector<int> number = DetectCommunitiesCore(ends, static_cast<int>(ids.size()));
    // One number per key (a repeated link keeps its community number).
    std::vector<int> keyNumber(number.size(), 0);
    std::vector<int> unique;  // one link per key, ascending
    for (std::size_t g = 0; g < order.size();) {
        // Equal keys are neighbours in order, so g to h spans all copies of one key. Copies
        // numbered 0 and 3 both end up with 3, and one of them goes into unique.
        std::size_t h = g;
        int c = 0;
        while (h < order.size() && keys[order[h]] == keys[order[g]]) c = std::max(c, number[order[h++]]);
        for (std::size_t i = g; i < h; ++i) keyNumber[order[i]] = c;
        unique.push_back(order[g]);
        g = h;
    }
    {
        // The same forward walk as AssignInOrder, over links instead of nodes. Keys outside the
        // selection keep the value they had.
        auto it = net.mLinkComm.begin();
        for (int li : unique) {
            std::string_view key = keys[li];
            while (it != net.mLinkComm.end() && std::string_view(it->first) < key) ++it;
            if (it != net.mLinkComm.end() && std::string_view(it->first) == key)
                it->second = keyNumber[li];
            else
                it = net.mLinkComm.emplace_hint(it, std::string(key), keyNumber[li]);
            ++it;
        }
    }
    std::vector<int> nodeComm(ids.size(), 0);
    std::vector<char> counted(ids.size(), 0);
    for (int li : unique) {
        int c = keyNumber[li];
        if (c <= 0) continue;
        for (int k : {ends[li].first, ends[li].second}) {
            // A node whose links lie in different communities keeps the number of the last such
            // link in key order, while counted lets it add to the node count once.
            nodeComm[k] = c;
            if (!counted[k]) {
                counted[k] = 1;
                ++net.iNumOfCommNodes;
            }
        }
        if (c > net.iNumOfComms) net.iNumOfComms = c;
    }
    AssignInOrder(net.mNodeComm, nodeOrder, ids, [&](int k) { return counted[k] != 0; },
                  [&](int k) { return nodeComm[k]; });
    // This counts entries of the selection, whereas vvsCommLinks lists each key once: a community
    // link selected twice adds 2 here and one string there.
    for (std::size_t li = 0; li < keys.size(); ++li)
        if (keyNumber[li] > 0) ++net.iNumOfCommLinks;
    // Community c is stored at index c - 1, so the highest number found sets the size.
    net.vvsCommLinks.assign(static_cast<std::size_t>(net.iNumOfComms), {});
    for (int li : unique)
        if (keyNumber[li] > 0) net.vvsCommLinks[keyNumber[li] - 1].emplace_back(keys[li]);
}

}  // namespace

void RebuildCommunities(VGRClass& net) {
    // Used on its own (trajectory frames): the ends by a local index.
    NodeIndex ix;
    ix.ix.Reset(net.vsSeleLinks.size() + 16);
    std::vector<std::pair<int, int>> ends(net.vsSeleLinks.size());
    for (std::size_t i = 0; i < ends.size(); ++i) {
        auto e = LinkEnds(net.vsSeleLinks[i]);
        int a = ix.Add(e.first);
        ends[i] = {a, ix.Add(e.second)};
    }
    // These are views into vsSeleLinks, which StoreCommunities reads through them but does not
    // alter.
    std::vector<std::string_view> keys(net.vsSeleLinks.begin(), net.vsSeleLinks.end());
    std::vector<int> order = SortedOrder(keys);
    StoreCommunities(net, ix.ids, SortedOrder(ix.ids), ends, keys, order);
}

namespace {

// The rebuild in its stages; the state one stage leaves for the next lives
// in the members.
class DerivedRebuild {
public:
    DerivedRebuild(VGRClass& net, bool withTimers, bool debug)
        : net(net), timers(withTimers), debug(debug), gly(GlyRuleApplies(net)) {}

    void Run() {
        FilterGlycineLinks();
        IndexNodesAndLinks();
        FindLinkValues();
        StartNodeSums();
        SelectLinks();
        MergeClustersOfTheSelection();
        ListSelectedNodes();
        StoreNodeMeans();
        StoreLinkClusters();
        StoreCommunitiesStep();
        StoreHubs();
        // The stages above refill lists that the query indexes cover. An index compares only size,
        // address and end elements, so a refilled list could pass for the old one without this
        // call.
        net.InvalidateIndexes();
    }

private:
    // Glycine filter of the stored links.
    void FilterGlycineLinks() {
        const auto* glyTable = gly ? GlyTable(net) : nullptr;
        // With the rule off or the table missing, glyIds stays empty, IsGlyId answers false and no
        // link is dropped.
        if (glyTable) {
            for (const auto& [node, attribs] : *glyTable) {
                auto a = attribs.find("mol3");
                if (a != attribs.end() && a->second == "GLY") glyIds.push_back(node);
            }
            glyIx.Reset(glyIds.size());
            for (std::size_t i = 0; i < glyIds.size(); ++i) glyIx.Insert(glyIds[i], static_cast<int>(i), GlyKey());
        }
        if (!glyIds.empty()) {
            // The links leave vsLinks itself, not just the selection, so a later rebuild starts
            // without them unless the list is filled again. The remaining links keep their order.
            auto end = std::remove_if(net.vsLinks.begin(), net.vsLinks.end(), [&](const std::string& link) {
                auto e = LinkEnds(link);
                return IsGlyId(e.first) || IsGlyId(e.second);
            });
            net.vsLinks.erase(end, net.vsLinks.end());
        }
    }

    // Integer node ids and link ends; glycine flags.
    void IndexNodesAndLinks() {
        ix.ix.Reset(net.vsNodes.size() + 64);
        for (const std::string& node : net.vsNodes) ix.Add(node);
        // Indexes below numListed are the distinct ids of vsNodes; those from there up occur only
        // as link ends.
        numListed = ix.ids.size();
        L = net.vsLinks.size();
        linkEnds.resize(L);
        for (std::size_t i = 0; i < L; ++i) {
            auto e = LinkEnds(net.vsLinks[i]);
            int a = ix.Add(e.first);
            linkEnds[i] = {a, ix.Add(e.second)};
        }
        // The number of ids is final from here on, so the per-node arrays sized by n can take any
        // index found in linkEnds.
        n = ix.ids.size();
        isGly.assign(n, 0);
        if (gly)
            for (std::size_t k = 0; k < n; ++k) isGly[k] = IsGlyId(ix.ids[k]) ? 1 : 0;
    }

    // The three value maps by link: one walk over each map.
    void FindLinkValues() {
        linkIx.Reset(L);
        canon.resize(L);
        // Repeated links share the position of their first occurrence: with equal keys at 0 and 4,
        // canon[4] is 0. Value pointers are kept only at that position.
        for (std::size_t i = 0; i < L; ++i) canon[i] = linkIx.Insert(net.vsLinks[i], static_cast<int>(i), LinkKey());
        // The maps usually share their keys: the frequency and consensus maps
        // are walked beside the strength map and only keys it lacks are
        // looked up.
        forceOf.assign(L, nullptr);
        freqOf.assign(L, nullptr);
        consOf.assign(L, nullptr);
        std::vector<std::pair<const std::string*, int>> forceKeys;  // key order
        forceKeys.reserve(net.mLinkForce.size());
        // Elements of a std::map stay where they are when others are inserted, so these pointers
        // remain valid while Read adds entries. Keys without a link are kept with -1, which saves
        // alongside a second failing lookup.
        for (auto& [key, v] : net.mLinkForce) {
            int c = linkIx.Find(key, LinkKey());
            if (c >= 0) forceOf[c] = &v;
            forceKeys.emplace_back(&key, c);
        }
        auto alongside = [&](std::map<std::string, float>& m, std::vector<float*>& ptr) {
            // Both maps run in ascending key order, so j never has to go back. A key present in
            // both reuses the position found for the strength map.
            std::size_t j = 0;
            for (auto& [key, v] : m) {
                while (j < forceKeys.size() && *forceKeys[j].first < key) ++j;
                int c = (j < forceKeys.size() && *forceKeys[j].first == key) ? forceKeys[j].second
                                                                               : linkIx.Find(key, LinkKey());
                if (c >= 0) ptr[c] = &v;
            }
        };
        alongside(net.mLinkFreq, freqOf);
        alongside(net.mLinkCons, consOf);
    }

    // Start values of the node sums.
    void StartNodeSums() {
        degree.assign(n, 0);
        force.assign(n, 0.0f);
        freq.assign(n, 0.0f);
        hasDegree.assign(n, 0);
        hasForce.assign(n, 0);
        hasFreq.assign(n, 0);
        // The sums continue from what the maps already hold: a stored degree of 3 plus two
        // selected links gives 5. A caller wanting fresh sums must empty the maps beforehand.
        auto startFrom = [&](auto& map, auto& value, std::vector<char>& has) {
            for (const auto& [id, v] : map) {
                int k = ix.Of(id);
                if (k < 0) continue;
                value[k] = v;
                has[k] = 1;
            }
        };
        startFrom(net.mNodeDegree, degree, hasDegree);
        startFrom(net.mNodeForce, force, hasForce);
        startFrom(net.mNodeFreq, freq, hasFreq);
    }

    // The links passing the three thresholds and the glycine rule.
    void SelectLinks() {
        if (timers) StartTimer("SeleLinks");
        net.vsSeleLinks.clear();
        net.vsCutLinks.clear();
        seleEnds.reserve(L);
        for (std::size_t i = 0; i < L; ++i) {
            // Each value is read only once the previous test has passed, so a link too weak in
            // strength leaves no new entry in the other two maps. The negated comparisons reject
            // NaN.
            float f = Read(forceOf, net.mLinkForce, i);
            if (!(f >= net.fImin)) continue;
            float q = Read(freqOf, net.mLinkFreq, i);
            if (!(q >= net.fMinFreq)) continue;
            if (!(Read(consOf, net.mLinkCons, i) >= net.fMinCons)) continue;
            auto [a, b] = linkEnds[i];
            if (gly && (isGly[a] || isGly[b])) continue;
            net.vsSeleLinks.push_back(net.vsLinks[i]);
            seleEnds.push_back(linkEnds[i]);
            // A link whose two ends are the same node raises its degree by 2 and adds its values
            // twice.
            ++degree[a];
            ++degree[b];
            Touch(a, f, q);
            Touch(b, f, q);
        }
        // Copied before the merge, so vsCutLinks keeps only the links that passed the thresholds
        // while vsSeleLinks may still grow.
        net.vsCutLinks = net.vsSeleLinks;
        if (timers) PrintTimer();
    }

    // Cluster merge: the merged links join the selection.
    void MergeClustersOfTheSelection() {
        if (timers) StartTimer("MergeClusters");
        // With "no" vsMergedLinks is left as it was. Any other setting empties it first, and one
        // that matches no branch below then adds nothing.
        if (net.sMergeClust != "no") {
            net.vsMergedLinks.clear();
            if (net.sMergeClust == "imin")
                MergeClusters(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkForce, net.vsMergedLinks, net.fImin,
                              debug);
            else if (net.sMergeClust == "imin2")
                MergeClustersImin2(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkForce, net.vsMergedLinks,
                                   net.fImin, debug);
            else if (net.sMergeClust == "freq")
                MergeClusters(net.vsNodes, net.vsLinks, net.vsSeleLinks, net.mLinkFreq, net.vsMergedLinks,
                              net.fMinFreq, debug);
            if (!net.vsMergedLinks.empty()) AddMergedLinks();
        }
        if (timers) PrintTimer();
    }

    void AddMergedLinks() {
        // Looks up the hubs listed before this rebuild. New ones wait in madeHubs, so that vsHubs
        // stays unchanged while the lookup is in use.
        NodePosMap hubs(net.vsHubs);
        std::vector<std::string> madeHubs;  // appended to vsHubs below
        std::vector<char> madeHub(n, 0);
        for (const std::string& link : net.vsMergedLinks) {
            int li = linkIx.Find(link, LinkKey());  // every merged link comes from vsLinks
            auto [a, b] = linkEnds[li];
            if (gly && (isGly[a] || isGly[b])) continue;
            net.vsSeleLinks.push_back(link);
            seleEnds.push_back(linkEnds[li]);
            ++degree[a];
            ++degree[b];
            for (int k : {a, b}) {
                // The fourth link makes a hub: a node going from degree 3 to 4 here that was not
                // listed gets fMinFreq as its hub frequency. madeHub stops later links from adding
                // it again. StoreHubs lists the hubs afresh afterwards, but the mHubFreq entry
                // stays.
                if (degree[k] > 3 && !madeHub[k] && hubs.Find(ix.ids[k]) < 0) {
                    madeHub[k] = 1;
                    madeHubs.emplace_back(ix.ids[k]);
                    net.mHubFreq[std::string(ix.ids[k])] = net.fMinFreq;
                }
            }
            float f = Read(forceOf, net.mLinkForce, static_cast<std::size_t>(li));
            float q = Read(freqOf, net.mLinkFreq, static_cast<std::size_t>(li));
            Touch(a, f, q);
            Touch(b, f, q);
        }
        for (std::string& h : madeHubs) net.vsHubs.push_back(std::move(h));
    }

    // Selected nodes in first-seen order.
    void ListSelectedNodes() {
        std::vector<char> seen(n, 0);
        net.vsSeleNodes.clear();
        // Follows seleEnds, so nodes reached only by merged links come after those of the
        // threshold links.
        for (const auto& [a, b] : seleEnds) {
            for (int k : {a, b}) {
                if (seen[k]) continue;
                seen[k] = 1;
                net.vsSeleNodes.emplace_back(ix.ids[k]);
            }
        }
        net.iNumOfSeleNodes = static_cast<int>(net.vsSeleNodes.size());
        net.iNumOfSeleLinks = static_cast<int>(net.vsSeleLinks.size());
    }

    // Node means, in vsNodes order (a repeated id is divided once per entry).
    void StoreNodeMeans() {
        std::vector<char> hasHubForce(n, 0);
        std::vector<float> hubForce(n, 0.0f);
        nodeIdx.resize(net.vsNodes.size());
        for (std::size_t p = 0; p < net.vsNodes.size(); ++p) {
            // Never -1, because IndexNodesAndLinks added every id of vsNodes.
            int k = ix.Of(net.vsNodes[p]);
            nodeIdx[p] = k;
            // Gives listed nodes without links a degree entry of 0. The next test then keeps them
            // from a division by zero and from a hub strength.
            hasDegree[k] = 1;
            if (degree[k] <= 0) continue;
            float d = static_cast<float>(degree[k]);
            // The sum is turned into the mean in place: links of 4 and 8 sum to 12, and degree 2
            // makes it 6. Ends that vsNodes lacks are not visited and are stored with their plain
            // sum.
            force[k] /= d;
            freq[k] /= d;
            hasForce[k] = hasFreq[k] = 1;
            hubForce[k] = force[k];
            hasHubForce[k] = 1;
        }
        // Stays usable for the cluster and community steps, since no id is added after indexing.
        nodeOrder = SortedOrder(ix.ids);
        AssignInOrder(net.mNodeDegree, nodeOrder, ix.ids, [&](int k) { return hasDegree[k] != 0; },
                      [&](int k) { return degree[k]; });
        AssignInOrder(net.mNodeForce, nodeOrder, ix.ids, [&](int k) { return hasForce[k] != 0; },
                      [&](int k) { return force[k]; });
        AssignInOrder(net.mNodeFreq, nodeOrder, ix.ids, [&](int k) { return hasFreq[k] != 0; },
                      [&](int k) { return freq[k]; });
        AssignInOrder(net.mHubForce, nodeOrder, ix.ids, [&](int k) { return hasHubForce[k] != 0; },
                      [&](int k) { return hubForce[k]; });
    }

    // Link clusters over node positions (a repeated id sits at its last one).
    void StoreLinkClusters() {
        if (timers) StartTimer("ClusterizeLinks");
        // The views and linkOrder are used again by StoreCommunitiesStep, so vsSeleLinks must not
        // change between the two steps.
        seleKeys.assign(net.vsSeleLinks.begin(), net.vsSeleLinks.end());
        linkOrder = SortedOrder(seleKeys);
        std::vector<int> lastPos(n, -1);
        // Later entries overwrite earlier ones, so an id at positions 1 and 5 ends at 5. Ends
        // outside vsNodes keep -1.
        for (std::size_t p = 0; p < nodeIdx.size(); ++p) lastPos[nodeIdx[p]] = static_cast<int>(p);
        LabelUnion lu(static_cast<int>(net.vsNodes.size()));
        for (const auto& [a, b] : seleEnds) lu.AddLink(lastPos[a], lastPos[b]);
        std::vector<int> number = NumberLabels(lu);
        std::vector<int> cluster(n, 0);
        // Only listed nodes get a cluster number; the others keep the 0 they started with.
        for (std::size_t k = 0; k < numListed; ++k) cluster[k] = number[lu.Label(lastPos[k])];
        net.mNodeCluster.clear();
        // Entries for every listed node, and 0 for a first end outside vsNodes.
        std::vector<char> want(n, 0);
        for (std::size_t k = 0; k < numListed; ++k) want[k] = 1;
        for (const auto& e : seleEnds) want[e.first] = 1;
        AssignInOrder(net.mNodeCluster, nodeOrder, ix.ids, [&](int k) { return want[k] != 0; },
                      [&](int k) { return cluster[k]; });
        net.mLinkCluster.clear();
        auto hint = net.mLinkCluster.end();
        for (std::size_t j = 0; j < linkOrder.size(); ++j) {
            int li = linkOrder[j];
            // Writes a repeated key once, at the last of its run. Copies have the same ends and so
            // the same cluster.
            if (j + 1 < linkOrder.size() && seleKeys[linkOrder[j + 1]] == seleKeys[li]) continue;
            // Keys arrive in ascending order into an emptied map, so the hint is right each time.
            // The first end speaks for the link.
            hint = net.mLinkCluster.emplace_hint(hint, std::string(seleKeys[li]), cluster[seleEnds[li].first]);
            ++hint;
        }
        if (timers) PrintTimer();
    }

    void StoreCommunitiesStep() {
        if (timers) StartTimer("Community");
        // Needs nodeOrder from StoreNodeMeans as well as seleKeys and linkOrder from
        // StoreLinkClusters, so it cannot move ahead of them.
        StoreCommunities(net, ix.ids, nodeOrder, seleEnds, seleKeys, linkOrder);
        if (timers) {
            PrintTimer();
            PrintTimer();
            PrintTimer();
        }
    }

    void StoreHubs() {
        // Replaces the whole list, including hubs appended during the merge. A node needs at least
        // four links, counted with any degree it started from.
        net.vsHubs.clear();
        std::vector<char> isHub(n, 0);
        for (std::size_t p = 0; p < net.vsNodes.size(); ++p) {
            int k = nodeIdx[p];
            if (degree[k] > 3) {
                net.vsHubs.push_back(net.vsNodes[p]);
                isHub[k] = 1;
            }
        }
        net.iNumOfHubs = static_cast<int>(net.vsHubs.size());
        net.iNumOfHubLinks = 0;
        // A link between two hubs counts once.
        for (const auto& [a, b] : seleEnds)
            if (isHub[a] || isHub[b]) ++net.iNumOfHubLinks;
    }

    // The flat indexes store positions only, so each lookup needs a way to get the text at a
    // position; this and LinkKeyAt supply it.
    struct ListKey {
        const std::vector<std::string_view>* ids;
        std::string_view operator()(int v) const { return (*ids)[v]; }
    };
    struct LinkKeyAt {
        const std::vector<std::string>* links;
        std::string_view operator()(int v) const { return (*links)[v]; }
    };
    ListKey GlyKey() const { return ListKey{&glyIds}; }
    // Reads vsLinks at the time of the lookup, so the list must keep its order and content once
    // linkIx is filled.
    LinkKeyAt LinkKey() const { return LinkKeyAt{&net.vsLinks}; }
    bool IsGlyId(std::string_view id) const { return !glyIds.empty() && glyIx.Find(id, GlyKey()) >= 0; }
    // Reads a link value, leaving a 0 entry where the map has none.
    float Read(std::vector<float*>& ptr, std::map<std::string, float>& m, std::size_t i) {
        // Going through canon lets all copies of a link share one pointer, so an absent key is
        // inserted once and found directly afterwards.
        float*& p = ptr[canon[i]];
        if (!p) p = &m.try_emplace(net.vsLinks[i], 0.0f).first->second;
        return *p;
    }
    // Leaves the degree to the caller. The flags mark the node for writing even when its sums are
    // 0.
    void Touch(int k, float f, float q) {
        force[k] += f;
        freq[k] += q;
        hasDegree[k] = hasForce[k] = hasFreq[k] = 1;
    }

    VGRClass& net;
    const bool timers;
    const bool debug;
    const bool gly;
    std::vector<std::string_view> glyIds;  // views into the attribute table
    FlatIndex glyIx;
    NodeIndex ix;
    std::size_t numListed = 0, L = 0, n = 0;
    std::vector<std::pair<int, int>> linkEnds;
    std::vector<char> isGly;
    FlatIndex linkIx;
    std::vector<int> canon;
    std::vector<float*> forceOf, freqOf, consOf;
    std::vector<int> degree;
    std::vector<float> force, freq;
    std::vector<char> hasDegree, hasForce, hasFreq;
    // Runs parallel to vsSeleLinks: each link pushed there has its ends pushed here, and the
    // cluster and community steps rely on equal positions.
    std::vector<std::pair<int, int>> seleEnds;
    std::vector<int> nodeIdx, nodeOrder, linkOrder;
    std::vector<std::string_view> seleKeys;
};

}  // namespace

void RebuildDerivedStructure(VGRClass& net, bool bWithTimers, bool bDebug) {
    // The working state lives in a temporary and is gone after Run; only what was written into net
    // remains.
    DerivedRebuild(net, bWithTimers, bDebug).Run();
}
