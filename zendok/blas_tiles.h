// The dense kernels under the supernodal factorisation of the elastic
// network, on several threads with results that do not depend on how many.
//
// CHOLMOD does its dense work through the Fortran BLAS and LAPACK (dgemm_,
// dsyrk_, dtrsm_, dpotrf_, dgemv_). zendok defines these names itself, so
// CHOLMOD's calls reach the versions here: a large call is cut into tiles
// whose shapes depend on the matrix sizes only, every tile is one call of
// the library's own single-threaded routine, and the tiles are shared out
// among the threads. Each value of the result is made by one tile, in one
// fixed order of sums, whichever thread takes it, and the tiles are the
// same on one thread (which runs them in turn) as on many: the result is the
// same bytes on any thread count. (A threaded BLAS splits its sums by its
// thread count, and its results change in their last digits with it.)
// Small calls, and call forms CHOLMOD does not make, go to the library as
// they are.
#pragma once

#include <functional>
#include <string>

// Threads that run the tiles from now on: the calling thread and lanes - 1
// workers (started when first needed, kept until the process ends).
void SetBlasTileLanes(int lanes);
int BlasTileLanes();

// Runs tile(0), ..., tile(count - 1), each once, on the threads set, and
// returns when all are done (the first exception a tile throws is thrown
// again then, the tiles not yet begun left undone). The tiles must write
// apart.
void RunTiles(long count, const std::function<void(long)>& tile);

// What ends the run from inside a BLAS call, where no exception may pass
// (the caller is C): "zendok: error: " and the cause on standard error, the
// process's live work undone as on a signal (RemoveLiveWork), status 1.
[[noreturn]] void EndRunInBlas(const std::string& cause);

// The library's own routine of that name (the next definition after this
// program's); ends the run naming it when the library has none.
void* BlasLibraryRoutine(const char* name);

// For -debug: whether callers of the BLAS reach the tiles, on how many
// threads, and the library under them.
std::string BlasTilesReport();

// Batches of BLAS tiles run since the process started (one a tiled call, one a
// step of a tiled factorisation).
long TiledBlasCalls();

// A call is cut into tiles when it has at least this many multiply-adds;
// smaller ones take less time than handing out tiles.
inline constexpr double kTiledCallWork = 4.0e6;
// The edge of a square tile of a product (a block of its result), and the
// rows of a tile of a triangular solve.
inline constexpr int kTileEdge = 256;
// Cholesky factorisations of at least this order are made block by block,
// with blocks of kTileEdge columns; smaller ones in one library call.
inline constexpr int kTiledCholeskyOrder = 1024;

// The three sizes above as the calls read them (once a call): the product
// keeps them at those values.
struct BlasTileSizes {
    double callWork = kTiledCallWork;
    int edge = kTileEdge;
    int choleskyOrder = kTiledCholeskyOrder;
};
BlasTileSizes CurrentBlasTileSizes();
// For tests only, so that a small matrix spans several tiles: the sizes the
// calls made from now on read. Set while no BLAS call runs.
void SetBlasTileSizes(const BlasTileSizes& sizes);
