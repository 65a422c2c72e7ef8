// All-pairs shortest-path search: the program's search against the literal
// one (per-pair breadth-first search over the whole graph, dense O(n^2)
// Dijkstra, pair lists searched linearly), on sparse networks shaped like
// residue networks (a chain with short-range contacts, mean degree about
// 2.2): pieces of 50 nodes ("bfs", "force"), or one connected network
// ("connected_bfs", "connected_force"). Files are off; the path pool and
// statistics are filled.
//
// With TV_PATHS_BENCH_NET=file.vgr the network of that file is searched too
// ("file"), with the options of a plain -paths run, on 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "netfile/analysis_loader.h"
#include "paths/calc_paths.h"
#include "paths/path_options.h"
#include "tests/paths/reference_paths.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

VGRClass ChainNet(int n, bool connected = false)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pct(0, 99), hop(2, 12);
    VGRClass net;
    net.sName = "bench";
    net.iNumOfNets = 1;
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) ids.push_back("A:A:K" + std::to_string(i));
    auto link = [&](int a, int b) {
        std::string k = MakeLinkKey(ids[a], ids[b]);
        net.vsSeleLinks.push_back(k);
        net.mLinkForce[k] = static_cast<float>(1 + pct(rng) % 10);
        if (pct(rng) < 60) net.mLinkCorr[k] = 0.5f + static_cast<float>(pct(rng)) / 200.0f;
    };
    for (int i = 1; i < n; ++i)
        if (connected || i % 50 != 0) link(i - 1, i);
    for (int i = 0; i < n; ++i) {
        int j = i + hop(rng);
        if (pct(rng) < 25 && j < n && j / 50 == i / 50) link(i, j);
    }
    // Joined pieces: contacts between pieces far apart along the chain, as
    // folded chains have.
    const int pieces = n / 50;
    if (connected)
        for (int b = 0; b < pieces; ++b)
            for (int c = 0; c < 3; ++c) {
                int far = static_cast<int>(rng() % static_cast<unsigned>(pieces));
                if (far != b) link(b * 50 + pct(rng) % 50, far * 50 + pct(rng) % 50);
            }
    for (int i = 0; i < n; ++i)
        if (pct(rng) < 15) net.vsHubs.push_back(ids[i]);
    return net;
}

PathsFilter Filter(const std::string& weight)
{
    PathsFilter f;
    f.SetDefaults();
    f.sWeightType = weight;
    f.sCorrMode = "a1t";
    f.fMinCorr = 0.0f;
    return f;
}

void BM_Fast(benchmark::State& state, const std::string& weight, bool connected)
{
    SetDefaultEnv();
    VGRClass net = ChainNet(static_cast<int>(state.range(0)), connected);
    PathsSearchOptions o;
    o.bWriteFiles = false;
    o.iThreads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        CalcPathsRun(net, Filter(weight), o);
        benchmark::DoNotOptimize(net.iNumOfPaths);
    }
    state.counters["paths"] = static_cast<double>(net.iNumOfPaths);
    state.counters["avg_len"] = static_cast<double>(net.fAvgPathsLength);
}

void BM_Literal(benchmark::State& state, const std::string& weight)
{
    SetDefaultEnv();
    VGRClass net = ChainNet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ref::Run run = ref::CalcPathsRun(net, Filter(weight), false);
        benchmark::DoNotOptimize(run.table);
    }
    state.counters["paths"] = static_cast<double>(net.iNumOfPaths);
    state.counters["avg_len"] = static_cast<double>(net.fAvgPathsLength);
}

// A network file searched as -paths searches it (its own defaults, no files).
void BM_File(benchmark::State& state)
{
    SetDefaultEnv();
    const char* file = std::getenv("TV_PATHS_BENCH_NET");
    if (!file) {
        state.SkipWithError("TV_PATHS_BENCH_NET is not set");
        return;
    }
    VGRClass net;
    PathsScan scan;
    LoadRequest request;
    std::vector<std::string> words{file};
    request.applyOverrides = [&](AnalysisOptions& opts) { scan = ScanPathsOptions(words, opts); };
    LoadAnalysisNetwork(net, file, request);
    net.fMinCorr = scan.filter.fMinCorr;
    if (scan.filter.iPairStep == 0) scan.filter.iPairStep = GetPathsFilterAutoPairStep(net.iNumOfNodes, false);
    PathsSearchOptions o;
    o.bWriteFiles = false;
    o.iThreads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CalcPathsRun(net, scan.filter, o);
        benchmark::DoNotOptimize(net.iNumOfPaths);
    }
    state.counters["paths"] = static_cast<double>(net.iNumOfPaths);
    state.counters["avg_len"] = static_cast<double>(net.fAvgPathsLength);
}

BENCHMARK_CAPTURE(BM_Fast, bfs, std::string("no"), false)
    ->Args({250, 1})->Args({500, 1})->Args({5000, 1})->Args({5000, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Fast, force, std::string("force"), false)
    ->Args({250, 1})->Args({500, 1})->Args({5000, 1})->Args({5000, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Fast, connected_bfs, std::string("no"), true)
    ->Args({1600, 1})->Args({1600, 8})->Args({5000, 1})->Args({5000, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Fast, connected_force, std::string("force"), true)
    ->Args({5000, 1})->Args({5000, 8})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_File)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Literal, bfs, std::string("no"))->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Literal, force, std::string("force"))->Arg(250)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
