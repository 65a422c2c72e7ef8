#include "zendok/libthreads.h"

#include "lifecycle/zendok_env.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "zendok/blas_tiles.h"

namespace {

// Address space the BLAS takes on the first call from a thread: OpenBLAS's
// work buffer (128 MiB on x86-64) with room to spare.
constexpr std::size_t kBufferBytes = (std::size_t{128} << 20) + (std::size_t{1} << 20);
// A worker thread of the tiles adds its stack and the malloc arena of a new
// thread (a 64 MiB heap, reserved through a mapping of twice that) to its
// buffer.
constexpr std::size_t kWorkerBytes = kBufferBytes + (std::size_t{136} << 20);

using SetThreadsFn = void (*)(int);
using GetThreadsFn = int (*)();

GetThreadsFn BlasGetThreads()
{
    return reinterpret_cast<GetThreadsFn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
}

SetThreadsFn BlasSetThreads()
{
    return reinterpret_cast<SetThreadsFn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
}

// Threads that hold their BLAS buffer: 0 before the first factorisation,
// then the calling thread and every worker lent since (a worker keeps its
// buffer, whatever the count in use later).
int gReadyLanes = 0;

// How many of `count` regions of the given sizes can be mapped at once.
int MappableRegions(int count, std::size_t first, std::size_t rest)
{
    std::vector<std::pair<void*, std::size_t>> maps;
    for (int k = 0; k < count; ++k) {
        const std::size_t bytes = k == 0 ? first : rest;
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) break;
        maps.emplace_back(p, bytes);
    }
    for (const auto& [p, bytes] : maps) munmap(p, bytes);
    return static_cast<int>(maps.size());
}

void SerialOpenMp()
{
    NumericLibraries();
    // max-active-levels 0: no parallel region is active, every one runs on
    // the thread that enters it (CHOLMOD asks for a team of fixed size,
    // which the thread count settings would not cap).
    static const bool done = [] {
        using SetLevelsFn = void (*)(int);
        auto setLevels = reinterpret_cast<SetLevelsFn>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
        if (setLevels) setLevels(0);
        return true;
    }();
    (void)done;
}

}  // namespace

void UseLibraryEnv()
{
    for (const auto& [name, value] : ZendokLibraryEnv()) setenv(name.c_str(), value.c_str(), 1);
}

int PrepareFactorisation(int threads)
{
    SerialOpenMp();
    int lanes = std::max(1, threads);
    if (lanes > gReadyLanes) {
        const int need = lanes - gReadyLanes;
        const int mapped = MappableRegions(need, gReadyLanes == 0 ? kBufferBytes : kWorkerBytes, kWorkerBytes);
        if (gReadyLanes == 0 && mapped == 0) throw std::bad_alloc();
        lanes = gReadyLanes + mapped;
        gReadyLanes = lanes;
    }
    SetBlasTileLanes(lanes);
    GetThreadsFn get = BlasGetThreads();
    SetThreadsFn set = BlasSetThreads();
    if (get != nullptr && set != nullptr && get() != 1) set(1);
    return lanes;
}
