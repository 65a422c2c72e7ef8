// The tiled dense kernels under the elastic network's factorisation: the
// same bytes on every thread count, and the values of the library's own
// untiled routines.
#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "zendok/blas_tiles.h"
#include "zendok/libthreads.h"
#include "zendok/small_tiles.h"

extern "C" {
void dgemm_(const char*, const char*, const int*, const int*, const int*, const double*, const double*, const int*,
            const double*, const int*, const double*, double*, const int*);
void dsyrk_(const char*, const char*, const int*, const int*, const double*, const double*, const int*, const double*,
            double*, const int*);
void dtrsm_(const char*, const char*, const char*, const char*, const int*, const int*, const double*, const double*,
            const int*, double*, const int*);
void dpotrf_(const char*, const int*, double*, const int*, int*);
void dgemv_(const char*, const int*, const int*, const double*, const double*, const int*, const double*, const int*,
            const double*, double*, const int*);
}

namespace {

// The reference: the library's routine of that name, in the numerical
// libraries zendok loads (the program's own is found first elsewhere).
template <typename Fn>
Fn Reference(Fn, const char* name)
{
    return reinterpret_cast<Fn>(dlsym(NumericLibraries(), name));
}

std::vector<double> Random(std::size_t n, unsigned seed)
{
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(g);
    return v;
}

// A symmetric positive definite matrix of order n (leading dimension ld).
std::vector<double> PositiveDefinite(int n, int ld, unsigned seed)
{
    std::vector<double> m = Random(static_cast<std::size_t>(ld) * n, seed);
    std::vector<double> a(m.size(), 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) {
            const double v = 0.01 * (m[i + static_cast<std::size_t>(j) * ld] + m[j + static_cast<std::size_t>(i) * ld]);
            a[i + static_cast<std::size_t>(j) * ld] = a[j + static_cast<std::size_t>(i) * ld] = v;
        }
    for (int i = 0; i < n; ++i) a[i + static_cast<std::size_t>(i) * ld] += 4.0;
    return a;
}

// One call on its inputs: `tiled` through the program's entry point, and
// `reference` through the library's.
struct Call {
    std::string what;
    std::vector<double> input;
    std::function<void(std::vector<double>&)> tiled, reference;
};

const std::vector<int> kLanes = {1, 3, 4, 8};

// Every tile is one call of the library's routine on one thread, as in a
// factorisation (which holds the library to one thread of its own): a
// threaded library left at its start-up count would wake a pool of its own
// inside every tile of every lane.
class BlasTiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        using SetThreads = void (*)(int);
        NumericLibraries();
        if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(1);
    }
};

// The output of the call on every thread count, byte for byte that of one
// thread, and within `tol` (relative to its largest value) of the reference.
void ExpectSameOnEveryCount(const Call& c, double tol)
{
    SCOPED_TRACE(c.what);
    const long before = TiledBlasCalls();
    std::vector<double> first;
    for (int lanes : kLanes) {
        SetBlasTileLanes(lanes);
        std::vector<double> out = c.input;
        c.tiled(out);
        if (first.empty())
            first = out;
        else
            EXPECT_EQ(std::memcmp(out.data(), first.data(), out.size() * sizeof(double)), 0) << lanes << " threads";
    }
    SetBlasTileLanes(1);
    EXPECT_GT(TiledBlasCalls(), before) << "the call was not cut into tiles";
    std::vector<double> ref = c.input;
    c.reference(ref);
    double scale = 0.0, diff = 0.0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        scale = std::max(scale, std::abs(ref[k]));
        diff = std::max(diff, std::abs(ref[k] - first[k]));
    }
    EXPECT_LE(diff, tol * scale);
}

}  // namespace

