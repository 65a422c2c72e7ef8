/*
 * Collects accepted paths into the node and link lists and counts of a network, keeping first-seen
 * order. Paths come in whole through Add, closed by Finish(), or as shares counted elsewhere
 * through Seen and AddPairEntry, closed by Finish(counts), which copies the totals into the same
 * arrays and then ends the same way. Pair entries go into the network at once, the rest on
 * finishing. The lists are appended to, so a network that already holds a pool needs ClearPathPool
 * first.
 */
#include "paths/path_pool.h"

#include <map>

#include "util/linkkey.h"

// The network and the ids are held by reference and the link keys by pointer, so all must outlive
// the pool. In givenToPool_, -1 marks a link not met yet.
PathPool::PathPool(VGRClass& net, const std::vector<std::string>& ids, const std::string& metaPathsType,
                   const std::vector<std::string>* linkKeys)
    : net_(net),
      ids_(ids),
      bClsCent_(metaPathsType == "clscent"),
      bBetCent_(metaPathsType == "betcent"),
      nodeCount_(ids.size(), 0),
      nodeLen_(bClsCent_ ? ids.size() : 0, 0),
      givenKeys_(linkKeys),
      givenToPool_(linkKeys ? linkKeys->size() : 0, -1)
{
}

void PoolCounts::Init(std::size_t nodes, std::size_t links, bool bLengths)
{
    node.assign(nodes, 0);
    link.assign(links, 0);
    // Empty length vectors are the sign by which Add skips the lengths.
    nodeLen.assign(bLengths ? nodes : 0, 0);
    linkLen.assign(bLengths ? links : 0, 0);
}

void PoolCounts::Merge(const PoolCounts& other)
{
    auto add = [](std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from) {
        // The loop runs over the other share's size, so this one must have been set up with at
        // least the same sizes. Empty length vectors add nothing.
        for (std::size_t i = 0; i < from.size(); ++i) to[i] += from[i];
    };
    add(node, other.node);
    add(nodeLen, other.nodeLen);
    add(link, other.link);
    add(linkLen, other.linkLen);
}

int PathPool::PoolLink(int givenId)
{
    // Gives links dense pool ids in the order they are met: given ids 7, 3, 7 yield 0, 1, 0, and
    // poolToGiven_ holds 7, 3 for the way back.
    int& slot = givenToPool_[givenId];
    if (slot < 0) {
        slot = static_cast<int>(linkKeys_.size());
        linkKeys_.push_back((*givenKeys_)[givenId]);
        poolToGiven_.push_back(givenId);
    }
    return slot;
}

void PathPool::Seen(const std::vector<int>& nodes, const std::vector<int>& linkIds)
{
    // Made on first use, since Add tells new nodes by their count and has no need of it.
    if (nodeSeen_.empty()) nodeSeen_.assign(ids_.size(), 0);
    for (int x : nodes)
        if (!nodeSeen_[x]) {
            nodeSeen_[x] = 1;
            nodeOrder_.push_back(x);
        }
    for (int id : linkIds) PoolLink(id);
}

void PathPool::CountPairPaths(const std::string& pairKey, std::int64_t paths)
{
    auto [it, fresh] = net_.mPairPathsNum.try_emplace(pairKey, 0);
    if (fresh) net_.vsPathsPairs.push_back(pairKey);
    it->second += paths;
}

PathPool::PairMaps PathPool::CountPair(const int* p, int len)
{
    const std::string pairKey = MakeLinkKey(ids_[p[0]], ids_[p[len - 1]]);
    CountPairPaths(pairKey, 1);
    // Pointers to std::map values stay valid when other keys are inserted, so the caller can count
    // through them without a lookup per step.
    return {&net_.mPairNodePaths[pairKey], &net_.mPairLinkPaths[pairKey]};
}

namespace {

void AddCounts(std::map<std::string, std::int64_t>& to, std::map<std::string, std::int64_t>&& from)
{
    // The first share of a pair is taken over whole, which saves copying its keys.
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    for (const auto& [key, count] : from) to[key] += count;
}

}  // namespace

void PathPool::AddPairEntry(const std::string& pairKey, std::int64_t paths,
                            std::map<std::string, std::int64_t>&& nodes, std::map<std::string, std::int64_t>&& links)
{
    CountPairPaths(pairKey, paths);
    AddCounts(net_.mPairNodePaths[pairKey], std::move(nodes));
    AddCounts(net_.mPairLinkPaths[pairKey], std::move(links));
}

