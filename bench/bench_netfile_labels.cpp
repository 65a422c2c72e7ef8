// The residue list of the label commands on structures of growing size
// (waters included, as in a solvated system): the hashed list against the
// linear search it replaces, and the column labels of a wide alignment.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "netfile/cmd_labels.h"
#include "util/strings.h"

namespace {

// n residues of three atoms each: a protein chain, then waters.
std::string Structure(int n)
{
    std::string text;
    char line[96];
    for (int i = 0; i < n; ++i) {
        // The first quarter is protein: of 1000 residues, 250 are ALA and 750 are water.
        const bool water = i >= n / 4;
        for (const char* atom : {" N  ", " CA ", " C  "}) {
            // The widths put the chain at offset 21, the number at 22 and the segment at 72, where
            // LinearResidues reads them. The number has four columns and wraps after 9999, so the
            // water segment counts the wraps: index 9998 is 9999 in W0, and index 9999 is 1 in W1.
            std::snprintf(line, sizeof line, "%-6s%5d %-4s %3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s\n",
                          water ? "HETATM" : "ATOM", 1, atom, water ? "HOH" : "ALA", water ? 'W' : 'A',
                          (i % 9999) + 1, 1.0, 2.0, 3.0, 1.0, 0.0, water ? ("W" + std::to_string(i / 9999)).c_str() : "PROA");
            text += line;
        }
    }
    return text;
}

// Baseline for ReadPdbResidues: collects residue ids in order of first appearance, searching the
// whole list so far for each atom line, so the work grows with the square of the number of
// residues.
std::vector<std::string> LinearResidues(const std::string& text)
{
    std::vector<std::string> ids;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string l = text.substr(from, end - from);
        from = end + 1;
        if (l.size() < 7 || (l.compare(0, 6, "ATOM  ") != 0 && l.compare(0, 6, "HETATM") != 0)) continue;
        auto field = [&](std::size_t off, std::size_t len) { return ReplaceAll(l.substr(off, len), " ", ""); };
        const std::string id = field(21, 1) + ":" + field(72, 4) + ":" + ResName3to1(field(17, 3)) + field(22, 4);
        // The three atoms of a residue give the same id, and just the first one adds it.
        if (!VecContains(ids, id)) ids.push_back(id);
    }
    return ids;
}

void BM_ResiduesHashed(benchmark::State& state)
{
    const std::string text = Structure(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ReadPdbResidues(text, true));
    // Items are residues, not atom lines, here and in BM_ResiduesLinear, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ResiduesHashed)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ResiduesLinear(benchmark::State& state)
{
    const std::string text = Structure(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(LinearResidues(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Ten times the residues means about a hundred times the comparisons.
BENCHMARK(BM_ResiduesLinear)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ColumnLabels(benchmark::State& state)
{
    std::mt19937 rng(7);
    const std::string letters = "ACDEFGHIKLMNPQRSTVWY-";
    // The argument is the number of sequences, each 3000 columns wide; the 'A' fill is overwritten
    // by random letters and gaps.
    std::vector<std::string> texts(static_cast<std::size_t>(state.range(0)), std::string(3000, 'A'));
    for (auto& t : texts)
        for (auto& c : t) c = letters[rng() % letters.size()];
    for (auto _ : state) benchmark::DoNotOptimize(MsaColumnLabels(texts));
}
BENCHMARK(BM_ColumnLabels)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
