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

std::map<std::string, int> Node2Cluster(const std::vector<std::string>& links, bool sorted)
{
    // Nodes in order of first appearance, with their group number (-1: none).
    std::vector<std::string> nodes;
    std::unordered_map<std::string, int> index;
    std::vector<std::pair<int, int>> ends;
    ends.reserve(links.size());
    auto indexOf = [&](const std::string& id) {
        auto [it, isNew] = index.emplace(id, static_cast<int>(nodes.size()));
        if (isNew)
            nodes.push_back(id);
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
        ends.emplace_back(f, s);
    }

    // Groups are founded in link order and absorbed into the group of a
    // link's first end. A union-find keeps the node sets, and every set root
    // carries the group number the set shows; this gives the same numbers as
    // relabelling every member of the absorbed group in turn.
    std::vector<int> parent(nodes.size(), -1);  // -1: in no group yet
    std::vector<int> size(nodes.size(), 0);
    std::vector<int> label(nodes.size(), -1);
    auto find = [&](int x) {
        int root = x;
        while (parent[root] != root)
            root = parent[root];
        while (parent[x] != root) {
            int next = parent[x];
            parent[x] = root;
            x = next;
        }
        return root;
    };
    int counter = -1;
    for (const auto& [f, s] : ends) {
        const bool hasF = parent[f] >= 0;
        const bool hasS = parent[s] >= 0;
        if (!hasF && !hasS) {
            ++counter;
            parent[f] = f;
            size[f] = 1;
            label[f] = counter;
            if (s != f) {
                parent[s] = f;
                ++size[f];
            }
        } else if (!hasF) {
            const int rs = find(s);
            parent[f] = rs;
            ++size[rs];
        } else if (!hasS) {
            const int rf = find(f);
            parent[s] = rf;
            ++size[rf];
        } else {
            const int rf = find(f);
            const int rs = find(s);
            if (rf != rs) {
                const int keep = label[rf];
                const int big = size[rf] >= size[rs] ? rf : rs;
                const int small = big == rf ? rs : rf;
                parent[small] = big;
                size[big] += size[small];
                label[big] = keep;
            }
        }
    }

    if (sorted)
        std::cerr << " [i] sorted node2clust not yet implemented [i] \n";

    std::map<std::string, int> out;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        out.emplace(nodes[i], label[find(static_cast<int>(i))]);
    return out;
}
