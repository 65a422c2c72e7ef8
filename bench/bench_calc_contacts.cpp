// The single-structure calculation: the whole -calc pipeline (selection,
// normalisation factors, atom pass, contacts, Imin, links, hubs, stored PDB,
// save and refresh; the zendok elastic-network run excluded) with the cell-grid
// contact search against the same pipeline with the literal all-pairs loop,
// on the largest shipped structure and on a tiled structure of about 50,000
// atoms; the grid contact search against a bare cell-grid pair count; and the
// correlation pairs reader against the line-by-line one on a generated file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "calc/calc_pdb.h"
#include "calc/corrfile.h"
#include "contacts/contacts.h"
#include "contacts/selection.h"
#include "netfile/analysis_defaults.h"
#include "netfile/netio.h"
#include "network/vgrclass.h"
#include "params/norm_factors.h"
#include "structure/pdbfile.h"
#include "util/globalenv.h"

#include "../tests/calc/reference_corrfile.h"
#include "../tests/contacts/reference_contacts.h"

namespace fs = std::filesystem;

namespace {

// Scratch directory of the benchmark, removed at exit.
struct BenchDir {
    std::string path;
    BenchDir()
    {
        path = (fs::temp_directory_path() / "tvbench-XXXXXX").string();
        if (!mkdtemp(path.data())) std::abort();
    }
    ~BenchDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::string& WorkDir()
{
    static BenchDir dir;
    return dir.path;
}

std::string Largest()
{
    return std::string(TV_SHARED_DATA) + "/structures/1lcd.pdb";
}

// Copies of 1hvr on a 3 x 3 x 3 lattice (60 A apart), each copy in a segment
// of its own so that its residues are nodes of their own: about 51,000 atoms.
const std::string& Tiled()
{
    static std::string path = [] {
        std::ifstream in(std::string(TV_SHARED_DATA) + "/structures/1hvr.pdb");
        std::vector<std::string> records;
        std::string line;
        while (std::getline(in, line))
            if (IsPdbAtomRecordLine(line)) records.push_back(line);
        std::string out;
        int tile = 0;
        for (int ix = 0; ix < 3; ++ix)
            for (int iy = 0; iy < 3; ++iy)
                for (int iz = 0; iz < 3; ++iz, ++tile) {
                    char seg[16];
                    std::snprintf(seg, sizeof seg, "T%02d", tile);
                    for (std::string r : records) {
                        r.resize(80, ' ');
                        float x = PdbCoordField(r, 30) + 60.0f * ix;
                        float y = PdbCoordField(r, 38) + 60.0f * iy;
                        float z = PdbCoordField(r, 46) + 60.0f * iz;
                        char xyz[32];
                        std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", x, y, z);
                        r.replace(30, 24, xyz);
                        r.replace(72, 4, std::string(seg) + " ");
                        out += r + "\n";
                    }
                }
        std::string p = WorkDir() + "/tiled.pdb";
        std::ofstream(p) << out << "END\n";
        return p;
    }();
    return path;
}

// The whole single-structure pipeline with the chosen contact counter;
// without `store`, the stored PDB text, the save and the refresh are left out.
void RunCalc(const std::string& file, bool literal, bool store = true)
{
    VGRClass net;
    net.Clear();
    SetupPdbNetwork(net, "bench", "", "");
    std::vector<std::string> selected = SelectResidues(file, "/*/*");
    std::map<std::string, float> factors = GetNormFactorsFrom("", {}, file, file);
    std::vector<ContactNode> nodes = ReadPdbNodes(file, file, selected, {}, factors, net, false);
    std::vector<NodePairContacts> counts = literal ? calcref::CountAllPairs(nodes) : CountNodeContacts(nodes);
    ApplyContactNetwork(BuildContactNetwork(nodes, counts, net.vsNodes, "sum"), net);
    if (!store) return;
    net.StorePdbFile(file);
    net.iTrjStatsSampling = 1;
    net.sFileName = WorkDir() + "/bench.vgr";
    SaveNetwork(net, vgrenv.sOutFormat, 1);
    RefreshNetworkFile(net.sFileName, vgrenv.sOutFormat, false, 1);
}

// Silences the factor report and the skip lines while a run is timed.
struct QuietStdout {
    std::ostringstream sink;
    std::streambuf* old;
    QuietStdout() : old(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietStdout() { std::cout.rdbuf(old); }
};

void BM_CalcLargestGrid(benchmark::State& state)
{
    SetDefaultEnv();
    QuietStdout q;
    for (auto _ : state) RunCalc(Largest(), false);
}
void BM_CalcLargestAllPairs(benchmark::State& state)
{
    SetDefaultEnv();
    QuietStdout q;
    for (auto _ : state) RunCalc(Largest(), true);
}
void BM_CalcTiled50kGrid(benchmark::State& state)
{
    SetDefaultEnv();
    QuietStdout q;
    for (auto _ : state) RunCalc(Tiled(), false);
}
void BM_CalcCoreTiled50kGrid(benchmark::State& state)
{
    SetDefaultEnv();
    QuietStdout q;
    for (auto _ : state) RunCalc(Tiled(), false, false);
}
void BM_CalcTiled50kAllPairs(benchmark::State& state)
{
    SetDefaultEnv();
    QuietStdout q;
    for (auto _ : state) RunCalc(Tiled(), true);
}

const std::vector<ContactNode>& TiledNodes()
{
    static std::vector<ContactNode> nodes = [] {
        SetDefaultEnv();
        QuietStdout q;
        VGRClass net;
        net.Clear();
        SetupPdbNetwork(net, "bench", "", "");
        std::vector<std::string> selected = SelectResidues(Tiled(), "/*/*");
        std::map<std::string, float> factors = GetNormFactorsFrom("", {}, Tiled(), Tiled());
        return ReadPdbNodes(Tiled(), Tiled(), selected, {}, factors, net, false);
    }();
    return nodes;
}

void BM_ContactSearchTiled50k(benchmark::State& state)
{
    const auto& nodes = TiledNodes();
    std::size_t atoms = 0;
    for (const auto& n : nodes) atoms += n.vAtoms.size();
    for (auto _ : state) benchmark::DoNotOptimize(CountNodeContacts(nodes));
    state.counters["atoms"] = static_cast<double>(atoms);
}

// A bare cell-grid count of the atom pairs within 4.5 A (no node logic, no
// rounding): the floor for any exact grid search over the same atoms.
void BM_BareGridCountTiled50k(benchmark::State& state)
{
    std::vector<ContactAtom> atoms;
    for (const auto& n : TiledNodes()) atoms.insert(atoms.end(), n.vAtoms.begin(), n.vAtoms.end());
    for (auto _ : state) {
        const float edge = 4.51f;
        float lo[3] = {1e30f, 1e30f, 1e30f};
        for (const auto& a : atoms) {
            lo[0] = std::min(lo[0], a.x);
            lo[1] = std::min(lo[1], a.y);
            lo[2] = std::min(lo[2], a.z);
        }
        std::unordered_map<long long, std::vector<int>> cells;
        auto key = [](long long x, long long y, long long z) { return (x * 4096 + y) * 4096 + z; };
        std::vector<long long> cx(atoms.size()), cy(atoms.size()), cz(atoms.size());
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            cx[k] = static_cast<long long>((atoms[k].x - lo[0]) / edge);
            cy[k] = static_cast<long long>((atoms[k].y - lo[1]) / edge);
            cz[k] = static_cast<long long>((atoms[k].z - lo[2]) / edge);
            cells[key(cx[k], cy[k], cz[k])].push_back(static_cast<int>(k));
        }
        long long pairs = 0;
        for (std::size_t k = 0; k < atoms.size(); ++k)
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dz = -1; dz <= 1; ++dz) {
                        auto it = cells.find(key(cx[k] + dx, cy[k] + dy, cz[k] + dz));
                        if (it == cells.end()) continue;
                        for (int o : it->second) {
                            if (o <= static_cast<int>(k)) continue;
                            float ddx = atoms[k].x - atoms[o].x, ddy = atoms[k].y - atoms[o].y,
                                  ddz = atoms[k].z - atoms[o].z;
                            if (ddx * ddx + ddy * ddy + ddz * ddz <= 20.25f) ++pairs;
                        }
                    }
        benchmark::DoNotOptimize(pairs);
    }
}

}  // namespace

