// Claims of names: known by their content's token, looked at by opening the
// name, renewed by a thread that nothing waits on, lost when renewals fail,
// lapsed only as the observer's own clock watches them not change.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lifecycle/claim.h"
#include "lifecycle/wholefile.h"
#include "support/files.h"
#include "support/run_binary.h"

namespace {

// The test's own futimens, which the claim code of this program calls: it
// passes to the kernel unless a test makes it stall (until released) or
// fail with an errno.
struct FutimensHook {
    std::mutex mutex;
    std::condition_variable released;
    bool bStall = false;
    int inside = 0;
    std::atomic<int> failWith{0};
    std::atomic<int> calls{0};
};
FutimensHook& Hook()
{
    static FutimensHook hook;
    return hook;
}

// Makes every futimens from now on stall until released (false).
void StallRenewals(bool bStall)
{
    FutimensHook& h = Hook();
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        h.bStall = bStall;
    }
    h.released.notify_all();
}

// How many futimens calls are stalled now.
int StalledRenewals()
{
    std::lock_guard<std::mutex> lock(Hook().mutex);
    return Hook().inside;
}

}  // namespace

extern "C" int futimens(int fd, const struct timespec times[2]) noexcept
{
    FutimensHook& h = Hook();
    {
        std::unique_lock<std::mutex> lock(h.mutex);
        ++h.inside;
        ++h.calls;
        // Stalled at most for a bound that only ends a forgotten release.
        h.released.wait_for(lock, std::chrono::seconds(20), [&] { return !h.bStall; });
        --h.inside;
    }
    h.released.notify_all();
    if (const int err = h.failWith.load()) {
        errno = err;
        return -1;
    }
    return static_cast<int>(syscall(SYS_utimensat, fd, nullptr, times, 0));
}

