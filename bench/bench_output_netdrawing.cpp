// Viewer-script drawing of a large network: a 5,000-node, 30,000-link network
// with 500 hubs, drawn as the PyMOL, VMD and pv scripts and the pv side file.
// The class step is also timed in the literal way (a copy of the network for
// every class call and a linear search of the hub list per node), and the
// meta-path drawing through dot is timed per picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/class_lists.h"
#include "output/colors.h"
#include "output/metapathgraph.h"
#include "output/netdrawing.h"
#include "output/draw_runner.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "lifecycle/scratch.h"

namespace {

VGRClass BigNetwork(int nodes, int links, int hubs, unsigned seed)
{
    std::mt19937 rng(seed);
    VGRClass net;
    net.sName = "bench";
    net.sMapPdb = "bench.pdb";
    for (int i = 0; i < nodes; ++i) {
        const std::string id = "A:P:L" + std::to_string(i + 1);
        net.vsNodes.push_back(id);
        auto& a = net.mNodeAttribs["bench.pdb"][id];
        a["seg"] = "P";
        a["chn"] = "A";
        a["pos"] = std::to_string(i + 1);
        a["atm"] = "CA";
        net.mNodeComm[id] = 1 + static_cast<int>(rng() % 80);
        net.mNodeForce[id] = static_cast<float>(rng() % 2000) / 100.0f;
    }
    std::vector<int> order(nodes);
    for (int i = 0; i < nodes; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int h = 0; h < hubs; ++h) net.vsHubs.push_back(net.vsNodes[order[h]]);
    std::uniform_int_distribution<int> pick(0, nodes - 1);
    while (static_cast<int>(net.vsLinks.size()) < links) {
        const int a = pick(rng), b = pick(rng);
        if (a == b) continue;
        const std::string key = MakeLinkKey(net.vsNodes[a], net.vsNodes[b]);
        if (net.mLinkForce.count(key)) continue;
        net.vsLinks.push_back(key);
        net.mLinkForce[key] = static_cast<float>(rng() % 1500) / 100.0f;
        net.mLinkComm[key] = 1 + static_cast<int>(rng() % 80);
    }
    return net;
}

const VGRClass& Network()
{
    static const VGRClass net = BigNetwork(5000, 30000, 500, 1234);
    return net;
}

void BM_WriteNetDrawing(benchmark::State& state)
{
    SetDefaultEnv();
    ScriptSettings settings;
    settings.bInfoFile = true;
    const VGRClass& net = Network();
    ScratchDir dir;
    for (auto _ : state) {
        for (const char* f : {"pml", "vmd", "pv"})
            WriteNetDrawing(dir.File(std::string("net.") + f), f, net, net.vsLinks, net.vsNodes, "comm", "fix", settings);
    }
}
BENCHMARK(BM_WriteNetDrawing)->Unit(benchmark::kMillisecond);

// The same texts built in memory only.
void BM_BuildNetDrawing(benchmark::State& state)
{
    SetDefaultEnv();
    ScriptSettings settings;
    settings.bInfoFile = true;
    const VGRClass& net = Network();
    for (auto _ : state) {
        for (const char* f : {"pml", "vmd", "pv"})
            benchmark::DoNotOptimize(BuildNetDrawing(std::string("net.") + f, f, net, net.vsLinks, net.vsNodes, "comm", "fix", settings));
    }
}
BENCHMARK(BM_BuildNetDrawing)->Unit(benchmark::kMillisecond);

// The class step of one drawing as WriteNetDrawing does it.
void BM_ClassesFast(benchmark::State& state)
{
    SetDefaultEnv();
    const VGRClass& net = Network();
    for (auto _ : state) {
        benchmark::DoNotOptimize(GetColorClasses(net.vsLinks, net, "link", "comm"));
        benchmark::DoNotOptimize(GetSizeClasses(net.vsLinks, net, "link", "fix"));
        benchmark::DoNotOptimize(GetColorClasses(net.vsNodes, net, "node", "comm"));
        benchmark::DoNotOptimize(GetSizeClasses(net.vsNodes, net, "node", "fix"));
    }
}
BENCHMARK(BM_ClassesFast)->Unit(benchmark::kMillisecond);

// The class step of one drawing as the drawing walks it: one class per list
// entry, no class maps.
void BM_ClassListsFast(benchmark::State& state)
{
    SetDefaultEnv();
    const VGRClass& net = Network();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ColorClassList(net.vsLinks, net, "link", "comm"));
        benchmark::DoNotOptimize(SizeClassList(net.vsLinks, net, "link", "fix"));
        benchmark::DoNotOptimize(ColorClassList(net.vsNodes, net, "node", "comm"));
        benchmark::DoNotOptimize(SizeClassList(net.vsNodes, net, "node", "fix"));
    }
}
BENCHMARK(BM_ClassListsFast)->Unit(benchmark::kMillisecond);

// The literal class step: every call gets its own copy of the network, and
// the fixed node sizes search the hub list linearly.
std::map<std::string, std::string> LiteralFixedNodeSizes(const std::vector<std::string>& nodes, VGRClass net)
{
    std::map<std::string, std::string> classes;
    for (const std::string& n : nodes) {
        const bool hub = std::find(net.vsHubs.begin(), net.vsHubs.end(), n) != net.vsHubs.end();
        classes[n] = hub ? "hub_fixed_size_value" : "node_fixed_size_value";
    }
    return classes;
}

void BM_ClassesLiteral(benchmark::State& state)
{
    SetDefaultEnv();
    const VGRClass& net = Network();
    for (auto _ : state) {
        {
            const VGRClass copy = net;
            benchmark::DoNotOptimize(GetColorClasses(net.vsLinks, copy, "link", "comm"));
        }
        {
            const VGRClass copy = net;
            benchmark::DoNotOptimize(GetSizeClasses(net.vsLinks, copy, "link", "fix"));
        }
        {
            const VGRClass copy = net;
            benchmark::DoNotOptimize(GetColorClasses(net.vsNodes, copy, "node", "comm"));
        }
        benchmark::DoNotOptimize(LiteralFixedNodeSizes(net.vsNodes, net));
    }
}
BENCHMARK(BM_ClassesLiteral)->Unit(benchmark::kMillisecond);

// One meta-path picture through dot, 100 times.
void BM_MetaPathThroughDot(benchmark::State& state)
{
    SetDefaultEnv();
    VGRClass net = BigNetwork(60, 80, 6, 99);
    net.vsPathsLinks = net.vsLinks;
    ScratchDir dir;
    net.sBaseName = dir.File("mp");
    for (auto _ : state) WriteMetaPaths2D(net, "auto");
}
BENCHMARK(BM_MetaPathThroughDot)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
