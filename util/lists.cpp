#include "util/lists.h"

#include <iostream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "util/linkkey.h"

namespace {

// Views into the strings of a list that outlives the set.
using ViewSet = std::unordered_set<std::string_view>;

ViewSet MakeSet(const std::vector<std::string>& list)
{
    ViewSet set;
    set.reserve(list.size());
    for (const auto& s : list)
        set.insert(s);
    return set;
}

}  // namespace

void CompareLists(const std::vector<std::string>& a, const std::vector<std::string>& b,
                  std::vector<std::vector<std::string>>& holder)
{
    holder.clear();
    holder.resize(3);
    const ViewSet inA = MakeSet(a);
    const ViewSet inB = MakeSet(b);
    for (const auto& x : a)
        holder[inB.count(x) ? 1 : 0].push_back(x);
    for (const auto& y : b)
        if (!inA.count(y))
            holder[2].push_back(y);
}

std::vector<std::vector<std::string>> CompareLists(const std::vector<std::string>& a,
                                                   const std::vector<std::string>& b)
{
    std::vector<std::vector<std::string>> holder;
    CompareLists(a, b, holder);
    return holder;
}

std::vector<std::string> UniqueStrings(const std::vector<std::string>& list)
{
    std::vector<std::string> out;
    ViewSet seen;
    seen.reserve(list.size());
    for (const auto& s : list)
        if (seen.insert(s).second)
            out.push_back(s);
    return out;
}

std::vector<std::string> UnionStrings(const std::vector<std::string>& a,
                                      const std::vector<std::string>& b)
{
    std::vector<std::string> out = a;
    ViewSet seen = MakeSet(a);  // views into a, which outlives this call
    for (const auto& s : b)
        if (seen.insert(s).second)
            out.push_back(s);
    return out;
}

int CountCommon(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty() || b.empty())
        return 0;
    const ViewSet inB = MakeSet(b);
    int count = 0;
    for (const auto& x : a)
        if (inB.count(x))
            ++count;
    return count;
}

float OverlapPercent(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    if (a.empty())
        return 0.0f;  // nothing of a to cover
    float common = static_cast<float>(CountCommon(a, b));
    float share = common / static_cast<float>(a.size());
    return share * 100.0f;
}

std::map<std::string, float> IntMapToFloatMap(const std::map<std::string, int>& in)
{
    std::map<std::string, float> out;
    for (const auto& [k, v] : in)
        out.emplace_hint(out.end(), k, static_cast<float>(v));
    return out;
}

std::map<std::string, float> RescaleMapToPercent(const std::map<std::string, float>& in)
{
    std::map<std::string, float> out;
    if (in.empty())
        return out;
    float lo = in.begin()->second;
    float hi = lo;
    for (const auto& [k, v] : in) {
        out.emplace_hint(out.end(), k, v);
        if (v > hi)
            hi = v;
        if (v < lo)
            lo = v;
    }
    const float range = hi - lo;
    for (auto& [k, v] : out) {
        if (range == 0.0f) {
            v = 0.0f;  // all values equal: no spread to stretch
            continue;
        }
        float shifted = v - lo;
        float ratio = shifted / range;
        v = ratio * 100.0f;
    }
    return out;
}

namespace {

// The nodes of a link list in order of first appearance and, per link, the
// positions of its two ends.
struct LinkEndIndex {
    std::vector<std::string> nodes;
    std::vector<std::pair<int, int>> ends;
};

LinkEndIndex IndexLinkEnds(const std::vector<std::string>& links)
{
    LinkEndIndex out;
    std::unordered_map<std::string, int> index;
    out.ends.reserve(links.size());
    auto indexOf = [&](const std::string& id) {
        auto [it, isNew] = index.emplace(id, static_cast<int>(out.nodes.size()));
        if (isNew)
            out.nodes.push_back(id);
        return it->second;
    };
    for (const auto& key : links) {
        std::vector<std::string> parts = SplitLink(key);
        // A key without the separator names one node; treat it as a link of
        // that node to itself rather than read past the list.
        const std::string& first = parts[0];
        const std::string& second = parts.size() > 1 ? parts[1] : parts[0];
        int f = indexOf(first);
        int s = indexOf(second);
        out.ends.emplace_back(f, s);
    }
    return out;
}

// Groups are founded in link order and absorbed into the group of a link's
// first end. A union-find keeps the node sets, and every set root carries the
// group number the set shows; this gives the same numbers as relabelling
// every member of the absorbed group in turn.
class LinkGroups {
public:
    explicit LinkGroups(std::size_t nodeCount)
        : parent_(nodeCount, -1), size_(nodeCount, 0), label_(nodeCount, -1)
    {
    }

    void AddLink(int f, int s)
    {
        const bool hasF = parent_[f] >= 0;
        const bool hasS = parent_[s] >= 0;
        if (!hasF && !hasS) {
            ++counter_;
            parent_[f] = f;
            size_[f] = 1;
            label_[f] = counter_;
            if (s != f) {
                parent_[s] = f;
                ++size_[f];
            }
        } else if (!hasF) {
            const int rs = Find(s);
            parent_[f] = rs;
            ++size_[rs];
        } else if (!hasS) {
            const int rf = Find(f);
            parent_[s] = rf;
            ++size_[rf];
        } else {
            const int rf = Find(f);
            const int rs = Find(s);
            if (rf != rs) {
                const int keep = label_[rf];
                const int big = size_[rf] >= size_[rs] ? rf : rs;
                const int small = big == rf ? rs : rf;
                parent_[small] = big;
                size_[big] += size_[small];
                label_[big] = keep;
            }
        }
    }

    // Group number of a node that some link has placed in a group.
    int GroupOf(int x) { return label_[Find(x)]; }

private:
    int Find(int x)
    {
        int root = x;
        while (parent_[root] != root)
            root = parent_[root];
        while (parent_[x] != root) {
            int next = parent_[x];
            parent_[x] = root;
            x = next;
        }
        return root;
    }

    std::vector<int> parent_;  // -1: in no group yet
    std::vector<int> size_;
    std::vector<int> label_;
    int counter_ = -1;
};

}  // namespace

std::map<std::string, int> Node2Cluster(const std::vector<std::string>& links, bool sorted)
{
    const LinkEndIndex indexed = IndexLinkEnds(links);
    LinkGroups groups(indexed.nodes.size());
    for (const auto& [f, s] : indexed.ends)
        groups.AddLink(f, s);

    if (sorted)
        std::cerr << " [i] sorted node2clust not yet implemented [i] \n";

    std::map<std::string, int> out;
    for (std::size_t i = 0; i < indexed.nodes.size(); ++i)
        out.emplace(indexed.nodes[i], groups.GroupOf(static_cast<int>(i)));
    return out;
}
