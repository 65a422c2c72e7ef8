#include "calc/imin.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// The links as integer node pairs with their strengths, built once per call
// so that every cluster evaluation is a union-find pass without strings.
struct PreparedLinks {
    std::vector<int32_t> a, b;
    std::vector<float> s;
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
    p.a.reserve(links.size());
    p.b.reserve(links.size());
    p.s.reserve(links.size());
    for (const auto& key : links) {
        std::vector<std::string> ends = SplitLink(key);
        // A key without the separator names one node: a link of it to itself.
        int32_t ia = id(ends[0]);
        int32_t ib = ends.size() > 1 ? id(ends[1]) : ia;
        auto it = strengths.find(key);
        p.a.push_back(ia);
        p.b.push_back(ib);
        p.s.push_back(it == strengths.end() ? 0.0f : it->second);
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
    for (std::size_t k = 0; k < p.s.size(); ++k) {
        if (!(p.s[k] >= imin)) continue;
        largest = std::max(largest, uf.Join(p.a[k], p.b[k]));
    }
    return largest;
}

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

float CalcIminCritical(const std::vector<std::string>& links, const std::map<std::string, float>& strengths,
                       int32_t nodeCount, int32_t digits)
{
    PreparedLinks p = PrepareLinks(links, strengths);
    auto lcs = [&](float imin) { return ClusterPercent(LargestCluster(p, imin), nodeCount); };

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
        std::vector<float> sorted;
        for (float v : p.s)
            if (!std::isnan(v)) sorted.push_back(v);
        std::sort(sorted.begin(), sorted.end());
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

std::vector<float> CalcLargestClusterProfile(const std::vector<std::string>& links,
                                             const std::map<std::string, float>& strengths,
                                             int32_t nodeCount, const std::vector<float>& imins)
{
    PreparedLinks p = PrepareLinks(links, strengths);
    std::vector<std::size_t> byStrength;
    for (std::size_t k = 0; k < p.s.size(); ++k)
        if (!std::isnan(p.s[k])) byStrength.push_back(k);
    std::stable_sort(byStrength.begin(), byStrength.end(),
                     [&](std::size_t x, std::size_t y) { return p.s[x] > p.s[y]; });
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
            while (next < byStrength.size() && p.s[byStrength[next]] >= imin) {
                std::size_t k = byStrength[next++];
                largest = std::max(largest, uf.Join(p.a[k], p.b[k]));
            }
        }
        result[idx] = ClusterPercent(largest, nodeCount);
    }
    return result;
}
