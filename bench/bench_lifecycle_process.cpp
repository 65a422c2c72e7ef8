// Cost of running an external program through the process module: the start
// of a trivial program (also from a process that holds much memory, as
// tarvelix does when it starts zendok in the middle of a trajectory), and a
// round trip of a large text through cat.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lifecycle/process.h"

static void BM_StartTrivialProgram(benchmark::State& state)
{
    for (auto _ : state) {
        ProcessSpec spec;
        spec.argv = {"true"};
        benchmark::DoNotOptimize(RunProcess(spec).iStatus);
    }
}
BENCHMARK(BM_StartTrivialProgram)->Unit(benchmark::kMicrosecond);

static void BM_StartTrivialProgramFromALargeProcess(benchmark::State& state)
{
    // Memory this process has written to, so that every page of it is its own.
    std::vector<char> held(static_cast<std::size_t>(state.range(0)) << 20, 1);
    for (std::size_t i = 0; i < held.size(); i += 4096) held[i] = static_cast<char>(i);
    benchmark::DoNotOptimize(held.data());
    for (auto _ : state) {
        ProcessSpec spec;
        spec.argv = {"true"};
        benchmark::DoNotOptimize(RunProcess(spec).iStatus);
    }
}
BENCHMARK(BM_StartTrivialProgramFromALargeProcess)->Arg(1024)->Unit(benchmark::kMicrosecond);

static void BM_RoundTripThroughCat(benchmark::State& state)
{
    const std::string input(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        ProcessSpec spec;
        spec.argv = {"cat"};
        spec.input = input;
        spec.bCaptureOut = true;
        ProcessResult res = RunProcess(spec);
        benchmark::DoNotOptimize(res.sOut.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RoundTripThroughCat)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
