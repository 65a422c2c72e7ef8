#include "contacts/imin.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// The links as integer node pairs with their strengths, built once per call
// so that every cluster evaluation is a union-find pass without strings.
struct PreparedLinks {
    std::vector<IdLink> links;
    int32_t nodes = 0;
};

PreparedLinks PrepareLinks(const std::vector<std::string>& links, const std::map<std::string, float>& strengths)
{
    PreparedLinks p;
    std::unordered_map<std::string, int32_t> ids;
    auto id = [&](const std::string& name) {
        auto [it, fresh] = ids.try_emplace(name, p.nodes);
        if (fresh) ++p.nodes;
        return it->second;
    };
    p.links.reserve(links.size());
    for (const auto& key : links) {
        std::vector<std::string> ends = SplitLink(key);
        // A key without the separator names one node: a link of it to itself.
        int32_t ia = id(ends[0]);
        int32_t ib = ends.size() > 1 ? id(ends[1]) : ia;
        auto it = strengths.find(key);
        p.links.push_back({ia, ib, it == strengths.end() ? 0.0f : it->second});
    }
    return p;
}

class UnionFind {
public:
    explicit UnionFind(int32_t n) : parent_(n), size_(n, 1) { std::iota(parent_.begin(), parent_.end(), 0); }
    int32_t Find(int32_t x)
    {
        while (parent_[x] != x) {
            parent_[x] = parent_[parent_[x]];
            x = parent_[x];
        }
        return x;
    }
    // Joins the groups of x and y and returns the size of the joined group.
    int32_t Join(int32_t x, int32_t y)
    {
        x = Find(x);
        y = Find(y);
        if (x == y) return size_[x];
        if (size_[x] < size_[y]) std::swap(x, y);
        parent_[y] = x;
        size_[x] += size_[y];
        return size_[x];
    }

private:
    std::vector<int32_t> parent_;
    std::vector<int32_t> size_;
};

// Node count of the largest cluster of the links with strength >= imin.
int32_t LargestCluster(const PreparedLinks& p, float imin)
{
    UnionFind uf(p.nodes);
    int32_t largest = 0;
    for (const IdLink& l : p.links) {
        if (!(l.s >= imin)) continue;
        largest = std::max(largest, uf.Join(l.a, l.b));
    }
    return largest;
}

// Largest clusters of one link set at many cut-offs: the links sorted by
// decreasing strength, so that the links selected at any cut-off are a
// prefix, and one union-find pass over them that keeps the largest cluster
// after every prefix; a cut-off is then a search for its prefix.
class StrengthOrderedClusters {
public:
    explicit StrengthOrderedClusters(const std::vector<IdLink>& links)
    {
        std::size_t universe = 0;
        for (const IdLink& l : links) {
            if (l.a < 0 || l.b < 0) throw std::invalid_argument("negative node id in a link list");
            universe = std::max({universe, static_cast<std::size_t>(l.a) + 1, static_cast<std::size_t>(l.b) + 1});
            if (!std::isnan(l.s)) byStrength_.push_back(l);
        }
        std::sort(byStrength_.begin(), byStrength_.end(), [](const IdLink& x, const IdLink& y) { return x.s > y.s; });
        std::vector<int32_t> parent(universe), size(universe, 1);
        std::iota(parent.begin(), parent.end(), 0);
        const auto find = [&parent](int32_t x) {
            while (parent[static_cast<std::size_t>(x)] != x) {
                parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
                x = parent[static_cast<std::size_t>(x)];
            }
            return x;
        };
        largestAfter_.reserve(byStrength_.size() + 1);
        largestAfter_.push_back(0);
        int32_t largest = 0;
        for (const IdLink& l : byStrength_) {
            int32_t ra = find(l.a), rb = find(l.b);
            if (ra != rb) {
                if (size[static_cast<std::size_t>(ra)] < size[static_cast<std::size_t>(rb)]) std::swap(ra, rb);
                parent[static_cast<std::size_t>(rb)] = ra;
                size[static_cast<std::size_t>(ra)] += size[static_cast<std::size_t>(rb)];
            }
            largest = std::max(largest, size[static_cast<std::size_t>(ra)]);
            largestAfter_.push_back(largest);
        }
    }

    // The strengths that are numbers, in increasing order.
    std::vector<float> AscendingStrengths() const
    {
        std::vector<float> out;
        out.reserve(byStrength_.size());
        for (auto it = byStrength_.rbegin(); it != byStrength_.rend(); ++it) out.push_back(it->s);
        return out;
    }

    // Node count of the largest cluster of the links with strength >= imin.
    int32_t Largest(float imin) const
    {
        const auto end = std::partition_point(byStrength_.begin(), byStrength_.end(),
                                              [imin](const IdLink& l) { return l.s >= imin; });
        return largestAfter_[static_cast<std::size_t>(end - byStrength_.begin())];
    }

private:
    std::vector<IdLink> byStrength_;
    std::vector<int32_t> largestAfter_;  // [k]: after the first k links of byStrength_
};

