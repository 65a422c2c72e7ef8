#include "paths/path_pool.h"

#include <map>

#include "util/linkkey.h"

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

void PathPool::Add(const int* p, int len, const int* linkIds)
{
    std::map<std::string, std::int64_t>* pairNodes = nullptr;
    std::map<std::string, std::int64_t>* pairLinks = nullptr;
    if (bBetCent_) {
        std::string pairKey = MakeLinkKey(ids_[p[0]], ids_[p[len - 1]]);
        auto [it, fresh] = net_.mPairPathsNum.try_emplace(pairKey, 0);
        if (fresh) net_.vsPathsPairs.push_back(pairKey);
        ++it->second;
        pairNodes = &net_.mPairNodePaths[pairKey];
        pairLinks = &net_.mPairLinkPaths[pairKey];
    }
    for (int i = 0; i < len; ++i) {
        int x = p[i];
        if (nodeCount_[x]++ == 0) nodeOrder_.push_back(x);
        if (bClsCent_) nodeLen_[x] += len;
        if (bBetCent_) ++(*pairNodes)[ids_[x]];
    }
    for (int k = 0; k + 1 < len; ++k) {
        int a = p[k], b = p[k + 1];
        int id;
        bool fresh;
        if (linkIds) {
            int& slot = givenToPool_[linkIds[k]];
            fresh = slot < 0;
            if (fresh) slot = static_cast<int>(linkKeys_.size());
            id = slot;
        } else {
            std::uint64_t code = a < b ? (static_cast<std::uint64_t>(a) << 32) | static_cast<std::uint32_t>(b)
                                       : (static_cast<std::uint64_t>(b) << 32) | static_cast<std::uint32_t>(a);
            auto ins = linkIds_.try_emplace(code, static_cast<int>(linkKeys_.size()));
            fresh = ins.second;
            id = ins.first->second;
        }
        if (fresh) {
            linkKeys_.push_back(linkIds ? (*givenKeys_)[linkIds[k]] : MakeLinkKey(ids_[a], ids_[b]));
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
