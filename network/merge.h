// Cluster merging: the links below the cut-off that join the clusters of the
// kept links again, strongest level first.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "network/flat_index.h"

// Adds, pass by pass, every below-cut link (value < fCut, value > 0) tied at
// the highest value among those joining two different clusters of the kept
// links plus the links added so far. vsAdded is emptied first and receives
// the added links in order. vsKept and mValues are only read. A link added
// whose ends still lie in different clusters afterwards (an end missing from
// the node list) ends the program with status 1 after its message. bDebug:
// one line on standard error per link added and checked.
void MergeClusters(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                   const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                   std::vector<std::string>& vsAdded, float fCut, bool bDebug = false);

// MergeClusters followed by a post-pass: every link of vsLinks whose value is
// at least the lowest pass maximum, not yet added, and with an end that had
// no kept link, is added as well.
void MergeClustersImin2(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                        const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                        std::vector<std::string>& vsAdded, float fCut, bool bDebug = false);

// Same results as MergeClustersImin2; its pass-check failure line is that of
// MergeClusters.
void MergeClustersImin2Alt(const std::vector<std::string>& vsNodes, const std::vector<std::string>& vsLinks,
                           const std::vector<std::string>& vsKept, const std::map<std::string, float>& mValues,
                           std::vector<std::string>& vsAdded, float fCut, bool bDebug = false);

// The merges over node positions, for callers that know the positions of
// their links already (a trajectory reader keeps them per file).
enum class MergeKind { Plain, Imin2, Imin2Alt };

// A node list as the merge counts it: the last position of every id and, at
// that position, the rank of the id in first-occurrence order (-1 at the
// other positions). Holds its own copy of the ids.
class MergeNodeList {
public:
    explicit MergeNodeList(const std::vector<std::string>& nodes);
    int Size() const { return static_cast<int>(m_nodes.size()); }
    // Last position of the id in the list, -1 when it is not listed.
    int Pos(std::string_view id) const;
    const std::vector<int>& Ranks() const { return m_ranks; }

private:
    std::vector<std::string> m_nodes;
    std::vector<int> m_ranks;
    FlatIndex m_ix;
};

// A link of the merge: its key (for the debug and failure lines), value,
// the positions of its ends (MergeNodeList::Pos of the two ends of the key)
// and a number equal for equal keys and different otherwise (below 2^31).
struct MergeLink {
    const std::string* key;
    float value;
    int pa, pb;
    int keyId;
};

// The merge of kind `kind` (MergeClusters, MergeClustersImin2 or
// MergeClustersImin2Alt) with the kept links as end positions and the links
// of the list in order: `added` receives the indexes into `links` of the
// added links, in the order the string forms add their keys.
void MergeLinksByPosition(MergeKind kind, const MergeNodeList& nodes, const std::vector<std::pair<int, int>>& kept,
                          const std::vector<MergeLink>& links, float fCut, bool bDebug, std::vector<int>& added);
