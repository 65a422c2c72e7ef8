// Similarity of two networks over a set of links.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "netfile/trj.h"
#include "network/vgrclass.h"

// The similarity of net2 to net1 (the reference) by sSimilType ("cos",
// "lratio", "wratio", "lwratio" or "isdiff") over the link set of sTestMode
// ("both": the selected links of either network; any other word: those of
// net1), limited to vsPreselLinks when that list is not empty; the values of
// the links are by sValueType ("pres", "freq" or "force"). Sums run in the
// order of the link set, in single precision.
//
// Degenerate cases give numbers, never NaN: an empty link set gives 0 (with
// "warning: no links to compare" on standard error); a zero-over-zero ratio
// of "wratio" counts as 1; "isdiff" is 1 when every difference is 0 and 0 when
// every difference is the same other value; "cos" is 1 when both value
// vectors are zero and 0 when only one is.
//
// Membership of a link in a network is answered by the network's own hash
// index of its selected links, so a network compared many times (the
// reference against every frame of a trajectory) is hashed once.
float CalcNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                   const std::vector<std::string>& vsPreselLinks, const VGRClass& net1, const VGRClass& net2);

// One link of a similarity's link set: its value in each network and its
// presence in each.
struct NetSimilItem {
    float x, y;
    bool in1, in2;
};

// CalcNetSimil of a reference network against every frame of a trajectory:
// the reference's side of the link set is taken once, and the frame's side
// by the link numbers of the trajectory file, each key looked up once per
// file. Frame(trj) equals CalcNetSimil(sTestMode, sSimilType, sValueType,
// vsPreselLinks, net1, trj.vgrFrame) for the frame last read. Bound to one
// open trajectory; net1 and vsPreselLinks must outlive it unchanged.
class TrjNetSimil {
public:
    TrjNetSimil(const std::string& sTestMode, const std::string& sSimilType, const std::string& sValueType,
                const std::vector<std::string>& vsPreselLinks, const VGRClass& net1);
    float Frame(const TrjClass& trj);

private:
    struct Candidate {
        const std::string* key;
        float x;             // its value in the reference
        bool in1;            // the reference selects it
        std::int32_t slot;   // its link number in the file, -1 until met
    };
    void ResolveNewLinks(const TrjClass& trj);
    float ValueIn2(const TrjClass& trj, std::int32_t slot) const;

    bool m_both, m_presel;
    std::string m_similType, m_valueType;
    const VGRClass& m_net1;
    std::vector<Candidate> m_cands;
    std::unordered_map<std::string_view, int> m_candOfKey;  // first candidate of a key
    std::vector<int> m_nextSame;                            // next candidate of the same key
    std::size_t m_resolved = 0;                             // link numbers looked up so far
    std::vector<char> m_inNet1;                             // link number -> the reference selects it
    std::vector<std::int32_t> m_stamp;                      // link number -> frame it joined the set
    std::int32_t m_frame = 0;
    std::vector<NetSimilItem> m_set;
};

// The links named by a links file, each once, in order of first mention:
// one link per line, its two node names as the first two words; empty lines
// and lines beginning with "#" are skipped, and so is a line of fewer than two
// words, with a warning naming its line number. A file that cannot be opened
// gives "error: unable to open links file: <name>" (FatalError).
std::vector<std::string> ReadLinksFile(const std::string& fileName);