// Products: every transpose form, sizes that leave part tiles at the edges,
// depths that the library cuts in blocks.
TEST_F(BlasTiles, ProductsAreTheSameOnEveryThreadCount)
{
    const auto gemm = Reference(&dgemm_, "dgemm_");
    ASSERT_NE(gemm, nullptr);
    struct Shape {
        char ta, tb;
        int m, n, k;
        double alpha, beta;
    };
    const std::vector<Shape> shapes = {
        {'N', 'N', 700, 530, 300, 1.0, 0.0}, {'N', 'T', 613, 611, 900, 1.0, 0.0},
        {'T', 'N', 300, 800, 257, -1.0, 1.0}, {'T', 'T', 520, 260, 513, 0.5, -2.0},
    };
    for (const Shape& s : shapes) {
        const int lda = (s.ta == 'N' ? s.m : s.k) + 3, ldb = (s.tb == 'N' ? s.k : s.n) + 1, ldc = s.m + 5;
        const std::vector<double> a = Random(static_cast<std::size_t>(lda) * (s.ta == 'N' ? s.k : s.m), 1);
        const std::vector<double> b = Random(static_cast<std::size_t>(ldb) * (s.tb == 'N' ? s.n : s.k), 2);
        auto run = [=, &a, &b](decltype(gemm) f) {
            return [=, &a, &b](std::vector<double>& c) {
                f(&s.ta, &s.tb, &s.m, &s.n, &s.k, &s.alpha, a.data(), &lda, b.data(), &ldb, &s.beta, c.data(), &ldc);
            };
        };
        ExpectSameOnEveryCount({std::string("dgemm ") + s.ta + s.tb + " k " + std::to_string(s.k),
                                Random(static_cast<std::size_t>(ldc) * s.n, 3), run(&dgemm_), run(gemm)},
                               1e-13);
    }
}

TEST_F(BlasTiles, RankUpdatesAreTheSameOnEveryThreadCount)
{
    const auto syrk = Reference(&dsyrk_, "dsyrk_");
    ASSERT_NE(syrk, nullptr);
    struct Shape {
        char uplo, trans;
        int n, k;
        double alpha, beta;
    };
    const std::vector<Shape> shapes = {
        {'L', 'N', 900, 300, 1.0, 0.0}, {'L', 'T', 700, 700, -1.0, 1.0},
        {'U', 'N', 613, 257, 1.0, 0.5}, {'U', 'T', 520, 100, 2.0, 0.0},
    };
    for (const Shape& s : shapes) {
        const int lda = (s.trans == 'N' ? s.n : s.k) + 2, ldc = s.n + 1;
        const std::vector<double> a = Random(static_cast<std::size_t>(lda) * (s.trans == 'N' ? s.k : s.n), 4);
        auto run = [=, &a](decltype(syrk) f) {
            return [=, &a](std::vector<double>& c) {
                f(&s.uplo, &s.trans, &s.n, &s.k, &s.alpha, a.data(), &lda, &s.beta, c.data(), &ldc);
            };
        };
        ExpectSameOnEveryCount({std::string("dsyrk ") + s.uplo + s.trans + " k " + std::to_string(s.k),
                                Random(static_cast<std::size_t>(ldc) * s.n, 5), run(&dsyrk_), run(syrk)},
                               1e-13);
    }
}

TEST_F(BlasTiles, TriangularSolvesAreTheSameOnEveryThreadCount)
{
    const auto trsm = Reference(&dtrsm_, "dtrsm_");
    ASSERT_NE(trsm, nullptr);
    struct Shape {
        char side, uplo, trans, diag;
        int m, n;
    };
    // The form of the factorisation (right, lower, conjugate transpose) and
    // the others.
    const std::vector<Shape> shapes = {
        {'R', 'L', 'C', 'N', 1100, 300}, {'R', 'U', 'N', 'U', 700, 270},
        {'L', 'L', 'N', 'N', 300, 900},  {'L', 'U', 'T', 'N', 280, 600},
    };
    for (const Shape& s : shapes) {
        const int order = s.side == 'L' ? s.m : s.n, lda = order + 1, ldb = s.m + 2;
        const std::vector<double> a = PositiveDefinite(order, lda, 6);
        const double alpha = 1.5;
        auto run = [=, &a](decltype(trsm) f) {
            return [=, &a](std::vector<double>& b) {
                f(&s.side, &s.uplo, &s.trans, &s.diag, &s.m, &s.n, &alpha, a.data(), &lda, b.data(), &ldb);
            };
        };
        ExpectSameOnEveryCount({std::string("dtrsm ") + s.side + s.uplo + s.trans + s.diag,
                                Random(static_cast<std::size_t>(ldb) * s.n, 7), run(&dtrsm_), run(trsm)},
                               1e-12);
    }
}

