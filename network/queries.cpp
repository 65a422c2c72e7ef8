// Read-only questions asked of a network: hubs, selected and present links,
// hub and community links, node attributes.
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "network/query_index.h"
#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace {

// Answers membership and attribute questions about a network without changing its node, link or
// attribute data. Long lists are looked up in hash indexes held by m_index, which several const
// callers may share, so IndexedContains takes the mutex before using one. Questions that filter a
// whole list build their own LocalSet instead and need no lock. Attribute questions go through the
// one table that sMapPdb selects, and a missing entry comes back as an empty string.
bool IndexedContains(std::mutex& mtx, ListSetIndex& index, const std::vector<std::string>& list,
                     std::string_view s) {
    // A list of 16 entries is scanned without the lock; from 17 on the shared index is used, and
    // because Contains may rebuild it first, the lock has to cover the whole call.
    if (list.size() <= kLinearSearchMax) return ListContainsLinear(list, s);
    std::lock_guard<std::mutex> lock(mtx);
    return index.Contains(list, s);
}

using AttribTable = std::map<std::string, std::map<std::string, std::string>>;

// Looks up with find so that a const network gains no entry. The pointer refers into mNodeAttribs,
// and callers must test it for null.
const AttribTable* MapPdbTable(const VGRClass& net) {
    auto it = net.mNodeAttribs.find(net.sMapPdb);
    return it == net.mNodeAttribs.end() ? nullptr : &it->second;
}

// A missing table, node or attribute gives the same empty string, so a caller cannot tell it from
// an attribute stored empty.
std::string NodeAttribute(const VGRClass& net, const std::string& node, const char* name) {
    const AttribTable* table = MapPdbTable(net);
    if (!table) return std::string();
    auto n = table->find(node);
    if (n == table->end()) return std::string();
    auto a = n->second.find(name);
    return a == n->second.end() ? std::string() : a->second;
}

// A set of the list's strings for one pass over many queries.
struct LocalSet {
    // The set holds views of the list's strings, so the list must outlive this object and stay
    // unchanged meanwhile.
    explicit LocalSet(const std::vector<std::string>& list) : m_list(list) {
        if (list.size() > kLinearSearchMax) {
            m_set.reserve(list.size() * 2);
            for (const std::string& e : list) m_set.insert(e);
        }
    }
    bool Contains(std::string_view s) const {
        if (m_list.size() <= kLinearSearchMax) return ListContainsLinear(m_list, s);
        return m_set.count(s) > 0;
    }
    const std::vector<std::string>& m_list;
    std::unordered_set<std::string_view> m_set;
};

}  // namespace

bool VGRClass::IsHub(const std::string& sNode) const {
    auto& ix = m_index.Get();
    return IndexedContains(ix.mtx, ix.hubs, vsHubs, sNode);
}

// The second end is looked up only when the first is no hub.
bool VGRClass::IsHubLink(const std::string& sLink) const {
    auto ends = LinkEnds(sLink);
    auto& ix = m_index.Get();
    if (IndexedContains(ix.mtx, ix.hubs, vsHubs, ends.first)) return true;
    return IndexedContains(ix.mtx, ix.hubs, vsHubs, ends.second);
}

bool VGRClass::IsSeleLink(const std::string& sLink) const {
    auto& ix = m_index.Get();
    return IndexedContains(ix.mtx, ix.seleLinks, vsSeleLinks, sLink);
}

bool VGRClass::IsLink(const std::string& sLink) const {
    auto& ix = m_index.Get();
    return IndexedContains(ix.mtx, ix.links, vsLinks, sLink);
}

bool VGRClass::IsSavedHub(const std::string& sNode) const {
    auto& ix = m_index.Get();
    return IndexedContains(ix.mtx, ix.savedHubs, vsSavedHubs, sNode);
}

// Builds all four indexes under one lock, including those of lists short enough to be scanned.
void VGRClass::RebuildIndexes() const {
    auto& ix = m_index.Get();
    std::lock_guard<std::mutex> lock(ix.mtx);
    ix.hubs.Rebuild(vsHubs);
    ix.seleLinks.Rebuild(vsSeleLinks);
    ix.links.Rebuild(vsLinks);
    ix.savedHubs.Rebuild(vsSavedHubs);
}

// Only marks the indexes as stale; the next lookup in a long list rebuilds the one it needs. Call
// it after replacing a middle element in place, which leaves size, address and end elements alike.
void VGRClass::InvalidateIndexes() const { m_index.Get().Invalidate(); }

std::vector<std::string> VGRClass::GetHubLinks() const {
    std::vector<std::string> out;
    if (vsHubs.empty()) return out;
    LocalSet hubs(vsHubs);
    // The result keeps the order and the repeats of vsSeleLinks.
    for (const std::string& link : vsSeleLinks) {
        auto ends = LinkEnds(link);
        if (hubs.Contains(ends.first) || hubs.Contains(ends.second)) out.push_back(link);
    }
    return out;
}

std::vector<std::string> VGRClass::GetCommLinks() const {
    std::vector<std::string> out;
    for (const std::string& link : vsSeleLinks) {
        auto it = mLinkComm.find(link);
        if (it != mLinkComm.end() && it->second > 0) out.push_back(link);
    }
    return out;
}

// A text containing the key separator is taken as a link and needs both ends in the table; without
// a table nothing is valid.
bool VGRClass::IsValidNodeOrLink(const std::string& sNodeOrLink) const {
    const AttribTable* table = MapPdbTable(*this);
    auto valid = [table](std::string_view node) {
        return table && table->find(std::string(node)) != table->end();
    };
    if (sNodeOrLink.find(kLinkKeySep) != std::string::npos) {
        auto ends = LinkEnds(sNodeOrLink);
        return valid(ends.first) && valid(ends.second);
    }
    return valid(sNodeOrLink);
}

std::string VGRClass::GetNodeChain(const std::string& sNode) const { return NodeAttribute(*this, sNode, "chn"); }
std::string VGRClass::GetNodeSegment(const std::string& sNode) const { return NodeAttribute(*this, sNode, "seg"); }
std::string VGRClass::GetNodePos(const std::string& sNode) const { return NodeAttribute(*this, sNode, "pos"); }
std::string VGRClass::GetNodeAtom(const std::string& sNode) const { return NodeAttribute(*this, sNode, "atm"); }

float VGRClass::GetNodeParam(const std::string& sNode) const {
    std::string text = NodeAttribute(*this, sNode, "par");
    // An empty or non-numeric text gives 0, since strtod then converts nothing.
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

std::string VGRClass::MakeLinkKey(const std::string& a, const std::string& b) { return ::MakeLinkKey(a, b); }
std::vector<std::string> VGRClass::SplitLink(const std::string& sLink) { return ::SplitLink(sLink); }

std::vector<std::string> GetNodesFromLinks(const std::vector<std::string>& vsLinkList) {
    std::vector<std::string> out;
    // Decides on first sight only: links joining A with B and B with C give A, B, C.
    std::unordered_set<std::string_view> seen;
    seen.reserve(vsLinkList.size() + 16);
    for (const std::string& link : vsLinkList) {
        auto ends = LinkEnds(link);
        if (seen.insert(ends.first).second) out.emplace_back(ends.first);
        if (seen.insert(ends.second).second) out.emplace_back(ends.second);
    }
    return out;
}
