// Threads of the numerical libraries under the elastic network: OpenBLAS
// (a pool of pthreads of its own) and CHOLMOD (OpenMP regions of a fixed
// team size inside its supernodal factorisation).
//
// zendok keeps one pool: CHOLMOD's OpenMP regions always run on the calling
// thread, and the BLAS runs on one thread unless a piece of the network is
// big enough for more to pay (PrepareFactorisation). OpenBLAS, once it has started
// a thread, never lets it go, and it retries an allocation it cannot have for
// ever; so zendok starts it with one thread and lends it more only after the
// memory they take has been found to be there.
#pragma once

// Called first in main: when OpenBLAS started with a pool of several threads
// (its default: one per core, spinning between calls) or without the
// settings of ZendokLibraryEnv (util/zendok_env.h), the program runs itself
// again (execv of /proc/self/exe with the same argv) under them. The threads
// of the first start end with it. Returns only when nothing had to change or
// the new start failed (then the pool is limited to one thread).
void RestartWithSerialBlas(char** argv);

// Pieces of the elastic network with fewer unknowns than this are
// factorised on one thread: that takes milliseconds, less than waking a pool.
inline constexpr long kThreadedFactorisationDof = 6000;

// Readies the libraries for a factorisation on `threads` threads: CHOLMOD's
// OpenMP regions are made serial, and the BLAS gets `threads` threads, fewer
// when their work buffers cannot all be mapped. Throws std::bad_alloc when not
// even the calling thread's buffer can be. Returns the BLAS thread count now
// in use.
int PrepareFactorisation(int threads);

// The BLAS thread count in use (1 when the BLAS is not OpenBLAS).
int BlasThreads();
