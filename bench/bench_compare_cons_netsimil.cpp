// Consensus and similarity of large networks: -cons of 20 networks of about
// 5,000 nodes, -netsimil of a network against a 10,000-frame trajectory of
// the same system, and both against the literal step lists on a cut of 500
// nodes (and 500 frames).
//
// The system is the adenylate kinase copied 23 times on a grid (4,922
// residues); zendok's per-frame network run writes its trajectory, frames in
// which every copy shows another real frame with a small perturbation of the
// coordinates. The 20 consensus inputs are the networks of its first 20
// frames. Run one benchmark per process (--benchmark_filter) to read the
// figures of each alone; the fixtures are made once per process and removed
// at exit, unless TV_BENCH_DIR names a directory to keep (and reuse) them
// in. TV_BENCH_FRAMES overrides the 10,000 frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unordered_set>

#include "compare/cmd_netsimil.h"
#include "compare/consensus.h"
#include "compare/netsimil.h"
#include "netfile/analysis_loader.h"
#include "netfile/netio.h"
#include "netfile/trj.h"
#include "tests/compare/literal.h"
#include "tiled_adk.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "zendok/vgr_run.h"

namespace {

using namespace tiledadk;

constexpr int kConsInputs = 20;
constexpr std::size_t kCut = 500;

struct Fixture {
    std::string dir;
    std::string trj;                   // the trajectory
    std::vector<std::string> nets;     // the networks of its first frames
    int32_t frames = 0;
    std::size_t nodes = 0;
};

int32_t FrameCount()
{
    const char* env = std::getenv("TV_BENCH_FRAMES");
    return env != nullptr ? static_cast<int32_t>(std::atoi(env)) : 10000;
}

// The frame network as a single-structure network file of its own.
void SaveFrameNetwork(const TrjClass& trj, const std::string& name, const std::string& file)
{
    VGRClass net;
    const VGRClass& f = trj.vgrFrame;
    net.sName = name;
    net.sType = "VGR";
    net.sMol = trj.vgrFrame.sMol;
    net.iNumOfNets = 1;
    net.iNumOfFrames = 1;
    net.vsNets = {name};
    net.fImin = trj.fImin2;
    net.vsPdbs = {net.sMol};
    net.vsNodes = f.vsNodes;
    net.iNumOfNodes = static_cast<int>(f.vsNodes.size());
    net.mNodeAttribs = f.mNodeAttribs;
    for (const std::string& node : f.vsNodes) {
        net.mHubFreq[node] = 0.0f;
        net.mHubCons[node] = 0.0f;
    }
    net.vsLinks = f.vsLinks;
    net.iNumOfLinks = static_cast<int>(f.vsLinks.size());
    for (const std::string& key : f.vsLinks) {
        net.mLinkForce[key] = f.mLinkForce.at(key);
        net.mLinkFreq[key] = 100.0f;
        net.mLinkCons[key] = 100.0f;
    }
    net.sFileName = file;
    SaveNetwork(net, vgrenv.sOutFormat, 1);
}

const Fixture& GetFixture()
{
    static Fixture fx = [] {
        SetDefaultEnv();
        Fixture x;
        x.frames = FrameCount();
        // TV_BENCH_DIR keeps the fixture in that directory and reuses it on
        // the next run (for timed runs of the binary on the same files).
        const char* keep = std::getenv("TV_BENCH_DIR");
        if (keep != nullptr) {
            x.dir = keep;
            std::filesystem::create_directories(x.dir);
            x.trj = x.dir + "/big.trj";
            for (int i = 0; i < kConsInputs; ++i) x.nets.push_back(x.dir + "/f" + std::to_string(i + 1) + ".vgr");
            bool reuse = std::filesystem::exists(x.trj);
            for (const std::string& n : x.nets) reuse = reuse && std::filesystem::exists(n);
            if (reuse) {
                TrjClass trj;
                trj.OpenTrj(x.trj, "");
                x.frames = trj.iNumOfFrames;
                x.nodes = trj.vgrFrame.vsNodes.size();
                std::fprintf(stderr, "fixture: %d frames of %zu nodes reused from %s\n", x.frames, x.nodes, keep);
                return x;
            }
            x.nets.clear();
        } else {
            std::string t = (std::filesystem::temp_directory_path() / "tvbench-compare-XXXXXX").string();
            if (mkdtemp(t.data()) == nullptr) std::abort();
            x.dir = t;
            static std::string removeAtExit = t;
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(removeAtExit, ec);
            });
        }
        const Adk& adk = LoadAdk();
        const ZdStructure big = TiledStructure(adk.s);
        const VgrNodes nodes = BuildVgrNodes(big, {}, Factors());
        x.nodes = nodes.vNodes.size();
        VgrSettings set;
        set.sTitle = x.dir + "/big";
        set.sMolName = "big.pdb";
        set.iThreads = 4;
        const auto start = std::chrono::steady_clock::now();
        RunVgrNetwork(nodes, x.frames, [&](int32_t f, std::vector<float>& xyz) { TiledFrame(adk, f, xyz); }, set);
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        x.trj = set.sTitle + ".trj";
        std::fprintf(stderr, "fixture: %d frames of %zu nodes in %.1f s, %.0f MB\n", x.frames, x.nodes, secs,
                     static_cast<double>(std::filesystem::file_size(x.trj)) / 1e6);