BENCHMARK(BM_CalcLargestGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcLargestAllPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalcTiled50kGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalcCoreTiled50kGrid)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalcTiled50kAllPairs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ContactSearchTiled50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGridCountTiled50k)->Unit(benchmark::kMillisecond);

namespace {

// An elastic-network pairs file as zendok writes it for a protein of `nodes`
// nodes: every pair once, one in eight correlations above 0. The size is
// taken from TV_BENCH_CORR_NODES (6328 gives the 20 M lines of a large
// protein); by default 2000 nodes, 2 M lines.
const std::string& CorrPairsFile()
{
    static const std::string file = [] {
        // A file of one's own, e.g. the pairs of a real elastic-network run.
        if (const char* own = std::getenv("TV_BENCH_CORR_FILE")) return std::string(own);
        const char* env = std::getenv("TV_BENCH_CORR_NODES");
        const int nodes = env ? std::atoi(env) : 2000;
        std::string name = (fs::temp_directory_path() / ("tv-bench-corrpairs-" + std::to_string(nodes) + ".txt")).string();
        if (fs::exists(name)) return name;
        std::ofstream out(name);
        std::string line;
        unsigned seed = 12345;
        for (int i = 0; i < nodes; ++i)
            for (int j = i + 1; j < nodes; ++j) {
                seed = seed * 1103515245u + 12345u;
                const bool kept = (seed >> 16) % 8 == 0;
                char value[32];
                std::snprintf(value, sizeof value, "%.6f", kept ? static_cast<double>((seed >> 8) % 100000) / 1e5 : 0.0);
                line = std::to_string(i + 1) + " " + std::to_string(j + 1) + " A::R" + std::to_string(i + 1) + " A::R" +
                       std::to_string(j + 1) + " " + value + "\n";
                out << line;
            }
        return name;
    }();
    return file;
}

void BM_CorrFileRead(benchmark::State& state)
{
    SetDefaultEnv();
    const std::string& file = CorrPairsFile();
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(LoadCorrFile(file, true, {}, 0.0f, "sum", threads));
    state.counters["MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
}

void BM_CorrFileReadLineByLine(benchmark::State& state)
{
    SetDefaultEnv();
    const std::string& file = CorrPairsFile();
    for (auto _ : state) benchmark::DoNotOptimize(calcref::LoadCorrFileLineByLine(file, true, {}, 0.0f, "sum"));
}

}  // namespace

BENCHMARK(BM_CorrFileRead)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorrFileReadLineByLine)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
