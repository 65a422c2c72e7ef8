/*
 * Scores how alike two networks are by pairing the values of their links, for one pair of networks
 * or for a reference against the frames of a trajectory. Both routes build an ordered list of
 * links with a value and a presence flag for each side, then hand it to ScoreLinkSet, which holds
 * the formulas. The sums are in float, so the trajectory route must add links in the same order as
 * the pairwise one to give the same number. ReadLinksFile yields unique keys that can serve as the
 * preselection.
 */
#include "compare/netsimil.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <string_view>
#include <unordered_set>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// One link of the set with its presence in each network.
struct SetLink {
    // Points into the preselected list or a network's own list, so the set must not outlive them
    // or see them resized.
    const std::string* key;
    bool in1;
    bool in2;
};

// Without a preselection the set is net1's links in their order, then in "both" mode those of net2
// alone. With one, its order rules and a repeated key stays repeated; a key that net1 lacks is
// kept only in "both" mode and only when net2 selects it.
std::vector<SetLink> BuildLinkSet(bool both, const std::vector<std::string>& presel, const VGRClass& net1,
                                  const VGRClass& net2)
{
    std::vector<SetLink> set;
    if (presel.empty()) {
        set.reserve(net1.vsSeleLinks.size());
        for (const std::string& key : net1.vsSeleLinks) set.push_back({&key, true, net2.IsSeleLink(key)});
        if (both) {
            // A link of net2 joins unless the set holds it: net1 selects it,
            // or it came earlier in net2's own list.
            std::unordered_set<std::string_view> added;
            for (const std::string& key : net2.vsSeleLinks) {
                if (net1.IsSeleLink(key) || !added.insert(key).second) continue;
                set.push_back({&key, false, true});
            }
        }
        return set;
    }
    for (const std::string& key : presel) {
        const bool in1 = net1.IsSeleLink(key);
        if (in1) {
            set.push_back({&key, true, net2.IsSeleLink(key)});
        } else if (both && net2.IsSeleLink(key)) {
            set.push_back({&key, false, true});
        }
    }
    return set;
}

// Presence is tested first, so a link that has a stored frequency but is not selected still counts
// as 0. A type other than "pres" and "freq" reads the force map.
float ValueIn(const VGRClass& net, const std::string& key, bool present, const std::string& valueType)
{
    if (!present) return 0.0f;
    if (valueType == "pres") return 1.0f;
    const auto& map = valueType == "freq" ? net.mLinkFreq : net.mLinkForce;
    const auto it = map.find(key);
    return it == map.end() ? 0.0f : it->second;
}

// The similarity over the link set in its order, in single precision.
float ScoreLinkSet(const std::string& sSimilType, const std::vector<NetSimilItem>& set)
{
    if (vgrenv.bDebugFlag) std::cerr << "{CalcNetSimil} there are " << set.size() << " unique links\n";
    if (set.empty()) {
        std::cerr << "warning: no links to compare\n";
        return 0.0f;
    }
    const float n = static_cast<float>(set.size());

    if (sSimilType == "cos") {
        float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
        for (const NetSimilItem& l : set) {
            sxy += l.x * l.y;
            sxx += l.x * l.x;
            syy += l.y * l.y;
        }
        // A zero sum would make the division below 0/0. Equal sums here mean that both are zero.
        if (sxx == 0.0f || syy == 0.0f) return sxx == syy ? 1.0f : 0.0f;
        // Values (1, 1) against (1, 0) give sxy 1, sxx 2 and syy 1, so 1 / 1.414 = 0.707.
        return sxy / (std::sqrt(syy) * std::sqrt(sxx));
    }
    if (sSimilType == "isdiff") {
        float sum = 0.0f, lo = 0.0f, hi = 0.0f;
        bool first = true;
        for (const NetSimilItem& l : set) {
            const float a = std::fabs(l.x - l.y);
            sum += a;
            if (first || a < lo) lo = a;
            if (first || a > hi) hi = a;
            first = false;
        }
        // Every difference the same: the networks agree only when it is 0;
        // any other common difference leaves no scale to rank it on.
        if (hi - lo == 0.0f) return lo == 0.0f ? 1.0f : 0.0f;
        // The mean difference is placed between the smallest and the largest: differences 0.25,
        // 0.25 and 1 have mean 0.5, giving 1 - 0.25 / 0.75 = 0.667.
        return 1.0f - (sum / n - lo) / (hi - lo);
    }
    float common = 0.0f, ratios = 0.0f;
    for (const NetSimilItem& l : set) {
        if (l.in1 && l.in2) common += 1.0f;
        const float lo = std::min(l.x, l.y), hi = std::max(l.x, l.y);
        // Two zeros agree.
        ratios += lo == 0.0f && hi == 0.0f ? 1.0f : lo / hi;
    }
    if (sSimilType == "lratio") return common / n;
    if (sSimilType == "wratio") return ratios / n;
    return (common / n + ratios / n) * 0.5f;  // "lwratio"
}

}  // namespace

float CalcNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                   const std::vector<std::string>& vsPreselLinks, const VGRClass& net1, const VGRClass& net2)
{
    const std::vector<SetLink> links = BuildLinkSet(sTestMode == "both", vsPreselLinks, net1, net2);
    std::vector<NetSimilItem> set;
    set.reserve(links.size());
    for (const SetLink& l : links)
        set.push_back({ValueIn(net1, *l.key, l.in1, sValueType), ValueIn(net2, *l.key, l.in2, sValueType), l.in1,
                       l.in2});
    return ScoreLinkSet(sSimilType, set);
}

TrjNetSimil::TrjNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                         const std::vector<std::string>& vsPreselLinks, const VGRClass& net1)
    : m_both(sTestMode == "both"), m_presel(!vsPreselLinks.empty()), m_similType(sSimilType), m_valueType(sValueType),
      m_net1(net1)
{
    const std::vector<std::string>& keys = m_presel ? vsPreselLinks : net1.vsSeleLinks;
    for (const std::string& key : keys) {
        const bool in1 = m_presel ? net1.IsSeleLink(key) : true;
        m_cands.push_back({&key, ValueIn(net1, key, in1, sValueType), in1, -1});
    }
    // Candidates of one key chained in ascending order.
    m_nextSame.assign(m_cands.size(), -1);
    // Walking backwards lets the map end on the lowest index. For a key at 1 and 4, the map first
    // stores 4; at 1 the chain 1 -> 4 is set and the map moves to 1.
    for (std::size_t c = m_cands.size(); c-- > 0;) {
        auto [it, added] = m_candOfKey.try_emplace(*m_cands[c].key, static_cast<int>(c));
        if (!added) {
            m_nextSame[c] = it->second;
            it->second = static_cast<int>(c);
        }
    }
}

// Matches link numbers not met before to the candidates; later frames start at m_resolved and
// repeat nothing.
void TrjNetSimil::ResolveNewLinks(const TrjClass& trj)
{
    for (std::size_t s = m_resolved; s < trj.LinkNumbers(); ++s) {
        const std::string& key = trj.LinkKeyOf(static_cast<std::int32_t>(s));
        // Both vectors are indexed by link number, so each number must push its entries before the
        // loop can skip ahead. The stamp -1 matches no frame, as m_frame is at least 1 when
        // compared.
        m_inNet1.push_back(m_net1.IsSeleLink(key) ? 1 : 0);
        m_stamp.push_back(-1);
        const auto it = m_candOfKey.find(key);
        if (it == m_candOfKey.end()) continue;
        for (int c = it->second; c >= 0; c = m_nextSame[static_cast<std::size_t>(c)])
            m_cands[static_cast<std::size_t>(c)].slot = static_cast<std::int32_t>(s);
    }
    m_resolved = trj.LinkNumbers();
}

float TrjNetSimil::ValueIn2(const TrjClass& trj, std::int32_t slot) const
{
    if (m_valueType == "pres") return 1.0f;
    if (m_valueType == "force") return trj.FrameStrengthOf(slot);
    return ValueIn(trj.vgrFrame, trj.LinkKeyOf(slot), true, m_valueType);
}

float TrjNetSimil::Frame(const TrjClass& trj)
{
    // Has to run first: candidates need their slots, and the per-link vectors must cover the new
    // numbers before they are indexed.
    ResolveNewLinks(trj);
    ++m_frame;
    m_set.clear();
    for (const Candidate& c : m_cands) {
        const bool in2 = c.slot >= 0 && trj.FrameSelects(c.slot);
        const float y = in2 ? ValueIn2(trj, c.slot) : 0.0f;
        // A preselected link that the reference lacks enters only in frames that select it, so the
        // size of the set can change from frame to frame.
        if (!m_presel || c.in1)
            m_set.push_back({c.x, y, c.in1, in2});
        else if (m_both && in2)
            m_set.push_back({0.0f, y, false, true});
    }
    if (m_both && !m_presel) {
        // A link of the frame joins unless the set holds it: the reference
        // selects it, or it came earlier in the frame's own list.
        for (std::int32_t slot : trj.FrameSelectedLinks()) {
            if (m_inNet1[static_cast<std::size_t>(slot)] || m_stamp[static_cast<std::size_t>(slot)] == m_frame)
                continue;
            m_stamp[static_cast<std::size_t>(slot)] = m_frame;
            m_set.push_back({0.0f, ValueIn2(trj, slot), false, true});
        }
    }
    return ScoreLinkSet(m_similType, m_set);
}

std::vector<std::string> ReadLinksFile(const std::string& fileName)
{
    std::ifstream in(fileName);
    if (!in) Fail("error: unable to open links file: " + fileName);
    std::vector<std::string> links;
    std::unordered_set<std::string> seen;
    std::string line;
    for (long long lineNo = 1; std::getline(in, line); ++lineNo) {
        // Only a # in the very first column marks a comment. Skipped lines still count, since the
        // loop header advances lineNo.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = Split(line, "");
        if (words.size() < 2) {
            std::cerr << "warning: line " << lineNo << " of links file " << fileName
                      << " names fewer than two nodes: skipped\n";
            continue;
        }
        std::string key = MakeLinkKey(words[0], words[1]);
        if (seen.insert(key).second) links.push_back(std::move(key));
    }
    return links;
}
