// The path pool of a network built from accepted paths in their order:
// vsPathsNodes, vsPathsLinks (first-seen order), the raw path counts and the
// accumulators of the centrality scores.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/vgrclass.h"

// The counts of a share of the accepted paths by node index and link id
// (the centrality lengths only when asked); shares add up exactly.
struct PoolCounts {
    std::vector<std::int64_t> node, nodeLen, link, linkLen;

    void Init(std::size_t nodes, std::size_t links, bool bLengths);
    void Add(const int* path, int len, const int* linkIds)
    {
        const bool bLengths = !nodeLen.empty();
        for (int i = 0; i < len; ++i) {
            ++node[path[i]];
            if (bLengths) nodeLen[path[i]] += len;
        }
        for (int k = 0; k + 1 < len; ++k) {
            ++link[linkIds[k]];
            if (bLengths) linkLen[linkIds[k]] += len;
        }
    }
    void Merge(const PoolCounts& other);
};

class PathPool {
public:
    // ids: the node ids the paths' indices refer to; metaPathsType decides
    // which accumulators are kept ("clscent" lengths, "betcent" pairs).
    // With linkKeys, the pool takes shares counted elsewhere (see Seen).
    PathPool(VGRClass& net, const std::vector<std::string>& ids, const std::string& metaPathsType,
             const std::vector<std::string>* linkKeys = nullptr);

    void Add(const int* path, int len);
    // Writes the lists and counts into the network.
    void Finish();

    // The pool from shares counted elsewhere (with linkKeys): the nodes and
    // links met for the first time, in path order, are handed in that order;
    // the pair entries of "betcent" pair by pair (the paths of a pair
    // counted by node and link id text); the counts at the end.
    bool PairEntries() const { return bBetCent_; }
    void Seen(const std::vector<int>& nodes, const std::vector<int>& linkIds);
    void AddPairEntry(const std::string& pairKey, std::int64_t paths, std::map<std::string, std::int64_t>&& nodes,
                      std::map<std::string, std::int64_t>&& links);
    void Finish(const PoolCounts& counts);

private:
    struct PairMaps {
        std::map<std::string, std::int64_t>* nodes = nullptr;
        std::map<std::string, std::int64_t>* links = nullptr;
    };
    // Counts `paths` more paths of the pair: its count, listed when new.
    void CountPairPaths(const std::string& pairKey, std::int64_t paths);
    // Counts one more path of the pair of the path's ends.
    PairMaps CountPair(const int* path, int len);
    int PoolLink(int givenId);

    VGRClass& net_;
    const std::vector<std::string>& ids_;
    bool bClsCent_, bBetCent_;
    std::vector<std::int64_t> nodeCount_, nodeLen_;
    std::vector<int> nodeOrder_;
    std::vector<char> nodeSeen_;
    std::unordered_map<std::uint64_t, int> linkIds_;
    const std::vector<std::string>* givenKeys_;
    std::vector<int> givenToPool_;
    std::vector<int> poolToGiven_;
    std::vector<std::string> linkKeys_;
    std::vector<std::int64_t> linkCount_, linkLen_;
};

// Resets every member of the path pool of the network.
void ClearPathPool(VGRClass& net);
