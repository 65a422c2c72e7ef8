// zendok: the per-frame network run on the real trajectory and on a large
// synthetic one, and the elastic-network run on a 5,000-residue structure.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdlib.h>
#include <thread>

#include "params/param_tables.h"
#include "tests/zendok/solvent_fixtures.h"
#include "zendok/dcd.h"
#include "zendok/elastic_network.h"
#include "zendok/outfile.h"
#include "zendok/structure.h"
#include "zendok/vgr_run.h"
#include "tiled_adk.h"

namespace {

// mkdtemp overwrites the XXXXXX in place, hence the writable buffer, and creates a new directory
// on each call. The caller has to delete it.
std::string ScratchDir()
{
    std::string t = (std::filesystem::temp_directory_path() / "zdbench-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return t;
}

using namespace tiledadk;

void BM_VgrRealTrajectory(benchmark::State& state)
{
    const Adk& adk = LoadAdk();
    VgrNodes nodes = BuildVgrNodes(adk.s, {}, Factors());
    std::string dir = ScratchDir();
    VgrSettings set;
    set.sTitle = dir + "/adk";
    set.sMolName = "adk.pdb";
    set.iThreads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // The frames are already in memory, so the timed part copies coordinates but reads no
        // trajectory file.
        VgrSummary s = RunVgrNetwork(nodes, static_cast<int32_t>(adk.frames.size()),
                                     [&](int32_t f, std::vector<float>& xyz) { xyz = adk.frames[static_cast<std::size_t>(f)]; }, set);
        benchmark::DoNotOptimize(s);
    }
    // kIsRate divides this total by the measured time: 98 frames over 10 iterations in 2 s would
    // show 490 frames/s.
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(adk.frames.size()) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
// Wall time is measured because the default, the CPU time of the main thread, would miss work done
// on other threads.
BENCHMARK(BM_VgrRealTrajectory)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VgrLargeSystem(benchmark::State& state)
{
    const Adk& adk = LoadAdk();
    ZdStructure big = TiledStructure(adk.s);
    VgrNodes nodes = BuildVgrNodes(big, {}, Factors());
    const int32_t frames = static_cast<int32_t>(state.range(0));
    std::string dir = ScratchDir();
    VgrSettings set;
    set.sTitle = dir + "/big";
    set.sMolName = "big.pdb";
    set.iThreads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        // Each frame is made when it is asked for, since 76,843 atoms take about 0.92 MB per frame
        // and 10,000 stored frames would need about 9 GB. The cost of making them is therefore
        // part of the measured time.
        VgrSummary s = RunVgrNetwork(nodes, frames, [&](int32_t f, std::vector<float>& xyz) { TiledFrame(adk, f, xyz); }, set);
        state.counters["links"] = static_cast<double>(s.nLinks);
        // The size has to be read before the scratch directory is removed below. It is in units of
        // a million bytes.
        state.counters["trj_MB"] = static_cast<double>(std::filesystem::file_size(set.sTitle + ".trj")) / 1e6;
    }
    state.counters["residues"] = static_cast<double>(nodes.vNodes.size());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    std::filesystem::remove_all(dir);
}
// The arguments are frames, then threads.
BENCHMARK(BM_VgrLargeSystem)->Args({200, 4})->Args({10000, 4})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_Enm5000Residues(benchmark::State& state)
{
    const Adk& adk = LoadAdk();
    ZdStructure big = TiledStructure(adk.s);
    std::vector<float> ca;
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, 0.1f);  // breaks the symmetry of the copies
    // Collects x, y, z of each CA atom into one flat array, which gives 4,922 nodes for the tiled
    // structure. The seed is fixed, so the noise is the same in every run.
    for (std::size_t a = 0; a < big.NumAtoms(); ++a)
        if (big.Rec(a).sAtomName == "CA")
            for (std::size_t c = 0; c < 3; ++c) ca.push_back(big.vXyz[3 * a + c] + g(rng));
    // One id per CA, in the order of ca, because ids.size() is also the matrix dimension passed to
    // the writers.
    std::vector<std::string> ids(ca.size() / 3);
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = "A:T:X" + std::to_string(i + 1);
    std::string dir = ScratchDir();
    // Argument 0 times the computation alone and 1 adds the three text files, so the difference
    // between the two is the cost of writing.
    const bool files = state.range(0) != 0;
    for (auto _ : state) {
        EnmResult r = RunEnm(ca, 1, 10, 15.0);
        state.counters["rigid_modes"] = r.numTrivial;
        if (files) {
            WriteCorrPairs(dir + "/p-corrpairs_fr1.txt", ids, r.correlation, "enm");
            WriteMatrix(dir + "/p-corrmat_fr1.txt", ids.size(), r.correlation, "correlation");
            WriteMatrix(dir + "/p-covarmatrix_fr1.txt", ids.size(), r.covariance, "covariance");
        }
    }
    state.counters["residues"] = static_cast<double>(ca.size() / 3);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Enm5000Residues)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The elastic network of large systems, as tarvelix runs it (one node per
// residue or water): 1hvr in a box of waters on a 3.1 A grid (arg: waters),
// and 1hvr tiled 27 times (51,030 atoms, 5,346 residues), on `threads`
// threads. Peak memory is the process's (run one benchmark per process to
// read it).
void RunLargeEnm(benchmark::State& state, const std::vector<float>& xyz, int threads)
{
    for (auto _ : state) {
        EnmResult r = RunEnm(xyz, 1, 10, 15.0, threads);
        state.counters["trivial_modes"] = r.numTrivial;
        // The trivial modes come first in eigenvalues, so they are skipped by index: with 6 of
        // them, mode1 is entry 6 and mode10 is entry 15.
        state.counters["mode1"] = r.eigenvalues[r.numTrivial];
        state.counters["mode10"] = r.eigenvalues[r.numTrivial + 9];
    }
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["nodes"] = static_cast<double>(xyz.size() / 3);
    // Linux reports ru_maxrss in kilobytes, so this gives units of 1024 kB. It is a high-water
    // mark that never falls, so it also covers building the input.
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

const std::string k1hvr = std::string(TV_TEST_DATA) + "/1hvr.pdb";

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string, not an exception.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void BM_EnmSolvated(benchmark::State& state)
{
    // The solvated system is built while the arguments are evaluated, before the timing loop
    // starts, so only RunEnm is timed.
    RunLargeEnm(state, zdfix::NodeCoords(zdfix::Solvated(ReadText(k1hvr), state.range(0))),
                static_cast<int>(state.range(1)));
}
// Args: waters, threads.
BENCHMARK(BM_EnmSolvated)
    ->Args({3000, 1})
    ->Args({11000, 1})
    ->Args({11000, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_EnmTiled27(benchmark::State& state)
{
    // The node coordinates are taken from one copy and then tiled, so the text is parsed once: 27
    // copies of 198 nodes give the 5,346.
    RunLargeEnm(state, zdfix::Tiled(zdfix::NodeCoords(ReadText(k1hvr)), 27, 45.0f), static_cast<int>(state.range(0)));
}
// Arg: threads.
BENCHMARK(BM_EnmTiled27)->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
