// The steps of the network difference on two large networks named by the
// environment (TV_VGRDIFF_NET1, TV_VGRDIFF_NET2; bench/vgrdiff_runs.sh makes
// them from the tiled structure of bench/make_fixtures.py, the second with
// every third link strength halved):
//   - loading as the command does (each file read once, the selections with
//     and without the thresholds parsed from the bytes in memory) against the
//     three loads as written (a scratch load for the kind, the load, the
//     reload without thresholds);
//   - the split into own and shared items, hash sets against list searches;
//   - the graphlet agreement of the selected links with the library's
//     counters, on the whole networks and on a 500-node cut, and the literal
//     loops of the test reference on the same cut, once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "compare/vgrdiff_calc.h"
#include "netfile/analysis_defaults.h"
#include "netfile/loadsteps.h"
#include "netfile/netio.h"
#include "topology/cliques.h"
#include "topology/graphlets.h"
#include "topology/orbit_engine.h"
#include "util/strings.h"

#include "../tests/topology/reference.cpp"

namespace {

std::string NetFile(int i)
{
    const char* v = std::getenv(i == 0 ? "TV_VGRDIFF_NET1" : "TV_VGRDIFF_NET2");
    return v == nullptr ? std::string() : std::string(v);
}

struct Loaded {
    VGRClass net, full;
};

// The command's way: one read, the kind from the header, two parses.
Loaded LoadOnce(const std::string& file)
{
    Loaded l;
    const std::string bytes = ReadNetworkFileBytes(file, "unable to open vgr file: " + file);
    const NetworkKindFields f = KindFieldsOfContent(bytes, file);
    const AnalysisOptions o = DefaultOptionsOfKind(NetworkKindOf(f.iNumOfFrames, f.sType));
    l.net.Clear();
    LoadNetworkFromMemory(l.net, bytes, file, {o.sMergeClust, o.bGlyFlag, "", "", o.fMinFreq, o.fMinCons});
    l.full.Clear();
    LoadNetworkFromMemory(l.full, bytes, file, {o.sMergeClust, o.bGlyFlag, "", "", 0.0f, 0.0f});
    return l;
}

// As written: a scratch load for the kind, the load, the reload.
Loaded LoadThreeTimes(const std::string& file)
{
    Loaded l;
    VGRClass scratch;
    LoadNetwork(scratch, file, {"no", true, "", "", -1.0f, -1.0f});
    const AnalysisOptions o = DefaultOptionsOfKind(NetworkKindOf(scratch.iNumOfFrames, scratch.sType));
    l.net.Clear();
    LoadNetwork(l.net, file, {o.sMergeClust, o.bGlyFlag, "", "", o.fMinFreq, o.fMinCons});
    l.full.Clear();
    LoadNetwork(l.full, file, {o.sMergeClust, o.bGlyFlag, "", "", 0.0f, 0.0f});
    return l;
}

const Loaded& Net(int i)
{
    static Loaded nets[2] = {LoadOnce(NetFile(0)), LoadOnce(NetFile(1))};
    return nets[i];
}

// The selected links whose two ends are among the first `nodes` linked nodes.
std::vector<std::string> Cut(const VGRClass& net, std::size_t nodes)
{
    std::set<std::string> keep(net.vsSeleNodes.begin(),
                               net.vsSeleNodes.begin() + std::min(nodes, net.vsSeleNodes.size()));
    std::vector<std::string> out;
    for (const std::string& l : net.vsSeleLinks) {
        const auto e = SplitLink(l);
        if (keep.count(e[0]) && keep.count(e[1])) out.push_back(l);
    }
    return out;
}

void Describe(benchmark::State& state, const VGRClass& a, const VGRClass& b)
{
    state.counters["nodes1"] = a.iNumOfSeleNodes;
    state.counters["links1"] = a.iNumOfSeleLinks;
    state.counters["nodes2"] = b.iNumOfSeleNodes;
    state.counters["links2"] = b.iNumOfSeleLinks;
}

void BM_LoadOnce(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadOnce(NetFile(0)));
        benchmark::DoNotOptimize(LoadOnce(NetFile(1)));
    }
}

void BM_LoadThreeTimes(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadThreeTimes(NetFile(0)));
        benchmark::DoNotOptimize(LoadThreeTimes(NetFile(1)));
    }
}

void BM_Classify(benchmark::State& state)
{
    Net(1);  // loaded before the clock runs
    for (auto _ : state) benchmark::DoNotOptimize(ClassifyNetworks(Net(0).net, Net(1).net));
    Describe(state, Net(0).net, Net(1).net);
}

// The linked-node and hub split by list searches as written (links alike).
void BM_ClassifyListSearches(benchmark::State& state)
{
    const VGRClass& a = Net(0).net;
    const VGRClass& b = Net(1).net;
    for (auto _ : state) {
        std::vector<std::string> only1, both, only2;
        for (const auto* lists : {&a.vsSeleLinks, &a.vsSeleNodes, &a.vsHubs}) {
            const auto& other = lists == &a.vsSeleLinks ? b.vsSeleLinks : lists == &a.vsSeleNodes ? b.vsSeleNodes : b.vsHubs;
            for (const auto& x : *lists) (VecContains(other, x) ? both : only1).push_back(x);
            for (const auto& x : other)
                if (!VecContains(*lists, x)) only2.push_back(x);
        }
        benchmark::DoNotOptimize(only2);
    }
    Describe(state, a, b);
}

// Arg 0: whole networks; arg 1: the 500-node cut.
void BM_GraphletsSimilarity(benchmark::State& state)
{
    const bool cut = state.range(0) == 1;
    const AdjacencyMap adj1 = BuildAdjacencyMap(cut ? Cut(Net(0).net, 500) : Net(0).net.vsSeleLinks);
    const AdjacencyMap adj2 = BuildAdjacencyMap(cut ? Cut(Net(1).net, 500) : Net(1).net.vsSeleLinks);
    for (auto _ : state) benchmark::DoNotOptimize(CalcGraphletsSimilarity(adj1, adj2));
    state.counters["adjnodes1"] = static_cast<double>(adj1.size());
    state.counters["adjnodes2"] = static_cast<double>(adj2.size());
}

// The literal loops of the edge, path, clique and walk orbits on both cuts.
void BM_GraphletCountsLiteralCut(benchmark::State& state)
{
    const AdjacencyMap adj[2] = {BuildAdjacencyMap(Cut(Net(0).net, 500)), BuildAdjacencyMap(Cut(Net(1).net, 500))};
    for (auto _ : state) {
        for (const AdjacencyMap& a : adj) {
            const std::vector<std::string> nodes = AdjacencyNodeList(a);
            std::vector<topotest::Counts> counts = {topotest::LiteralEdgeCounts(nodes, a),
                                                    topotest::LiteralPathMiddle(nodes, a),
                                                    topotest::LiteralPathEnd(nodes, a)};
            CliqueList c = topotest::LiteralFindCliques3(a);
            for (int k = 4; k <= 5; ++k) c = topotest::LiteralExtendCliques(a, c, k);
            benchmark::DoNotOptimize(c);
            for (int orbit = 4; orbit <= 71; ++orbit)
                if (topo::IsWalkOrbit(orbit)) counts.push_back(topotest::LiteralWalkCounts(nodes, a, orbit));
            benchmark::DoNotOptimize(counts);
        }
    }
}

}  // namespace

BENCHMARK(BM_LoadOnce)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThreeTimes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClassifyListSearches)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphletsSimilarity)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphletCountsLiteralCut)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
