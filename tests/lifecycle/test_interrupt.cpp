// The signals a program watches are those not ignored when it started: one
// ignored then stays ignored, and the run's own signal still ends the run
// when the one it names is among them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "lifecycle/interrupt.h"

namespace {

// The probe: this test program started again with TV_INTERRUPT_PROBE set
// (and SIGUSR2 ignored by the test that starts it) runs this as it is
// loaded, before any test: it watches the signals, is sent SIGUSR2 from
// outside, then raises SIGUSR2 as the run's own signal does. It ends with
// 100 + the signal its clean-up is called with, or 3 when none came.
int EndWith(int sig) { return 100 + sig; }

bool RunProbeIfAsked()
{
    if (std::getenv("TV_INTERRUPT_PROBE") == nullptr) return false;
    StartInterruptWatcher(EndWith);
    ::kill(::getpid(), SIGUSR2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RaiseWatchedSignal(SIGUSR2);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ::_exit(3);
}

[[maybe_unused]] const bool g_probed = RunProbeIfAsked();

TEST(Interrupt, ASignalIgnoredAtTheStartIsNotWatchedAndTheRunsOwnStandsIn)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGUSR2, SIG_IGN);
        ::setenv("TV_INTERRUPT_PROBE", "1", 1);
        char* args[] = {const_cast<char*>("/proc/self/exe"), nullptr};
        ::execv(args[0], args);
        ::_exit(127);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
    // SIGUSR2 from outside changed nothing; the run's own SIGUSR2 came as
    // the first signal watched, SIGHUP.
    EXPECT_EQ(WEXITSTATUS(st), 100 + SIGHUP);
}

}  // namespace
