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

// Called from the executable's preinit array, before the constructor of any
// library: OpenBLAS starts its pool in its own, and where the pool cannot
// have its threads (a limit of the address space on a machine of many cores,
// OPENBLAS_NUM_THREADS=64) it ends the process there, before main. When the
// environment would have OpenBLAS start a pool (its first setting of the
// variable of kZendokNoPoolWord is not that word), the program runs itself
// again (execve of /proc/self/exe with the same argv) with the settings of
// kZendokLibraryEnvWords and the rest of its environment as it was. Uses
// nothing of the C++ library and no heap; returns when nothing had to change
// or the new start failed, and RestartWithSerialBlas in main then does what
// it still can.
void RestartBeforeLibrariesStart(int argc, char** argv, char** envp);

// Called first in main: when OpenBLAS started with a pool of several threads
// (its default: one per core, spinning between calls) or the environment
// would have it start one, the program runs itself again (execv of
// /proc/self/exe with the same argv) under the settings of ZendokLibraryEnv
// (lifecycle/zendok_env.h). The threads of the first start end with it.
// Returns only when nothing had to change, when the environment already was
// so (a new start would find the same pool), or when the new start failed;
// in the last two the pool is limited to one thread.
void RestartWithSerialBlas(char** argv);

// Readies the libraries for a factorisation whose tiles run on `threads`
// threads: CHOLMOD's OpenMP regions are made serial, the BLAS is held to one
// thread, and the tiles get `threads` threads, fewer when the work buffers of
// their workers cannot all be mapped (the result is the same). Throws
// std::bad_alloc when not even the calling thread's buffer can be. Returns
// the thread count the tiles now use.
int PrepareFactorisation(int threads);
