// The one rule that says whether a run has ended, and the lock it hands to
// the run that may undo what an ended run left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "support/files.h"
#include "support/run_binary.h"
#include "util/runidentity.h"

namespace {

// True when another open file of `path` can take its lock now.
bool LockIsFree(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool bFree = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return bFree;
}

// A run of this host and boot whose process is gone: its pid is this
// process's, its start time another.
RunIdentity EndedRun()
{
    RunIdentity id = ThisRunIdentity();
    id.owner.startTime += 1;
    return id;
}

TEST(RunIdentity, AnEndedRunsLockIsHeldForAsLongAsItsVerdict)
{
    tvtest::TempDir dir;
    const std::string marker = dir.file("marker");
    tvtest::WriteAll(marker, "x");
    {
        const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        RunVerdict verdict = JudgeRun(EndedRun(), fd);
        ASSERT_EQ(verdict.state, RunState::Ended) << verdict.why;
        EXPECT_TRUE(verdict.lock.Held());
        // The caller's descriptor goes first: the lock stays.
        close(fd);
        EXPECT_FALSE(LockIsFree(marker));
        // Moved out, it is still held, and goes with its holder.
        RunLock moved = std::move(verdict.lock);
        EXPECT_FALSE(verdict.lock.Held());
        EXPECT_FALSE(LockIsFree(marker));
        moved.Release();
        EXPECT_TRUE(LockIsFree(marker));
    }
    {
        const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        {
            const RunVerdict verdict = JudgeRun(EndedRun(), fd);
            ASSERT_EQ(verdict.state, RunState::Ended);
            EXPECT_FALSE(LockIsFree(marker));
        }
        // The verdict gone, the caller's descriptor open: no lock is left.
        EXPECT_TRUE(LockIsFree(marker));
        close(fd);
    }
}

TEST(RunIdentity, NoLockIsHeldUnlessTheRunHasEnded)
{
    tvtest::TempDir dir;
    const std::string marker = dir.file("marker");
    tvtest::WriteAll(marker, "x");
    RunIdentity otherHost = EndedRun();
    otherHost.host = "elsewhere";
    const struct Row {
        const char* what;
        RunIdentity id;
        RunState state;
    } rows[] = {
        {"this run", ThisRunIdentity(), RunState::Live},
        {"a run of another host", otherHost, RunState::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const RunVerdict verdict = JudgeRun(row.id, fd);
        EXPECT_EQ(verdict.state, row.state);
        EXPECT_FALSE(verdict.lock.Held());
        EXPECT_TRUE(LockIsFree(marker));
        close(fd);
    }
}

}  // namespace