        TrjClass trj;
        trj.OpenTrj(x.trj, "");
        for (int i = 0; i < kConsInputs && trj.ReadTrjFrame(false, "no", true, false, false); ++i) {
            x.nets.push_back(x.dir + "/f" + std::to_string(i + 1) + ".vgr");
            SaveFrameNetwork(trj, "f" + std::to_string(i + 1), x.nets.back());
        }
        return x;
    }();
    return fx;
}

// The networks as the consensus loads them.
std::vector<VGRClass> LoadInputs(const Fixture& fx)
{
    std::vector<VGRClass> nets(fx.nets.size());
    for (std::size_t i = 0; i < nets.size(); ++i) LoadConsensusInput(nets[i], fx.nets[i], "", false);
    return nets;
}

// The node ids of the cut: the first kCut nodes of the first network.
std::unordered_set<std::string> CutNodes(const VGRClass& net)
{
    std::unordered_set<std::string> cut;
    for (std::size_t i = 0; i < net.vsNodes.size() && i < kCut; ++i) cut.insert(net.vsNodes[i]);
    return cut;
}

bool InCut(const std::unordered_set<std::string>& cut, const std::string& key)
{
    const auto [a, b] = LinkEnds(key);
    return cut.count(std::string(a)) > 0 && cut.count(std::string(b)) > 0;
}

// The network restricted to the nodes of the cut and the links between them.
void Restrict(VGRClass& net, const std::unordered_set<std::string>& cut)
{
    std::erase_if(net.vsNodes, [&](const std::string& n) { return cut.count(n) == 0; });
    std::erase_if(net.vsLinks, [&](const std::string& k) { return !InCut(cut, k); });
    std::erase_if(net.vsSeleLinks, [&](const std::string& k) { return !InCut(cut, k); });
    std::erase_if(net.vsHubs, [&](const std::string& n) { return cut.count(n) == 0; });
    net.mLinkCorr.EraseIf([&](const auto& e) { return !InCut(cut, e.first); });
    for (auto& [pdb, attribs] : net.mNodeAttribs) std::erase_if(attribs, [&](const auto& e) { return cut.count(e.first) == 0; });
    net.InvalidateIndexes();
}

