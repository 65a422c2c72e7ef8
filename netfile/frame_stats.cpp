#include "netfile/frame_stats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "util/linkkey.h"

namespace {

template <class M, class K>
int IntOr0(const M& m, const K& key)
{
    auto it = m.find(key);
    return it == m.end() ? 0 : it->second;
}

// The attribute of a node under a structure, or the empty text.
const std::string& NodeAttrib(const VGRClass& vgr, const std::string& pdb, const std::string& node,
                              const std::string& attrib)
{
    static const std::string kEmpty;
    auto p = vgr.mNodeAttribs.find(pdb);
    if (p == vgr.mNodeAttribs.end()) return kEmpty;
    auto n = p->second.find(node);
    if (n == p->second.end()) return kEmpty;
    auto a = n->second.find(attrib);
    return a == n->second.end() ? kEmpty : a->second;
}

// Node, hub, link and hub-link counts of one community.
using CommCounts = std::array<int, 4>;

}  // namespace

bool IsWaterResName(const std::string& r)
{
    return r == "HOH" || r == "WAT" || r == "H2O" || r == "DOD" || r == "TIP" || r == "TIP3" ||
           r == "TIP4" || r == "SOL" || r == "SPC" || r == "T3P";
}

std::vector<std::string> GetFrameLigands(const VGRClass& vgr)
{
    std::vector<std::string> ligands;
    for (const auto& node : vgr.vsNodes) {
        if (NodeAttrib(vgr, vgr.sMol, node, "mol1") != "?") continue;
        if (IsWaterResName(NodeAttrib(vgr, vgr.sMol, node, "mol3"))) continue;
        ligands.push_back(node);
    }
    return ligands;
}

namespace {

// The selected links with integer ids for their ends, split once.
struct FrameLinks {
    struct Link {
        int a, b, comm;
        bool hubEnd;
    };
    std::unordered_map<std::string, int> nodeIndex;
    std::vector<char> nodeIsHub;
    std::vector<Link> links;
};

FrameLinks IndexSelectedLinks(const VGRClass& vgr, const std::unordered_set<std::string>& hubSet)
{
    FrameLinks g;
    auto indexOf = [&](const std::string& id) {
        auto [it, fresh] = g.nodeIndex.try_emplace(id, static_cast<int>(g.nodeIsHub.size()));
        if (fresh) g.nodeIsHub.push_back(hubSet.count(id) ? 1 : 0);
        return it->second;
    };
    g.links.reserve(vgr.vsSeleLinks.size());
    for (const auto& key : vgr.vsSeleLinks) {
        auto ends = SplitLink(key);
        if (ends.size() < 2) ends.resize(2);
        int a = indexOf(ends[0]);
        int b = indexOf(ends[1]);
        g.links.push_back({a, b, IntOr0(vgr.mLinkComm, key), g.nodeIsHub[a] || g.nodeIsHub[b]});
    }
    return g;
}

// The counts of every community, and the hubs and hub links in communities.
struct CommTally {
    std::unordered_map<int, CommCounts> comm;
    int commsHubs = 0, commsHLinks = 0;

    CommCounts Of(int c) const
    {
        auto it = comm.find(c);
        return it == comm.end() ? CommCounts{0, 0, 0, 0} : it->second;
    }
};

CommTally CountCommunities(const VGRClass& vgr, const std::unordered_set<std::string>& hubSet, const FrameLinks& g)
{
    CommTally t;
    for (const auto& node : vgr.vsNodes) {
        int c = IntOr0(vgr.mNodeComm, node);
        bool hub = hubSet.count(node) > 0;
        auto& cc = t.comm[c];
        ++cc[0];
        if (hub) ++cc[1];
        if (c != 0 && hub) ++t.commsHubs;
    }
    for (const auto& l : g.links) {
        auto& cc = t.comm[l.comm];
        ++cc[2];
        if (l.hubEnd) ++cc[3];
        if (l.comm != 0 && l.hubEnd) ++t.commsHLinks;
    }
    return t;
}

// The 24 network statistics.
void AddNetworkStats(FrameStatList& out, const VGRClass& vgr, const CommTally& t)
{
    auto add = [&](std::string name, int value) { out.emplace_back(std::move(name), static_cast<float>(value)); };
    add("Links", static_cast<int>(vgr.vsSeleLinks.size()));
    add("Hubs", static_cast<int>(vgr.vsHubs.size()));
    add("HLinks", vgr.iNumOfHubLinks);
    add("CommsNum", vgr.iNumOfComms);
    add("CommsNodes", vgr.iNumOfCommNodes);
    add("CommsLinks", vgr.iNumOfCommLinks);
    add("CommsHubs", t.commsHubs);
    add("CommsHLinks", t.commsHLinks);
    CommCounts top{0, 0, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        CommCounts cc = t.Of(n);
        for (int k = 0; k < 4; ++k) top[k] += cc[k];
        std::string p = "Comm" + std::to_string(n);
        add(p + "Nodes", cc[0]);
        add(p + "Hubs", cc[1]);
        add(p + "Links", cc[2]);
        add(p + "HLinks", cc[3]);
    }
    add("Comm123Nodes", top[0]);
    add("Comm123Hubs", top[1]);
    add("Comm123Links", top[2]);
    add("Comm123HLinks", top[3]);
}

// The links at a ligand and its shell: the nodes linked to it (A), the nodes
// linked to those (B), and the links within.
struct ShellCounts {
    int ligLinks = 0, ligHLinks = 0;
    int shellNodes = 0, shellLinks = 0, shellHubs = 0, shellHLinks = 0;
};

// Counts the shells of one ligand after another. Per-ligand stamps mean that
// no set is cleared between ligands.
class ShellCounter {
public:
    explicit ShellCounter(const FrameLinks& g)
        : g_(g), incident_(g.nodeIsHub.size()), nodeStamp_(g.nodeIsHub.size(), 0), linkStamp_(g.links.size(), 0)
    {
        // Incident selected links of every node (a self link once).
        for (int i = 0; i < static_cast<int>(g.links.size()); ++i) {
            incident_[g.links[i].a].push_back(i);
            if (g.links[i].b != g.links[i].a) incident_[g.links[i].b].push_back(i);
        }
    }

