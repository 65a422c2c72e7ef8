// Cost of running an external program through the process module: the start
// of a trivial program, and a round trip of a large text through cat.
#include <benchmark/benchmark.h>

#include <string>

#include "util/process.h"

static void BM_StartTrivialProgram(benchmark::State& state)
{
    for (auto _ : state) {
        ProcessSpec spec;
        spec.argv = {"true"};
        benchmark::DoNotOptimize(RunProcess(spec).iStatus);
    }
}
BENCHMARK(BM_StartTrivialProgram)->Unit(benchmark::kMicrosecond);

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
