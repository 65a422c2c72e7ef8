// The covariance computed a block of columns at a time against the product of
// the whole matrices, bit for bit, and zendok's correlation files against the
// whole matrices written row by row.
#include <gtest/gtest.h>
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"
#include "zendok/elastic_network.h"
#include "zendok/fluctuations.h"
#include "zendok/outfile.h"
#include "zendok/structure.h"

namespace {

// The whole-matrix computation: C = sum_c W_c W_c^T in one product each,
// read by rows (element i * N + j is C(j, i)), and the correlations it gives.
struct Dense {
    std::vector<double> covariance, correlation;
};

Dense LiteralCorrelations(const EnmResult& res, std::size_t N, int firstMode, int lastMode)
{
    const int k0 = res.numTrivial + firstMode - 1, k1 = res.numTrivial + lastMode;
    const Eigen::Index nm = k1 - k0;
    const auto n = static_cast<Eigen::Index>(N);
    Dense d;
    d.covariance.assign(N * N, 0.0);
    Eigen::Map<Eigen::MatrixXd> Cov(d.covariance.data(), n, n);
    for (int c = 0; c < 3; ++c) {
        Eigen::MatrixXd W(n, nm);
        for (Eigen::Index m = 0; m < nm; ++m) {
            double s = 1.0 / std::sqrt(res.eigenvalues[k0 + m]);
            for (std::size_t a = 0; a < N; ++a)
                W(static_cast<Eigen::Index>(a), m) = res.eigenvectors(static_cast<Eigen::Index>(3 * a) + c, k0 + m) * s;
        }
        Cov.noalias() += W * W.transpose();
    }
    d.correlation.assign(N * N, 0.0);
    const std::vector<double>& cov = d.covariance;
    for (std::size_t i = 0; i < N; ++i) {
        const double cii = cov[i * N + i];
        for (std::size_t j = 0; j < N; ++j) {
            double den = std::sqrt(cii * cov[j * N + j]);
            double v = den > 0 ? cov[i * N + j] / den : 0.0;
            d.correlation[i * N + j] = std::clamp(v, -1.0, 1.0);
        }
    }
    return d;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

EnmResult RandomModes(std::size_t N, int trivial, int modes, std::mt19937_64& rng)
{
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(1e-3, 5.0);
    EnmResult res;
    res.numTrivial = trivial;
    res.eigenvalues.resize(trivial + modes);
    res.eigenvectors.resize(static_cast<Eigen::Index>(3 * N), trivial + modes);
    for (Eigen::Index k = 0; k < res.eigenvalues.size(); ++k) res.eigenvalues[k] = k < trivial ? 0.0 : u(rng);
    for (Eigen::Index k = 0; k < res.eigenvectors.size(); ++k) res.eigenvectors.data()[k] = g(rng);
    return res;
}

// Every entry of the blocks, from the first row and from the block's own
// first column, the variances and the correlations against the literal ones
// `d` of the same modes.
void ExpectBlocksEqualLiteral(const EnmResult& res, const Dense& d, std::size_t N, int first, int last,
                              std::size_t pairsPerBlock)
{
    const FluctuationCovariance cov(res, N, first, last, pairsPerBlock);
    ASSERT_EQ(cov.Start(0), 0u);
    ASSERT_EQ(cov.Start(cov.Blocks()), N);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < N; ++i) wrong += !SameBits(cov.Variance(i), d.covariance[i * N + i]);
    for (std::size_t b = 0; b < cov.Blocks(); ++b) {
        const std::size_t s = cov.Start(b), e = cov.Start(b + 1);
        if (cov.Blocks() > 1) {
            EXPECT_GE(e - s, FluctuationCovariance::kColumnAlign);
        }
        EXPECT_EQ(s % FluctuationCovariance::kColumnAlign, 0u);
        for (std::size_t r0 : {std::size_t{0}, s}) {
            const Eigen::MatrixXd P = cov.Columns(b, r0);
            for (std::size_t i = s; i < e; ++i)
                for (std::size_t j = r0; j < N; ++j) {
                    const double c = P(static_cast<Eigen::Index>(j - r0), static_cast<Eigen::Index>(i - s));
                    wrong += !SameBits(c, d.covariance[i * N + j]);
                    wrong += !SameBits(cov.Correlation(c, i, j), d.correlation[i * N + j]);
                }
        }
    }
    EXPECT_EQ(wrong, 0u) << "N " << N << " modes " << first << "-" << last << " pairs per block " << pairsPerBlock;
}

// Every fifth atom of adenylate kinase from its third: 668 atoms, whose
// 222,778 pairs the output writes in two blocks, in a network sparse enough
// at 15 A to be solved in a short time (the whole of a small protein is
// close to one dense block at that cutoff). The two atoms of its largest
// correlation lie in the first block.
struct SparseStructure {
    std::string pdb;
    std::vector<float> xyz;  // of the atoms taken
    std::string serials;     // theirs, one a line (--SELE)
};

SparseStructure EveryFifthAtomOfAdk()
{
    SparseStructure t;
    t.pdb = std::string(TV_TEST_DATA) + "/trajectory/adk_open.pdb";
    const ZdStructure s = LoadStructure(t.pdb);
    for (std::size_t a = 2; a < s.NumAtoms(); a += 5) {
        t.xyz.insert(t.xyz.end(), s.vXyz.begin() + static_cast<std::ptrdiff_t>(3 * a),
                     s.vXyz.begin() + static_cast<std::ptrdiff_t>(3 * a + 3));
        t.serials += s.Rec(a).sSerial + "\n";
    }
    return t;
}

}  // namespace

