#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>

#include "contacts/imin.h"
#include "horn_rmsd.h"
#include "util/linkkey.h"
#include "zendok/elastic_network.h"
#include "zendok/lmi.h"
#include "zendok/fit.h"
#include "zendok/vgr_run.h"

namespace {

std::vector<float> RandomCloud(int n, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-20, 20);
    std::vector<float> v(static_cast<std::size_t>(3 * n));
    for (auto& x : v) x = u(rng);
    return v;
}

}  // namespace

TEST(Kabsch, MatchesQuaternionRmsdAndRecoversMotion)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> g(0, 1);
    for (int trial = 0; trial < 20; ++trial) {
        const int n = 30;
        std::vector<float> ref = RandomCloud(n, rng);
        Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
        q.normalize();
        Eigen::Matrix3d R = q.toRotationMatrix();
        if (trial % 5 == 4) R.col(0) *= -1;  // an improper motion cannot be undone by a rotation
        std::vector<float> mob(ref.size());
        double noise = trial % 2 ? 0.5 : 0.0;
        for (int i = 0; i < n; ++i) {
            Eigen::Vector3d p(ref[3 * i], ref[3 * i + 1], ref[3 * i + 2]);
            Eigen::Vector3d m = R * p + Eigen::Vector3d(5, -3, 12) + noise * Eigen::Vector3d(g(rng), g(rng), g(rng));
            for (int c = 0; c < 3; ++c) mob[static_cast<std::size_t>(3 * i + c)] = static_cast<float>(m[c]);
        }
        std::vector<std::size_t> sel;
        for (int i = 0; i < n; i += (trial % 3) + 1) sel.push_back(static_cast<std::size_t>(i));
        ZdRigidFit fit = KabschFit(ref, mob, sel);
        EXPECT_NEAR(fit.rmsd, QuaternionRmsd(ref, mob, sel), 1e-4) << trial;
        Eigen::Matrix3d Rf;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) Rf(i, j) = fit.R[i][j];
        EXPECT_NEAR(Rf.determinant(), 1.0, 1e-9);
        std::vector<float> moved = mob;
        ApplyFit(fit, moved);
        EXPECT_NEAR(Rmsd(ref, moved, sel), fit.rmsd, 1e-4);
        if (noise == 0 && trial % 5 != 4) {
            EXPECT_LT(fit.rmsd, 1e-4);
        }
    }
}

namespace {

// The motion applied as first written: a point's offset from `from`, then
// each coordinate from the rows of R and `to`.
void LiteralApplyFit(const ZdRigidFit& fit, std::vector<float>& xyz)
{
    for (std::size_t a = 0; a + 2 < xyz.size(); a += 3) {
        double p[3] = {xyz[a] - fit.from[0], xyz[a + 1] - fit.from[1], xyz[a + 2] - fit.from[2]};
        for (int i = 0; i < 3; ++i)
            xyz[a + static_cast<std::size_t>(i)] =
                static_cast<float>(fit.R[i][0] * p[0] + fit.R[i][1] * p[1] + fit.R[i][2] * p[2] + fit.to[i]);
    }
}

}  // namespace

// Random motions on random clouds (a length that is no multiple of 3
// included): the same floats to the bit as the literal motion.
TEST(Kabsch, AppliedMotionEqualsTheLiteralOneToTheBit)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int trial = 0; trial < 50; ++trial) {
        ZdRigidFit fit;
        for (auto& row : fit.R)
            for (double& x : row) x = u(rng);
        for (int c = 0; c < 3; ++c) {
            fit.from[c] = 10 * u(rng);
            fit.to[c] = 10 * u(rng);
        }
        std::vector<float> a = RandomCloud(1 + trial * 7, rng);
        a.resize(a.size() - static_cast<std::size_t>(trial % 3 == 2));
        std::vector<float> b = a;
        ApplyFit(fit, a);
        LiteralApplyFit(fit, b);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "trial " << trial;
    }
}

