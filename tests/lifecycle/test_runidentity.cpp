// The one rule that says whether a run has ended, and the lock it hands to
// the run that may undo what an ended run left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/files.h"
#include "support/run_binary.h"
#include "lifecycle/runidentity.h"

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

// Who may be judged ended, by boot and host: the same boot is the same kernel
// whatever the host name, and a run of another boot is never judged ended,
// even of this host name with an earlier boot time (another machine may have
// the name). The lock is held only when Ended.
TEST(RunIdentity, TheSameKernelIsJudgedByItsLockAnotherBootNever)
{
    tvtest::TempDir dir;
    const std::string marker = dir.file("marker");
    tvtest::WriteAll(marker, "x");
    const RunIdentity me = ThisRunIdentity();
    ASSERT_GT(me.bootTime, 0);
    const std::string otherBoot = "00000000-0000-0000-0000-000000000000";
    auto ended = [&](const std::string& boot, const std::string& host, std::int64_t bootTime) {
        RunIdentity id = EndedRun();
        id.boot = boot;
        id.host = host;
        id.bootTime = bootTime;
        return id;
    };
    RunIdentity liveElsewhere = ThisRunIdentity();  // this process, as a container of another name would be
    liveElsewhere.host = "elsewhere";
    liveElsewhere.owner.pid = getppid();
    liveElsewhere.owner.startTime = ProcessStartTime(getppid());
    const std::string clear = "; once that run has ended, remove this file to clear it";
    const std::string sameName = "it is of another boot (" + otherBoot + ") of a host named " + me.host +
                                 ", which may be another machine of that name" + clear;
    const struct Row {
        const char* what;
        RunIdentity id;
        bool bLockedElsewhere;  // another open file of it holds the lock
        RunState state;
        std::string why;
    } rows[] = {
        {"this run", me, false, RunState::Live, ""},
        {"an ended run of this host and boot", ended(me.boot, me.host, me.bootTime), false, RunState::Ended, ""},
        {"an ended run of this boot, another host", ended(me.boot, "elsewhere", me.bootTime), false, RunState::Ended,
         ""},
        {"an ended run of this boot, an earlier build's file", ended(me.boot, "", 0), false, RunState::Ended, ""},
        {"a locked run of this boot, another host", ended(me.boot, "elsewhere", me.bootTime), true, RunState::Live, ""},
        {"a running process of this boot, another host", liveElsewhere, false, RunState::Live, ""},
        // A host name proves no machine: another boot of it is never judged
        // ended, whatever its boot time and its lock.
        {"another boot of this host name that began earlier", ended(otherBoot, me.host, me.bootTime - 600), false,
         RunState::Unknown, sameName},
        {"a locked run of another boot of this host name", ended(otherBoot, me.host, me.bootTime - 600), true,
         RunState::Unknown, sameName},
        {"another boot of this host name that began as this one", ended(otherBoot, me.host, me.bootTime), false,
         RunState::Unknown, sameName},
        {"another boot of this host name that began later", ended(otherBoot, me.host, me.bootTime + 600), false,
         RunState::Unknown, sameName},
        {"another boot of this host name, no boot time", ended(otherBoot, me.host, 0), false, RunState::Unknown,
         sameName},
        {"another boot, another host", ended(otherBoot, "elsewhere", me.bootTime - 600), false, RunState::Unknown,
         "it is a run of another host (elsewhere)" + clear},
        {"another boot, no host", ended(otherBoot, "", 0), false, RunState::Unknown,
         "it names no host and is of another boot" + clear},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int other = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        if (row.bLockedElsewhere) {
            ASSERT_EQ(flock(other, LOCK_EX), 0);
        }
        const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const RunVerdict verdict = JudgeRun(row.id, fd);
        EXPECT_EQ(verdict.state, row.state);
        EXPECT_EQ(verdict.why, row.why);
        EXPECT_EQ(verdict.lock.Held(), row.state == RunState::Ended);
        close(other);
        EXPECT_EQ(LockIsFree(marker), row.state != RunState::Ended);
        close(fd);
    }
}

// The identity as its files hold it, and the forms of earlier builds.
TEST(RunIdentity, ItsTextIsReadBackAndEarlierFormsStillParse)
{
    const RunIdentity me = ThisRunIdentity();
    RunIdentity back;
    ASSERT_TRUE(ParseRunIdentity(RunIdentityText(me), back));
    EXPECT_EQ(back.owner.pid, me.owner.pid);
    EXPECT_EQ(back.owner.startTime, me.owner.startTime);
    EXPECT_EQ(back.uid, me.uid);
    EXPECT_EQ(back.boot, me.boot);
    EXPECT_EQ(back.host, me.host);
    EXPECT_EQ(back.bootTime, me.bootTime);
    const struct Row {
        const char* text;
        bool bParses;
        std::string host;
        std::int64_t bootTime;
    } rows[] = {
        {"12 34 1000 b-o-o-t host 1700000000", true, "host", 1700000000},
        {"12 34 1000 b-o-o-t host", true, "host", 0},  // a build before the boot time
        {"12 34 1000 b-o-o-t", true, "", 0},           // a build before the host
        {"12 34 1000 b-o-o-t host x", true, "host", 0},
        {"12 34 1000", false, "", 0},
        {"", false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        RunIdentity id;
        id.host = "stale";
        id.bootTime = 5;
        ASSERT_EQ(ParseRunIdentity(row.text, id), row.bParses);
        if (!row.bParses) continue;
        EXPECT_EQ(id.owner.pid, 12);
        EXPECT_EQ(id.boot, "b-o-o-t");
        EXPECT_EQ(id.host, row.host);
        EXPECT_EQ(id.bootTime, row.bootTime);
    }
}

}  // namespace
