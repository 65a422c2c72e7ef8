// Frame statistics of a large frame network: a protein of 3000 residues with
// 500 waters and 3 ligands, about 9000 selected links.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <unistd.h>
#include <string>

#include "netfile/analysis_defaults.h"
#include "netfile/binnet.h"
#include "netfile/frame_stats.h"
#include "netfile/netio.h"
#include "util/linkkey.h"

namespace {

// Builds one synthetic frame network in memory and times CalcFrameNetStats on it, once with the
// statistics tables emptied before each pass and once with the tables left in place. The same
// frame, given links, forces and a name, is also saved as a binary file, on which the option
// lookup and the full load are timed. The generator has a fixed seed, so the benchmarks of one
// build work on the same network. The file is written on the first call of BigNetworkFile and
// removed at the end of main, which is why main is written out here.
VGRClass MakeFrame()
{
    VGRClass v;
    v.sMol = "big.pdb";
    std::mt19937 rng(7);
    auto add = [&](const std::string& id, const char* mol3, const char* mol1) {
        v.vsNodes.push_back(id);
        v.mNodeAttribs[v.sMol][id]["mol3"] = mol3;
        v.mNodeAttribs[v.sMol][id]["mol1"] = mol1;
        v.mNodeComm[id] = static_cast<int>(rng() % 6);
    };
    // The order of these three loops fixes the index ranges used below: residues 0 to 2999, waters
    // 3000 to 3499, ligands 3500 to 3502.
    for (int i = 0; i < 3000; ++i) add("A:A:L" + std::to_string(i), "LEU", "L");
    for (int i = 0; i < 500; ++i) add("W:W:?" + std::to_string(i), "HOH", "?");
    for (int i = 0; i < 3; ++i) add("A:A:?" + std::to_string(9000 + i), "HEM", "?");
    auto link = [&](const std::string& a, const std::string& b) {
        std::string key = MakeLinkKey(a, b);
        v.vsSeleLinks.push_back(key);
        v.mLinkComm[key] = static_cast<int>(rng() % 6);
    };
    for (int i = 0; i < 2999; ++i) link(v.vsNodes[i], v.vsNodes[i + 1]);
    // With the chain, these random pairs, one link per water and eight per ligand, 2999 + 5500 +
    // 500 + 24 = 9023 keys are pushed.
    for (int k = 0; k < 5500; ++k) link(v.vsNodes[rng() % 3000], v.vsNodes[rng() % 3000]);
    for (int i = 0; i < 500; ++i) link(v.vsNodes[3000 + i], v.vsNodes[rng() % 3000]);
    // The modulus 3500 lets a ligand link to residues and waters but not to another ligand.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 8; ++k) link(v.vsNodes[3500 + i], v.vsNodes[rng() % 3500]);
    for (int i = 0; i < 3000; i += 5) v.vsHubs.push_back(v.vsNodes[i]);
    return v;
}

void BM_CalcFrameNetStats(benchmark::State& state)
{
    VGRClass frame = MakeFrame();
    for (auto _ : state) {
        frame.mTrjStatsSingle.clear();
        frame.mTrjStatsPair.clear();
        CalcFrameNetStats(frame);
        benchmark::DoNotOptimize(frame.mTrjStatsPair.size());
    }
}
BENCHMARK(BM_CalcFrameNetStats)->Unit(benchmark::kMillisecond);

// Repeated frames on one network: the pair tables already exist.
void BM_CalcFrameNetStatsRepeated(benchmark::State& state)
{
    VGRClass frame = MakeFrame();
    // This untimed first call creates the tables that the timed calls then update.
    CalcFrameNetStats(frame);
    for (auto _ : state) CalcFrameNetStats(frame);
}
BENCHMARK(BM_CalcFrameNetStatsRepeated)->Unit(benchmark::kMillisecond);

// The kind of a network file from its header, against the full load and
// rebuild that telling the kind would otherwise take.
std::string BigNetworkFile()
{
    static std::string file;
    // The path doubles as the flag that the file has been written.
    if (!file.empty()) return file;
    VGRClass v = MakeFrame();
    v.sName = "big";
    v.iNumOfFrames = 1;
    v.sType = "VGR";
    v.vsPdbs = {v.sMol};
    v.vsLinks = v.vsSeleLinks;
    for (const auto& key : v.vsLinks) {
        v.mLinkForce[key] = 5.0f;
        v.mLinkFreq[key] = 100.0f;
        v.mLinkCons[key] = 100.0f;
    }
    file = "/tmp/bench_netfile_framestats_" + std::to_string(getpid()) + ".vgr";
    v.sFileName = file;
    SaveBinaryNetwork(v, 1);
    return file;
}

void BM_GetDefaultOptionsFromHeader(benchmark::State& state)
{
    std::string file = BigNetworkFile();
    for (auto _ : state) benchmark::DoNotOptimize(GetDefaultOptions(file, false).fMinFreq);
}
BENCHMARK(BM_GetDefaultOptionsFromHeader)->Unit(benchmark::kMillisecond);

void BM_FullLoadOfTheSameFile(benchmark::State& state)
{
    std::string file = BigNetworkFile();
    for (auto _ : state) {
        VGRClass v;
        LoadNetwork(v, file, {"no", true, "", "", -1.0f, -1.0f});
        benchmark::DoNotOptimize(v.iNumOfFrames);
    }
}
BENCHMARK(BM_FullLoadOfTheSameFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter left out both file benchmarks, this call writes the file first, and it is then
    // removed all the same.
    std::remove(BigNetworkFile().c_str());
    return 0;
}
