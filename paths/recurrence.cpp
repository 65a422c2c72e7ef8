// Recurrence scores of the nodes and links of the path pool, 0 to 100. The
// raw counts come from mNodePathsNum and mLinkPathsNum (exact 64-bit counts),
// so a repeated call gives the same scores.
#include <algorithm>
#include <map>
#include <vector>

#include "network/vgrclass.h"

namespace {

// The look-up goes through find, so a key the map lacks counts as 0 and adds no entry.
std::int64_t CountOf(const std::map<std::string, std::int64_t>& counts, const std::string& key)
{
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// Scales the scores of `keys` to 0..100 between their least and largest
// value; when all are equal every score is 100.
void ScaleToRange(std::map<std::string, float>& scores, const std::vector<std::string>& keys)
{
    // The front key seeds both bounds below, so an empty list must leave first.
    if (keys.empty()) return;
    float lo = scores[keys.front()], hi = lo;
    for (const std::string& k : keys) {
        float v = scores[k];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    float range = hi - lo;
    // Scores 2, 3 and 6 have a least value of 2 and a range of 4, so they become 0, 25 and 100.
    for (const std::string& k : keys) {
        float& v = scores[k];
        v = range > 0.0f ? (v - lo) / range * 100.0f : 100.0f;
    }
}

// Writes 100 only for the links in vsPathsLinks; what mLinkPathsCons holds for other links stays
// as it was.
void AllConserved(VGRClass& net)
{
    for (const std::string& l : net.vsPathsLinks) net.mLinkPathsCons[l] = 100.0f;
}

// With a whole of 20 a count of 5 scores 25. A whole of 0 scores 0 instead of dividing by zero.
// The arithmetic is done in double and narrowed to float last.
void ShareOf(std::map<std::string, float>& scores, const std::map<std::string, std::int64_t>& counts,
             const std::vector<std::string>& keys, double whole)
{
    for (const std::string& k : keys)
        scores[k] = whole > 0.0 ? static_cast<float>(static_cast<double>(CountOf(counts, k)) / whole * 100.0) : 0.0f;
}

// The search starts at 0, so an empty list gives 0, which ShareOf then turns into zero scores.
std::int64_t MaxCount(const std::map<std::string, std::int64_t>& counts, const std::vector<std::string>& keys)
{
    std::int64_t m = 0;
    for (const std::string& k : keys) m = std::max(m, CountOf(counts, k));
    return m;
}

// The reciprocal ranks short lengths first: 2 and 4 give 0.5 and 0.25, which scale to 100 and 0.
// An absent or non-positive length enters the scaling as 0.
void Closeness(std::map<std::string, float>& scores, const std::map<std::string, double>& lens,
               const std::vector<std::string>& keys)
{
    for (const std::string& k : keys) {
        auto it = lens.find(k);
        double d = it == lens.end() ? 0.0 : it->second;
        scores[k] = d > 0.0 ? static_cast<float>(1.0 / d) : 0.0f;
    }
    ScaleToRange(scores, keys);
}

}  // namespace

// Nodes and links are measured against separate maxima: node counts 2 and 8 score 25 and 100,
// whatever the link counts are.
void VGRClass::CalcRelRec()
{
    ShareOf(mNodeRec, mNodePathsNum, vsPathsNodes, static_cast<double>(MaxCount(mNodePathsNum, vsPathsNodes)));
    ShareOf(mLinkRec, mLinkPathsNum, vsPathsLinks, static_cast<double>(MaxCount(mLinkPathsNum, vsPathsLinks)));
    AllConserved(*this);
}

// The whole is the number of paths, not the largest count, so the top score can stay below 100: 8
// out of 10 paths scores 80.
void VGRClass::CalcRealRec()
{
    ShareOf(mNodeRec, mNodePathsNum, vsPathsNodes, static_cast<double>(iNumOfPaths));
    ShareOf(mLinkRec, mLinkPathsNum, vsPathsLinks, static_cast<double>(iNumOfPaths));
    AllConserved(*this);
}

void VGRClass::CalcClosenessCentrality()
{
    Closeness(mNodeRec, mNodePathsLen, vsPathsNodes);
    Closeness(mLinkRec, mLinkPathsLen, vsPathsLinks);
    AllConserved(*this);
}

// Adds up, over the pairs, a node's or link's count divided by the path count of that pair, so a
// pair with many paths weighs no more than one with few. Counts of 1 out of 4 and 2 out of 2 sum
// to 1.25 before scaling.
void VGRClass::CalcBetweennessCentrality()
{
    // Clearing drops scores of nodes and links that are no longer in the path lists.
    mNodeRec.clear();
    mLinkRec.clear();
    // Shares summed in pair order; only the entries a pair holds add anything.
    std::map<std::string, double> nodeSum, linkSum;
    for (const std::string& pair : vsPathsPairs) {
        double num = static_cast<double>(CountOf(mPairPathsNum, pair));
        for (const auto& [node, c] : mPairNodePaths[pair]) nodeSum[node] += static_cast<double>(c) / num;
        for (const auto& [link, c] : mPairLinkPaths[pair]) linkSum[link] += static_cast<double>(c) / num;
    }
    // Without pairs the maps stay empty here; ScaleToRange then reads fresh zeros, finds them all
    // equal and sets 100.
    if (!vsPathsPairs.empty()) {
        for (const std::string& n : vsPathsNodes) mNodeRec[n] = static_cast<float>(nodeSum[n]);
        for (const std::string& l : vsPathsLinks) mLinkRec[l] = static_cast<float>(linkSum[l]);
    }
    ScaleToRange(mNodeRec, vsPathsNodes);
    ScaleToRange(mLinkRec, vsPathsLinks);
    AllConserved(*this);
}