TEST_F(BlasTiles, CholeskyFactorsAreTheSameOnEveryThreadCount)
{
    const auto potrf = Reference(&dpotrf_, "dpotrf_");
    ASSERT_NE(potrf, nullptr);
    // The order from which the real sizes tile; then, with tiles an eighth
    // of the edge, that order and orders leaving part blocks.
    const struct {
        int n;
        bool small;
    } cases[] = {{kTiledCholeskyOrder, false},
                 {zdfix::SmallBlasTiles::kSizes.choleskyOrder, true},
                 {188, true},
                 {263, true}};
    for (const auto& c : cases) {
        std::optional<zdfix::SmallBlasTiles> small;
        if (c.small) small.emplace();
        const int n = c.n, lda = n + 3;
        auto run = [=](decltype(potrf) f) {
            return [=](std::vector<double>& a) {
                int info = -1;
                const char lo = 'L';
                f(&lo, &n, a.data(), &lda, &info);
                ASSERT_EQ(info, 0);
            };
        };
        ExpectSameOnEveryCount({"dpotrf order " + std::to_string(n), PositiveDefinite(n, lda, 8), run(&dpotrf_), run(potrf)},
                               1e-12);
    }
}

// A matrix that is not positive definite: the column where the factor
// fails, as the library reports it, in the first block, inside a later one
// and last (tiles an eighth of the program's: blocks of 32 columns).
TEST_F(BlasTiles, CholeskyReportsTheColumnThatFails)
{
    const auto potrf = Reference(&dpotrf_, "dpotrf_");
    ASSERT_NE(potrf, nullptr);
    const zdfix::SmallBlasTiles small;
    const int n = 300;
    ASSERT_GE(n, zdfix::SmallBlasTiles::kSizes.choleskyOrder);
    for (int bad : {0, 150, n - 1}) {
        std::vector<double> a = PositiveDefinite(n, n, 9);
        a[bad + static_cast<std::size_t>(bad) * n] = -50.0;
        std::vector<double> b = a;
        int mine = 0, theirs = 0;
        SetBlasTileLanes(4);
        dpotrf_("L", &n, a.data(), &n, &mine);
        SetBlasTileLanes(1);
        potrf("L", &n, b.data(), &n, &theirs);
        EXPECT_EQ(mine, theirs) << "column " << bad + 1;
        EXPECT_EQ(mine, bad + 1);
    }
}

TEST_F(BlasTiles, MatrixVectorProductsAreTheSameOnEveryThreadCount)
{
    const auto gemv = Reference(&dgemv_, "dgemv_");
    ASSERT_NE(gemv, nullptr);
    const int m = 3001, n = 2003, lda = m + 1, one = 1;
    const std::vector<double> a = Random(static_cast<std::size_t>(lda) * n, 10);
    for (char trans : {'N', 'T'}) {
        const double alpha = 1.0, beta = -0.5;
        const std::vector<double> x = Random(static_cast<std::size_t>(trans == 'N' ? n : m), 11);
        auto run = [&, trans](decltype(gemv) f) {
            return [&, f, trans](std::vector<double>& y) {
                f(&trans, &m, &n, &alpha, a.data(), &lda, x.data(), &one, &beta, y.data(), &one);
            };
        };
        ExpectSameOnEveryCount({std::string("dgemv ") + trans, Random(static_cast<std::size_t>(trans == 'N' ? m : n), 12),
                                run(&dgemv_), run(gemv)},
                               1e-13);
    }
}