float ClusterPercent(int32_t largest, int32_t nodeCount)
{
    return Percent(static_cast<float>(largest), static_cast<float>(nodeCount));
}

}  // namespace

float CalcLargestClusterSize(std::vector<std::string> links, std::map<std::string, float> strengths,
                             int32_t nodeCount, float imin)
{
    PreparedLinks p = PrepareLinks(links, strengths);
    return ClusterPercent(LargestCluster(p, imin), nodeCount);
}

float CalcIminCriticalById(const std::vector<IdLink>& links, int32_t nodeCount, int32_t digits)
{
    StrengthOrderedClusters clusters(links);
    auto lcs = [&](float imin) { return ClusterPercent(clusters.Largest(imin), nodeCount); };

    float power = static_cast<float>(std::pow(10.0, static_cast<double>(static_cast<float>(digits))));
    float step = 1.0f / power;

    float l0 = lcs(0.0f);
    float half = l0 * 0.5f;

    float current = 5.0f;
    if (step < 999.999f) {
        float low = 0.0f, high = 10.0f, previous = 10.0f;
        current = 5.0f;
        float d = 0.0f;
        do {
            float l = lcs(current);
            d = std::fabs(previous - current);
            if (l > half) {
                previous = current;
                low = current;
                current = static_cast<float>(static_cast<double>(high - current) * 0.5 + static_cast<double>(current));
            } else {
                previous = current;
                high = current;
                current = static_cast<float>(static_cast<double>(current - low) * 0.5 + static_cast<double>(low));
            }
        } while (d > step);
    }

    float inv = 1.0f / step;
    float g = std::floor(current * inv + 0.5f) / inv;
    float imin = g - (step * 3.0f);

    // The scan climbs one step at a time while the largest cluster stays
    // above half. The cluster can only change when the cut-off passes a
    // strength, so it is evaluated again only then; the cut-off itself is
    // still accumulated step by step. The scan also stops when a step no
    // longer moves the value (a zero or non-finite step, or infinite
    // strengths that keep the cluster above half), so it ends for every input.
    if (half > 0.0f && step > 0.0f && std::isfinite(step)) {
        const std::vector<float> sorted = clusters.AscendingStrengths();
        float l = 0.0f;
        bool known = false;
        float validUpTo = 0.0f;  // l holds for every cut-off up to this value
        do {
            if (!known || !(imin <= validUpTo)) {
                l = lcs(imin);
                auto it = std::lower_bound(sorted.begin(), sorted.end(), imin);
                validUpTo = it == sorted.end() ? std::numeric_limits<float>::infinity() : *it;
                known = true;
            }
            float next = imin + step;
            if (!(next > imin)) {
                imin = next;
                break;
            }
            imin = next;
        } while (l > half);
    }
    return (imin - step) - step;
}

float CalcIminCritical(const std::vector<std::string>& links, const std::map<std::string, float>& strengths,
                       int32_t nodeCount, int32_t digits)
{
    return CalcIminCriticalById(PrepareLinks(links, strengths).links, nodeCount, digits);
}

std::vector<float> CalcLargestClusterProfile(const std::vector<std::string>& links,
                                             const std::map<std::string, float>& strengths,
                                             int32_t nodeCount, const std::vector<float>& imins)
{
    PreparedLinks p = PrepareLinks(links, strengths);
    std::vector<std::size_t> byStrength;
    for (std::size_t k = 0; k < p.links.size(); ++k)
        if (!std::isnan(p.links[k].s)) byStrength.push_back(k);
    std::stable_sort(byStrength.begin(), byStrength.end(),
                     [&](std::size_t x, std::size_t y) { return p.links[x].s > p.links[y].s; });
    std::vector<std::size_t> order(imins.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        // NaN cut-offs select nothing: place them first (largest) so that they
        // see an empty link set.
        if (std::isnan(imins[x])) return !std::isnan(imins[y]);
        if (std::isnan(imins[y])) return false;
        return imins[x] > imins[y];
    });

    std::vector<float> result(imins.size(), 0.0f);
    UnionFind uf(p.nodes);
    int32_t largest = 0;
    std::size_t next = 0;
    for (std::size_t idx : order) {
        float imin = imins[idx];
        if (!std::isnan(imin)) {
            while (next < byStrength.size() && p.links[byStrength[next]].s >= imin) {
                const IdLink& l = p.links[byStrength[next++]];
                largest = std::max(largest, uf.Join(l.a, l.b));
            }
        }
        result[idx] = ClusterPercent(largest, nodeCount);
    }
    return result;
}

bool ReadIminType(const std::string& text, bool& average, float& fixed)
{
    if (text == "AVGVAL" || text == "avgval") {
        average = true;
        return true;
    }
    char* end = nullptr;
    const float value = static_cast<float>(std::strtod(text.c_str(), &end));
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return false;
    average = false;
    fixed = value;
    return true;
}
