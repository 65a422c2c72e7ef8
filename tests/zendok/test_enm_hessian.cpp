// The Kovacs Hessian, assembled atom by atom on several threads, against the
// plain scan of the atom pairs: the same matrix bit for bit on every thread
// count (structure, order of entries, and every sum in the same order).
#include <gtest/gtest.h>

#include <Eigen/Sparse>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/run_binary.h"
#include "zendok/blas_tiles.h"
#include "zendok/elastic_network.h"
#include "zendok/solvent_fixtures.h"

namespace {

// The reference: every pair i < j of neighbouring cells in turn, its spring
// taken off both atoms' diagonal blocks, the blocks gathered as triplets.
Eigen::SparseMatrix<double> PairScanHessian(const std::vector<float>& xyz, double cutoff)
{
    const std::size_t N = xyz.size() / 3;
    const double c2 = cutoff * cutoff;
    float lo[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        lo[c] = N ? xyz[static_cast<std::size_t>(c)] : 0.0f;
        for (std::size_t a = 0; a < N; ++a) lo[c] = std::min(lo[c], xyz[3 * a + static_cast<std::size_t>(c)]);
    }
    auto cellOf = [&](std::size_t a, int c) {
        return static_cast<int64_t>(std::floor((xyz[3 * a + static_cast<std::size_t>(c)] - lo[c]) / cutoff));
    };
    auto key = [](int64_t x, int64_t y, int64_t z) { return (x * 1000003 + y) * 1000003 + z; };
    std::unordered_map<int64_t, std::vector<std::size_t>> cells;
    for (std::size_t a = 0; a < N; ++a) cells[key(cellOf(a, 0), cellOf(a, 1), cellOf(a, 2))].push_back(a);
    std::vector<Eigen::Triplet<double>> trip;
    std::vector<std::array<double, 9>> diag(N, std::array<double, 9>{});
    for (std::size_t i = 0; i < N; ++i) {
        int64_t cx = cellOf(i, 0), cy = cellOf(i, 1), cz = cellOf(i, 2);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto it = cells.find(key(cx + dx, cy + dy, cz + dz));
                    if (it == cells.end()) continue;
                    for (std::size_t j : it->second) {
                        if (j <= i) continue;
                        double d[3], r2 = 0;
                        for (std::size_t c = 0; c < 3; ++c) {
                            d[c] = static_cast<double>(xyz[3 * j + c]) - xyz[3 * i + c];
                            r2 += d[c] * d[c];
                        }
                        if (r2 >= c2 || r2 <= 0) continue;
                        double s = 3.8 * 3.8 / r2;
                        double k = s * s * s;
                        for (std::size_t p = 0; p < 3; ++p)
                            for (std::size_t q = 0; q < 3; ++q) {
                                double h = -k * d[p] * d[q] / r2;
                                auto ip = static_cast<int>(3 * i + p), jq = static_cast<int>(3 * j + q);
                                trip.emplace_back(ip, jq, h);
                                trip.emplace_back(jq, ip, h);
                                diag[i][3 * p + q] -= h;
                                diag[j][3 * p + q] -= h;
                            }
                    }
                }
    }
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t p = 0; p < 3; ++p)
            for (std::size_t q = 0; q < 3; ++q)
                trip.emplace_back(static_cast<int>(3 * i + p), static_cast<int>(3 * i + q), diag[i][3 * p + q]);
    Eigen::SparseMatrix<double> H(static_cast<Eigen::Index>(3 * N), static_cast<Eigen::Index>(3 * N));
    H.setFromTriplets(trip.begin(), trip.end());
    return H;
}

bool SameBits(const Eigen::SparseMatrix<double>& a, const Eigen::SparseMatrix<double>& b)
{
    if (a.rows() != b.rows() || a.cols() != b.cols() || a.nonZeros() != b.nonZeros() || !a.isCompressed() ||
        !b.isCompressed())
        return false;
    const auto n = static_cast<std::size_t>(a.nonZeros());
    return std::equal(a.outerIndexPtr(), a.outerIndexPtr() + a.cols() + 1, b.outerIndexPtr()) &&
           std::equal(a.innerIndexPtr(), a.innerIndexPtr() + n, b.innerIndexPtr()) &&
           std::memcmp(a.valuePtr(), b.valuePtr(), n * sizeof(double)) == 0;
}

// Random atoms in a box, some of them on top of one another (no spring) and
// some far from every other.
std::vector<float> RandomAtoms(std::size_t n, float edge, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(0.0f, edge);
    std::vector<float> xyz;
    for (std::size_t a = 0; a < n; ++a)
        for (int c = 0; c < 3; ++c) xyz.push_back(u(g));
    for (std::size_t a = 0; a + 1 < n; a += 97)
        for (std::size_t c = 0; c < 3; ++c) xyz[3 * (a + 1) + c] = xyz[3 * a + c];
    for (std::size_t c = 0; c < 3; ++c) xyz[c] = -500.0f;
    return xyz;
}

}  // namespace

// Every case on one thread in the program's tiles, and its first 321 atoms
// in tiles of 8 (40 whole tiles, with springs across most of their edges,
// and a last tile of one atom) on every thread count.
TEST(EnmHessian, AtomByAtomAssemblyIsThePairScanOnEveryThreadCount)
{
    struct Case {
        std::string what;
        std::vector<float> xyz;
        double cutoff;
    };
    const std::vector<Case> cases = {
        {"2,000 random atoms, 15 A", RandomAtoms(2000, 60.0f, 1), 15.0},
        {"700 random atoms, 9 A", RandomAtoms(700, 40.0f, 2), 9.0},
        {"1hvr in 1500 waters", zdfix::NodeCoords(zdfix::Solvated(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1hvr.pdb"), 1500)), 15.0},
    };
    constexpr std::size_t kPartAtoms = 321, kSmallTile = 8;
    static_assert(kPartAtoms % kSmallTile != 0, "the last small tile is a part tile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetBlasTileLanes(1);
        EXPECT_TRUE(SameBits(KovacsHessian(c.xyz, c.cutoff), PairScanHessian(c.xyz, c.cutoff))) << "the whole";
        const std::vector<float> part(c.xyz.begin(), c.xyz.begin() + 3 * kPartAtoms);
        const Eigen::SparseMatrix<double> ref = PairScanHessian(part, c.cutoff);
        for (int lanes : {1, 3, 4, 8}) {
            SetBlasTileLanes(lanes);
            EXPECT_TRUE(SameBits(KovacsHessian(part, c.cutoff, kSmallTile), ref)) << lanes << " threads";
        }
        SetBlasTileLanes(1);
    }
}
