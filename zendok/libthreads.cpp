#include "zendok/libthreads.h"

#include "util/zendok_env.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Address space the BLAS takes on its first call: OpenBLAS's work buffer
// (128 MiB on x86-64) with room to spare.
constexpr std::size_t kBufferBytes = (std::size_t{128} << 20) + (std::size_t{1} << 20);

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

// True once the calling thread's BLAS buffer has been found mappable.
bool gBufferChecked = false;

// Whether `bytes` of address space can be mapped now.
bool CanMap(std::size_t bytes)
{
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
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

void PrepareFactorisation()
{
    SerialOpenMp();
    GetThreadsFn get = BlasGetThreads();
    SetThreadsFn set = BlasSetThreads();
    if (get == nullptr || set == nullptr) return;
    if (!gBufferChecked) {
        if (!CanMap(kBufferBytes)) throw std::bad_alloc();
        gBufferChecked = true;
    }
    if (get() != 1) set(1);
}