TEST(FluctuationCovariance, EveryBlockingGivesTheBitsOfTheWholeProduct)
{
    struct Case {
        std::size_t n;
        int trivial, first, last;
    };
    // Sizes below, at and around the block step and its multiples, with
    // rests shorter than a step; one mode, the usual ten, and many.
    const Case cases[] = {{1, 0, 1, 1},    {2, 6, 1, 3},     {5, 6, 1, 10},   {47, 6, 1, 10},  {48, 0, 1, 10},
                          {49, 6, 1, 10},  {95, 12, 1, 10},  {96, 6, 2, 9},   {97, 6, 1, 1},   {143, 6, 1, 10},
                          {150, 30, 1, 33}, {191, 6, 1, 10}, {250, 6, 5, 60}, {397, 18, 1, 10}, {1201, 6, 1, 10}};
    std::mt19937_64 rng(20261216);
    for (const Case& c : cases) {
        const EnmResult res = RandomModes(c.n, c.trivial, c.last, rng);
        const Dense d = LiteralCorrelations(res, c.n, c.first, c.last);
        for (std::size_t perBlock : {std::size_t{1}, std::size_t{5000}, std::size_t{200000}})
            ExpectBlocksEqualLiteral(res, d, c.n, c.first, c.last, perBlock);
    }
}

TEST(FluctuationCovariance, WholeMatricesOfAStructureAreTheLiteralOnes)
{
    const SparseStructure s = EveryFifthAtomOfAdk();
    const std::size_t N = s.xyz.size() / 3;
    const EnmResult whole = RunEnm(s.xyz, 1, 10, 15.0);
    const EnmResult modes = RunEnmModes(s.xyz, 1, 10, 15.0);
    EXPECT_TRUE(modes.covariance.empty() && modes.correlation.empty());
    const Dense d = LiteralCorrelations(modes, N, 1, 10);
    EXPECT_TRUE(whole.covariance == d.covariance);
    EXPECT_TRUE(whole.correlation == d.correlation);
    EXPECT_GT(FluctuationCovariance(modes, N, 1, 10).Blocks(), 1u);
    ExpectBlocksEqualLiteral(modes, d, N, 1, 10, 200000);
}

