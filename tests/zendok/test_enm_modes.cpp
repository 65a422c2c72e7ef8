// Elastic-network modes: trivial (rigid-body and floppy) modes skipped however
// many there are, checked against the dense decomposition of the whole
// Hessian.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/SparseCholesky>
#include <Spectra/SymEigsShiftSolver.h>
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "support/run_binary.h"
#include "support/run_env.h"
#include "zendok/blas_tiles.h"
#include "zendok/elastic_network.h"
#include "zendok/libthreads.h"
#include "zendok/small_tiles.h"
#include "zendok/solvent_fixtures.h"

namespace {

// The Kovacs Hessian by the plain double loop.
Eigen::MatrixXd DenseHessian(const std::vector<float>& xyz, double cutoff)
{
    const int n = static_cast<int>(xyz.size() / 3);
    Eigen::MatrixXd H = Eigen::MatrixXd::Zero(3 * n, 3 * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            Eigen::Vector3d d;
            for (int c = 0; c < 3; ++c) d[c] = static_cast<double>(xyz[static_cast<std::size_t>(3 * j + c)]) - xyz[static_cast<std::size_t>(3 * i + c)];
            double r = d.norm();
            if (r >= cutoff) continue;
            Eigen::Matrix3d b = -std::pow(3.8 / r, 6) * d * d.transpose() / (r * r);
            H.block<3, 3>(3 * i, 3 * j) = b;
            H.block<3, 3>(3 * i, 3 * i) -= b;
        }
    return H;
}

// Reference modes: every eigenpair of the dense Hessian; the trivial ones are
// those below 1e-8 of the largest absolute row sum.
struct DenseModes {
    Eigen::VectorXd values;
    Eigen::MatrixXd vectors;
    int trivial = 0;
};

// Every eigenpair of the dense Hessian, eigenvalues ascending: by LAPACK's
// divide and conquer (the LAPACK under CHOLMOD, loaded here if no test of
// this process has loaded it yet; several times as fast as Eigen's dense
// solver on these orders), by Eigen's where there is none.
DenseModes DenseReference(const std::vector<float>& xyz, double cutoff)
{
    using Syevd = void (*)(const char*, const char*, const int*, double*, const int*, double*, double*, const int*, int*,
                           const int*, int*);
    static const auto syevd = reinterpret_cast<Syevd>(dlsym(NumericLibraries(), "dsyevd_"));
    Eigen::MatrixXd H = DenseHessian(xyz, cutoff);
    DenseModes m;
    if (syevd == nullptr) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(H);
        m.values = es.eigenvalues();
        m.vectors = es.eigenvectors();
    } else {
        m.vectors = H;
        const int order = static_cast<int>(H.rows());
        m.values.resize(order);
        int lwork = -1, liwork = -1, info = 0, iworkSize = 0;
        double workSize = 0.0;
        syevd("V", "L", &order, m.vectors.data(), &order, m.values.data(), &workSize, &lwork, &iworkSize, &liwork, &info);
        EXPECT_EQ(info, 0) << "dsyevd workspace";
        lwork = static_cast<int>(workSize);
        liwork = iworkSize;
        std::vector<double> work(static_cast<std::size_t>(lwork));
        std::vector<int> iwork(static_cast<std::size_t>(liwork));
        syevd("V", "L", &order, m.vectors.data(), &order, m.values.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
        EXPECT_EQ(info, 0) << "dsyevd";
    }
    const double tol = 1e-8 * H.cwiseAbs().rowwise().sum().maxCoeff();
    while (m.trivial < m.values.size() && m.values[m.trivial] < tol) ++m.trivial;
    return m;
}

// Residue covariance over internal modes first..last of the reference.
Eigen::MatrixXd DenseCovariance(const DenseModes& m, int first, int last)
{
    const Eigen::Index n = m.vectors.rows() / 3;
    Eigen::MatrixXd C = Eigen::MatrixXd::Zero(n, n);
    for (int k = m.trivial + first - 1; k < m.trivial + last; ++k)
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index j = 0; j < n; ++j)
                C(i, j) += m.vectors.col(k).segment<3>(3 * i).dot(m.vectors.col(k).segment<3>(3 * j)) / m.values[k];
    return C;
}

