// The packed correlation map against std::map<std::string, float> on random
// operation sequences, and the builder's combining rules against the plain
// map loops they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/corrpairsmap.h"
#include "util/linkkey.h"

namespace {

// The literal references: std::map, and for the builders, which take many
// values of few keys, a hash map put in byte order when it is compared.
using RefMap = std::map<std::string, float>;
using HashRef = std::unordered_map<std::string, float>;

std::vector<std::pair<std::string, float>> Entries(const CorrPairsMap& m)
{
    std::vector<std::pair<std::string, float>> out;
    for (const auto& [k, v] : m) out.emplace_back(k, v);
    return out;
}

// `want` holds the entries in ascending key order (a RefMap, or the sorted
// entries of a HashRef).
template <class Sorted>
void ExpectSame(const CorrPairsMap& got, const Sorted& want, const std::string& what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    auto w = want.begin();
    std::size_t i = 0;
    for (const auto& [k, v] : got) {
        ASSERT_EQ(k, w->first) << what << " entry " << i;
        ASSERT_EQ(v, w->second) << what << " key " << w->first;
        ++w, ++i;
    }
    // ForEachEntry walks the same sequence.
    w = want.begin();
    i = 0;
    got.ForEachEntry([&](const std::string& k, float v) {
        ASSERT_LT(i, want.size());
        EXPECT_EQ(k, w->first);
        EXPECT_EQ(v, w->second);
        ++w, ++i;
    });
    EXPECT_EQ(i, want.size()) << what;
    std::uint64_t bytes = 0;
    for (const auto& [k, v] : want) bytes += k.size();
    EXPECT_EQ(got.KeyBytes(), bytes) << what;
}

void ExpectSame(const CorrPairsMap& got, const HashRef& want, const std::string& what)
{
    std::vector<std::pair<std::string, float>> sorted(want.begin(), want.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    ExpectSame(got, sorted, what);
}

// Node names that stress the byte order: prefixes of one another, bytes at
// and around the separator, high bytes, the empty name.
std::string RandomName(std::mt19937& rng)
{
    static const std::vector<std::string> pool = {
        "A:ALA:1", "A:ALA:10", "A:ALA:100", "A:ALA:2", "B:GLY:1", "W:HOH:9999", "W:HOH:1",
        "", "x", "xy", std::string("x\x06", 2), std::string("x\x08", 2), "x\x7f", "x\xff",
        std::string("a\x07" "b", 3), "z", "zz", "LIG",
    };
    return pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(rng)];
}

std::string RandomKey(std::mt19937& rng)
{
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
        case 0: return RandomName(rng);                                                   // no separator
        case 1: return RandomName(rng) + '\x07' + RandomName(rng) + '\x07' + RandomName(rng);  // three pieces
        case 2: return RandomName(rng) + '\x07' + RandomName(rng);                       // either order
        default: return MakeLinkKey(RandomName(rng), RandomName(rng));
    }
}

}  // namespace

