// Wall time per plot through the one drawing runner: each iteration builds a
// script and waits for gnuplot to draw its 1024x768 PNG. 100 plots per
// writer; on eight threads at once as well. Also the basins table of a
// large surface listed to its last basin, against one scan per basin.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "output/gnuplot.h"
#include "output/matrix.h"
#include "output/plots.h"
#include "lifecycle/process.h"
#include "lifecycle/scratch.h"

namespace {

struct Fixture {
    ScratchDir dir;
    Fixture()
    {
        std::ofstream(dir.File("dist.csv")) << "Val,Freq\n1,10\n2,30\n3,25\n4,20\n5,10\n6,5\n";
        std::ofstream matrix(dir.File("m.dat"));
        matrix << "40 ";
        for (int i = 0; i < 40; ++i) matrix << i << ' ';
        matrix << '\n';
        for (int j = 0; j < 40; ++j) {
            matrix << j << ' ';
            for (int i = 0; i < 40; ++i) matrix << ((i * 7 + j * 3) % 11) << ' ';
            matrix << '\n';
        }
    }
};

Fixture& Files()
{
    static Fixture fixture;
    return fixture;
}

void BM_PlotDistribution(benchmark::State& state)
{
    Fixture& f = Files();
    for (auto _ : state) PlotDistribution(f.dir.File("dist.csv"), 1, 2, "Val", "Frames %", f.dir.File("d.png"));
}
BENCHMARK(BM_PlotDistribution)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlotTwoBars(benchmark::State& state)
{
    Fixture& f = Files();
    for (auto _ : state)
        PlotTwoBars("net1", "net2", "#FF8000", "#CD80FF", "Number Of Links", f.dir.File("b.png"), 10, 7);
}
BENCHMARK(BM_PlotTwoBars)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlotMatrixMap(benchmark::State& state)
{
    Fixture& f = Files();
    for (auto _ : state)
        PlotMatrixMap(f.dir.File("m.dat"), "Hubs", "Links", "Frames %", f.dir.File("m.png"), true, 0.0f);
}
BENCHMARK(BM_PlotMatrixMap)->Iterations(100)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100 distribution plots per iteration, spread over eight threads; the time
// reported is per plot.
void BM_PlotDistributionEightThreads(benchmark::State& state)
{
    Fixture& f = Files();
    for (auto _ : state) {
        RunJobsInThreads(8, [&](std::size_t t) {
            for (std::size_t k = t; k < 100; k += 8)
                PlotDistribution(f.dir.File("dist.csv"), 1, 2, "Val", "Frames %",
                                 f.dir.File("d" + std::to_string(k) + ".png"));
        });
    }
    state.counters["seconds_per_plot"] =
        benchmark::Counter(100.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlotDistributionEightThreads)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A side x side surface of small integer cells (many ties) in a matrix file.
std::string SurfaceFile(Fixture& f, int side)
{
    const std::string name = f.dir.File("surf" + std::to_string(side) + ".dat");
    std::ofstream out(name);
    out << side << ' ';
    for (int i = 0; i < side; ++i) out << i << ' ';
    out << '\n';
    for (int j = 0; j < side; ++j) {
        out << j << ' ';
        for (int i = 0; i < side; ++i) out << ((i * 31 + j * 17) % 13) << ' ';
        out << '\n';
    }
    return name;
}

void BM_BasinsTableEveryBasin(benchmark::State& state)
{
    Fixture& f = Files();
    const std::string matrix = SurfaceFile(f, static_cast<int>(state.range(0)));
    for (auto _ : state) WriteBasinsTable(f.dir.File("basins.dat"), matrix, 0, false);
}
BENCHMARK(BM_BasinsTableEveryBasin)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// The same basins by one FindMaxBin scan of the whole matrix per basin.
void BM_BasinsOneScanPerBasin(benchmark::State& state)
{
    Fixture& f = Files();
    const std::string matrix = SurfaceFile(f, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<float> x, y;
        std::vector<std::vector<float>> m;
        LoadMatrixFile(matrix, x, y, m, false);
        int basins = 0;
        while (FindMaxBin(x, y, m, false)[4] > 0.0f) ++basins;
        benchmark::DoNotOptimize(basins);
    }
}
BENCHMARK(BM_BasinsOneScanPerBasin)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