namespace {

// The test's own renameat2 and flock, which the claim code of this program
// calls: they pass to the kernel, unless the calling thread delays each of
// its exchanges of names (a take-over descheduled, or far over a network,
// between its look and its exchange) or has no locks (as on a file system
// without them, or a take-over on another host).
thread_local int t_exchangeDelayMs = 0;
thread_local bool t_noLocks = false;
std::atomic<int> g_exchangesDelayed{0};

}  // namespace

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) noexcept
{
    if ((flags & RENAME_EXCHANGE) != 0 && t_exchangeDelayMs > 0) {
        ++g_exchangesDelayed;
        poll(nullptr, 0, t_exchangeDelayMs);
    }
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int flock(int fd, int operation) noexcept
{
    if (t_noLocks) {
        errno = ENOLCK;
        return -1;
    }
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace {

using Clock = std::chrono::steady_clock;

// A lease bound for the test (restored after it).
class LeaseBound {
public:
    explicit LeaseBound(const char* ms)
    {
        if (const char* v = std::getenv("TARVELIX_TEST_LEASE_MS")) old_ = v, bHad_ = true;
        setenv("TARVELIX_TEST_LEASE_MS", ms, 1);
    }
    ~LeaseBound()
    {
        if (bHad_) setenv("TARVELIX_TEST_LEASE_MS", old_.c_str(), 1);
        else unsetenv("TARVELIX_TEST_LEASE_MS");
    }

private:
    std::string old_;
    bool bHad_ = false;
};

// A directory of the test, open.
struct ClaimDir {
    tvtest::TempDir dir;
    int fd = open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~ClaimDir() { close(fd); }
    std::string File(const std::string& name) const { return dir.file(name); }
};

const NameClaim::BeforeTemp kNoRecord = [](const std::string&) { return 0; };

std::string Text(const std::string& run) { return ClaimFileText(ThisRunIdentity(), run, "tarvelix -calc x"); }

// Waits until `done` holds, false after the bound.
bool Within(std::chrono::milliseconds bound, const std::function<bool()>& done)
{
    const auto end = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() > end) return false;
        poll(nullptr, 0, 2);
    }
    return true;
}

// Runs `step` in a thread and says whether it returned within the bound;
// `unblock` (then called) lets a step stuck by a fault return, so that the
// test fails instead of hanging.
bool ReturnsWithin(std::chrono::milliseconds bound, const std::function<void()>& step,
                   const std::function<void()>& unblock)
{
    std::atomic<bool> bDone{false};
    std::thread t([&] {
        step();
        bDone = true;
    });
    const bool bInTime = Within(bound, [&] { return bDone.load(); });
    unblock();
    t.join();
    return bInTime;
}

// A claim file of this build known by its content: a copy under the name
// (another inode, as sshfs and fusefat give a file linked under a new name)
// is still the claim; another claim's token under the name is not, and the
// claim stays lost once found so.
TEST(Claim, ItsFileIsKnownByItsTokenNotByItsInode)
{
    ClaimDir d;
    NameClaim claim(d.fd, ".out.tarvelix-claim.0");
    ASSERT_EQ(claim.Take(Text("1.AbCdEf"), kNoRecord), 0);
    ASSERT_EQ(claim.Id().token.size(), 32u);
    const std::string path = d.File(claim.Name());
    const std::string text = tvtest::ReadAll(path);
    EXPECT_EQ(text.rfind("tarvelix-claim 1\ntoken " + claim.Id().token + "\nlease 60000\nowner ", 0), 0u) << text;

    tvtest::WriteAll(d.File("copy"), text);
    ASSERT_EQ(rename(d.File("copy").c_str(), path.c_str()), 0);
    ClaimRecord read;
    std::string why;
    ASSERT_EQ(ReadClaimAt(d.fd, claim.Name(), read, why), ClaimSeen::Read) << why;
    EXPECT_NE(read.id.ino, claim.Id().ino);
    EXPECT_TRUE(read.id == claim.Id());
    EXPECT_EQ(read.run, "1.AbCdEf");
    EXPECT_TRUE(claim.StillHeld());
    EXPECT_FALSE(claim.Lost());

    // Another claim made whole beside it: the same words, another token.
    NameClaim other(d.fd, "other");
    ASSERT_EQ(other.Take(Text("1.AbCdEf"), kNoRecord), 0);
    ASSERT_EQ(rename(path.c_str(), d.File("mine").c_str()), 0);
    ASSERT_EQ(rename(d.File("other").c_str(), path.c_str()), 0);
    EXPECT_FALSE(claim.StillHeld());
    EXPECT_TRUE(claim.Lost());
    ASSERT_EQ(rename(d.File("mine").c_str(), path.c_str()), 0);
    EXPECT_FALSE(claim.StillHeld()) << "a lost claim stays lost";
    EXPECT_TRUE(RenewalFoundALostClaim());
}

// An earlier build's claim (no token) is read as a claim and known by its
// device and inode; a file with a token is never the same as one without.
TEST(Claim, AnEarlierBuildsClaimIsKnownByItsInode)
{
    ClaimDir d;
    tvtest::WriteAll(d.File("old"), Text("7.Earlier"));
    ClaimRecord first, again;
    std::string why;
    ASSERT_EQ(ReadClaimAt(d.fd, "old", first, why), ClaimSeen::Read) << why;
    ASSERT_EQ(ReadClaimAt(d.fd, "old", again, why), ClaimSeen::Read) << why;
    EXPECT_TRUE(first.id.token.empty());
    EXPECT_TRUE(first.id.Known());
    EXPECT_TRUE(first.id == again.id);
    ClaimFileId withToken = first.id;
    withToken.token = std::string(32, 'a');
    EXPECT_FALSE(withToken == first.id);
    EXPECT_FALSE(first.id == withToken);
}

// What a look at a name says of what stands there, never waiting (a FIFO
// opened for reading would wait for a writer) and never following a link.
TEST(Claim, ReadingANameSaysWhatStandsThereWithoutWaiting)
{
    ClaimDir d;
    ASSERT_EQ(mkfifo(d.File("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("target", d.File("link").c_str()), 0);
    tvtest::WriteAll(d.File("target"), Text("1.Linked"));
    tvtest::WriteAll(d.File("cut"), "tarvelix-claim 1\nowner 1 2");
    tvtest::WriteAll(d.File("newer"), "tarvelix-claim 2\nwhatever a later format holds\n");
    ASSERT_EQ(mkdir(d.File("dir").c_str(), 0700), 0);
    const struct Row {
        const char* name;
        ClaimSeen seen;
        std::string why;
    } rows[] = {
        {"fifo", ClaimSeen::NotThisUsers, "not a regular file"},
        {"link", ClaimSeen::NotThisUsers, "a symbolic link of uid " + std::to_string(geteuid())},
        {"dir", ClaimSeen::NotThisUsers, "not a regular file"},
        {"cut", ClaimSeen::NotWhole, "not a claim file"},
        {"newer", ClaimSeen::Newer, "a claim of a newer build (tarvelix-claim 2)"},
        {"none", ClaimSeen::Gone, ""},
        {"target", ClaimSeen::Read, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClaimSeen seen = ClaimSeen::Gone;
        std::string why;
        const bool bInTime = ReturnsWithin(
            std::chrono::milliseconds(2000),
            [&] {
                ClaimRecord claim;
                seen = ReadClaimAt(d.fd, row.name, claim, why);
            },
            [&] {
                // A reader stuck on the FIFO is let go by a writer.
                const int w = open(d.File("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (w >= 0) close(w);
            });
        EXPECT_TRUE(bInTime);
        EXPECT_EQ(seen, row.seen);
        EXPECT_EQ(why, row.why);
    }
}

// After a Take that found the name taken, on a file system that makes
// claims whole as they appear (here an unnamed file linked), a file that is
// no whole claim is no claim in the making.
TEST(Claim, ANameFoundTakenByALinkMakesNoClaimInTheMaking)
{
    ClaimDir d;
    tvtest::WriteAll(d.File("taken"), "");
    NameClaim claim(d.fd, "taken");
    EXPECT_EQ(claim.Take(Text("1.Second"), kNoRecord), EEXIST);
    EXPECT_TRUE(claim.AppearsWhole());
    EXPECT_FALSE(claim.Made());
}

// The undoing of an ended run removes, of the names its journal records,
// its whole claims and the claims it left cut short under their name (made
// there at once, where there are neither links nor renames that refuse to
// replace, and killed before written); nothing of another run, of a newer
// build or of anyone else.
TEST(Claim, AnEndedRunsClaimsGoWithItsUndoCutOnesTooNothingElse)
{
    ClaimDir d;
    const std::string run = "9.Ended", other = "8.Living";
    const std::string whole = Text(run);
    const struct Row {
        const char* name;
        std::string text;  // "" with bLink: a link
        bool bLink;
        bool bGoes;
    } rows[] = {
        {"whole", whole, false, true},
        {"empty", "", false, true},
        {"header cut", "tarvelix-", false, true},
        {"cut before its run", whole.substr(0, whole.find("\nrun ") + 1), false, true},
        {"cut after its run", whole.substr(0, whole.find("\ncommand ") + 5), false, true},
        {"another run's", Text(other), false, false},
        {"another run's cut", Text(other).substr(0, Text(other).find("\ncommand ") + 5), false, false},
        // A newer build's claim is read by that build alone, whatever it
        // seems to name.
        {"a newer build's", "tarvelix-claim 2\nrun " + run + "\n", false, false},
        {"no claim", "x\n", false, false},
        {"a link", "", true, false},
    };
    std::vector<std::string> names;
    for (const Row& row : rows) {
        if (row.bLink) ASSERT_EQ(symlink("whole", d.File(row.name).c_str()), 0);
        else tvtest::WriteAll(d.File(row.name), row.text);
        names.push_back(row.name);
    }
    DropClaimsOfRun(d.fd, run, names);
    for (const Row& row : rows) {
        struct stat st{};
        EXPECT_EQ(lstat(d.File(row.name).c_str(), &st) != 0, row.bGoes) << row.name;
    }
}

// Two runs take over one lapsed claim, and the slower one's exchange of
// names comes 60 ms after it looked (and its exchange back 60 ms after
// that). It never costs the run that took the claim: the slower one looks
// right before its exchange and leaves a name that holds another claim than
// the one it judged; where it looked before the other took the claim (and
// no lock on the judged file keeps them apart: another host), the holder,
// finding the slower one's claim under its name for a while, waits for the
// exchange back. Either way the holder's claim stays held throughout, and
// the slower one comes away with nothing.
struct SlowTakeOverRow {
    const char* what;
    bool bLooksFirst;  // the slow one looks before the other takes the claim
};

class SlowTakeOver : public testing::TestWithParam<SlowTakeOverRow> {};

TEST_P(SlowTakeOver, NeverCostsTheRunThatTookTheClaim)
{
    ClaimDir d;
    // A claim of an ended run under the name, judged lapsed by both.
    NameClaim dead(d.fd, "name");
    ASSERT_EQ(dead.Take(Text("7.Dead"), kNoRecord), 0);
    const ClaimFileId judged = dead.Id();
    NameClaim fast(d.fd, "name"), slow(d.fd, "name");
    std::string why;
    std::atomic<int> slowGot{-1};
    std::atomic<bool> bSlowDone{false};
    auto takeSlowly = [&] {
        t_exchangeDelayMs = 60;
        t_noLocks = true;
        std::string slowWhy;
        slowGot = slow.TakeOver(judged, Text("2.Slow"), kNoRecord, slowWhy);
        bSlowDone = true;
    };
    g_exchangesDelayed = 0;
    std::thread slowThread;
    if (GetParam().bLooksFirst) {
        slowThread = std::thread(takeSlowly);
        ASSERT_TRUE(Within(std::chrono::milliseconds(3000), [] { return g_exchangesDelayed > 0; }));
        ASSERT_EQ(fast.TakeOver(judged, Text("1.Fast"), kNoRecord, why), 0) << why;
    } else {
        ASSERT_EQ(fast.TakeOver(judged, Text("1.Fast"), kNoRecord, why), 0) << why;
        slowThread = std::thread(takeSlowly);
    }
    int proofs = 0;
    bool bHeldThroughout = true;
    while (!bSlowDone) {
        bHeldThroughout = bHeldThroughout && fast.StillHeld();
        ++proofs;
    }
    slowThread.join();
    EXPECT_TRUE(bHeldThroughout) << "after " << proofs << " proofs";
    EXPECT_FALSE(fast.Lost());
    EXPECT_TRUE(fast.StillHeld());
    EXPECT_EQ(slowGot, EAGAIN);
    EXPECT_FALSE(slow.Made());
    // Once the name held another claim than the judged one, it was never
    // moved out.
    if (!GetParam().bLooksFirst) {
        EXPECT_EQ(g_exchangesDelayed, 0) << "exchanged out a claim it had not judged";
    }
    ClaimRecord now;
    ASSERT_EQ(ReadClaimAt(d.fd, "name", now, why), ClaimSeen::Read) << why;
    EXPECT_EQ(now.run, "1.Fast");
    EXPECT_EQ(tvtest::FilesWithBytes(d.dir.str()).size(), 1u) << "a temporary name left";
    fast.Drop();
}

INSTANTIATE_TEST_SUITE_P(Claims, SlowTakeOver,
                         testing::Values(SlowTakeOverRow{"StartedOnceTheOtherHadTaken", false},
                                         SlowTakeOverRow{"LookedBeforeTheOtherTook", true}),
                         [](const testing::TestParamInfo<SlowTakeOverRow>& info) { return std::string(info.param.what); });

// A lease lapses only as this process watches it, for the bound the claim
// file carries: the file's modification time, however far from this host's
// clock (a client clock on sshfs), is never compared with a clock, and any
// change of it or of the file starts the watch again.
// What FUSE keeps hidden of a claim is its run's by its owner line: a whole
// claim of this process is, one cut short, one of another process (another
// start time) or of a newer build is not. Where the file system keeps no
// hidden files (this local directory), none is even read.
TEST(Claim, AHiddenLeftoverIsItsRunsByItsOwnerAndIsSweptOnlyOnFuse)
{
    const RunIdentity me = ThisRunIdentity();
    RunIdentity other = me;
    ++other.owner.startTime;
    const std::string whole = Text("1.Mine");
    EXPECT_TRUE(IsClaimOf(whole, me));
    EXPECT_FALSE(IsClaimOf(ClaimFileText(other, "1.Mine", "tarvelix -calc x"), me));
    EXPECT_FALSE(IsClaimOf(whole.substr(0, whole.size() - 1), me));
    EXPECT_FALSE(IsClaimOf("tarvelix-claim 2\n" + whole.substr(whole.find('\n') + 1), me));
    ClaimDir d;
    tvtest::WriteAll(d.File(".fuse_hidden0000000100000001"), whole);
    int asked = 0;
    RemoveHiddenOwnFiles(d.fd, [&](const std::string&) {
        ++asked;
        return true;
    });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(access(d.File(".fuse_hidden0000000100000001").c_str(), F_OK), 0);
}

TEST(LeaseWatch, LapsesOnlyOnceWatchedUnchangedForTheBound)
{
    // This process's own bound says nothing of another's claim.
    LeaseBound bound("20");
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t hour = 3600LL * 1000000000LL;
    ClaimFileId file;
    file.token = std::string(32, 'c');
    ClaimFileId another = file;
    another.token = std::string(32, 'd');
    auto seen = [](const ClaimFileId& id, std::int64_t mtime) {
        ClaimRecord claim;
        claim.id = id;
        claim.mtimeNs = mtime;
        claim.leaseNs = 300 * std::int64_t{1000000};
        return claim;
    };
    const std::int64_t minutes2 = 120 * std::int64_t{1000000000};
    for (const std::int64_t mtime : std::vector<std::int64_t>{now - 1000 * hour, now - minutes2, now, now + minutes2,
                                                              now + 1000 * hour}) {
        SCOPED_TRACE(mtime);
        LeaseWatch watch;
        const auto start = Clock::now();
        EXPECT_FALSE(watch.Lapsed(seen(file, mtime)));
        poll(nullptr, 0, 150);
        EXPECT_FALSE(watch.Lapsed(seen(file, mtime)));
        // Renewed (its time changed, to anything): watched from now.
        EXPECT_FALSE(watch.Lapsed(seen(file, mtime - 5 * hour)));
        poll(nullptr, 0, 200);
        EXPECT_FALSE(watch.Lapsed(seen(file, mtime - 5 * hour)));
        // Another file under the name with the same time: watched from now.
        EXPECT_FALSE(watch.Lapsed(seen(another, mtime - 5 * hour)));
        EXPECT_TRUE(
            Within(std::chrono::milliseconds(2000), [&] { return watch.Lapsed(seen(another, mtime - 5 * hour)); }));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(650));
    }
}

// A renewal stuck in futimens (a slow SETATTR) delays only the renewals:
// giving the renewal another claim, stopping it, dropping a claim return at
// once.
TEST(ClaimRenewal, AStalledRenewalDelaysNothingElse)
{
    LeaseBound bound("240");  // a renewal every 20 ms
    ClaimDir d;
    NameClaim first(d.fd, "first"), second(d.fd, "second");
    ASSERT_EQ(first.Take(Text("1.Stalled"), kNoRecord), 0);
    ASSERT_EQ(second.Take(Text("1.Stalled"), kNoRecord), 0);
    StallRenewals(true);
    auto release = [] { StallRenewals(false); };
    ASSERT_EQ(KeepRenewing(first), 0);
    const bool bStuck = Within(std::chrono::milliseconds(3000), [] { return StalledRenewals() > 0; });
    if (!bStuck) release();
    ASSERT_TRUE(bStuck) << "no renewal came";
    const auto start = Clock::now();
    const bool bInTime = ReturnsWithin(
        std::chrono::milliseconds(1000),
        [&] {
            EXPECT_EQ(KeepRenewing(second), 0);
            StopRenewing(second);
            StopRenewing(first);
            second.Drop();
            first.Drop();
        },
        release);
    EXPECT_TRUE(bInTime) << "waited on a renewal's futimens";
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(first.Made());
    EXPECT_EQ(tvtest::FilesWithBytes(d.dir.str()).size(), 0u);
    // The stalled call returns once released, and its thread ends.
    EXPECT_TRUE(Within(std::chrono::milliseconds(3000), [] { return StalledRenewals() == 0; }));
}

std::atomic<int> g_lostCalls{0};
void CountLoss() { ++g_lostCalls; }
// Counts the handler's calls from now on.
void CountLosses()
{
    g_lostCalls = 0;
    SetClaimLostHandler(CountLoss);
}

// A renewal that fails (EIO, EROFS, EPERM on FUSE) renews nothing: once no
// renewal has moved the claim's time for a quarter of the bound, the run
// must stop (the handler is called, once, and the trouble says why) while
// the claim still holds its name; at half the bound it is lost, before
// anyone watching could see it lapse.
TEST(ClaimRenewal, FailingRenewalsLoseTheClaimAtHalfTheBound)
{
    LeaseBound bound("1200");  // renewals every 100 ms, lost after 600 ms
    ClaimDir d;
    Hook().failWith = EIO;
    CountLosses();
    NameClaim first(d.fd, "first"), second(d.fd, "second");
    const auto start = Clock::now();
    ASSERT_EQ(first.Take(Text("1.Failing"), kNoRecord), 0);
    ASSERT_EQ(second.Take(Text("1.Failing"), kNoRecord), 0);
    const int before = Hook().calls;
    ASSERT_EQ(KeepRenewing(first), 0);
    ASSERT_EQ(KeepRenewing(second), 0);
    EXPECT_TRUE(Within(std::chrono::milliseconds(3000), [&] { return Hook().calls > before; }));
    EXPECT_TRUE(Within(std::chrono::milliseconds(3000), [&] { return !first.RenewalTrouble().empty(); }));
    const auto troubleAfter = Clock::now() - start;
    EXPECT_GE(troubleAfter, std::chrono::milliseconds(300));
    EXPECT_EQ(first.RenewalTrouble(), "failed: Input/output error");
    EXPECT_EQ(g_lostCalls, 1);
    EXPECT_TRUE(RenewalFoundALostClaim());
    if (Clock::now() - start < std::chrono::milliseconds(550)) {
        EXPECT_TRUE(first.StillHeld()) << "a claim whose run must stop still holds its name";
        EXPECT_FALSE(first.Lost());
    }
    const bool bLost = Within(std::chrono::milliseconds(3000), [&] { return first.Lost() && second.Lost(); });
    const auto lostAfter = Clock::now() - start;
    Hook().failWith = 0;
    ASSERT_TRUE(bLost) << "a failed renewal counted as done";
    EXPECT_GE(lostAfter, std::chrono::milliseconds(600));
    EXPECT_LT(lostAfter, std::chrono::milliseconds(1200));
    EXPECT_FALSE(first.StillHeld());
    EXPECT_TRUE(RenewalFoundALostClaim());
    EXPECT_EQ(g_lostCalls, 1);
    SetClaimLostHandler(nullptr);
    first.Drop();
    second.Drop();
}

// A renewal that hangs (futimens stuck on a dead server) keeps the thread
// from every other claim: the owner's judgement is made without it,
// wherever a claim is asked about. From a quarter of the bound each claim
// says why it is no longer renewed (the hanging one, and the others naming
// it), and at half the bound both are lost, though the renewal never
// returned.
TEST(ClaimRenewal, AHangingRenewalIsSaidAndJudgedWithoutItsThread)
{
    LeaseBound bound("480");  // renewals every 40 ms, a quarter 120 ms, lost after 240 ms
    ClaimDir d;
    CountLosses();
    NameClaim first(d.fd, "first"), second(d.fd, "second");
    ASSERT_EQ(first.Take(Text("1.Hung"), kNoRecord), 0);
    ASSERT_EQ(second.Take(Text("1.Hung"), kNoRecord), 0);
    StallRenewals(true);
    ASSERT_EQ(KeepRenewing(first), 0);
    ASSERT_EQ(KeepRenewing(second), 0);
    // Nothing is judged before it is asked about while the renewal hangs;
    // asked once it hangs (a loaded machine may start the thread late).
    const bool bHangs = Within(std::chrono::milliseconds(3000), [] { return StalledRenewals() > 0; });
    if (!bHangs) StallRenewals(false);
    ASSERT_TRUE(bHangs) << "no renewal came";
    const bool bBothLost = Within(std::chrono::milliseconds(3000), [&] { return first.Lost() && second.Lost(); });
    const std::string firstTrouble = first.RenewalTrouble(), secondTrouble = second.RenewalTrouble();
    const bool bStuck = StalledRenewals() > 0;
    StallRenewals(false);
    EXPECT_TRUE(bBothLost);
    EXPECT_TRUE(bStuck) << "the renewal returned before the claims were judged";
    EXPECT_EQ(firstTrouble.rfind("has not returned for ", 0), 0u) << firstTrouble;
    EXPECT_EQ(secondTrouble.rfind("has not come for ", 0), 0u) << secondTrouble;
    EXPECT_NE(secondTrouble.find("(the renewal of first has not returned for "), std::string::npos) << secondTrouble;
    EXPECT_FALSE(first.StillHeld());
    EXPECT_EQ(g_lostCalls, 1);
    SetClaimLostHandler(nullptr);
    StopRenewing(first);
    StopRenewing(second);
    EXPECT_TRUE(Within(std::chrono::milliseconds(3000), [] { return StalledRenewals() == 0; }));
}

// A renewal that finds the name holding another file (a run that took the
// lapsed claim over) loses the claim, says so through the handler, and
// touches the other file never.
TEST(ClaimRenewal, ANameHoldingAnotherFileLosesTheClaim)
{
    LeaseBound bound("120");
    ClaimDir d;
    CountLosses();
    NameClaim mine(d.fd, "name"), theirs(d.fd, "theirs");
    ASSERT_EQ(mine.Take(Text("1.Mine"), kNoRecord), 0);
    ASSERT_EQ(theirs.Take(Text("2.Theirs"), kNoRecord), 0);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(d.fd, "theirs", old, 0), 0);
    ASSERT_EQ(renameat(d.fd, "theirs", d.fd, "name"), 0);
    ASSERT_EQ(KeepRenewing(mine), 0);
    EXPECT_TRUE(Within(std::chrono::milliseconds(3000), [&] { return mine.Lost(); }));
    EXPECT_EQ(g_lostCalls, 1);
    SetClaimLostHandler(nullptr);
    struct stat st{};
    ASSERT_EQ(fstatat(d.fd, "name", &st, 0), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    mine.Drop();
    ClaimRecord left;
    std::string why;
    EXPECT_EQ(ReadClaimAt(d.fd, "name", left, why), ClaimSeen::Read);
    EXPECT_EQ(left.run, "2.Theirs");
}

}  // namespace
