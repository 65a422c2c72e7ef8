#include "util/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "util/atomicfile.h"
#include "util/error.h"
#include "util/process.h"
#include "util/scratch.h"

namespace {

sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void Watch(sigset_t set)
{
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    RemoveLiveWork();
    std::fflush(stdout);
    _exit(128 + sig);
}

}  // namespace

void StartInterruptWatcher()
{
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        std::thread(Watch, set).detach();
    } catch (const std::system_error& e) {
        // No thread to be had (a tight memory limit): nothing can be run safely.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        Fail(std::string("error: unable to start a thread: ") + e.what());
    }
}

void RemoveLiveWork()
{
    StopLiveChildren();
    RemoveLiveScratchDirs();
    RemoveLiveTempFiles();
    RollBackRunOutputs();
}

void WaitForInterruptExit()
{
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
