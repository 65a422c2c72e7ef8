// Wall time per plot through the one drawing runner: each iteration builds a
// script and waits for gnuplot to draw its 1024x768 PNG. 100 plots per
// writer; on eight threads at once as well.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "output/gnuplot.h"
#include "output/plots.h"
#include "util/process.h"
#include "util/scratch.h"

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
    for (auto _ : state) PlotTwoBars("net1", "net2", "#FF8000", "#CD80FF", "Number Of Links", f.dir.File("b.png"), 10, 7);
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

}  // namespace

BENCHMARK_MAIN();
