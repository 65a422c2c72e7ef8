// The writers of the structure-graph command on one loaded network, handed
// the network by const reference (as the command does) or, as a written-out
// alternative, each given a fresh copy made just before the call.
//
//   TV_PSG_BENCH_NET=/path/net.vgr build/bench/bench_psg_writers
//
// The network file is loaded once; the outputs go to a scratch directory.
// Without the variable the benchmarks report an error and do nothing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "netfile/analysis_loader.h"
#include "output/corrpairs.h"
#include "output/infotables.h"
#include "output/netdrawing.h"
#include "psg/nettables.h"
#include "util/globalenv.h"

namespace {

// Compares writers that share one network with writers that each get their own copy. Network()
// loads on the first call that finds the variable set and afterwards returns the same object; a
// null return makes the benchmark skip. BM_PsgWriters then moves into a scratch directory and runs
// RunWriters, where one helper hands over either the shared network or a new copy, so the two
// variants differ in nothing else. BM_NetworkCopy times a single copy, to set beside that
// difference.
const VGRClass* Network()
{
    static VGRClass net;
    static bool loaded = false;
    if (!loaded) {
        const char* file = std::getenv("TV_PSG_BENCH_NET");
        if (file == nullptr) return nullptr;
        SetDefaultEnv();
        LoadAnalysisNetwork(net, file);
        // The name has no directory, so files named from it land in the current directory, which
        // InScratch has changed by then.
        net.sBaseName = "bench";
        loaded = true;
    }
    return &net;
}

// Keeps the process in its own directory for as long as the object lives; the process id in the
// name keeps parallel runs apart.
struct InScratch {
    InScratch() : old(std::filesystem::current_path())
    {
        dir = std::filesystem::temp_directory_path() / ("psgbench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~InScratch()
    {
        // Step out first, so that the directory being removed is not the current one.
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path old, dir;
};

template <bool kCopy>
void RunWriters(const VGRClass& net)
{
    auto pass = [&](auto&& write) {
        if constexpr (kCopy) {
            // Made just before the call and destroyed just after it, so both costs are timed.
            const VGRClass copy(net);
            write(copy);
        } else {
            write(net);
        }
    };
    pass([](const VGRClass& n) { WriteNetTables(n); });
    pass([](const VGRClass& n) { WriteNetInfoFiles(n); });
    pass([](const VGRClass& n) { WriteCorrPairsDist(n, ""); });
    // These lists come from the shared network in both variants, so they cost the same in each.
    const std::vector<std::string> commLinks = net.GetCommLinks();
    const std::vector<std::string> commNodes = GetNodesFromLinks(commLinks);
    const std::vector<std::string> hubLinks = net.GetHubLinks();
    const std::vector<std::string> hubNodes = GetNodesFromLinks(hubLinks);
    // Four drawings per format: with three formats, the copying variant makes 3 + 4 * 3 = 15
    // copies a pass.
    for (const std::string& f : vgrenv.vsOut3DFormatVect) {
        pass([&](const VGRClass& n) { WriteNetDrawing("b_comms." + f, f, n, commLinks, commNodes, "comm", "comm", ScriptSettings{}); });
        pass([&](const VGRClass& n) {
            WriteNetDrawing("b_links." + f, f, n, n.vsSeleLinks, n.vsSeleNodes, "force", "force", ScriptSettings{});
        });
        pass([&](const VGRClass& n) { WriteNetDrawing("b_hlinks." + f, f, n, hubLinks, hubNodes, "force", "force", ScriptSettings{}); });
        pass([&](const VGRClass& n) { WriteNetDrawing("b_hubs." + f, f, n, {}, n.vsHubs, "force", "force", ScriptSettings{}); });
    }
}

template <bool kCopy>
void BM_PsgWriters(benchmark::State& state)
{
    const VGRClass* net = Network();
    if (net == nullptr) {
        state.SkipWithError("set TV_PSG_BENCH_NET to a network file");
        return;
    }
    // Entered after Network(), so a relative path in the variable is still resolved against the
    // starting directory.
    InScratch scratch;
    for (auto _ : state) RunWriters<kCopy>(*net);
    state.counters["links"] = static_cast<double>(net->vsSeleLinks.size());
    state.counters["corrs"] = static_cast<double>(net->mLinkCorr.size());
}

BENCHMARK_TEMPLATE(BM_PsgWriters, false)->Name("PsgWriters/ConstRef")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_TEMPLATE(BM_PsgWriters, true)->Name("PsgWriters/CopyPerWriter")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One copy of the network alone.
void BM_NetworkCopy(benchmark::State& state)
{
    const VGRClass* net = Network();
    if (net == nullptr) {
        state.SkipWithError("set TV_PSG_BENCH_NET to a network file");
        return;
    }
    for (auto _ : state) {
        VGRClass copy(*net);
        benchmark::DoNotOptimize(copy.vsLinks.data());
    }
}
BENCHMARK(BM_NetworkCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