// zendok's pairs file and whole matrices, written a block at a time, against
// the literal matrices shaped as asked (absolute values, rescaled) and written
// whole.
TEST(FluctuationCovariance, ZendokFilesAreTheWholeMatricesWrittenRowByRow)
{
    tvtest::TempDir tmp;
    const SparseStructure s = EveryFifthAtomOfAdk();
    const std::string& pdb = s.pdb;
    tvtest::WriteAll(tmp.file("sele.txt"), s.serials);
    const std::size_t N = s.xyz.size() / 3;
    const EnmResult modes = RunEnmModes(s.xyz, 2, 12, 15.0);
    const Dense d = LiteralCorrelations(modes, N, 2, 12);
    {
        // The files are written a block at a time, and the largest
        // correlation, by which they are rescaled, is one of two atoms of the
        // first block: no later block holds it.
        const FluctuationCovariance cov(modes, N, 2, 12);
        ASSERT_GT(cov.Blocks(), 1u);
        std::size_t at = 1;
        for (std::size_t i = 0; i < N; ++i)
            for (std::size_t j = i + 1; j < N; ++j)
                if (std::abs(d.correlation[i * N + j]) > std::abs(d.correlation[at])) at = i * N + j;
        EXPECT_LT(at / N, cov.Start(1));
        EXPECT_LT(at % N, cov.Start(1));
    }
    // The covariance is the same whatever the correlations are made into.
    WriteMatrix(tmp.file("want-cov.txt"), N, d.covariance, "covariance matrix");
    const std::string wantCov = tvtest::ReadAll(tmp.file("want-cov.txt"));
    for (const auto& [abs, rescale] : {std::pair{false, true}, std::pair{true, false}}) {
            SCOPED_TRACE(std::string(abs ? "abs" : "signed") + (rescale ? " rescaled" : ""));
            auto r = tvtest::Zendok({"-nopbc", "-ia", "enm", "--TITLE", "z", "--INTYPE", "kovacs", "--CORREL", "2-12",
                                     "--SELE", "sele.txt", "--FULLMATRICES", "--ABSCORR", abs ? "yes" : "no", "--RESCALECORR",
                                     rescale ? "yes" : "no", "-imol", pdb, "-itrj", pdb, "-otxt", "/dev/null"},
                                    tmp.str());
            ASSERT_EQ(r.status, 0) << r.err;
            std::vector<double> corr = d.correlation;
            if (abs)
                for (double& v : corr) v = std::abs(v);
            if (rescale) {
                double mx = 0;
                for (std::size_t i = 0; i < N; ++i)
                    for (std::size_t j = 0; j < N; ++j)
                        if (i != j) mx = std::max(mx, std::abs(corr[i * N + j]));
                for (std::size_t i = 0; i < N; ++i)
                    for (std::size_t j = 0; j < N; ++j)
                        if (i != j) corr[i * N + j] /= mx;
            }
            // The node ids as zendok names them, from its own first row.
            const std::string pairs = tvtest::ReadAll(tmp.file("z-corrpairs_fr1.txt"));
            std::istringstream in(pairs);
            std::string line, w1, w2, a, b;
            std::getline(in, line);
            std::vector<std::string> ids(N);
            for (std::size_t j = 1; j < N && std::getline(in, line); ++j) {
                std::istringstream(line) >> w1 >> w2 >> a >> b;
                ids[0] = a;
                ids[j] = b;
            }
            WriteCorrPairs(tmp.file("want-pairs.txt"), ids, corr, "enm correlation");
            WriteMatrix(tmp.file("want-corr.txt"), N, corr, "correlation matrix");
            EXPECT_TRUE(pairs == tvtest::ReadAll(tmp.file("want-pairs.txt")));
            EXPECT_TRUE(tvtest::ReadAll(tmp.file("z-corrmat_fr1.txt")) == tvtest::ReadAll(tmp.file("want-corr.txt")));
            EXPECT_TRUE(tvtest::ReadAll(tmp.file("z-covarmatrix_fr1.txt")) == wantCov);
    }
}