// Arguments the library would refuse: the run ends naming the routine and
// the parameter, in the library's order of checks, before anything is
// computed (the tiles would read and write past the matrices).
TEST_F(BlasTiles, ProductRefusesTheArgumentsTheLibraryRefuses)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        char ta, tb;
        int m, n, k, lda, ldb, ldc;
        const char* message;
    };
    const Case cases[] = {
        {'X', 'N', 600, 600, 600, 600, 600, 600, "parameter number 1 had an illegal value \\(TRANSA = 'X'\\)"},
        {'N', 'Q', 600, 600, 600, 600, 600, 600, "parameter number 2 had an illegal value \\(TRANSB = 'Q'\\)"},
        {'N', 'N', -1, 600, 600, 600, 600, 600, "parameter number 3 had an illegal value \\(M = -1\\)"},
        {'N', 'N', 600, -2, 600, 600, 600, 600, "parameter number 4 had an illegal value \\(N = -2\\)"},
        {'N', 'N', 600, 600, -3, 600, 600, 600, "parameter number 5 had an illegal value \\(K = -3\\)"},
        {'N', 'N', 600, 600, 600, 599, 600, 600, "parameter number 8 had an illegal value \\(LDA = 599\\)"},
        {'T', 'N', 600, 600, 500, 499, 500, 600, "parameter number 8 had an illegal value \\(LDA = 499\\)"},
        {'N', 'N', 600, 600, 500, 600, 499, 600, "parameter number 10 had an illegal value \\(LDB = 499\\)"},
        {'N', 'T', 600, 500, 600, 600, 499, 600, "parameter number 10 had an illegal value \\(LDB = 499\\)"},
        {'N', 'N', 600, 600, 600, 600, 600, 599, "parameter number 13 had an illegal value \\(LDC = 599\\)"},
        {'N', 'N', 0, 600, 600, 0, 600, 0, "parameter number 8 had an illegal value \\(LDA = 0\\)"},
    };
    const std::vector<double> a(600 * 600, 1.0), b(600 * 600, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<double> out(600 * 600, 2.0);
        const double alpha = 1.0, beta = 0.0;
        EXPECT_EXIT(dgemm_(&c.ta, &c.tb, &c.m, &c.n, &c.k, &alpha, a.data(), &c.lda, b.data(), &c.ldb, &beta,
                           out.data(), &c.ldc),
                    testing::ExitedWithCode(1), std::string("^zendok: error: dgemm_: ") + c.message + "\n$");
    }
    // The smallest legal leading dimensions, and the conjugate transpose.
    const int m = 600, n = 600, k = 600;
    const double alpha = 1.0, beta = 0.0;
    std::vector<double> out(600 * 600, 2.0);
    dgemm_("C", "N", &m, &n, &k, &alpha, a.data(), &k, b.data(), &k, &beta, out.data(), &m);
    EXPECT_EQ(out[0], 600.0);
}

namespace {

// However the tiles allocate, the process stops at a few hundred megabytes
// beyond what it has.
void HugeRankUpdate()
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512u << 20);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    const int n = 2000000000, k = 1;
    const double alpha = 1.0, beta = 0.0, x = 0.0;
    double c = 0.0;
    dsyrk_("L", "N", &n, &k, &alpha, &x, &n, &beta, &c, &n);
    std::exit(0);
}

}  // namespace

// An exception inside the tiles (here the allocation for the tile list of a
// rank update of order two thousand million) never passes into the C
// caller: the run ends with the cause, status 1.
TEST_F(BlasTiles, FailureInsideTheTilesEndsTheRunWithItsCause)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(HugeRankUpdate(), testing::ExitedWithCode(1), "^zendok: error: out of memory\n$");
}

// A routine the BLAS library lacks is named, not a bare abort.
TEST_F(BlasTiles, MissingLibraryRoutineIsNamed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(BlasLibraryRoutine("dnosuch_"), testing::ExitedWithCode(1),
                "^zendok: error: the BLAS library has no dnosuch_\n$");
}

// The tile threads are at most the processors the process may run on (its
// affinity mask, as under taskset), not all the machine has.
TEST_F(BlasTiles, ThreadsAreBoundByTheAffinityMask)
{
    cpu_set_t old;
    ASSERT_EQ(sched_getaffinity(0, sizeof(old), &old), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &old)) cpus.push_back(c);
    for (std::size_t allowed : {std::size_t{1}, std::size_t{2}}) {
        if (allowed > cpus.size()) continue;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (std::size_t i = 0; i < allowed; ++i) CPU_SET(cpus[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof(some), &some), 0);
        SetBlasTileLanes(8);
        EXPECT_EQ(BlasTileLanes(), static_cast<int>(allowed));
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(old), &old), 0);
    SetBlasTileLanes(static_cast<int>(cpus.size()));
    EXPECT_EQ(BlasTileLanes(), static_cast<int>(cpus.size()));
    SetBlasTileLanes(1);
}

// The report of -debug: the program's routines are those callers reach, and
// the library under them is the one loaded (TV_EXPECTED_BLAS names it when
// the suite runs over another BLAS than the default one).
TEST_F(BlasTiles, DebugReportSaysTheTilesAreInUse)
{
    const std::string report = BlasTilesReport();
    EXPECT_EQ(report.rfind("the BLAS tiles are in use, on ", 0), 0u) << report;
    if (const char* expected = std::getenv("TV_EXPECTED_BLAS")) {
        EXPECT_NE(report.find(std::string("BLAS: ") + expected), std::string::npos) << report;
    }
}
