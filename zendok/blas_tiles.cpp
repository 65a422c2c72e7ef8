#include "zendok/blas_tiles.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lifecycle/boundary.h"
#include "util/error.h"
#include "util/threads.h"
#include "lifecycle/zendok_env.h"
#include "zendok/numeric_libraries.h"

namespace {

using GemmFn = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                        const int*, const double*, const int*, const double*, double*, const int*);
using SyrkFn = void (*)(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
                        const double*, double*, const int*);
using TrsmFn = void (*)(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
                        const double*, const int*, double*, const int*);
using PotrfFn = void (*)(const char*, const int*, double*, const int*, int*);
using GemvFn = void (*)(const char*, const int*, const int*, const double*, const double*, const int*, const double*,
                        const int*, const double*, double*, const int*);

template <typename Fn>
Fn Library(const char* name)
{
    return reinterpret_cast<Fn>(BlasLibraryRoutine(name));
}

// The library's routines, found on first use.
struct LibraryRoutines {
    GemmFn gemm;
    SyrkFn syrk;
    TrsmFn trsm;
    PotrfFn potrf;
    GemvFn gemv;
};

const LibraryRoutines& Lib()
{
    static const LibraryRoutines r{Library<GemmFn>("dgemm_"), Library<SyrkFn>("dsyrk_"), Library<TrsmFn>("dtrsm_"),
                                   Library<PotrfFn>("dpotrf_"), Library<GemvFn>("dgemv_")};
    return r;
}

// Workers that run the tiles of one call beside the calling thread: each
// thread takes the next tile not yet taken until none is left.
class TilePool {
public:
    void SetLanes(int lanes)
    {
        // More threads than the processors this process may run on would
        // only wait for one another.
        const int usable = UsableProcessors();
        std::lock_guard<std::mutex> g(m_);
        lanes_ = std::clamp(lanes, 1, usable);
    }
    int Lanes()
    {
        std::lock_guard<std::mutex> g(m_);
        return lanes_;
    }