std::vector<float> ProteinWithWaterChains()
{
    return zdfix::NodeCoords(zdfix::WithWaterChains(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1hvr.pdb")));
}

// The largest entry of A A^T - B B^T, the difference of the projectors on
// the spans of the orthonormal columns of A and of B, a band of rows at a
// time (the whole 3N x 3N matrices of a large network would take most of
// the time of the check in page faults).
double ProjectorDistance(const Eigen::MatrixXd& A, const Eigen::MatrixXd& B)
{
    constexpr Eigen::Index kBand = 256;
    double worst = 0.0;
    for (Eigen::Index r = 0; r < A.rows(); r += kBand) {
        const Eigen::Index len = std::min(kBand, A.rows() - r);
        const Eigen::MatrixXd band = A.middleRows(r, len) * A.transpose() - B.middleRows(r, len) * B.transpose();
        worst = std::max(worst, band.cwiseAbs().maxCoeff());
    }
    return worst;
}

// Modes k0..k1 of the result against the reference: equal eigenvalues, and
// equal spectral projectors over every group of (near) equal eigenvalues,
// which holds whatever basis a solver picks inside a degenerate subspace.
void ExpectSameModes(const EnmResult& res, const DenseModes& ref, int count)
{
    const Eigen::Index t = res.numTrivial, rt = ref.trivial;
    ASSERT_EQ(t, rt);
    for (int k = 0; k < count; ++k)
        EXPECT_NEAR(res.eigenvalues[t + k], ref.values[rt + k], 1e-6 * std::max(1.0, ref.values[rt + k])) << "mode " << k + 1;
    for (int k = 0; k < count;) {
        int e = k + 1;
        while (e < count && std::abs(ref.values[rt + e] - ref.values[rt + k]) < 1e-7 * std::abs(ref.values[rt + k])) ++e;
        if (e == count) break;  // a group cut by the end of the range is not determined
        const Eigen::MatrixXd A = res.eigenvectors.middleCols(t + k, e - k), B = ref.vectors.middleCols(rt + k, e - k);
        EXPECT_LT(ProjectorDistance(A, B), 1e-6) << "modes " << k + 1 << ".." << e;
        k = e;
    }
}

}  // namespace

TEST(EnmTrivialModes, FloppyChainsOfWatersAreSkipped)
{
    std::vector<float> xyz = ProteinWithWaterChains();
    EnmResult res = RunEnm(xyz, 1, 10, 15.0);
    DenseModes ref = DenseReference(xyz, 15.0);
    // Each chain of three waters on a line: 5 rigid-body motions and 2
    // bending motions that no spring resists.
    EXPECT_EQ(res.numTrivial, 6 + 12 * 7);
    ExpectSameModes(res, ref, 10);
    const std::size_t n = xyz.size() / 3;
    ASSERT_EQ(res.correlation.size(), n * n);
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) largest = std::max(largest, std::abs(res.correlation[i * n + j]));
    EXPECT_GT(largest, 0.5);
}

