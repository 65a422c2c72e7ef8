#include "zendok/numeric_libraries.h"

#include <dlfcn.h>
#include <errno.h>

#include <cstring>
#include <new>
#include <string>

#include "util/error.h"

void* NumericLibraries()
{
    static void* const handle = [] {
        void* h = dlopen(TV_CHOLMOD_SONAME, RTLD_LAZY | RTLD_GLOBAL);
        if (h != nullptr) return h;
        const int err = errno;
        const char* what = dlerror();
        const std::string cause = what != nullptr ? what : TV_CHOLMOD_SONAME;
        // A mapping refused (a limit of the address space) is a lack of
        // memory, not a missing library: the loader says it failed to map
        // a segment, or that memory could not be allocated.
        if (err == ENOMEM || cause.find("failed to map segment") != std::string::npos ||
            cause.find(std::strerror(ENOMEM)) != std::string::npos)
            throw std::bad_alloc();
        Fail("cannot load the numerical libraries: " + cause);
    }();
    return handle;
}
