// The readings of one large structure text that a trajectory run makes: the
// structure reader alone, the kept structure of tarvelix, zendok's structure
// and its fixed-column conversion. The text is the tiled adenylate kinase
// (76,843 atoms), written as zendok writes structures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "structure/pdbfile.h"
#include "tiled_adk.h"
#include "zendok/structure.h"

namespace {

const std::string& TiledText()
{
    static const std::string text = [] {
        const ZdStructure big = tiledadk::TiledStructure(tiledadk::LoadAdk().s);
        return StructurePdbText(big, big.vXyz);
    }();
    return text;
}

void BM_ReadPdbAtoms(benchmark::State& state)
{
    const std::string& text = TiledText();
    for (auto _ : state) {
        std::size_t n = 0;
        PdbReadReport report = ReadPdbAtoms(text, "tiled.pdb", PdbRecordCheck::Refuse, [&n](const PdbAtom&) { ++n; });
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(report.iAtoms);
    }
}
BENCHMARK(BM_ReadPdbAtoms)->Unit(benchmark::kMillisecond);

void BM_ReadPdbLines(benchmark::State& state)
{
    const std::string& text = TiledText();
    for (auto _ : state) {
        std::size_t n = 0;
        PdbReadReport report = ReadPdbLines(text, "tiled.pdb", PdbRecordCheck::Refuse, [&n](const PdbLine&) { ++n; });
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(report.iAtoms);
    }
}
BENCHMARK(BM_ReadPdbLines)->Unit(benchmark::kMillisecond);

// The kept structure of tarvelix's trajectory road, read from a file.
void BM_PdbStructureReadFile(benchmark::State& state)
{
    char path[] = "/tmp/tv-bench-structure-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    ::close(fd);
    std::ofstream(path, std::ios::binary) << TiledText();
    for (auto _ : state) {
        PdbStructure s = PdbStructure::ReadFile(path, "tiled.pdb", PdbRecordCheck::Refuse, "unable to read");
        benchmark::DoNotOptimize(s.Atoms().size());
    }
    std::remove(path);
}
BENCHMARK(BM_PdbStructureReadFile)->Unit(benchmark::kMillisecond);

void BM_ZendokStructureOfText(benchmark::State& state)
{
    const std::string& text = TiledText();
    for (auto _ : state) {
        ZdStructure s = StructureOfText("tiled.pdb", text);
        benchmark::DoNotOptimize(s.NumAtoms());
    }
}
BENCHMARK(BM_ZendokStructureOfText)->Unit(benchmark::kMillisecond);

void BM_ZendokStructureText(benchmark::State& state)
{
    const ZdStructure s = StructureOfText("tiled.pdb", TiledText());
    for (auto _ : state) {
        std::string text = StructurePdbText(s, s.vXyz);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ZendokStructureText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