    // Runs every tile once; the first exception a tile throws stops the
    // tiles not yet taken and is thrown again here once the others are done.
    void Run(long count, const std::function<void(long)>& tile)
    {
        std::unique_lock<std::mutex> lk(m_);
        int helpers = static_cast<int>(std::min<long>(lanes_ - 1, count - 1));
        if (busy_) helpers = 0;  // a second caller at once runs its tiles itself
        if (static_cast<int>(workers_.size()) < helpers) {
            StartThreads(workers_, static_cast<std::size_t>(helpers) - workers_.size(), [this](std::size_t) { Work(); });
            helpers = static_cast<int>(workers_.size());  // fewer when no more threads are to be had: the same work
        }
        if (helpers <= 0) {
            lk.unlock();
            for (long t = 0; t < count; ++t) tile(t);
            return;
        }
        busy_ = true;
        tile_ = &tile;
        count_ = count;
        next_.store(0);
        failure_ = nullptr;
        wanted_ = helpers;
        running_ = helpers;
        ++round_;
        lk.unlock();
        wake_.notify_all();
        Take(tile, count);
        lk.lock();
        done_.wait(lk, [this] { return running_ == 0; });
        tile_ = nullptr;
        busy_ = false;
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    void Take(const std::function<void(long)>& tile, long count)
    {
        try {
            for (long t = next_.fetch_add(1); t < count; t = next_.fetch_add(1)) tile(t);
        } catch (...) {
            next_.store(count);
            std::lock_guard<std::mutex> g(m_);
            if (!failure_) failure_ = std::current_exception();
        }
    }

    void Work()
    {
        unsigned long seen = 0;
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            wake_.wait(lk, [&] { return round_ != seen && wanted_ > 0; });
            seen = round_;
            --wanted_;
            const std::function<void(long)>& tile = *tile_;
            const long count = count_;
            lk.unlock();
            Take(tile, count);
            lk.lock();
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> workers_;
    int lanes_ = 1;
    bool busy_ = false;
    const std::function<void(long)>* tile_ = nullptr;
    long count_ = 0;
    std::atomic<long> next_{0};
    int wanted_ = 0, running_ = 0;
    unsigned long round_ = 0;
    std::exception_ptr failure_;
};

// Never destroyed: workers may still wait on it while the process ends.
TilePool& Pool()
{
    static TilePool* pool = new TilePool;
    return *pool;
}

// Batches of tiles run for the BLAS calls.
std::atomic<long> gTiledCalls{0};

void RunBlasTiles(long count, const std::function<void(long)>& tile)
{
    gTiledCalls.fetch_add(1);
    Pool().Run(count, tile);
}

// The sizes the calls read; only tests change them.
BlasTileSizes gSizes;

// The tiles of n rows or columns, with tiles of edge e.
long Tiles(int n, int e) { return (n + e - 1) / e; }

int TileStart(long t, int e) { return static_cast<int>(t) * e; }

int TileSize(long t, int n, int e) { return std::min(e, n - TileStart(t, e)); }

// The element (i, j) of a column-major matrix.
template <typename T>
T* At(T* a, int ld, int i, int j)
{
    return a + i + static_cast<long>(j) * ld;
}

// C = alpha op(A) op(B) + beta C, one library call a tile of C.
void TiledGemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
               double beta, double* c, int ldc, int e)
{
    const long rows = Tiles(m, e);
    RunBlasTiles(rows * Tiles(n, e), [&](long t) {
        const int i = TileStart(t % rows, e), j = TileStart(t / rows, e);
        const int mi = TileSize(t % rows, m, e), nj = TileSize(t / rows, n, e);
        const double* ai = ta == 'n' ? At(a, lda, i, 0) : At(a, lda, 0, i);
        const double* bj = tb == 'n' ? At(b, ldb, 0, j) : At(b, ldb, j, 0);
        const char sa = ta, sb = tb;
        Lib().gemm(&sa, &sb, &mi, &nj, &k, &alpha, ai, &lda, bj, &ldb, &beta, At(c, ldc, i, j), &ldc);
    });
}

// The lengths into which the library's serial rank-k update cuts k (blocks of
// at most kSyrkDepth, the last two of a remainder above it halved): an
// off-diagonal tile made of products of those lengths in turn has the
// values of the same elements of one untiled update.
constexpr int kSyrkDepth = 256;

void GemmInSyrkDepths(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                      int ldb, double beta, double* c, int ldc)
{
    int done = 0;
    do {
        int len = k - done;
        if (len >= 2 * kSyrkDepth)
            len = kSyrkDepth;
        else if (len > kSyrkDepth)
            len = (len + 1) / 2;
        const double* ak = ta == 'n' ? At(a, lda, 0, done) : At(a, lda, done, 0);
        const double* bk = tb == 'n' ? At(b, ldb, done, 0) : At(b, ldb, 0, done);
        const double be = done == 0 ? beta : 1.0;
        const char sa = ta, sb = tb;
        Lib().gemm(&sa, &sb, &m, &n, &len, &alpha, ak, &lda, bk, &ldb, &be, c, &ldc);
        done += len;
    } while (done < k);
}

// The triangle `uplo` of C = alpha op(A) op(A)^T + beta C (op(A) = A for
// trans 'n', A^T for 't'): the diagonal tiles by the library's update, the
// others as products.
void TiledSyrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda, double beta, double* c,
               int ldc, int e)
{
    const long tiles = Tiles(n, e);
    // The tiles (p, q) of the triangle, q <= p for 'l', column by column.
    std::vector<std::pair<long, long>> blocks;
    blocks.reserve(static_cast<std::size_t>(tiles) * static_cast<std::size_t>(tiles + 1) / 2);
    for (long q = 0; q < tiles; ++q)
        for (long p = 0; p < tiles; ++p)
            if (uplo == 'l' ? p >= q : p <= q) blocks.emplace_back(p, q);
    const char tr = trans == 'n' ? 't' : 'n';  // op(A)^T
    RunBlasTiles(static_cast<long>(blocks.size()), [&](long t) {
        const auto [p, q] = blocks[static_cast<std::size_t>(t)];
        const int i = TileStart(p, e), j = TileStart(q, e), mi = TileSize(p, n, e), nj = TileSize(q, n, e);
        const double* ai = trans == 'n' ? At(a, lda, i, 0) : At(a, lda, 0, i);
        const double* aj = trans == 'n' ? At(a, lda, j, 0) : At(a, lda, 0, j);
        double* cij = At(c, ldc, i, j);
        if (p == q) {
            const char su = uplo, st = trans;
            Lib().syrk(&su, &st, &nj, &k, &alpha, aj, &lda, &beta, cij, &ldc);
        } else {
            GemmInSyrkDepths(trans, tr, mi, nj, k, alpha, ai, lda, aj, lda, beta, cij, ldc);
        }
    });
}