TEST(Lmi, IdenticalMotionGivesOneIndependentNearZero)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0, 1);
    const int F = 2000;
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < F; ++f) {
        float d[3] = {g(rng), g(rng), 0.5f * g(rng)};
        std::vector<float> x = {1 + d[0], 2 + d[1], 3 + d[2],           // atom 0
                                11 + d[0], 12 + d[1], 13 + d[2],        // atom 1 moves with atom 0
                                20 + g(rng), 20 + g(rng), 20 + g(rng),  // atom 2 on its own
                                30 + d[0] + 0.3f * g(rng), 30 + 0.3f * g(rng), 30 + 0.3f * g(rng)};  // atom 3 partly
        frames.push_back(x);
    }
    std::vector<double> r = LmiCorrelation(frames, 4);
    EXPECT_NEAR(r[0 * 4 + 1], 1.0, 1e-3);
    EXPECT_LT(r[0 * 4 + 2], 0.1);
    EXPECT_LT(r[1 * 4 + 2], 0.1);
    EXPECT_GT(r[0 * 4 + 3], 0.5);
    EXPECT_LT(r[0 * 4 + 3], 0.99);
    for (double v : r) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(r[static_cast<std::size_t>(i * 4 + j)], r[static_cast<std::size_t>(j * 4 + i)]);
}

// Several blocks of rows (128 atoms a block) on several threads give the
// bits of one thread.
TEST(Lmi, ThreadCountChangesNoBit)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0, 1);
    const std::size_t M = 300;
    std::vector<std::vector<float>> frames(40, std::vector<float>(3 * M));
    for (auto& f : frames)
        for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<float>(k % 17) + g(rng);
    const std::vector<double> one = LmiCorrelation(frames, M, 1);
    for (std::size_t threads : {2u, 3u, 8u}) EXPECT_TRUE(LmiCorrelation(frames, M, threads) == one) << threads;
}

namespace {

// The correlations as whole blocks of rows (of the tiles' atoms, 128 in the
// program) against every column compute them, one block after another: the
// form the tiled product must give to the bit.
std::vector<double> LmiOfWholeRowBlocks(const std::vector<std::vector<float>>& frames, std::size_t M,
                                        std::size_t rows)
{
    std::vector<double> r(M * M, 0.0);
    for (std::size_t i = 0; i < M; ++i) r[i * M + i] = 1.0;
    if (frames.empty() || M == 0) return r;
    const auto ix = [](std::size_t v) { return static_cast<Eigen::Index>(v); };
    const LmiMotions m = CenteredMotions(frames, M);
    for (std::size_t a0 = 0; a0 < M; a0 += rows) {
        const std::size_t a1 = std::min(M, a0 + rows);
        Eigen::MatrixXd X = m.D.middleRows(ix(3 * a0), ix(3 * (a1 - a0))) * m.D.transpose() * m.invF;
        for (std::size_t i = a0; i < a1; ++i)
            for (std::size_t j = i + 1; j < M; ++j)
                if (m.ok[i] && m.ok[j])
                    r[i * M + j] = r[j * M + i] = LmiOfPair(m, i, j, X.block<3, 3>(ix(3 * (i - a0)), ix(3 * j)));
    }
    return r;
}

}  // namespace

// Atom counts on both sides of the block and panel edges, frame counts
// below and above the product's blocking of the frames, one atom that
// never moves: every value is that of the whole row blocks, on any count.
// The deepest frames on the program's tiles across a block's edge and a
// panel's, and on tiles of 16 by 8 atoms over four blocks and seven panels
// a block, the last ones part tiles.
TEST(Lmi, TilesGiveTheBitsOfWholeRowBlocks)
{
    const struct {
        std::size_t atoms, frames;
        bool smallTiles;
    } cases[] = {{1, 7, false},     {2, 3, false},     {5, 30, false},    {63, 50, false},   {64, 50, false},
                 {65, 50, false},   {127, 20, false},  {128, 20, false},  {129, 20, false},  {214, 400, false},
                 {65, 1100, false}, {53, 1100, true},  {321, 60, false}};
    const LmiTileAtoms programTiles;
    ASSERT_EQ(programTiles.rows, 128u);
    ASSERT_EQ(programTiles.cols, 64u);
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0, 1);
    for (const auto& c : cases) {
        std::vector<std::vector<float>> frames(c.frames, std::vector<float>(3 * c.atoms));
        for (auto& f : frames)
            for (std::size_t k = 0; k < f.size(); ++k) f[k] = static_cast<float>(k % 23) + g(rng) * (1.0f + k % 5);
        if (c.atoms > 3)  // atom 2 stands still
            for (auto& f : frames) f[6] = f[7] = f[8] = 4.0f;
        const LmiTileAtoms tiles = c.smallTiles ? LmiTileAtoms{16, 8} : programTiles;
        const std::vector<double> whole = LmiOfWholeRowBlocks(frames, c.atoms, tiles.rows);
        for (std::size_t threads : {1u, 3u, 8u})
            EXPECT_TRUE(LmiCorrelation(frames, c.atoms, threads, tiles) == whole)
                << c.atoms << " atoms, " << c.frames << " frames" << (c.smallTiles ? " on small tiles, " : ", ")
                << threads << " threads";
    }
}

