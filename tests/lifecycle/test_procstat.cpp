// The one reader of /proc/<pid>/stat and the one owner of a descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "lifecycle/procstat.h"
#include "lifecycle/unique_fd.h"

namespace {

// The 52 fields of a stat line after the command, the parent and the start
// time set.
std::string StatTail(char state, long parent, unsigned long long start)
{
    std::string tail = std::string(1, state) + " " + std::to_string(parent);
    for (int field = 5; field < 22; ++field) tail += " " + std::to_string(field * 10);
    tail += " " + std::to_string(start);
    for (int field = 23; field <= 52; ++field) tail += " 0";
    return tail + "\n";
}

struct StatRow {
    const char* name;
    std::string command;
};

class ProcStatCommand : public testing::TestWithParam<StatRow> {};

// The command is taken between the first '(' and the last ')', whatever it
// holds: a field read after a ')' inside it would take the wrong parent.
TEST_P(ProcStatCommand, IsReadUpToTheLastParenthesis)
{
    const std::string line = "4242 (" + GetParam().command + ") " + StatTail('S', 77, 123456789012ULL);
    const auto st = ParseProcStat(line);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->command, GetParam().command);
    EXPECT_EQ(st->state, 'S');
    EXPECT_EQ(st->parent, 77);
    EXPECT_EQ(st->startTime, 123456789012ULL);
}

INSTANTIATE_TEST_SUITE_P(Commands, ProcStatCommand,
                         testing::Values(StatRow{"Plain", "tarvelix"}, StatRow{"Blanks", "a b  c"},
                                         StatRow{"Closing", "x) R 1 2"}, StatRow{"Both", "(a) (b)"},
                                         StatRow{"Empty", ""}, StatRow{"Digits", "1 2 3 4 5 6 7 8 9 10 11 12"}),
                         [](const testing::TestParamInfo<StatRow>& info) { return std::string(info.param.name); });

TEST(ProcStat, ALineCutShortOrMalformedIsNothing)
{
    const std::string whole = "1 (init) " + StatTail('S', 0, 5);
    ASSERT_TRUE(ParseProcStat(whole).has_value());
    EXPECT_FALSE(ParseProcStat("").has_value());
    EXPECT_FALSE(ParseProcStat("1 init S 0 1 1").has_value());
    EXPECT_FALSE(ParseProcStat("1 (init) S 0 1 1 0 -1").has_value());
    EXPECT_FALSE(ParseProcStat("1 (init) S x").has_value());
    EXPECT_FALSE(ParseProcStat("1 (init) SS 0").has_value());
    EXPECT_FALSE(ParseProcStat("1 (init) S 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 -5").has_value());
}

TEST(ProcStat, ReadsThisProcessAndItsEndedChild)
{
    const auto self = ReadProcStat(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->parent, getppid());
    EXPECT_EQ(self->state, 'R');
    EXPECT_GT(self->startTime, 0u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    // Not reaped yet: a zombie of this process, started after it.
    char state = 0;
    for (int i = 0; i < 2000 && state != 'Z'; ++i) {
        const auto st = ReadProcStat(child);
        ASSERT_TRUE(st.has_value());
        EXPECT_EQ(st->parent, getpid());
        EXPECT_GE(st->startTime, self->startTime);
        state = st->state;
        if (state != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(state, 'Z');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(ReadProcStat(child).has_value());
    EXPECT_FALSE(ReadProcStat(0).has_value());
    EXPECT_FALSE(ReadProcStat(-1).has_value());
}

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(UniqueFd, ClosesOnceWhateverRoadItsOwnerTakes)
{
    int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        EXPECT_TRUE(a.valid());
        EXPECT_EQ(a.get(), raw);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(a.get(), -1);
        EXPECT_EQ(b.get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    // Released, it is the caller's.
    raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        UniqueFd a(raw);
        EXPECT_EQ(a.release(), raw);
        EXPECT_FALSE(a.valid());
    }
    EXPECT_TRUE(IsOpen(raw));

    // Reset closes what was held and takes the new one; an assignment over
    // a held descriptor closes it.
    const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        UniqueFd a(raw);
        errno = 1234;
        a.reset(other);
        EXPECT_EQ(errno, 1234);
        EXPECT_FALSE(IsOpen(raw));
        EXPECT_EQ(a.get(), other);
        a = UniqueFd();
        EXPECT_FALSE(IsOpen(other));
        EXPECT_FALSE(a.valid());
    }
}

TEST(UniqueFd, CloseReportsTheClosesAnswer)
{
    const int raw = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    UniqueFd a(raw);
    EXPECT_EQ(a.Close(), 0);
    EXPECT_FALSE(a.valid());
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_EQ(a.Close(), 0);
    // A descriptor closed behind its owner's back: the close's error comes
    // back, and the owner holds nothing after.
    const int again = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    UniqueFd b(again);
    ASSERT_EQ(::close(again), 0);
    EXPECT_EQ(b.Close(), EBADF);
    EXPECT_FALSE(b.valid());
    UniqueFd none(-5);
    EXPECT_FALSE(none.valid());
}

}  // namespace
