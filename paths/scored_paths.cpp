/*
 * Turns node ids into positions, builds an undirected neighbour list from the link keys, and has
 * CalcBfsAllShortestPaths list the paths between the two ends of a pair. The positions are turned
 * back into ids, and a path is scored from mValues before the threshold decides whether its text
 * and score are stored. The two output lists grow together, so equal positions belong to the same
 * path.
 */
#include "paths/scored_paths.h"

#include "paths/path_search.h"
#include "util/linkkey.h"
#include "util/strings.h"

void CalcPaths(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
               const std::vector<std::vector<std::string>>& vvsPairs, const std::map<std::string, float>& mValues,
               std::vector<std::string>& vsPathTexts, std::vector<float>& vfPathScores, float fThreshold)
{
    vsPathTexts.clear();
    vfPathScores.clear();
    std::map<std::string, int> index;
    std::vector<std::vector<int>> adj;
    for (std::size_t i = 0; i < vsNodes.size(); ++i) {
        index[vsNodes[i]] = static_cast<int>(i);
        adj.emplace_back();
    }
    // An id the list lacks is entered with index 0, as a look-up of the map would.
    auto indexOf = [&](const std::string& id) { return index.try_emplace(id, 0).first->second; };
    for (const std::string& link : vsLinks) {
        std::vector<std::string> ends = SplitLink(link);
        // With no nodes, the fallback index 0 would point outside adj, so such links are skipped,
        // as are keys without two ends.
        if (ends.size() < 2 || adj.empty()) continue;
        int a = indexOf(ends[0]), b = indexOf(ends[1]);
        adj[a].push_back(b);
        adj[b].push_back(a);
    }
    for (const std::vector<std::string>& pair : vvsPairs) {
        if (pair.size() < 2 || adj.empty()) continue;
        for (const std::vector<int>& path : CalcBfsAllShortestPaths(adj, indexOf(pair[0]), indexOf(pair[1]))) {
            std::vector<std::string> ids;
            for (int x : path) ids.push_back(vsNodes[x]);
            // Only values above 0 can raise the score. A path without inner nodes keeps 0 and
            // passes only a threshold of 0 or less. Inner values of 12 and 30 score 30.
            float score = 0.0f;
            for (std::size_t i = 1; i + 1 < ids.size(); ++i)
                for (const std::string& end : {pair[0], pair[1]}) {
                    auto it = mValues.find(MakeLinkKey(end, ids[i]));
                    if (it != mValues.end() && it->second > score) score = it->second;
                }
            if (score >= fThreshold) {
                vsPathTexts.push_back(JoinStrings(ids, std::string(1, kLinkKeySep)));
                vfPathScores.push_back(score);
            }
        }
    }
}