// op(A) X = alpha B (side 'l') or X op(A) = alpha B (side 'r'), X over B:
// the columns (side 'l') or rows (side 'r') of B are solved independently,
// one library call a tile of them.
void TiledTrsm(char side, char uplo, char trans, char diag, int m, int n, double alpha, const double* a, int lda,
               double* b, int ldb, int e)
{
    const bool left = side == 'l';
    RunBlasTiles(Tiles(left ? n : m, e), [&](long t) {
        const int s = TileStart(t, e), len = TileSize(t, left ? n : m, e);
        const int mi = left ? m : len, nj = left ? len : n;
        double* bt = left ? At(b, ldb, 0, s) : At(b, ldb, s, 0);
        const char c1 = side, c2 = uplo, c3 = trans, c4 = diag;
        Lib().trsm(&c1, &c2, &c3, &c4, &mi, &nj, &alpha, a, &lda, bt, &ldb);
    });
}

// The lower Cholesky factor of A in place, e columns at a time: the
// diagonal block by the library, the panel below it by a tiled solve, the
// trailing matrix by a tiled update. Returns LAPACK's info.
int TiledCholeskyLower(int n, double* a, int lda, int e)
{
    for (int i = 0; i < n; i += e) {
        const int bk = std::min(e, n - i), rest = n - i - bk;
        int info = 0;
        const char lo = 'L';
        Lib().potrf(&lo, &bk, At(a, lda, i, i), &lda, &info);
        if (info != 0) return info > 0 ? info + i : info;
        if (rest == 0) break;
        TiledTrsm('r', 'l', 't', 'n', rest, bk, 1.0, At(a, lda, i, i), lda, At(a, lda, i + bk, i), lda, e);
        TiledSyrk('l', 'n', rest, bk, -1.0, At(a, lda, i + bk, i), lda, 1.0, At(a, lda, i + bk, i + bk), lda, e);
    }
    return 0;
}

// y = alpha op(A) x + beta y with unit strides, one library call a tile of
// y: the rows of A (trans 'n') or its columns (trans 't') a tile.
void TiledGemv(char trans, int m, int n, double alpha, const double* a, int lda, const double* x, double beta, double* y, int e)
{
    const bool plain = trans == 'n';
    const int one = 1;
    RunBlasTiles(Tiles(plain ? m : n, e), [&](long t) {
        const int s = TileStart(t, e), len = TileSize(t, plain ? m : n, e);
        const int mi = plain ? len : m, nj = plain ? n : len;
        const double* at = plain ? At(a, lda, s, 0) : At(a, lda, 0, s);
        const char tr = trans;
        Lib().gemv(&tr, &mi, &nj, &alpha, at, &lda, x, &one, &beta, y + s, &one);
    });
}

bool Big(double work, const BlasTileSizes& s) { return work >= s.callWork; }

// Runs the work of one entry point: an exception never crosses the C frames
// of the library's caller, it ends the run here.
template <typename Work>
void Guarded(Work&& work)
{
    try {
        work();
    } catch (const std::bad_alloc&) {
        EndRunInBlas(kOutOfMemory);
    } catch (const std::system_error& e) {
        EndRunInBlas(std::string("unable to start a thread: ") + e.what());
    } catch (const std::exception& e) {
        EndRunInBlas(e.what());
    } catch (...) {
        EndRunInBlas("unknown failure in the BLAS tiles");
    }
}