void PathPool::Finish(const PoolCounts& counts)
{
    // Only nodes handed to Seen are copied, so every share's nodes and links must have been
    // announced before this call.
    for (int x : nodeOrder_) {
        nodeCount_[x] = counts.node[x];
        if (bClsCent_) nodeLen_[x] = counts.nodeLen[x];
    }
    linkCount_.resize(linkKeys_.size());
    if (bClsCent_) linkLen_.resize(linkKeys_.size());
    for (std::size_t id = 0; id < linkKeys_.size(); ++id) {
        // The totals are indexed by given link id, the pool by first-seen id; poolToGiven_
        // translates.
        linkCount_[id] = counts.link[poolToGiven_[id]];
        if (bClsCent_) linkLen_[id] = counts.linkLen[poolToGiven_[id]];
    }
    Finish();
}

void PathPool::Add(const int* p, int len)
{
    PairMaps maps;
    // Both pointers stay null in the other modes, where they are not followed.
    if (bBetCent_) maps = CountPair(p, len);
    std::map<std::string, std::int64_t>* pairNodes = maps.nodes;
    std::map<std::string, std::int64_t>* pairLinks = maps.links;
    for (int i = 0; i < len; ++i) {
        int x = p[i];
        if (nodeCount_[x]++ == 0) nodeOrder_.push_back(x);
        // Each node is credited with the length of the whole path in nodes: a path of four adds 4
        // to each.
        if (bClsCent_) nodeLen_[x] += len;
        if (bBetCent_) ++(*pairNodes)[ids_[x]];
    }
    for (int k = 0; k + 1 < len; ++k) {
        int a = p[k], b = p[k + 1];
        // The smaller index goes into the upper half, so steps 2-5 and 5-2 share one code. The key
        // text is then built once per link, not once per step.
        const std::uint64_t code = a < b ? (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b)
                                         : (static_cast<std::uint64_t>(b) << 32) | static_cast<std::uint32_t>(a);
        const auto [at, fresh] = linkIds_.try_emplace(code, static_cast<int>(linkKeys_.size()));
        const int id = at->second;
        if (fresh) {
            // The key, count and length arrays grow together because the link id indexes them all.
            linkKeys_.push_back(MakeLinkKey(ids_[a], ids_[b]));
            linkCount_.push_back(0);
            if (bClsCent_) linkLen_.push_back(0);
        }
        ++linkCount_[id];
        if (bClsCent_) linkLen_[id] += len;
        if (bBetCent_) ++(*pairLinks)[linkKeys_[id]];
    }
}

void PathPool::Finish()
{
    for (int x : nodeOrder_) {
        const std::string& id = ids_[x];
        net_.vsPathsNodes.push_back(id);
        // The float is exact up to 16777216; mNodePathsNum keeps the full integer.
        net_.mNodeRec[id] = static_cast<float>(nodeCount_[x]);
        net_.mNodePathsNum[id] = nodeCount_[x];
        if (bClsCent_) net_.mNodePathsLen[id] = static_cast<double>(nodeLen_[x]);
    }
    for (std::size_t id = 0; id < linkKeys_.size(); ++id) {
        const std::string& key = linkKeys_[id];
        net_.vsPathsLinks.push_back(key);
        net_.mLinkRec[key] = static_cast<float>(linkCount_[id]);
        net_.mLinkPathsNum[key] = linkCount_[id];
        if (bClsCent_) net_.mLinkPathsLen[key] = static_cast<double>(linkLen_[id]);
    }
}

void ClearPathPool(VGRClass& net)
{
    net.vsPathsNodes.clear();
    net.vsPathsLinks.clear();
    net.mNodeRec.clear();
    net.mLinkRec.clear();
    net.mNodePathsNum.clear();
    net.mLinkPathsNum.clear();
    net.mLinkPathsCons.clear();
    net.mNodePathsLen.clear();
    net.mLinkPathsLen.clear();
    net.vsPathsPairs.clear();
    net.mPairPathsNum.clear();
    net.mPairNodePaths.clear();
    net.mPairLinkPaths.clear();
}
