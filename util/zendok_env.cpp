#include "util/zendok_env.h"

const std::vector<std::pair<std::string, std::string>>& ZendokLibraryEnv()
{
    // The timeout is the power of two of the CPU cycles an idle OpenBLAS
    // thread keeps polling before it sleeps (OpenBLAS's default, 28, is a
    // tenth of a second of sched_yield per thread after every call).
    static const std::vector<std::pair<std::string, std::string>> env = {{"OPENBLAS_NUM_THREADS", "1"},
                                                                         {"OPENBLAS_THREAD_TIMEOUT", "16"}};
    return env;
}
