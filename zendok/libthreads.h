// Threads of the numerical libraries under the elastic network: OpenBLAS
// (a pool of pthreads of its own) and CHOLMOD (OpenMP regions of a fixed
// team size inside its supernodal factorisation).
//
// zendok runs both on the calling thread. A threaded BLAS splits the sums of
// the factorisation by its thread count, so the modes, and the correlations
// printed from them, would change in their last digits with the count; the
// threads gave no measurable gain on the largest networks zendok meets.
// OpenBLAS, once it has started a thread, never lets it go, and it retries
// an allocation it cannot have for ever; so zendok starts it with one thread
// and keeps it there.
#pragma once

// Called first in main: when OpenBLAS started with a pool of several threads
// (its default: one per core, spinning between calls) or without the
// settings of ZendokLibraryEnv (util/zendok_env.h), the program runs itself
// again (execv of /proc/self/exe with the same argv) under them. The threads
// of the first start end with it. Returns only when nothing had to change or
// the new start failed (then the pool is limited to one thread).
void RestartWithSerialBlas(char** argv);

// Readies the libraries for a factorisation on the calling thread: CHOLMOD's
// OpenMP regions are made serial and the BLAS is held to one thread. Throws
// std::bad_alloc when the BLAS work buffer of the calling thread cannot be
// mapped.
void PrepareFactorisation();
