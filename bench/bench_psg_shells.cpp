// The layer walk of the 2D shells on one loaded network: the indexed walk
// that the drawing uses, against the walk written out as the layer rule
// states it (GetNextShellNodes over the whole layer list once per layer,
// layer list and link list copied into every call, then GetNextShellLinks).
//
//   TV_PSG_BENCH_NET=/path/net.vgr build/bench/bench_psg_shells
//
// The root is the first hub (the first row of the hub table); the radius is 5.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "netfile/analysis_loader.h"
#include "network/shells.h"
#include "psg/shell2d.h"
#include "util/globalenv.h"

namespace {

struct Input {
    VGRClass net;
    std::string root;
};

const Input* Load()
{
    static Input in;
    static bool loaded = false;
    if (!loaded) {
        const char* file = std::getenv("TV_PSG_BENCH_NET");
        if (file == nullptr) return nullptr;
        SetDefaultEnv();
        LoadAnalysisNetwork(in.net, file);
        if (!in.net.vsHubs.empty()) in.root = in.net.vsHubs.front();
        loaded = true;
    }
    return &in;
}

constexpr int kRadius = 5;

void BM_ShellLayersIndexed(benchmark::State& state)
{
    const Input* in = Load();
    if (in == nullptr) {
        state.SkipWithError("set TV_PSG_BENCH_NET to a network file");
        return;
    }
    for (auto _ : state) {
        ShellLayers s = BuildShellLayers(in->net.vsSeleLinks, {in->root}, kRadius);
        benchmark::DoNotOptimize(s.vsDrawnLinks.data());
        state.counters["drawn"] = static_cast<double>(s.vsDrawnLinks.size());
    }
}
BENCHMARK(BM_ShellLayersIndexed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShellLayersAsWritten(benchmark::State& state)
{
    const Input* in = Load();
    if (in == nullptr) {
        state.SkipWithError("set TV_PSG_BENCH_NET to a network file");
        return;
    }
    for (auto _ : state) {
        std::vector<std::vector<std::string>> layers{{in->root}};
        for (int k = 0; k < kRadius; ++k) {
            const std::vector<std::vector<std::string>> layersCopy = layers;
            const std::vector<std::string> linksCopy = in->net.vsSeleLinks;
            layers.push_back(GetNextShellNodes(layersCopy, linksCopy));
        }
        const std::vector<std::string> linksCopy = in->net.vsSeleLinks;
        std::vector<std::string> shellLinks = GetNextShellLinks(layers, linksCopy);
        benchmark::DoNotOptimize(shellLinks.data());
    }
}
BENCHMARK(BM_ShellLayersAsWritten)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
