#include "zendok/libthreads.h"

#include "util/zendok_env.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Address space one BLAS thread takes on its first call: OpenBLAS's work
// buffer (128 MiB on x86-64) with room to spare.
constexpr std::size_t kBufferBytes = (std::size_t{128} << 20) + (std::size_t{1} << 20);
// A worker thread adds its stack and the malloc arena of a new thread (a
// 64 MiB heap, reserved through a mapping of twice that) to its buffer.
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

bool EnvIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// Threads that hold their BLAS buffer: 0 before the first call, then the
// calling thread and every worker started since.
int gReadyThreads = 0;
int gThreadsInUse = 1;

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

void RestartWithSerialBlas(char** argv)
{
    GetThreadsFn get = BlasGetThreads();
    if (get == nullptr) return;  // not OpenBLAS: nothing was started
    bool asWanted = get() <= 1;
    for (const auto& [name, value] : ZendokLibraryEnv()) asWanted = asWanted && EnvIs(name.c_str(), value.c_str());
    if (asWanted) return;
    for (const auto& [name, value] : ZendokLibraryEnv()) setenv(name.c_str(), value.c_str(), 1);
    execv("/proc/self/exe", argv);
    if (SetThreadsFn set = BlasSetThreads()) set(1);
}

int PrepareFactorisation(int threads)
{
    SerialOpenMp();
    GetThreadsFn get = BlasGetThreads();
    SetThreadsFn set = BlasSetThreads();
    if (get == nullptr || set == nullptr) return 1;
    int wanted = std::max(1, threads);
    if (wanted > gReadyThreads) {
        const int need = wanted - gReadyThreads;
        const int mapped = MappableRegions(need, gReadyThreads == 0 ? kBufferBytes : kWorkerBytes, kWorkerBytes);
        if (gReadyThreads == 0 && mapped == 0) throw std::bad_alloc();
        wanted = gReadyThreads + mapped;
    }
    // Workers once started keep their buffers, whatever the count in use.
    gReadyThreads = std::max(gReadyThreads, wanted);
    if (wanted != get()) set(wanted);
    gThreadsInUse = wanted;
    return wanted;
}

int BlasThreads() { return gThreadsInUse; }
