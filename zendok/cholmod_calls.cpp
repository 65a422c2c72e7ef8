// The CHOLMOD routines zendok calls (through Eigen's CholmodSupport), each
// reaching the library's own through NumericLibraries: the library is loaded
// by the first of them, not at the program's start. They are this program's
// alone: CHOLMOD's calls among its own routines stay inside it.
#include <cholmod.h>
#include <dlfcn.h>

#include <string>

#include "util/error.h"
#include "zendok/numeric_libraries.h"

namespace {

// The library's routine `name`, of the type of zendok's routine `own`.
template <typename Fn>
Fn Routine(Fn /*own*/, const char* name)
{
    void* f = dlsym(NumericLibraries(), name);
    if (f == nullptr) Fail(std::string("the CHOLMOD library has no ") + name);
    return reinterpret_cast<Fn>(f);
}

}  // namespace

extern "C" {

int cholmod_start(cholmod_common* common)
{
    static const auto f = Routine(&cholmod_start, "cholmod_start");
    return f(common);
}

int cholmod_finish(cholmod_common* common)
{
    static const auto f = Routine(&cholmod_finish, "cholmod_finish");
    return f(common);
}

cholmod_factor* cholmod_analyze(cholmod_sparse* a, cholmod_common* common)
{
    static const auto f = Routine(&cholmod_analyze, "cholmod_analyze");
    return f(a, common);
}

int cholmod_factorize_p(cholmod_sparse* a, double beta[2], int* fset, size_t fsize, cholmod_factor* l,
                        cholmod_common* common)
{
    static const auto f = Routine(&cholmod_factorize_p, "cholmod_factorize_p");
    return f(a, beta, fset, fsize, l, common);
}

cholmod_dense* cholmod_solve(int sys, cholmod_factor* l, cholmod_dense* b, cholmod_common* common)
{
    static const auto f = Routine(&cholmod_solve, "cholmod_solve");
    return f(sys, l, b, common);
}

int cholmod_free_dense(cholmod_dense** x, cholmod_common* common)
{
    static const auto f = Routine(&cholmod_free_dense, "cholmod_free_dense");
    return f(x, common);
}

int cholmod_free_factor(cholmod_factor** l, cholmod_common* common)
{
    static const auto f = Routine(&cholmod_free_factor, "cholmod_free_factor");
    return f(l, common);
}

}  // extern "C"