// The reference BLAS's checks of dgemm's arguments, in its order: the first
// illegal one ends the run, named by its number, before anything is
// computed.
void CheckGemmArguments(char ta, char tb, int m, int n, int k, int lda, int ldb, int ldc)
{
    auto op = [](char t) {
        const char l = static_cast<char>(t | 0x20);
        return l == 'n' || l == 't' || l == 'c';
    };
    const bool nota = (ta | 0x20) == 'n', notb = (tb | 0x20) == 'n';
    const int rowsA = nota ? m : k, rowsB = notb ? k : n;
    struct Check {
        bool bad;
        int number;
        const char* name;
        long value;
    };
    const Check checks[] = {
        {!op(ta), 1, "TRANSA", ta}, {!op(tb), 2, "TRANSB", tb},
        {m < 0, 3, "M", m},         {n < 0, 4, "N", n},
        {k < 0, 5, "K", k},         {lda < std::max(1, rowsA), 8, "LDA", lda},
        {ldb < std::max(1, rowsB), 10, "LDB", ldb}, {ldc < std::max(1, m), 13, "LDC", ldc},
    };
    for (const Check& c : checks) {
        if (!c.bad) continue;
        const std::string value = c.number <= 2 ? std::string("'") + static_cast<char>(c.value) + "'" : std::to_string(c.value);
        EndRunInBlas("dgemm_: parameter number " + std::to_string(c.number) + " had an illegal value (" + c.name +
                     " = " + value + ")");
    }
}

}  // namespace

void EndRunInBlas(const std::string& cause)
{
    // One write, so that it does not mix with what other threads print.
    const std::string line = "zendok: error: " + cause + "\n";
    std::fflush(stdout);
    std::cout.flush();
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // nothing more to be said
    }
    RemoveLiveWork();
    std::fflush(stdout);
    _exit(1);
}

void* BlasLibraryRoutine(const char* name)
{
    void* libraries = nullptr;
    try {
        libraries = NumericLibraries();
    } catch (const std::bad_alloc&) {
        EndRunInBlas("out of memory");
    } catch (const std::exception& e) {
        EndRunInBlas(e.what());
    }
    void* f = dlsym(libraries, name);
    if (f == nullptr) EndRunInBlas(std::string("the BLAS library has no ") + name);
    return f;
}

void SetBlasTileLanes(int lanes) { Pool().SetLanes(lanes); }

int BlasTileLanes() { return Pool().Lanes(); }

long TiledBlasCalls() { return gTiledCalls.load(); }

BlasTileSizes CurrentBlasTileSizes() { return gSizes; }

void SetBlasTileSizes(const BlasTileSizes& sizes) { gSizes = sizes; }

void RunTiles(long count, const std::function<void(long)>& tile) { Pool().Run(count, tile); }

// The Fortran entry points (arguments by reference, column-major). A call
// the tiles do not cover, or whose arguments the library would refuse, goes
// to the library as it is.
extern "C" {

void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc)
{
    Guarded([&] {
        CheckGemmArguments(*ta, *tb, *m, *n, *k, *lda, *ldb, *ldc);
        const char sa = static_cast<char>(*ta | 0x20), sb = static_cast<char>(*tb | 0x20);
        const bool known = (sa == 'n' || sa == 't') && (sb == 'n' || sb == 't');
        const BlasTileSizes s = gSizes;
        if (!known || *m <= 0 || *n <= 0 || *k <= 0 || !Big(static_cast<double>(*m) * *n * *k, s) ||
            (Tiles(*m, s.edge) == 1 && Tiles(*n, s.edge) == 1)) {
            Lib().gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
            return;
        }
        TiledGemm(sa, sb, *m, *n, *k, *alpha, a, *lda, b, *ldb, *beta, c, *ldc, s.edge);
    });
}