namespace {

// A random sequence of `steps` operations from `seed` on `m` and on
// std::map, then changes through iteration and removals: the two hold the
// same. About a third of the operations add keys out of order, which wait in
// the side map: a long run folds it into the packed table, at the map's own
// floor of 65536 keys, or many times over at a small one.
void ExpectRandomOperationsMatchStdMap(unsigned seed, int steps = 3000, CorrPairsMap m = CorrPairsMap())
{
    std::mt19937 rng(seed);
    RefMap ref;
    for (int s = 0; s < steps; ++s) {
        const std::string key = RandomKey(rng);
        const float v = static_cast<float>(std::uniform_int_distribution<int>(-50, 50)(rng)) / 8.0f;
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
            case 0:
            case 1:
            case 2: m[key] += v; ref[key] += v; break;
            case 3: m.emplace(key, v); ref.emplace(key, v); break;
            case 4: EXPECT_EQ(m.erase(key), ref.erase(key)); break;
            case 5: {
                const auto it = m.find(key);
                const auto rt = ref.find(key);
                ASSERT_EQ(it == m.end(), rt == ref.end()) << key;
                if (rt != ref.end()) {
                    EXPECT_EQ(it->first, key);
                    EXPECT_EQ(it->second, rt->second);
                }
                EXPECT_EQ(m.count(key), ref.count(key));
                break;
            }
            case 6:
                if (ref.count(key) != 0) {
                    EXPECT_EQ(m.at(key), ref.at(key));
                }
                break;
            default: {
                // An ascending run of new keys, as the loaders and the
                // consensus add them: the append path.
                std::string k = MakeLinkKey("Q" + std::to_string(s), "R");
                m[k] = v;
                ref[k] = v;
            }
        }
    }
    ExpectSame(m, ref, "seed " + std::to_string(seed));
    // Values changed through iteration, then a removal by value.
    for (auto& [k, v] : m) v = v / 3.0f;
    for (auto& [k, v] : ref) v = v / 3.0f;
    EXPECT_EQ(m.EraseIf([](const auto& e) { return e.second < 0.0f; }),
              std::erase_if(ref, [](const auto& e) { return e.second < 0.0f; }));
    ExpectSame(m, ref, "after erase_if, seed " + std::to_string(seed));
    // A removal by node name: the pairs with an end that begins with "Q".
    auto q = [](std::string_view name) { return !name.empty() && name[0] == 'Q'; };
    EXPECT_EQ(m.EraseWithEndIf(q), std::erase_if(ref, [&q](const auto& e) {
                  const auto [a, b] = LinkEnds(e.first);
                  return q(a) || q(b);
              }));
    ExpectSame(m, ref, "after the removal by name, seed " + std::to_string(seed));
    const CorrPairsMap copy = m;
    EXPECT_TRUE(copy == m);
    if (!ref.empty()) {
        CorrPairsMap other = m;
        other[ref.begin()->first] += 1.0f;
        EXPECT_FALSE(other == m);
    }
}

}  // namespace

// Seeds 1..40: every fourth a long run, which folds the side map.
TEST(CorrPairsMap, RandomOperationsMatchStdMap)
{
    for (unsigned seed = 1; seed <= 40; ++seed)
        if (seed % 4 != 0) ExpectRandomOperationsMatchStdMap(seed);
}

// The long runs fold at a floor of 256 keys: first at the floor, then, once
// the packed table holds more than 1024 pairs, at a quarter of it, as a large
// map does. One run folds at the map's own floor.
TEST(CorrPairsMap, LongRandomOperationsMatchStdMap)
{
    for (unsigned seed = 4; seed <= 20; seed += 4) ExpectRandomOperationsMatchStdMap(seed, 20000, CorrPairsMap(256));
    ExpectRandomOperationsMatchStdMap(4, 400000);
}

TEST(CorrPairsMap, MoreLongRandomOperationsMatchStdMap)
{
    for (unsigned seed = 24; seed <= 40; seed += 4)
        ExpectRandomOperationsMatchStdMap(seed, 20000, CorrPairsMap(256));
}

TEST(CorrPairsMap, FindAndEndAgreeOnEmptyAndMissing)
{
    CorrPairsMap m;
    EXPECT_TRUE(m.empty());
    EXPECT_TRUE(m.find("a\x07" "b") == m.end());
    EXPECT_THROW(m.at("a\x07" "b"), std::out_of_range);
    m["b\x07" "c"] = 1.0f;
    m["a"] = 2.0f;  // no separator: kept aside, still in key order
    EXPECT_EQ(Entries(m), (std::vector<std::pair<std::string, float>>{{"a", 2.0f}, {"b\x07" "c", 1.0f}}));
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.begin() == m.end());
}

// The builder against the map loops: sum from 0, mean by a float count,
// maximum from 0, first and last value of a key.
TEST(CorrPairsMap, BuilderCombinesLikeTheMapLoops)
{
    using Combine = CorrPairsMap::Builder::Combine;
    for (Combine c : {Combine::Sum, Combine::Avg, Combine::Max, Combine::First, Combine::Last}) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            std::mt19937 rng(seed * 7 + static_cast<unsigned>(c));
            CorrPairsMap::Builder b(c);
            HashRef ref, count;
            const int n = seed == 10 ? 300000 : 2000;
            for (int i = 0; i < n; ++i) {
                const std::string key = RandomKey(rng);
                const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
                b.AddKey(key, v);
                const bool fresh = ref.count(key) == 0;
                float& r = ref[key];
                switch (c) {
                    case Combine::Sum: r += v; break;
                    case Combine::Avg: r += v; count[key] += 1.0f; break;
                    case Combine::Max: if (v > r) r = v; break;
                    case Combine::First: if (fresh) r = v; break;
                    case Combine::Last: r = v; break;
                }
            }
            if (c == Combine::Avg)
                for (auto& [k, v] : ref) v = v / count[k];
            EXPECT_EQ(b.Added(), static_cast<std::size_t>(n));
            ExpectSame(b.Finish(), ref, "combine " + std::to_string(static_cast<int>(c)) + " seed " + std::to_string(seed));
        }
    }
}