TEST(Lmi, AtomThatNeverMovesCorrelatesWithNothing)
{
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < 10; ++f) frames.push_back({0, 0, 0, static_cast<float>(f), static_cast<float>(f * f % 7), 1.0f + f % 3});
    std::vector<double> r = LmiCorrelation(frames, 2);
    EXPECT_EQ(r[1], 0.0);
}

namespace {

// Dense reference: the Kovacs Hessian built by the plain double loop, all
// eigenpairs from Eigen's dense solver, correlations over modes 7..16.
std::vector<double> DenseEnmCorrelation(const std::vector<float>& xyz, double cutoff)
{
    const int n = static_cast<int>(xyz.size() / 3);
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(3 * n, 3 * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            Eigen::Vector3d d(xyz[3 * j] - static_cast<double>(xyz[3 * i]), xyz[3 * j + 1] - static_cast<double>(xyz[3 * i + 1]),
                              xyz[3 * j + 2] - static_cast<double>(xyz[3 * i + 2]));
            double r = d.norm();
            if (r >= cutoff) continue;
            double k = std::pow(3.8 / r, 6);
            Eigen::Matrix3d b = -k * d * d.transpose() / (r * r);
            H.block<3, 3>(3 * i, 3 * j) = b;
            H.block<3, 3>(3 * i, 3 * i) -= b;
        }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(H);
    std::vector<double> C(static_cast<std::size_t>(n * n), 0.0);
    for (int k = 6; k < 16; ++k) {
        double lam = es.eigenvalues()(k);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                double dot = 0;
                for (int c = 0; c < 3; ++c) dot += es.eigenvectors()(3 * i + c, k) * es.eigenvectors()(3 * j + c, k);
                C[static_cast<std::size_t>(i * n + j)] += dot / lam;
            }
    }
    std::vector<double> corr(C.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            corr[static_cast<std::size_t>(i * n + j)] =
                C[static_cast<std::size_t>(i * n + j)] / std::sqrt(C[static_cast<std::size_t>(i * n + i)] * C[static_cast<std::size_t>(j * n + j)]);
    return corr;
}

// A compact random chain: steps of 3.8 A in random directions, kept within a
// ball, so the network is connected.
std::vector<float> RandomChain(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0, 1);
    std::vector<float> xyz;
    Eigen::Vector3d p(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        for (;;) {
            Eigen::Vector3d d(g(rng), g(rng), g(rng));
            Eigen::Vector3d q = p + 3.8 * d.normalized();
            bool clash = false;
            for (int k = 0; k + 2 < static_cast<int>(xyz.size()); k += 3)
                if ((q - Eigen::Vector3d(xyz[static_cast<std::size_t>(k)], xyz[static_cast<std::size_t>(k + 1)], xyz[static_cast<std::size_t>(k + 2)])).norm() < 3.0)
                    clash = true;
            if (i == 0 || (!clash && q.norm() < 14.0)) {
                p = i == 0 ? p : q;
                break;
            }
        }
        for (int c = 0; c < 3; ++c) xyz.push_back(static_cast<float>(p[c]));
    }
    return xyz;
}

}  // namespace

