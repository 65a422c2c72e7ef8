// Trajectory statistics of a generated network trajectory: 600 residues with
// 2 ligands, 400 frames of about 1500 rows each, sampled every frame, on 1, 2,
// 4 and 8 threads.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "network/vgrclass.h"
#include "util/globalenv.h"

namespace {

// Writes a random text trajectory once and times RunTrjStats over all its frames at several thread
// counts. TrajectoryName creates the file in a temporary directory on its first call and hands out
// the path without the .trj ending; each pass then starts from a new network. The number of frames
// is set in the network by hand from kFrames, the constant that the writer also uses.
constexpr int kNodes = 600;
constexpr int kFrames = 400;

// Keeps the path where the exit handler, a lambda without captures, can reach it. The first call
// must come before std::atexit, so that the handler runs before this string is destroyed.
std::string& BenchDir()
{
    static std::string dir;
    return dir;
}

// Writes the trajectory once per process (removed at exit); returns the
// network name.
const std::string& TrajectoryName()
{
    static const std::string name = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "tvbench-trjstats-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) std::abort();
        BenchDir() = dir;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(BenchDir(), ec);
        });
        std::string base = dir + "/bench";
        std::ofstream out(base + ".trj");
        out << "# Frame Num     : " << kFrames << "\n# Mol Name      : bench.pdb\n# Imin          : 3.0\n\nBEG MAP\n";
        for (int i = 1; i <= kNodes; ++i) {
            // Nodes 300 and 600 get '?' and are the two ligands; other multiples of 7 get 'G'.
            const char* code = i % 300 == 0 ? "?" : (i % 7 == 0 ? "G" : "L");
            out << i << " A:P:" << code << i << "\n";
        }
        out << "END MAP\n";
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> strength(0.5f, 9.0f);
        std::uniform_int_distribution<int> near(1, 6);
        char row[64];
        for (int f = 1; f <= kFrames; ++f) {
            out << "BEG FRM " << f << " 3.0\n";
            for (int i = 1; i <= kNodes; ++i)
                for (int r = 0; r < 2 + (i % 2); ++r) {
                    int j = i + near(rng);
                    if (j > kNodes) continue;
                    std::snprintf(row, sizeof row, "%d %d %.3f\n", i, j, static_cast<double>(strength(rng)));
                    out << row;
                }
            out << "END FRM " << f << "\n";
        }
        return base;
    }();
    return name;
}

void BM_TrjStats(benchmark::State& state)
{
    SetDefaultEnv();
    vgrenv.iNumOfThreads = static_cast<int>(state.range(0));
    // Fetched before the loop, so that writing the file is not timed.
    const std::string& name = TrajectoryName();
    for (auto _ : state) {
        VGRClass net;
        net.Clear();
        net.sName = name;
        net.iNumOfFrames = kFrames;
        net.RunTrjStats("-", 1, vgrenv.iNumOfThreads);
        benchmark::DoNotOptimize(net.mHubFreq);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(kFrames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// With real time, the frame rate is per elapsed second and shows the gain from more threads.
BENCHMARK(BM_TrjStats)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