void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc)
{
    Guarded([&] {
        const char su = static_cast<char>(*uplo | 0x20), st = static_cast<char>(*trans | 0x20);
        const bool known = (su == 'l' || su == 'u') && (st == 'n' || st == 't');
        const BlasTileSizes s = gSizes;
        if (!known || *n <= 0 || *k <= 0 || *ldc < *n || *lda < (st == 'n' ? *n : *k) ||
            !Big(0.5 * *n * *n * *k, s) || Tiles(*n, s.edge) == 1) {
            Lib().syrk(uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
            return;
        }
        TiledSyrk(su, st, *n, *k, *alpha, a, *lda, *beta, c, *ldc, s.edge);
    });
}

void dtrsm_(const char* side, const char* uplo, const char* trans, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb)
{
    Guarded([&] {
        const char c1 = static_cast<char>(*side | 0x20), c2 = static_cast<char>(*uplo | 0x20);
        char c3 = static_cast<char>(*trans | 0x20);
        if (c3 == 'c') c3 = 't';  // real data: the conjugate transpose is the transpose
        const char c4 = static_cast<char>(*diag | 0x20);
        const bool known = (c1 == 'l' || c1 == 'r') && (c2 == 'l' || c2 == 'u') && (c3 == 'n' || c3 == 't') &&
                           (c4 == 'n' || c4 == 'u');
        const bool left = c1 == 'l';
        const BlasTileSizes s = gSizes;
        if (!known || *m <= 0 || *n <= 0 || *ldb < *m || *lda < (left ? *m : *n) ||
            !Big(0.5 * *m * *n * (left ? *m : *n), s) || Tiles(left ? *n : *m, s.edge) == 1) {
            Lib().trsm(side, uplo, trans, diag, m, n, alpha, a, lda, b, ldb);
            return;
        }
        TiledTrsm(c1, c2, c3, c4, *m, *n, *alpha, a, *lda, b, *ldb, s.edge);
    });
}

void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info)
{
    Guarded([&] {
        const BlasTileSizes s = gSizes;
        if ((*uplo | 0x20) != 'l' || *n < s.choleskyOrder || *lda < *n) {
            Lib().potrf(uplo, n, a, lda, info);
            return;
        }
        *info = TiledCholeskyLower(*n, a, *lda, s.edge);
    });
}

void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            const double* x, const int* incx, const double* beta, double* y, const int* incy)
{
    Guarded([&] {
        const char st = static_cast<char>(*trans | 0x20);
        const bool known = (st == 'n' || st == 't' || st == 'c') && *incx == 1 && *incy == 1;
        const BlasTileSizes s = gSizes;
        if (!known || *m <= 0 || *n <= 0 || *lda < *m || !Big(static_cast<double>(*m) * *n, s) ||
            Tiles(st == 'n' ? *m : *n, s.edge) == 1) {
            Lib().gemv(trans, m, n, alpha, a, lda, x, incx, beta, y, incy);
            return;
        }
        TiledGemv(st == 'n' ? 'n' : 't', *m, *n, *alpha, a, *lda, x, *beta, y, s.edge);
    });
}

}  // extern "C"

std::string BlasTilesReport()
{
    const struct {
        const char* name;
        void* own;
    } entries[] = {{"dgemm_", reinterpret_cast<void*>(&dgemm_)},
                   {"dsyrk_", reinterpret_cast<void*>(&dsyrk_)},
                   {"dtrsm_", reinterpret_cast<void*>(&dtrsm_)},
                   {"dpotrf_", reinterpret_cast<void*>(&dpotrf_)},
                   {"dgemv_", reinterpret_cast<void*>(&dgemv_)}};
    // The library's own routines, and the file that holds each.
    std::string libraries;
    void* const loaded = NumericLibraries();
    for (const auto& e : entries) {
        void* theirs = dlsym(loaded, e.name);
        Dl_info info{};
        std::string file = "nowhere";
        if (theirs == nullptr)
            file = "missing";
        else if (dladdr(theirs, &info) != 0 && info.dli_fname != nullptr)
            file = info.dli_fname;
        if (libraries.find(file) == std::string::npos) libraries += (libraries.empty() ? "" : ", ") + file;
    }
    // A caller of the BLAS reaches the definition found first, which is the
    // tiles' when the program exports them.
    for (const auto& e : entries) {
        if (dlsym(RTLD_DEFAULT, e.name) != e.own)
            return std::string("the BLAS tiles are not in use: ") + e.name + " is not this program's; BLAS: " +
                   libraries;
    }
    return "the BLAS tiles are in use, on " + std::to_string(BlasTileLanes()) + " thread(s), " +
           std::to_string(TiledBlasCalls()) + " tiled call(s) so far; BLAS: " + libraries;
}