    ShellCounts Count(const std::string& lig)
    {
        ++stamp_;
        ShellCounts r;
        shell_.clear();
        auto it = g_.nodeIndex.find(lig);
        if (it == g_.nodeIndex.end()) return r;
        const auto& links = g_.links;
        for (int li : incident_[it->second]) {
            ++r.ligLinks;
            if (links[li].hubEnd) ++r.ligHLinks;
            Enter(links[li].a);
            Enter(links[li].b);
        }
        // shell holds A; the links at A add B.
        size_t sizeA = shell_.size();
        for (size_t k = 0; k < sizeA; ++k)
            for (int li : incident_[shell_[k]]) {
                Enter(links[li].a);
                Enter(links[li].b);
            }
        r.shellNodes = static_cast<int>(shell_.size());
        for (int n : shell_) {
            if (g_.nodeIsHub[n]) ++r.shellHubs;
            for (int li : incident_[n]) {
                if (linkStamp_[li] == stamp_) continue;
                linkStamp_[li] = stamp_;
                if (nodeStamp_[links[li].a] == stamp_ && nodeStamp_[links[li].b] == stamp_) {
                    ++r.shellLinks;
                    if (links[li].hubEnd) ++r.shellHLinks;
                }
            }
        }
        return r;
    }

private:
    void Enter(int n)
    {
        if (nodeStamp_[n] != stamp_) {
            nodeStamp_[n] = stamp_;
            shell_.push_back(n);
        }
    }

    const FrameLinks& g_;
    std::vector<std::vector<int>> incident_;
    std::vector<int> nodeStamp_, linkStamp_;
    std::vector<int> shell_;
    int stamp_ = 0;
};

// The ten statistics of each ligand; rebuilds its mTrjStatsLigStat list.
void AddLigandStats(FrameStatList& out, VGRClass& vgr, const std::vector<std::string>& ligands, const FrameLinks& g,
                    const CommTally& t)
{
    ShellCounter shells(g);
    for (const auto& lig : ligands) {
        std::vector<std::string>& names = vgr.mTrjStatsLigStat[lig];
        names.clear();
        auto addLig = [&](const char* suffix, int value) {
            names.push_back(lig + suffix);
            out.emplace_back(names.back(), static_cast<float>(value));
        };
        const ShellCounts r = shells.Count(lig);
        int c = IntOr0(vgr.mNodeComm, lig);
        CommCounts cc = c == 0 ? CommCounts{0, 0, 0, 0} : t.Of(c);

        addLig("Links", r.ligLinks);
        addLig("HLinks", r.ligHLinks);
        addLig("CommNodes", cc[0]);
        addLig("CommHubs", cc[1]);
        addLig("CommLinks", cc[2]);
        addLig("CommHLinks", cc[3]);
        addLig("ShellNodes", r.shellNodes);
        addLig("ShellLinks", r.shellLinks);
        addLig("ShellHubs", r.shellHubs);
        addLig("ShellHLinks", r.shellHLinks);
    }
}

}  // namespace

FrameStatList MakeFrameStatList(VGRClass& vgr)
{
    const std::unordered_set<std::string> hubSet(vgr.vsHubs.begin(), vgr.vsHubs.end());
    const FrameLinks g = IndexSelectedLinks(vgr, hubSet);
    const CommTally t = CountCommunities(vgr, hubSet, g);
    FrameStatList out;
    AddNetworkStats(out, vgr, t);
    std::vector<std::string> ligands = GetFrameLigands(vgr);
    if (ligands.empty()) return out;
    AddLigandStats(out, vgr, ligands, g, t);
    return out;
}

void CalcFrameNetStats(VGRClass& vgr)
{
    FrameStatList stats = MakeFrameStatList(vgr);
    for (const auto& [name, value] : stats) AddTrjStatValue(vgr, name, value);
    for (size_t i = 0; i < stats.size(); ++i)
        for (size_t j = i + 1; j < stats.size(); ++j)
            AddTrjStatPair(vgr, {stats[i].first, stats[j].first}, {stats[i].second, stats[j].second});
}

