// What a zendok started by tarvelix does with the lifeline it is handed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lifecycle/zendok_env.h"

namespace {

// The variable names `fd`, the watcher starts, `after` runs, and the process
// lingers `linger` before it exits 0.
template <typename After>
[[noreturn]] void WatchThen(int fd, After after, std::chrono::milliseconds linger = std::chrono::milliseconds(500))
{
    ::setenv(kZendokLifelineVar, std::to_string(fd).c_str(), 1);
    EndWithStartingTarvelix();
    after();
    std::this_thread::sleep_for(linger);
    ::_exit(0);
}

// A pipe whose end `watched` (0: read, 1: write) the variable names; the
// other end is closed then. Where the process is to end, it lingers long
// enough for a loaded machine to schedule the watcher, and no longer than a
// bounded test may wait.
[[noreturn]] void WatchPipeEnd(int watched)
{
    int fds[2];
    if (::pipe(fds) != 0) ::_exit(3);
    WatchThen(
        fds[watched], [&] { ::close(fds[1 - watched]); },
        watched == 0 ? std::chrono::milliseconds(20000) : std::chrono::milliseconds(500));
}

}  // namespace

// At the end of the lifeline the process ends as SIGTERM ends it; a
// variable left over from elsewhere, naming something that is not a
// lifeline's read end, changes nothing.
TEST(ZendokLifeline, EndsTheProcessAtTheLifelineEndOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WatchPipeEnd(0), testing::KilledBySignal(SIGTERM), "");
    EXPECT_EXIT(WatchPipeEnd(1), testing::ExitedWithCode(0), "") << "the write end of a pipe is no lifeline";
    EXPECT_EXIT(WatchThen(::open("/dev/null", O_RDONLY), [] {}), testing::ExitedWithCode(0), "")
        << "a file is no lifeline";
    EXPECT_EXIT(WatchThen(99, [] {}), testing::ExitedWithCode(0), "") << "a closed descriptor is no lifeline";
}
