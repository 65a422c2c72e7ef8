// Normalisation factors of a solvated system: a real protein surrounded by a
// grid of about 15,000 "SOL" waters (oxygen and two hydrogens each, about
// 50,000 atoms), a residue code the built-in table lacks, so that every water
// has its factor computed from the structure.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "params/norm_factors.h"
#include "params/param_tables.h"

namespace {

// Times reading, computing and reporting on one PDB text that System() builds in memory on its
// first call, before any timed loop, and that the three benchmarks then share. BM_SolvatedReadOnly
// stops after parsing, BM_SolvatedFactors adds a table copy and the computation, and
// BM_SolvatedReport prepares its input once and times the output alone. The order of calls follows
// the data: the structure is read against a table, ComputeMissingFactors completes that table, and
// the report takes both.
std::string AtomLine(const char* rec, int serial, const char* atom, const char* res, char chain, int resNum, float x,
                     float y, float z, const char* seg)
{
    char buf[100];
    // The fields before x add up to 30 columns, so x, y and z start at offsets 30, 38 and 46,
    // where System() also cuts them from the protein lines. The modulo keeps the serial within its
    // five columns: 100000 becomes 0.
    std::snprintf(buf, sizeof buf, "%-6s%5d %-4s %-3s %c%4d    %8.3f%8.3f%8.3f  1.00  0.00      %-4s\n", rec,
                  serial % 100000, atom, res, chain, resNum, x, y, z, seg);
    return buf;
}

struct Solvated {
    std::string text;
    int atoms = 0;
    int waters = 0;
};

const Solvated& System()
{
    static Solvated sys = [] {
        Solvated s;
        std::ifstream in(std::string(TV_SHARED_DATA) + "/structures/1hvr.pdb");
        std::string line;
        std::vector<std::array<float, 3>> protein;
        std::ostringstream out;
        while (std::getline(in, line)) {
            if (line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0) {
                out << line << "\n";
                protein.push_back({std::stof(line.substr(30, 8)), std::stof(line.substr(38, 8)),
                                   std::stof(line.substr(46, 8))});
                ++s.atoms;
            }
        }
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const auto& p : protein)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        // a cubic grid of waters 3.1 A apart around the protein's centre
        const float spacing = 3.1f;
        // 26 points a side give 17,576 places, so 2,576 of them may clash before the count falls
        // short of 15,000.
        const int n = 26;
        float centre[3];
        // Holds the low corner of the grid, not its middle: the midpoint of the protein's extent
        // less half the edge, 3.1 * 26 / 2 = 40.3 A.
        for (int i = 0; i < 3; ++i) centre[i] = (lo[i] + hi[i]) / 2 - spacing * n / 2;
        int serial = s.atoms;
        for (int i = 0; i < n && s.waters < 15000; ++i)
            for (int j = 0; j < n && s.waters < 15000; ++j)
                for (int k = 0; k < n && s.waters < 15000; ++k) {
                    float x = centre[0] + spacing * i, y = centre[1] + spacing * j, z = centre[2] + spacing * k;
                    bool clash = false;
                    for (const auto& p : protein) {
                        float dx = p[0] - x, dy = p[1] - y, dz = p[2] - z;
                        if (dx * dx + dy * dy + dz * dz < 2.6f * 2.6f) {
                            clash = true;
                            break;
                        }
                    }
                    if (clash) continue;
                    int w = s.waters++;
                    char seg[16];
                    // The residue number has four columns, so it runs from 1 to 9999 and the
                    // segment changes when it restarts: water 9998 is W000 9999, water 9999 is
                    // W001 1.
                    std::snprintf(seg, sizeof seg, "W%03d", w / 9999);
                    int num = w % 9999 + 1;
                    out << AtomLine("ATOM", serial + 1, "OW", "SOL", 'S', num, x, y, z, seg);
                    out << AtomLine("ATOM", serial + 2, "HW1", "SOL", 'S', num, x + 0.96f, y, z, seg);
                    out << AtomLine("ATOM", serial + 3, "HW2", "SOL", 'S', num, x - 0.24f, y + 0.93f, z, seg);
                    serial += 3;
                    s.atoms += 3;
                }
        s.text = out.str();
        return s;
    }();
    return sys;
}

void BM_SolvatedFactors(benchmark::State& state)
{
    const Solvated& sys = System();
    float sol = 0;
    for (auto _ : state) {
        // A fresh copy per iteration, since the computation adds SOL to the table and a later
        // round would find it there.
        std::map<std::string, float> table = mNormFactDB;
        std::istringstream in(sys.text);
        NormFactStructure st = ReadNormFactStructure(in, table);
        ComputeMissingFactors(st, table);
        // at() throws if no factor was stored for SOL, so a run that left the waters out cannot
        // pass as a result.
        sol = table.at("SOL");
        benchmark::DoNotOptimize(sol);
    }
    state.counters["atoms"] = sys.atoms;
    state.counters["waters"] = sys.waters;
    state.counters["SOL"] = sol;
}
BENCHMARK(BM_SolvatedFactors)->Unit(benchmark::kMillisecond);

void BM_SolvatedReadOnly(benchmark::State& state)
{
    const Solvated& sys = System();
    for (auto _ : state) {
        std::istringstream in(sys.text);
        NormFactStructure st = ReadNormFactStructure(in, mNormFactDB);
        benchmark::DoNotOptimize(st.vComputed.size());
    }
}
BENCHMARK(BM_SolvatedReadOnly)->Unit(benchmark::kMillisecond);

void BM_SolvatedReport(benchmark::State& state)
{
    const Solvated& sys = System();
    std::map<std::string, float> table = mNormFactDB;
    std::istringstream in(sys.text);
    NormFactStructure st = ReadNormFactStructure(in, table);
    ComputeMissingFactors(st, table);
    for (auto _ : state) {
        std::ostringstream out;
        PrintNormFactReport(out, st, table, "solvated.pdb");
        std::string info = LigInfoText(st);
        benchmark::DoNotOptimize(info.size());
    }
}
BENCHMARK(BM_SolvatedReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