namespace {

// The builder fed through AddIds with ends in ascending order, in chunks of
// a few pairs (sorted, unsorted, repeated keys across chunk ends) and of
// the default size: the map of the keys MakeLinkKey makes, combined in the
// order the pairs came.
TEST(CorrPairsMap, BuilderOfInternedEndsMatchesTheMapLoops)
{
    using Builder = CorrPairsMap::Builder;
    struct Case {
        const char* what;
        std::size_t chunk;
        int pairs;
        bool inOrder;  // pairs added in ascending key order already
        Builder::Combine combine;
    } cases[] = {
        {"one pair a chunk", 1, 400, false, Builder::Combine::Sum},
        {"small chunks", 7, 5000, false, Builder::Combine::Avg},
        {"small chunks in order", 7, 5000, true, Builder::Combine::Sum},
        {"chunk of the pairs", 5000, 5000, false, Builder::Combine::Max},
        {"default chunks", Builder::kChunkPairs, 20000, false, Builder::Combine::First},
        {"default chunks in order", Builder::kChunkPairs, 20000, true, Builder::Combine::Last},
    };
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("A:RES:" + std::to_string(i * 37 % 61));
    names.push_back("A:RES:1");  // once more: one id for both
    for (const Case& c : cases) {
        std::mt19937 rng(static_cast<unsigned>(c.pairs) + static_cast<unsigned>(c.chunk));
        Builder b(c.combine, Builder::Ends::Ascending, c.chunk);
        std::vector<std::uint32_t> ids;
        for (const std::string& n : names) ids.push_back(b.Intern(n));
        EXPECT_EQ(ids.back(), ids[static_cast<std::size_t>(std::find(names.begin(), names.end(), "A:RES:1") - names.begin())]);
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (int k = 0; k < c.pairs; ++k) pairs.emplace_back(rng() % names.size(), rng() % names.size());
        if (c.inOrder)
            std::sort(pairs.begin(), pairs.end(), [&](const auto& x, const auto& y) {
                return MakeLinkKey(names[x.first], names[x.second]) < MakeLinkKey(names[y.first], names[y.second]);
            });
        HashRef ref, count;
        for (const auto& [i, j] : pairs) {
            const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            b.AddIds(ids[i], ids[j], v);
            const std::string key = MakeLinkKey(names[i], names[j]);
            const bool fresh = ref.count(key) == 0;
            float& r = ref[key];
            switch (c.combine) {
                case Builder::Combine::Sum: r += v; break;
                case Builder::Combine::Avg: r += v; count[key] += 1.0f; break;
                case Builder::Combine::Max: if (v > r) r = v; break;
                case Builder::Combine::First: if (fresh) r = v; break;
                case Builder::Combine::Last: r = v; break;
            }
        }
        if (c.combine == Builder::Combine::Avg)
            for (auto& [k, v] : ref) v = v / count[k];
        EXPECT_EQ(b.Added(), static_cast<std::size_t>(c.pairs)) << c.what;
        ExpectSame(b.Finish(), ref, c.what);
        EXPECT_EQ(b.Added(), 0u) << c.what;
    }
}

// Keys added as text in chunks of a few pairs, odd keys among them: the same
// map as one builder of the default chunk size makes.
TEST(CorrPairsMap, BuilderChunksDoNotChangeTheMap)
{
    using Builder = CorrPairsMap::Builder;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
        std::mt19937 rng(static_cast<unsigned>(chunk));
        Builder small(Builder::Combine::Sum, Builder::Ends::AsGiven, chunk), whole(Builder::Combine::Sum);
        small.Reserve(10);
        for (int k = 0; k < 3000; ++k) {
            const std::string key = RandomKey(rng);
            const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            small.AddKey(key, v);
            whole.AddKey(key, v);
        }
        const CorrPairsMap a = small.Finish(), b = whole.Finish();
        EXPECT_TRUE(a == b) << "chunks of " << chunk;
        EXPECT_EQ(Entries(a), Entries(b)) << "chunks of " << chunk;
    }
}

}  // namespace