TEST(Enm, SparseModesMatchDenseDecomposition)
{
    for (unsigned seed : {1u, 2u}) {
        for (double cutoff : {15.0, 9.0}) {
            std::vector<float> xyz = RandomChain(60, seed);  // 180 degrees of freedom: the sparse road
            EnmResult res = RunEnm(xyz, 1, 10, cutoff);
            EXPECT_EQ(res.numTrivial, 6);
            std::vector<double> ref = DenseEnmCorrelation(xyz, cutoff);
            ASSERT_EQ(ref.size(), res.correlation.size());
            double worst = 0;
            for (std::size_t k = 0; k < ref.size(); ++k) worst = std::max(worst, std::abs(std::abs(ref[k]) - std::abs(res.correlation[k])));
            EXPECT_LT(worst, 1e-6) << "seed " << seed << " cutoff " << cutoff;
            for (double v : res.correlation) {
                EXPECT_LE(std::abs(v), 1.0);
            }
        }
    }
}

TEST(Enm, DenseRoadForTinyStructures)
{
    std::vector<float> xyz = RandomChain(12, 4);
    EnmResult res = RunEnm(xyz, 1, 10, 15.0);
    std::vector<double> ref = DenseEnmCorrelation(xyz, 15.0);
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(std::abs(ref[k]), std::abs(res.correlation[k]), 1e-6);
}

TEST(Enm, DisconnectedPiecesSkipTheirExtraRigidModes)
{
    std::vector<float> a = RandomChain(40, 5), b = RandomChain(40, 6);
    for (std::size_t k = 0; k < b.size(); k += 3) b[k] += 100.0f;
    a.insert(a.end(), b.begin(), b.end());
    EnmResult res = RunEnm(a, 1, 10, 15.0);
    EXPECT_EQ(res.numTrivial, 12);
    EXPECT_EQ(res.eigenvalues.size() - res.numTrivial, 10);
}

// The fast critical Imin must equal the program's CalcIminCritical exactly.
TEST(FastImin, EqualsCalcIminCriticalOnRandomNetworks)
{
    std::mt19937 rng(42);
    for (int trial = 0; trial < 300; ++trial) {
        int nodes = 2 + static_cast<int>(rng() % 40);
        int links = static_cast<int>(rng() % (3 * nodes));
        std::vector<std::pair<uint64_t, float>> fast;
        std::vector<std::string> keys;
        std::map<std::string, float> strength;
        std::map<uint64_t, bool> seen;
        double scale = trial % 3 == 0 ? 30.0 : 8.0;  // some crossings above 10
        for (int l = 0; l < links; ++l) {
            uint64_t i = rng() % static_cast<unsigned>(nodes), j = rng() % static_cast<unsigned>(nodes);
            if (i == j) continue;
            if (i > j) std::swap(i, j);
            uint64_t key = i * static_cast<uint64_t>(nodes) + j;
            if (seen[key]) continue;
            seen[key] = true;
            float s = std::round(static_cast<float>(std::uniform_real_distribution<double>(0, scale)(rng)) * 100.0f) / 100.0f;
            fast.emplace_back(key, s);
            std::string k = MakeLinkKey("N" + std::to_string(i), "N" + std::to_string(j));
            keys.push_back(k);
            strength[k] = s;
        }
        std::sort(fast.begin(), fast.end());
        float a = FastIminCritical(fast, static_cast<uint64_t>(nodes));
        float b = CalcIminCritical(keys, strength, nodes, 2);
        EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << trial << ": " << a << " vs " << b;
    }
}

TEST(FastImin, WorkedExamples)
{
    // Chain A-B 8.0, B-C 3.0, C-D 1.0 over 4 nodes gives 3.0; over 10 nodes too.
    std::vector<std::pair<uint64_t, float>> chain = {{0 * 4 + 1, 8.0f}, {1 * 4 + 2, 3.0f}, {2 * 4 + 3, 1.0f}};
    EXPECT_FLOAT_EQ(FastIminCritical(chain, 4), 3.0f);
    // No links: -0.03 - 0.01 - 0.01 in single precision.
    EXPECT_EQ(FastIminCritical({}, 5), -0.03f - 0.01f - 0.01f);
    // A crossing above 10 is reached by scanning upwards: 15.490127.
    std::vector<std::pair<uint64_t, float>> high = {{1, 12.0f}, {6, 15.5f}, {11, 20.0f}};
    EXPECT_NEAR(FastIminCritical(high, 4), 15.490127f, 1e-5);
}
