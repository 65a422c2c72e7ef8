// Derived-structure rebuild of random geometric networks with protein-like
// degrees (about 8 links per node): residues as points at 0.01 per cubic
// Angstrom, linked within 5.76 Angstrom, strengths with two decimals.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "network/rebuild.h"
#include "network/vgrclass.h"
#include "util/linkkey.h"

namespace {

// Generates a random network of points in a cube and times RebuildDerivedStructure on it under
// three values of sMergeClust, next to a plain copy of the same network. Rebuild is the common
// body of the three: it makes a base network, hands a fresh copy to each timed pass and reports
// the sizes of the result. The fixed seed gives the modes the same input at a given size. Copying
// and freeing are kept out of the rebuild timing by pausing the clock, while BM_CopyNetwork times
// the copy itself.
VGRClass GeometricNetwork(int n, unsigned seed) {
    std::mt19937 rng(seed);
    const double density = 0.01, radius = 5.76;
    // The cube grows with n so that the density, and with it the links per node, stays the same:
    // 5000 points need 500,000 cubic Angstrom, a side of about 79.4. A sphere of radius 5.76 holds
    // about 800 cubic Angstrom, hence about 8 neighbours, and fewer near the faces.
    const double side = std::cbrt(n / density);
    std::uniform_real_distribution<double> coord(0.0, side);
    std::vector<double> x(n), y(n), z(n);
    for (int i = 0; i < n; ++i) {
        x[i] = coord(rng);
        y[i] = coord(rng);
        z[i] = coord(rng);
    }
    VGRClass net;
    net.sName = "bench";
    net.vsPdbs = {"bench.pdb"};
    net.iNumOfNets = 1;
    static const char* codes = "ACDEFGHIKLMNPQRSTVWY";
    std::uniform_int_distribution<int> code(0, 19);
    for (int i = 0; i < n; ++i) {
        char c = codes[code(rng)];
        // A new segment starts every 1000 nodes: node 1234 with code K becomes A:P1:K1234. The
        // running number alone already keeps the ids distinct.
        std::string id = std::string("A:P") + std::to_string(i / 1000) + ":" + c + std::to_string(i);
        net.vsNodes.push_back(id);
        net.mNodeAttribs["bench.pdb"][id]["mol3"] = c == 'G' ? "GLY" : "ALA";
        net.mNodeDegree[id] = 0;
        net.mNodeForce[id] = 0.0f;
    }
    // Cell grid for the pair search.
    const int cells = std::max(1, static_cast<int>(side / radius));
    // The number of cells is rounded down, so with more than one cell none is narrower than the
    // radius: 79.4 / 5.76 gives 13 cells of about 6.1. That is why looking one cell to each side
    // finds all partners; a larger radius without larger cells would lose links.
    const double cellSize = side / cells;
    // The clamp keeps a coordinate at the upper face, where the division can give cells itself,
    // inside the grid.
    auto cellOf = [&](double v) { return std::min(cells - 1, static_cast<int>(v / cellSize)); };
    std::vector<std::vector<int>> grid(static_cast<std::size_t>(cells) * cells * cells);
    auto at = [&](int a, int b, int c) -> std::vector<int>& { return grid[(static_cast<std::size_t>(a) * cells + b) * cells + c]; };
    for (int i = 0; i < n; ++i) at(cellOf(x[i]), cellOf(y[i]), cellOf(z[i])).push_back(i);
    std::uniform_int_distribution<int> strength(0, 1500);
    for (int i = 0; i < n; ++i) {
        int cx = cellOf(x[i]), cy = cellOf(y[i]), cz = cellOf(z[i]);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    int a = cx + dx, b = cy + dy, c = cz + dz;
                    // The cube has walls and does not wrap around, so neighbour cells outside it
                    // are skipped.
                    if (a < 0 || b < 0 || c < 0 || a >= cells || b >= cells || c >= cells) continue;
                    for (int j : at(a, b, c)) {
                        // A pair is met from both of its points; keeping j > i stores it once and
                        // leaves out the point itself.
                        if (j <= i) continue;
                        double ddx = x[i] - x[j], ddy = y[i] - y[j], ddz = z[i] - z[j];
                        // Compares squares, which saves a square root per candidate.
                        if (ddx * ddx + ddy * ddy + ddz * ddz > radius * radius) continue;
                        std::string key = MakeLinkKey(net.vsNodes[i], net.vsNodes[j]);
                        net.vsLinks.push_back(key);
                        // Whole hundredths from 0.00 to 15.00.
                        net.mLinkForce[key] = static_cast<float>(strength(rng)) / 100.0f;
                        net.mLinkFreq[key] = 100.0f;
                        net.mLinkCons[key] = 100.0f;
                    }
                }
    }
    net.iNumOfNodes = n;
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
    net.fImin = 4.0f;
    return net;
}

void Rebuild(benchmark::State& state, const char* mode) {
    const int n = static_cast<int>(state.range(0));
    VGRClass base = GeometricNetwork(n, 42);
    base.sMergeClust = mode;
    std::size_t selected = 0, hubs = 0, comms = 0, merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The rebuild changes the network it is given, so each pass needs an untouched copy, made
        // while the clock is stopped.
        VGRClass net = base;
        state.ResumeTiming();
        RebuildDerivedStructure(net);
        benchmark::DoNotOptimize(net.iNumOfComms);
        // The sizes are taken before net is moved from below; the counters show those of the last
        // pass.
        selected = net.vsSeleLinks.size();
        merged = net.vsMergedLinks.size();
        hubs = net.vsHubs.size();
        comms = static_cast<std::size_t>(net.iNumOfComms);
        state.PauseTiming();
        {
            // Takes over the contents and frees them at the end of this block, while the clock is
            // still stopped. Left to the end of the loop body, the freeing would be timed.
            VGRClass done = std::move(net);
        }
        state.ResumeTiming();
    }
    state.counters["links"] = static_cast<double>(base.vsLinks.size());
    state.counters["selected"] = static_cast<double>(selected);
    state.counters["merged"] = static_cast<double>(merged);
    state.counters["hubs"] = static_cast<double>(hubs);
    state.counters["comms"] = static_cast<double>(comms);
    state.SetComplexityN(n);
}

void BM_RebuildNoMerge(benchmark::State& state) { Rebuild(state, "no"); }
void BM_RebuildMergeImin(benchmark::State& state) { Rebuild(state, "imin"); }
void BM_RebuildMergeImin2(benchmark::State& state) { Rebuild(state, "imin2"); }

// Baseline: a deep copy of the same network touches every string and map
// node once, so it shows how the memory traffic alone grows with the size.
void BM_CopyNetwork(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    VGRClass base = GeometricNetwork(n, 42);
    for (auto _ : state) {
        VGRClass net = base;
        benchmark::DoNotOptimize(net.vsLinks.data());
        state.PauseTiming();
        {
            // As in Rebuild, the copy is freed off the clock, so the baseline measures the copying
            // and not the release.
            VGRClass done = std::move(net);
        }
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
}

}  // namespace

// Complexity() fits a growth curve to the times, using the n passed to SetComplexityN. The sizes
// match those of the rebuilds below, so the growth of the copy can be set against theirs.
BENCHMARK(BM_CopyNetwork)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RebuildNoMerge)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RebuildMergeImin)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(BM_RebuildMergeImin2)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
