// Shared list helpers on network-sized inputs, and the linear-scan form they
// replace (for comparison only).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "util/linkkey.h"
#include "util/lists.h"
#include "util/strings.h"

namespace {

// The key depends only on i + offset, so two calls with the same n overlap where their index
// ranges do. Keys(1000, 0) covers 0 to 999 and Keys(1000, 500) covers 500 to 1499, which share 500
// keys.
std::vector<std::string> Keys(int n, int offset)
{
    std::vector<std::string> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i)
        keys.push_back(MakeLinkKey("A:PROA:L" + std::to_string(i + offset), "A:PROA:K" + std::to_string(i + offset + 3)));
    return keys;
}

// Sorts the keys into three lists: h[0] only in a, h[1] in both, h[2] only in b. Each key scans
// the other vector, so the work grows with the product of the two sizes.
void LinearCompare(const std::vector<std::string>& a, const std::vector<std::string>& b,
                   std::vector<std::vector<std::string>>& h)
{
    // The caller reuses h in every iteration; without this reset the lists would keep growing.
    h.assign(3, {});
    for (const auto& x : a)
        h[VecContains(b, x) ? 1 : 0].push_back(x);
    for (const auto& y : b)
        if (!VecContains(a, y))
            h[2].push_back(y);
}

void BM_CompareLists(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto a = Keys(n, 0);
    const auto b = Keys(n, n / 2);
    std::vector<std::vector<std::string>> h;
    for (auto _ : state) {
        CompareLists(a, b, h);
        benchmark::DoNotOptimize(h.data());
    }
}
BENCHMARK(BM_CompareLists)->Arg(1000)->Arg(10000);

void BM_CompareListsLinear(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const auto a = Keys(n, 0);
    const auto b = Keys(n, n / 2);
    std::vector<std::vector<std::string>> h;
    for (auto _ : state) {
        LinearCompare(a, b, h);
        benchmark::DoNotOptimize(h.data());
    }
}
BENCHMARK(BM_CompareListsLinear)->Arg(1000)->Arg(10000);

void BM_UniqueStrings(benchmark::State& state)
{
    auto a = Keys(static_cast<int>(state.range(0)), 0);
    // The copy is needed because a vector may not insert a range of its own elements: growing a
    // would invalidate the iterators. For 10000 the input becomes 20000 strings, each key twice.
    const auto b = a;
    a.insert(a.end(), b.begin(), b.end());
    for (auto _ : state)
        benchmark::DoNotOptimize(UniqueStrings(a));
}
BENCHMARK(BM_UniqueStrings)->Arg(10000);

void BM_Node2Cluster(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The fixed seed gives the same links in every run, so timings stay comparable. Ends are drawn
    // independently from n names, so repeated links and links from a node to itself can occur.
    std::mt19937 rng(1);
    std::vector<std::string> links;
    for (int i = 0; i < n; ++i)
        links.push_back(MakeLinkKey("N" + std::to_string(rng() % n), "N" + std::to_string(rng() % n)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Node2Cluster(links, false));
}
BENCHMARK(BM_Node2Cluster)->Arg(10000)->Arg(100000);

void BM_SplitWords(benchmark::State& state)
{
    const std::string line = "A:PROA:L29 A:PROA:K33 12.50 0.75 1 1 0 3";
    for (auto _ : state)
        benchmark::DoNotOptimize(Split(line, ""));
}
BENCHMARK(BM_SplitWords);

void BM_SplitLink(benchmark::State& state)
{
    const std::string key = MakeLinkKey("A:PROA:L29", "A:PROA:K33");
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitLink(key));
}
BENCHMARK(BM_SplitLink);

}  // namespace

BENCHMARK_MAIN();
