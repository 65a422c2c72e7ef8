#include "util/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "util/error.h"

sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                    SIGSTKFLT, SIGXCPU})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    return set;
}

sigset_t IgnoredSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigaddset(&set, SIGXFSZ);
    return set;
}

namespace {

void Watch(sigset_t set, int (*cleanUp)(int))
{
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    const int status = cleanUp(sig);
    std::fflush(stdout);
    _exit(status);
}

}  // namespace

void StartInterruptWatcher(int (*cleanUp)(int))
{
    const sigset_t ignored = IgnoredSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) signal(sig, SIG_IGN);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(Watch, set, cleanUp).detach();
    } catch (const std::system_error& e) {
        // No thread to be had (a tight memory limit): nothing can be run safely.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        Fail(std::string("error: unable to start a thread: ") + e.what());
    }
}

void WaitForInterruptExit()
{
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
