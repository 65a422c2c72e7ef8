#include "util/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

// How the end of a run meets the watcher: the run asks it (a byte on the
// pipe) whether a signal has come, and the watcher answers only when none
// has (else it ends the process itself, as for any signal). The watcher
// reads signals through a descriptor, so that it sees both at once.
struct Settling {
    int pipe[2] = {-1, -1};
    pid_t watcherPid = 0;  // the process whose thread watches
    std::mutex mutex;
    std::condition_variable answered;
    std::uint64_t asked = 0, answers = 0;
    // The run has ended without a signal: later signals wait for the next
    // run of the process (they are not the run's).
    std::atomic<bool> bSettled{false};
};

Settling& TheSettling()
{
    static Settling settling;
    return settling;
}

[[noreturn]] void EndBy(int sig, int (*cleanUp)(int))
{
    const int status = cleanUp(sig);
    std::fflush(stdout);
    _exit(status);
}

void Watch(sigset_t set, int (*cleanUp)(int), int signals)
{
    Settling& s = TheSettling();
    if (signals < 0) {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        EndBy(sig, cleanUp);
    }
    // A signal read now, or -1 when none is pending.
    auto next = [&] {
        signalfd_siginfo info{};
        return read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo)
                                                                                       : -1;
    };
    std::vector<int> held;
    for (;;) {
        pollfd fds[2] = {{signals, POLLIN, 0}, {s.pipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            const int sig = next();
            if (sig > 0 && !s.bSettled) EndBy(sig, cleanUp);
            if (sig > 0) held.push_back(sig);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            char c = 0;
            if (read(s.pipe[0], &c, 1) != 1) continue;
            if (c == 'r') {
                // A new run: a signal that came between runs is its.
                s.bSettled = false;
                if (!held.empty()) EndBy(held.front(), cleanUp);
                continue;
            }
            // The run asks to end: a signal that came before is still the run's.
            if (const int sig = next(); sig > 0) EndBy(sig, cleanUp);
            s.bSettled = true;
            std::lock_guard<std::mutex> lock(s.mutex);
            ++s.answers;
            s.answered.notify_all();
        }
    }
}

}  // namespace

void StartInterruptWatcher(int (*cleanUp)(int))
{
    const sigset_t ignored = IgnoredSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) signal(sig, SIG_IGN);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    Settling& s = TheSettling();
    int signals = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals >= 0 && pipe2(s.pipe, O_CLOEXEC) != 0) {
        close(signals);
        signals = -1;
    }
    try {
        std::thread(Watch, set, cleanUp, signals).detach();
        s.watcherPid = getpid();
    } catch (const std::system_error& e) {
        // No thread to be had (a tight memory limit): nothing can be run
        // safely, and the end of the run has no watcher to meet.
        if (signals >= 0) {
            close(signals);
            close(s.pipe[0]);
            close(s.pipe[1]);
            s.pipe[0] = s.pipe[1] = -1;
        }
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        Fail(std::string("error: unable to start a thread: ") + e.what());
    }
}

void StartOfRun()
{
    Settling& s = TheSettling();
    // A forked child has no watcher of its own.
    if (s.pipe[1] < 0 || s.watcherPid != getpid()) return;
    const char c = 'r';
    [[maybe_unused]] const ssize_t n = write(s.pipe[1], &c, 1);
}

void SettleSignals()
{
    Settling& s = TheSettling();
    if (s.pipe[1] < 0 || s.watcherPid != getpid()) return;
    std::unique_lock<std::mutex> lock(s.mutex);
    const std::uint64_t want = ++s.asked;
    const char c = 's';
    if (write(s.pipe[1], &c, 1) != 1) return;
    s.answered.wait(lock, [&] { return s.answers >= want; });
}

void WaitForInterruptExit()
{
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}
