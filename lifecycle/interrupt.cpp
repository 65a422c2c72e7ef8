#include "lifecycle/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "util/error.h"

namespace {

sigset_t IgnoredNow()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction action{};
        if (sigaction(sig, nullptr, &action) == 0 && (action.sa_flags & SA_SIGINFO) == 0 &&
            action.sa_handler == SIG_IGN)
            sigaddset(&set, sig);
    }
    return set;
}

// Taken as the program is loaded, before main or a test changes a signal's
// action.
[[maybe_unused]] const bool g_startSeen = (SignalsIgnoredAtStart(), true);

}  // namespace

sigset_t SignalsIgnoredAtStart()
{
    static const sigset_t set = IgnoredNow();
    return set;
}

sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                    SIGSTKFLT, SIGXCPU})
        sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    const sigset_t ignored = SignalsIgnoredAtStart();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) sigdelset(&set, sig);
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

// How the end of a run meets the watcher. The watcher reads signals through
// a descriptor, and so does the end of a run, each under one mutex: a signal
// is taken by exactly one of them, and whoever takes it before the run has
// settled ends the process with it (the watcher, or the run's own thread),
// so that whether it is seen never depends on which thread runs first. One
// descriptor in all: under a low limit of open files every other one is
// the run's.
struct Settling {
    int signals = -1;
    pid_t watcherPid = 0;  // the process whose thread watches
    sigset_t watched{};
    std::mutex mutex;
    // The run has ended without a signal: later signals wait for the next
    // run of the process (they are not the run's).
    bool bSettled = false;
    std::vector<int> held;
};

Settling& TheSettling()
{
    static Settling settling;
    return settling;
}

// Ends the process as cleanUp says; returns only when cleanUp finds the
// signal none of the run's to end (a negative status).
void EndBy(int sig, int (*cleanUp)(int))
{
    const int status = cleanUp(sig);
    if (status < 0) return;
    std::fflush(stdout);
    _exit(status);
}

int (*g_cleanUp)(int) = nullptr;

// A signal read now, or -1 when none is pending. Called with the mutex held.
int NextSignal(const Settling& s)
{
    signalfd_siginfo info{};
    return read(s.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)
               ? static_cast<int>(info.ssi_signo)
               : -1;
}

void Watch(sigset_t set, int (*cleanUp)(int))
{
    Settling& s = TheSettling();
    if (s.signals < 0) {
        for (;;) {
            int sig = 0;
            while (sigwait(&set, &sig) != 0) {
            }
            EndBy(sig, cleanUp);
        }
    }
    for (;;) {
        pollfd fd{s.signals, POLLIN, 0};
        if (poll(&fd, 1, -1) < 0 || (fd.revents & POLLIN) == 0) continue;
        std::lock_guard<std::mutex> lock(s.mutex);
        const int sig = NextSignal(s);
        if (sig <= 0) continue;  // the run's own thread took it
        if (!s.bSettled) EndBy(sig, cleanUp);
        s.held.push_back(sig);
    }
}

// Whether this process has a watcher reading a signal descriptor (a forked
// child has none of its own).
bool Watched(const Settling& s) { return s.signals >= 0 && s.watcherPid == getpid() && g_cleanUp != nullptr; }

}  // namespace

void StartInterruptWatcher(int (*cleanUp)(int))
{
    const sigset_t ignored = IgnoredSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) signal(sig, SIG_IGN);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Settling& s = TheSettling();
    s.watched = set;
    s.signals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    try {
        std::thread(Watch, set, cleanUp).detach();
        g_cleanUp = cleanUp;
        s.watcherPid = getpid();
    } catch (const std::system_error& e) {
        // No thread to be had (a tight memory limit): nothing can be run
        // safely, and the end of the run has no watcher to meet.
        if (s.signals >= 0) close(s.signals);
        s.signals = -1;
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        Fail(std::string("error: unable to start a thread: ") + e.what());
    }
}

void StartOfRun()
{
    Settling& s = TheSettling();
    if (!Watched(s)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // A new run: a signal that came between runs is its.
    s.bSettled = false;
    if (!s.held.empty()) EndBy(s.held.front(), g_cleanUp);
}

void SettleSignals()
{
    Settling& s = TheSettling();
    if (!Watched(s)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // The run asks to end: a signal that came before is still the run's.
    if (const int sig = NextSignal(s); sig > 0) EndBy(sig, g_cleanUp);
    s.bSettled = true;
}

void RaiseWatchedSignal(int sig)
{
    const Settling& s = TheSettling();
    if (!Watched(s)) return;
    // One ignored since the start is not watched: the first that is stands
    // in for it.
    if (sigismember(&s.watched, sig) != 1)
        for (sig = 1; sig < NSIG && sigismember(&s.watched, sig) != 1; ++sig) {
        }
    if (sig < NSIG) kill(getpid(), sig);
}

void WaitForInterruptExit()
{
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
