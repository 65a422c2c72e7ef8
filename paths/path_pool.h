// The path pool of a network built from accepted paths in their order:
// vsPathsNodes, vsPathsLinks (first-seen order), the raw path counts and the
// accumulators of the centrality scores.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/vgrclass.h"

class PathPool {
public:
    // ids: the node ids the paths' indices refer to; metaPathsType decides
    // which accumulators are kept ("clscent" lengths, "betcent" pairs).
    // With linkKeys, Add takes the links of a path as ids into that list.
    PathPool(VGRClass& net, const std::vector<std::string>& ids, const std::string& metaPathsType,
             const std::vector<std::string>* linkKeys = nullptr);

    void Add(const int* path, int len, const int* linkIds = nullptr);
    // Writes the lists and counts into the network.
    void Finish();

private:
    VGRClass& net_;
    const std::vector<std::string>& ids_;
    bool bClsCent_, bBetCent_;
    std::vector<std::int64_t> nodeCount_, nodeLen_;
    std::vector<int> nodeOrder_;
    std::unordered_map<std::uint64_t, int> linkIds_;
    const std::vector<std::string>* givenKeys_;
    std::vector<int> givenToPool_;
    std::vector<std::string> linkKeys_;
    std::vector<std::int64_t> linkCount_, linkLen_;
};

// Resets every member of the path pool of the network.
void ClearPathPool(VGRClass& net);
