/*
 * Grows node shells and cuts out the two-link neighbourhood of a node by passing over a flat list
 * of links. LinkEnds splits each link into its two ends, which are tested against hash sets of
 * string views, while results collect in vectors so that their order follows the input lists and
 * not the hashing. The sets view strings they do not own, so the inputs must stay unchanged during
 * a call and must not double as outputs.
 */
#include "network/shells.h"

#include <string_view>
#include <unordered_set>

#include "network/query_index.h"

namespace {

using ViewSet = std::unordered_set<std::string_view>;

// Appends s to list unless seen holds it. The set views the caller's strings,
// which outlive it.
void AppendOnce(std::vector<std::string>& list, ViewSet& seen, std::string_view s) {
    if (seen.count(s)) return;
    list.emplace_back(s);
    // Keeps the caller's view, not one of list.back(): the list may reallocate as it grows and
    // move its strings.
    seen.insert(s);
}

}  // namespace

std::vector<std::string> GetNextShellNodes(const std::vector<std::vector<std::string>>& vvsShells,
                                           const std::vector<std::string>& vsLinkList) {
    std::vector<std::string> out;
    if (vsLinkList.empty() || vvsShells.empty()) return out;
    ViewSet outer(vvsShells.back().begin(), vvsShells.back().end());
    ViewSet inShells;
    for (const auto& shell : vvsShells) inShells.insert(shell.begin(), shell.end());
    ViewSet seen;  // views into the links
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        if (!outer.count(e.first) && !outer.count(e.second)) continue;
        for (std::string_view end : {e.first, e.second}) {
            // With shells {A}, {B} and links joining A to B and B to C, the first link adds
            // nothing and the second adds C.
            if (inShells.count(end)) continue;
            AppendOnce(out, seen, end);
        }
    }
    return out;
}

std::vector<std::string> GetNextShellLinks(const std::vector<std::vector<std::string>>& vvsShells,
                                           const std::vector<std::string>& vsLinkList) {
    ViewSet all;
    for (const auto& shell : vvsShells) all.insert(shell.begin(), shell.end());
    std::vector<std::string> out;
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        if (all.count(e.first) && all.count(e.second)) out.push_back(link);
    }
    return out;
}

void SplitLinksByNodeSets(const std::string& sNode, const std::vector<std::string>& vsLinkList,
                          const std::vector<std::string>& vsNodeSet, std::vector<std::string>& vsNodesOut,
                          std::vector<std::string>& vsLinksOut, std::vector<std::string>& vsNodesInSet,
                          std::vector<std::string>& vsLinksTouchingSet) {
    vsNodesOut.clear();
    vsLinksOut.clear();
    vsNodesInSet.clear();
    vsLinksTouchingSet.clear();
    // First ring.
    std::vector<const std::string*> l1;
    std::vector<std::string> n1;
    ViewSet n1Seen;
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        // A node without links leaves both rings empty, so even sNode is missing from vsNodesOut.
        if (e.first != sNode && e.second != sNode) continue;
        l1.push_back(&link);
        AppendOnce(n1, n1Seen, e.first);
        AppendOnce(n1, n1Seen, e.second);
    }
    // Second ring.
    std::vector<const std::string*> l2;
    ViewSet l2Seen;
    std::vector<std::string> n2;
    ViewSet n2Seen;
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        // The first ring includes sNode itself, so its own links qualify again here; eSeen drops
        // them when the lists are joined.
        if (!n1Seen.count(e.first) && !n1Seen.count(e.second)) continue;
        if (l2Seen.insert(link).second) l2.push_back(&link);
        AppendOnce(n2, n2Seen, e.first);
        AppendOnce(n2, n2Seen, e.second);
    }
    ViewSet dSeen;
    for (const std::string& s : n1) AppendOnce(vsNodesOut, dSeen, s);
    for (const std::string& s : n2) AppendOnce(vsNodesOut, dSeen, s);
    ViewSet eSeen;
    for (const std::string* s : l1) AppendOnce(vsLinksOut, eSeen, *s);
    for (const std::string* s : l2) AppendOnce(vsLinksOut, eSeen, *s);
    // Adds the links between two nodes of the second ring, which touch no first-ring node. With
    // links S to A, S to B, A to C, B to D and C to D, the last one enters here.
    for (const std::string& link : vsLinkList) {
        auto e = LinkEnds(link);
        if (dSeen.count(e.first) && dSeen.count(e.second)) AppendOnce(vsLinksOut, eSeen, link);
    }
    ViewSet set(vsNodeSet.begin(), vsNodeSet.end());
    for (const std::string& s : vsNodesOut)
        if (set.count(s)) vsNodesInSet.push_back(s);
    for (const std::string& link : vsLinksOut) {
        auto e = LinkEnds(link);
        // One end in the set is enough.
        if (set.count(e.first) || set.count(e.second)) vsLinksTouchingSet.push_back(link);
    }
}