TEST(EnmTrivialModes, CorrelationsEqualTheDenseReference)
{
    struct Case {
        const char* what;
        std::vector<float> xyz;
        double cutoff;
    };
    std::vector<Case> cases;
    cases.push_back({"1hvr with water chains", ProteinWithWaterChains(), 15.0});
    cases.push_back({"1a8o", zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb")), 15.0});
    cases.push_back({"1a8o, 9 A", zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb")), 9.0});
    {
        // An atom held by a single spring: two floppy modes inside the big piece.
        std::vector<float> xyz = zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb"));
        float far[3] = {-1e9f, -1e9f, -1e9f};
        std::size_t at = 0;
        for (std::size_t a = 0; a < xyz.size() / 3; ++a)
            if (xyz[3 * a] > far[0]) {
                far[0] = xyz[3 * a];
                at = a;
            }
        xyz.insert(xyz.end(), {xyz[3 * at] + 14.5f, xyz[3 * at + 1], xyz[3 * at + 2]});
        cases.push_back({"1a8o with a dangling atom", xyz, 15.0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnmResult res = RunEnm(c.xyz, 1, 10, c.cutoff);
        DenseModes ref = DenseReference(c.xyz, c.cutoff);
        ExpectSameModes(res, ref, 10);
        Eigen::MatrixXd C = DenseCovariance(ref, 1, 10);
        const std::size_t n = c.xyz.size() / 3;
        ASSERT_EQ(res.covariance.size(), n * n);
        const double scale = C.diagonal().cwiseAbs().maxCoeff();
        double worst = 0.0, worstCov = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const auto ii = static_cast<Eigen::Index>(i), jj = static_cast<Eigen::Index>(j);
                double den = std::sqrt(C(ii, ii) * C(jj, jj));
                double want = den > 0 ? C(ii, jj) / den : 0.0;
                worst = std::max(worst, std::abs(want - res.correlation[i * n + j]));
                worstCov = std::max(worstCov, std::abs(C(ii, jj) - res.covariance[i * n + j]) / scale);
            }
        EXPECT_LT(worst, 1e-6);
        EXPECT_LT(worstCov, 1e-6);
    }
}

namespace {

// The shift-invert step as it was first written: Eigen's simplicial LDL^T of
// H - sigma I, Spectra's Lanczos on the deflated operator.
class SimplicialShiftInvert {
public:
    using Scalar = double;
    SimplicialShiftInvert(const Eigen::SparseMatrix<double>& H, const Eigen::MatrixXd& Q) : H_(H), Q_(Q) {}
    Eigen::Index rows() const { return H_.rows(); }
    Eigen::Index cols() const { return H_.cols(); }
    void set_shift(double sigma)
    {
        Eigen::SparseMatrix<double> I(H_.rows(), H_.cols());
        I.setIdentity();
        solver_.compute(H_ - sigma * I);
    }
    void perform_op(const double* x, double* y) const
    {
        Eigen::Map<const Eigen::VectorXd> xin(x, H_.rows());
        Eigen::Map<Eigen::VectorXd> yout(y, H_.rows());
        Eigen::VectorXd s = solver_.solve(xin - Q_ * (Q_.transpose() * xin));
        yout = s - Q_ * (Q_.transpose() * s);
    }

private:
    const Eigen::SparseMatrix<double>& H_;
    const Eigen::MatrixXd& Q_;
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver_;
};

DenseModes SimplicialReference(const std::vector<float>& xyz, int nev)
{
    Eigen::SparseMatrix<double> H = KovacsHessian(xyz, 15.0);
    Eigen::MatrixXd Q = RigidBodyBasis(xyz, H);
    SimplicialShiftInvert op(H, Q);
    Spectra::SymEigsShiftSolver<SimplicialShiftInvert> eigs(op, nev, std::max(2 * nev + 1, 48), -1e-5 * H.diagonal().mean());
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestMagn, 1000, 1e-12);
    EXPECT_EQ(eigs.info(), Spectra::CompInfo::Successful);
    DenseModes m;
    m.trivial = static_cast<int>(Q.cols());
    Eigen::VectorXd v = eigs.eigenvalues();
    Eigen::MatrixXd V = eigs.eigenvectors();
    m.values.resize(Q.cols() + nev);
    m.vectors.resize(H.rows(), Q.cols() + nev);
    m.values.head(Q.cols()).setZero();
    m.vectors.leftCols(Q.cols()) = Q;
    std::vector<Eigen::Index> order(static_cast<std::size_t>(nev));
    for (int k = 0; k < nev; ++k) order[static_cast<std::size_t>(k)] = k;
    std::sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) { return v[a] < v[b]; });
    for (int k = 0; k < nev; ++k) {
        m.values[Q.cols() + k] = v[order[static_cast<std::size_t>(k)]];
        m.vectors.col(Q.cols() + k) = V.col(order[static_cast<std::size_t>(k)]);
    }
    return m;
}

}  // namespace

namespace {

// 1hvr: with tiles an eighth of the program's on each side
// (zdfix::SmallBlasTiles, held by the caller), its factorisation has a
// supernode past the tiled Cholesky order, so that the tiled Cholesky, solves
// and rank updates all take part, each over several tiles. (At the real sizes
// that takes 1hvr in 1,000 waters, and the simplicial reference costs the
// cube of the order.)
std::vector<float> TiledCholeskyBox()
{
    return zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1hvr.pdb"));
}

}  // namespace

TEST(EnmShiftInvert, SupernodalFactorisationGivesTheSimplicialModes)
{
    const std::string hvr = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1hvr.pdb");
    struct Case {
        const char* what;
        std::vector<float> xyz;
        bool tiled;  // the factorisation reaches the tiles
    };
    const std::vector<Case> cases = {
        {"1hvr", zdfix::NodeCoords(hvr), false},
        {"1a8o", zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb")), false},
        {"4e43", zdfix::NodeCoords(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/4e43.pdb")), false},
        {"1hvr, small tiles", TiledCholeskyBox(), true},
    };
    // The reference modes of each set of coordinates, made once (1hvr is
    // solved on both tile sizes).
    std::vector<std::pair<const std::vector<float>*, DenseModes>> references;
    const auto referenceOf = [&references](const std::vector<float>& xyz) -> const DenseModes& {
        for (const auto& [coords, modes] : references)
            if (*coords == xyz) return modes;
        return references.emplace_back(&xyz, SimplicialReference(xyz, 12)).second;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<zdfix::SmallBlasTiles> small;
        if (c.tiled) small.emplace();
        const long tiledBefore = TiledBlasCalls();
        EnmResult res = RunEnm(c.xyz, 1, 12, 15.0);
        if (c.tiled) {
            EXPECT_GT(TiledBlasCalls(), tiledBefore) << "no dense step of the factorisation was cut into tiles";
        }
        ExpectSameModes(res, referenceOf(c.xyz), 12);
    }
}

// Whatever the BLAS under CHOLMOD (the suite runs over OpenBLAS and over the
// reference BLAS), its calls of the large dense steps reach the tiles, and
// the modes are the same bytes on every thread count. (The box of the tiled
// Cholesky, on the small tiles.)
TEST(EnmShiftInvert, FactorisationReachesTheTiles)
{
    const zdfix::SmallBlasTiles small;
    const std::vector<float> xyz = TiledCholeskyBox();
    const EnmResult first = RunEnm(xyz, 1, 10, 15.0);
    const long tiledBefore = TiledBlasCalls();
    const EnmResult threaded = RunEnm(xyz, 1, 10, 15.0, 4);
    EXPECT_GT(TiledBlasCalls(), tiledBefore) << "no dense step of the factorisation was cut into tiles";
    EXPECT_TRUE(threaded.eigenvalues == first.eigenvalues);
    EXPECT_TRUE(threaded.eigenvectors == first.eigenvectors);
    EXPECT_TRUE(threaded.correlation == first.correlation);
}

// A threaded BLAS splits the sums of the factorisation by its thread count:
// whatever count the BLAS was left with, the factorisation holds it to one
// thread, and CHOLMOD's OpenMP regions start no team; the threads asked for
// share out the tiles of its large dense steps instead, and the result is
// the same bytes on every count. Only a BLAS with a thread count of its own
// (OpenBLAS) is checked.
TEST(EnmShiftInvert, FactorisationRunsOnOneBlasThread)
{
    using GetThreads = int (*)();
    using SetThreads = void (*)(int);
    {
        // The pool that the count of 4 below starts is idle once the
        // factorisation holds the BLAS to one thread: its threads go to sleep
        // at once instead of spinning for OpenBLAS's usual while (read when
        // the library is loaded, here in a test of its own).
        const tvtest::RunEnv timeout({std::pair<std::string, std::string>{"OPENBLAS_THREAD_TIMEOUT", "4"}});
        NumericLibraries();
    }
    auto getThreads = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    auto setThreads = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
    if (getThreads == nullptr || setThreads == nullptr) GTEST_SKIP() << "the BLAS has no thread count";
    const zdfix::SmallBlasTiles small;
    const std::vector<float> xyz = TiledCholeskyBox();
    EnmResult first = RunEnm(xyz, 1, 10, 15.0);
    EXPECT_EQ(getThreads(), 1);
    setThreads(4);
    ASSERT_EQ(getThreads(), 4);
    EnmResult again = RunEnm(xyz, 1, 10, 15.0);
    EXPECT_EQ(getThreads(), 1);
    EXPECT_TRUE(again.correlation == first.correlation);
    for (int threads : {3, 4, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const long tiledBefore = TiledBlasCalls();
        EnmResult threaded = RunEnm(xyz, 1, 10, 15.0, threads);
        EXPECT_GT(TiledBlasCalls(), tiledBefore) << "no dense step of the factorisation was cut into tiles";
        EXPECT_EQ(getThreads(), 1);
        EXPECT_TRUE(threaded.eigenvalues == first.eigenvalues);
        EXPECT_TRUE(threaded.eigenvectors == first.eigenvectors);
        EXPECT_TRUE(threaded.correlation == first.correlation);
        EXPECT_TRUE(threaded.covariance == first.covariance);
    }
    using NumThreads = int (*)();
    auto levels = reinterpret_cast<NumThreads>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    if (levels != nullptr) {
        EXPECT_EQ(levels(), 0);
    }
}