namespace {

// The bits of a statistic value as a count table tells values apart: -0 is
// 0. False for a value no hash can stand for (not a number).
bool ValueBits(float v, uint64_t& bits)
{
    if (std::isnan(v)) return false;
    const float plain = v + 0.0f;
    uint32_t b = 0;
    std::memcpy(&b, &plain, sizeof b);
    bits = b;
    return true;
}

bool ValueBits(const std::pair<float, float>& v, uint64_t& bits)
{
    uint64_t a = 0, b = 0;
    if (!ValueBits(v.first, a) || !ValueBits(v.second, b)) return false;
    bits = a << 32 | b;
    return true;
}

// `n` counts of 1 added to `count` one by one, as float sums give them: a
// whole count grows exactly up to 2^24, where adding 1 no longer changes it.
void AddOnes(float& count, uint32_t n)
{
    constexpr double kExactLimit = 16777216.0;
    if (count >= 0.0f && count <= kExactLimit && std::floor(count) == count) {
        count = static_cast<float>(std::min(static_cast<double>(count) + n, kExactLimit));
        return;
    }
    for (uint32_t k = 0; k < n; ++k) count += 1.0f;
}

}  // namespace

template <class Key>
void FrameStatTally::Slot<Key>::Add(const Key& value)
{
    uint64_t bits = 0;
    if (!ValueBits(value, bits)) {
        (*table)[value] += 1.0f;
        return;
    }
    auto [it, fresh] = pending.try_emplace(bits, value, 0u);
    if (++it->second.second == UINT32_MAX) Flush();
}

template <class Key>
void FrameStatTally::Slot<Key>::Flush()
{
    for (const auto& [bits, entry] : pending) AddOnes((*table)[entry.first], entry.second);
    pending.clear();
}

void FrameStatTally::Flush()
{
    for (auto& slot : single_) slot.Flush();
    for (auto& slot : pairs_) slot.Flush();
}

void FrameStatTally::Bind(const FrameStatList& stats)
{
    Flush();
    names_.clear();
    single_.clear();
    pairs_.clear();
    for (const auto& [name, value] : stats) {
        names_.push_back(name);
        single_.push_back({&vgr_.mTrjStatsSingle[name], {}});
    }
    for (size_t i = 0; i < stats.size(); ++i)
        for (size_t j = i + 1; j < stats.size(); ++j)
            pairs_.push_back({&vgr_.mTrjStatsPair[{stats[i].first, stats[j].first}], {}});
}

void FrameStatTally::AddFrame()
{
    const FrameStatList stats = MakeFrameStatList(vgr_);
    bool same = stats.size() == names_.size();
    for (size_t i = 0; same && i < stats.size(); ++i) same = stats[i].first == names_[i];
    if (!same) Bind(stats);
    for (size_t i = 0; i < stats.size(); ++i) single_[i].Add(stats[i].second);
    size_t p = 0;
    for (size_t i = 0; i < stats.size(); ++i)
        for (size_t j = i + 1; j < stats.size(); ++j) pairs_[p++].Add({stats[i].second, stats[j].second});
}

void AccumulateTrjStats(VGRClass& vgr)
{
    vgr.mTrjStatsRange.clear();
    const float frames = static_cast<float>(vgr.iNumOfFrames);
    for (auto& [name, table] : vgr.mTrjStatsSingle) {
        for (auto& entry : table) entry.second = entry.second / frames * 100.0f;
        if (table.empty()) {
            vgr.mTrjStatsRange[name] = {0.0f, 0.0f, 1.0f};
            continue;
        }
        float minValue = table.begin()->first;
        float maxValue = table.rbegin()->first;
        float step = 1.0f;
        if (table.size() >= 2) {
            bool first = true;
            float prev = 0.0f, gap = 0.0f;
            for (const auto& entry : table) {
                if (!first) {
                    float d = entry.first - prev;
                    if (gap == 0.0f || d < gap) gap = d;
                }
                prev = entry.first;
                first = false;
            }
            if (gap > 0.0f && gap <= 1.0f) step = gap;
        }
        vgr.mTrjStatsRange[name] = {minValue, maxValue, step};
    }
    for (auto& [names, table] : vgr.mTrjStatsPair)
        for (auto& entry : table) entry.second = entry.second / frames * 100.0f;
}

void AddTrjStatValue(VGRClass& vgr, const std::string& name, float value)
{
    vgr.mTrjStatsSingle[name][value] += 1.0f;
}

void AddTrjStatPair(VGRClass& vgr, const std::pair<std::string, std::string>& names,
                    const std::pair<float, float>& values)
{
    vgr.mTrjStatsPair[names][values] += 1.0f;
}

void SetTrjStatValue(VGRClass& vgr, const std::string& name, float key, float value)
{
    vgr.mTrjStatsSingle[name][key] = value;
}

void SetTrjStatPair(VGRClass& vgr, const std::pair<std::string, std::string>& names,
                    const std::pair<float, float>& keys, float value)
{
    vgr.mTrjStatsPair[names][keys] = value;
}
