#include "util/zendok_env.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

const std::vector<std::pair<std::string, std::string>>& ZendokLibraryEnv()
{
    // The timeout is the power of two of the CPU cycles an idle OpenBLAS
    // thread keeps polling before it sleeps (OpenBLAS's default, 28, is a
    // tenth of a second of sched_yield per thread after every call).
    static const std::vector<std::pair<std::string, std::string>> env = {{"OPENBLAS_NUM_THREADS", "1"},
                                                                         {"OPENBLAS_THREAD_TIMEOUT", "16"}};
    return env;
}

std::pair<std::string, std::string> ZendokParentEnv()
{
    return {kZendokParentVar, std::to_string(getpid())};
}

void EndWithStartingTarvelix()
{
    const char* text = std::getenv(kZendokParentVar);
    if (text == nullptr || *text == '\0') return;
    char* end = nullptr;
    errno = 0;
    const long parent = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || parent <= 1) return;
    // The signal follows the thread that started this process; tarvelix
    // starts and waits for a child in one thread, which lives as long as it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != static_cast<pid_t>(parent)) _exit(128 + SIGTERM);
}