// The whole command: loads, accumulation, averages, binary save.
void BM_ConsTwentyNetworks(benchmark::State& state)
{
    const Fixture& fx = GetFixture();
    vgrenv.sOutFormat = "bin";
    for (auto _ : state) {
        VGRClass c = CalcConsensusNetwork(fx.dir + "/cons", fx.nets, std::vector<std::string>(fx.nets.size()),
                                          "avgval", false, ConsensusSettings{});
        state.counters["links"] = static_cast<double>(c.vsLinks.size());
    }
    state.counters["nodes"] = static_cast<double>(fx.nodes);
    state.counters["inputs"] = static_cast<double>(fx.nets.size());
}
BENCHMARK(BM_ConsTwentyNetworks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The accumulation and averaging alone, on loaded networks: the fast one on
// the whole networks (arg 0) and on the cut (arg 1), the literal steps on the
// cut (arg 2).
void BM_ConsAccumulation(benchmark::State& state)
{
    const Fixture& fx = GetFixture();
    std::vector<VGRClass> nets = LoadInputs(fx);
    const int variant = static_cast<int>(state.range(0));
    if (variant > 0) {
        const auto cut = CutNodes(nets[0]);
        for (VGRClass& n : nets) Restrict(n, cut);
    }
    for (auto _ : state) {
        if (variant == 2) {
            benchmark::DoNotOptimize(literal::Consensus("c", nets, "avgval", true));
        } else {
            ConsensusAccumulator acc("c", static_cast<std::int64_t>(nets.size()), "avgval", true, ConsensusSettings{});
            for (const VGRClass& n : nets) acc.Add(n);
            benchmark::DoNotOptimize(acc.Finish());
        }
    }
    std::size_t links = 0;
    for (const VGRClass& n : nets) links += n.vsLinks.size();
    state.counters["input_links"] = static_cast<double>(links);
}
BENCHMARK(BM_ConsAccumulation)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole command against every frame of the trajectory, the frames
// selecting their links with the default cluster merge of a trajectory
// (arg 0) or without a merge (arg 1).
void BM_NetSimilTrajectory(benchmark::State& state)
{
    const Fixture& fx = GetFixture();
    std::vector<std::string> words{"-vgr1", fx.nets[0], "-vgr2", fx.trj, "-name", fx.dir + "/r"};
    if (state.range(0) == 1) words.insert(words.end(), {"-mergeclust2", "no"});
    for (auto _ : state) CmdNetSimil(words);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(fx.frames) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(fx.frames);
}
BENCHMARK(BM_NetSimilTrajectory)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// Reading the frames alone, with the same two merge modes: what the
// trajectory reader costs of the command's time.
void BM_TrjFramesRead(benchmark::State& state)
{
    const Fixture& fx = GetFixture();
    const std::string merge = state.range(0) == 1 ? "no" : "imin2";
    std::size_t links = 0;
    for (auto _ : state) {
        TrjClass trj;
        trj.OpenTrj(fx.trj, "");
        while (trj.ReadTrjFrame(false, merge, true, false, false)) links += trj.vgrFrame.vsSeleLinks.size();
    }
    state.counters["sele_links/frame"] = static_cast<double>(links) / static_cast<double>(fx.frames);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(fx.frames) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrjFramesRead)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// The measures alone over the first 500 frames, the frames cut to 500 nodes:
// the fast measure (arg 0) and the literal loops with their copies of both
// networks per call (arg 1). The frames are read outside the timed part.
void BM_NetSimilMeasure(benchmark::State& state)
{
    const Fixture& fx = GetFixture();
    VGRClass ref;
    LoadAnalysisNetwork(ref, fx.nets[0]);
    const auto cut = CutNodes(ref);
    Restrict(ref, cut);
    const bool literalLoops = state.range(0) == 1;
    const int frames = std::min<int>(500, fx.frames);
    double seconds = 0.0;
    float sum = 0.0f;
    for (auto _ : state) {
        TrjClass trj;
        trj.OpenTrj(fx.trj, "");
        for (int f = 0; f < frames && trj.ReadTrjFrame(false, "imin2", true, false, false); ++f) {
            // (the reader keeps the node list of the map for the next frame)
            VGRClass frame = trj.vgrFrame;
            Restrict(frame, cut);
            const auto start = std::chrono::steady_clock::now();
            for (const char* mode : {"ref", "both"}) {
                sum += literalLoops ? literal::NetSimil(mode, "lwratio", "force", {}, ref, frame)
                                    : CalcNetSimil(mode, "lwratio", "force", {}, ref, frame);
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["measure_ms"] = seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["frames"] = frames;
}
BENCHMARK(BM_NetSimilMeasure)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
