#include "lifecycle/zendok_env.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "lifecycle/process.h"

const std::vector<std::pair<std::string, std::string>>& ZendokLibraryEnv()
{
    // The timeout is the power of two of the CPU cycles an idle OpenBLAS
    // thread keeps polling before it sleeps (OpenBLAS's default, 28, is a
    // tenth of a second of sched_yield per thread after every call).
    static const std::vector<std::pair<std::string, std::string>> env = {{"OPENBLAS_NUM_THREADS", "1"},
                                                                         {"OPENBLAS_THREAD_TIMEOUT", "16"}};
    return env;
}

std::pair<std::string, std::string> ZendokLifelineEnv()
{
    return {kZendokLifelineVar, std::to_string(kLifelineFd)};
}

namespace {

// The descriptor named by kZendokLifelineVar when it is open for reading on
// a pipe; -1 otherwise.
int LifelineDescriptor()
{
    const char* text = std::getenv(kZendokLifelineVar);
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    const long fd = std::strtol(text, &end, 10);
    if (*end != '\0' || errno != 0 || fd < 0 || fd > 1 << 20) return -1;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return -1;
    return static_cast<int>(fd);
}

// Nothing is ever written into the lifeline: a read returns at its end of
// file, when the last tarvelix holding its write end has ended.
void* WatchLifeline(void* arg)
{
    const int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    char byte = 0;
    for (;;) {
        const ssize_t r = ::read(fd, &byte, 1);
        if (r > 0 || (r < 0 && errno == EINTR)) continue;
        if (r < 0) return nullptr;  // not a lifeline to wait on after all
        break;
    }
    // The signal watcher rolls the run back and ends the process; before it
    // is there, the signal's default action ends it.
    ::kill(::getpid(), SIGTERM);
    return nullptr;
}

}  // namespace

void EndWithStartingTarvelix()
{
    const int fd = LifelineDescriptor();
    if (fd < 0) return;
    // Not handed on to what zendok itself starts.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The watching thread takes no signal (those are for the thread that
    // watches them, or for their default action), and it needs little stack,
    // so that it weighs little under a memory limit.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // A stack of its own size may be too small for the libraries' thread
    // storage: then one of the default size.
    void* arg = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
    pthread_t thread;
    pthread_attr_t attr;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setstacksize(&attr, std::max<std::size_t>(PTHREAD_STACK_MIN, 256 * 1024));
        started = pthread_create(&thread, &attr, WatchLifeline, arg) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!started) started = pthread_create(&thread, nullptr, WatchLifeline, arg) == 0;
    // No thread to be had: the signal watcher, which needs one too, says so.
    if (started) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? static_cast<int>(hw) : 1;
}
