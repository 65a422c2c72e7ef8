// Threads of the numerical libraries under the elastic network: OpenBLAS
// (a pool of pthreads of its own) and CHOLMOD (OpenMP regions of a fixed
// team size inside its supernodal factorisation).
//
// zendok runs both on one thread: a threaded BLAS splits the sums of the
// factorisation by its thread count, so the modes, and the correlations
// printed from them, would change in their last digits with the count.
// The threads of --THREADS share out the tiles of the large dense calls
// instead (zendok/blas_tiles.h), whose values do not depend on the count.
// OpenBLAS, once it has started a thread, never lets it go, and it retries
// an allocation it cannot have for ever; so zendok starts it with one thread
// and keeps it there, and lends a worker only after the memory it takes has
// been found to be there.
#pragma once

#include "zendok/numeric_libraries.h"

// Called first in main, before any other thread: sets the variables of
// ZendokLibraryEnv (lifecycle/zendok_env.h) in the environment, where
// OpenBLAS reads them when it is loaded (NumericLibraries), so that it
// starts with no pool.
void UseLibraryEnv();

// Readies the libraries for a factorisation whose tiles run on `threads`
// threads: the libraries are loaded, CHOLMOD's OpenMP regions are made
// serial, the BLAS is held to one thread, and the tiles get `threads`
// threads, fewer when the work buffers of their workers cannot all be mapped
// (the result is the same). Throws
// std::bad_alloc when not even the calling thread's buffer can be. Returns
// the thread count the tiles now use.
int PrepareFactorisation(int threads);
