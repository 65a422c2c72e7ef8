// One owner per name wherever a directory is shared: runs of sibling pid
// namespaces (containers side by side), of another host name and boot (a
// second cluster node over one file system), on a file system without hard
// links, and a run killed at each step of its claims.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/made_once.h"
#include "support/run_env.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The test leases. A run whose claims another run is to take over carries a
// short bound, which the taker waits out once; it runs only until it is
// stopped or killed, and its renewals (one every twelfth of the bound) keep
// it past a quarter of it beside a loaded machine's stalls. A run that takes
// claims over, or waits for them, carries a bound nobody waits for: its own
// judgement of its lease never stops it for a stall.
constexpr char kTakenLease[] = "800";
constexpr char kTakerLease[] = "20000";

using tvtest::RunEnv;

// Waits until `done` holds; false when it does not within a bound that
// only catches a hang.
bool WaitUntil(const std::function<bool()>& done, int tenthsOfSeconds = 300)
{
    for (int i = 0; i < tenthsOfSeconds * 10; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return false;
}

// The lines of a run's standard error that start with "error:".
std::vector<std::string> ErrorLines(const std::string& said)
{
    std::vector<std::string> lines;
    std::istringstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("error:", 0) == 0) lines.push_back(line);
    return lines;
}

// A failed run's standard error ends with one line that starts with
// "error:", said once, and no other line ends it: "" when so, else what
// breaks it.
std::string EndsWithOneErrorLine(const std::string& said)
{
    const auto errors = ErrorLines(said);
    if (errors.size() != 1) return std::to_string(errors.size()) + " error lines";
    std::istringstream in(said);
    std::string last;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("unable to", 0) == 0) return "a line without \"error:\": " + line;
        if (!line.empty()) last = line;
    }
    return last == errors[0] ? std::string() : "the error line is not the last one";
}

// The state letter and parent of a process (0 when gone).
char StateOf(pid_t pid, pid_t* parent = nullptr)
{
    const std::string stat = tvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(") ");
    if (close == std::string::npos) return 0;
    if (parent != nullptr) *parent = static_cast<pid_t>(std::atoll(stat.c_str() + close + 4));
    return stat[close + 2];
}

// A stopped process started (through any chain) by `top`, or `top` itself;
// 0 when there is none.
pid_t StoppedUnder(pid_t top)
{
    if (StateOf(top) == 'T') return top;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] < '1' || name[0] > '9') continue;
        pid_t pid = static_cast<pid_t>(std::atoll(name.c_str())), at = pid;
        if (StateOf(pid) != 'T') continue;
        for (int depth = 0; depth < 8 && at > 1; ++depth) {
            pid_t parent = 0;
            if (StateOf(at, &parent) == 0) break;
            if (parent == top) return pid;
            at = parent;
        }
    }
    return 0;
}

// Waits until a process started by `top` (or `top` itself) is stopped, and
// returns it; 0 when `top` ended first, -1 when neither came in the bound
// of WaitUntil.
pid_t WaitStoppedUnder(pid_t top)
{
    pid_t stopped = 0;
    const bool bCame = WaitUntil([&] {
        int st = 0;
        return (stopped = StoppedUnder(top)) != 0 || waitpid(top, &st, WNOHANG) == top;
    });
    return bCame ? stopped : -1;
}

// A directory where -psg writes a set of outputs (a picture it cannot draw:
// the earlier one is removed in the run).
struct PsgDir {
    tvtest::TempDir work, io;
    tvtest::DirFiles made;  // a whole run's outputs

    // The network and what a whole run over it left, as that run left them:
    // the run is made once per run of the suite, and its directory copied.
    PsgDir()
    {
        const std::string first = tvtest::MadeOnce("shared_claims_psg", [](const std::string& dir) {
            tvtest::WriteAll(dir + "/net.vgr", tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netcmd/net.vgr"));
            const auto r = PsgIn(dir, {}, {});
            EXPECT_EQ(r.status, 0) << r.err;
            return r.status == 0;
        });
        EXPECT_FALSE(first.empty()) << "a whole run failed";
        if (first.empty()) return;
        tvtest::CopyFiles(first, work.str());
        made = Outputs();
    }
    tvtest::DirFiles Outputs() const
    {
        tvtest::DirFiles files;
        for (const auto& [name, bytes] : tvtest::FilesWithBytes(work.str()))
            if (name != "net.vgr" && name[0] != '.') files[name] = bytes;
        return files;
    }
    std::vector<std::string> Hidden() const
    {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : tvtest::FilesWithBytes(work.str()))
            if (name[0] == '.') names.push_back(name);
        return names;
    }
    // The inodes of the outputs now.
    std::map<std::string, ino_t> Inodes() const
    {
        std::map<std::string, ino_t> inodes;
        for (const auto& [name, bytes] : Outputs()) {
            struct stat st{};
            if (lstat(work.file(name).c_str(), &st) == 0) inodes[name] = st.st_ino;
        }
        return inodes;
    }
    static Env Base(Env vars)
    {
        vars.emplace_back("PATH", "/nonexistent");
        vars.emplace_back("TARVELIX_TEST_FSYNC", "0");
        return vars;
    }
    // The network the next run reads gives other bytes than the last one's.
    void ChangeTheNetwork() const
    {
        std::string net = tvtest::ReadAll(work.file("net.vgr"));
        net.replace(net.find("5.12 "), 5, "5.87 ");
        tvtest::WriteAll(work.file("net.vgr"), net);
    }
    tvtest::RunResult Psg(const Env& vars, const std::vector<std::string>& launcher) const
    {
        return PsgIn(work.str(), vars, launcher);
    }
    static tvtest::RunResult PsgIn(const std::string& dir, const Env& vars, const std::vector<std::string>& launcher)
    {
        RunEnv env(Base(vars));
        std::vector<std::string> argv = launcher;
        argv.push_back(tvtest::ProgramToRun(TV_TARVELIX_BIN));
        argv.push_back("-psg");
        argv.push_back("net.vgr");
        return tvtest::Run(argv, dir);
    }
    pid_t Start(const std::string& name, const Env& vars, const std::vector<std::string>& launcher,
                const std::vector<std::string>& args = {"-psg", "net.vgr"}) const
    {
        RunEnv env(Base(vars));
        std::vector<std::string> argv = launcher;
        argv.push_back(tvtest::ProgramToRun(TV_TARVELIX_BIN));
        argv.insert(argv.end(), args.begin(), args.end());
        return tvtest::Start(argv, work.str(), io.file(name + ".out"), io.file(name + ".err"));
    }
    std::string Said(const std::string& name) const { return tvtest::ReadAll(io.file(name + ".err")); }
};

// A launcher: the program in a pid namespace of its own, with a /proc of
// its own, as the second process there (the first of a namespace ignores
// the signals it sends itself).
std::vector<std::string> InPidNamespace()
{
    return {"/usr/bin/unshare", "-pf", "--mount-proc", "/bin/sh", "-c", "\"$0\" \"$@\"; exit $?"};
}

// A launcher: the program under another host name and boot id (a mount
// namespace binding another boot id over the kernel's).
std::vector<std::string> OnAnotherHost(const std::string& bootFile)
{
    return {"/usr/bin/unshare", "-m", "-u", "/bin/sh", "-c",
            "/usr/bin/mount --bind " + bootFile + " /proc/sys/kernel/random/boot_id && /usr/bin/hostname tv-node2 && \"$0\" \"$@\"; "
            "exit $?"};
}

bool Allowed(const std::vector<std::string>& launcher)
{
    if (geteuid() != 0) return false;
    std::vector<std::string> argv = launcher;
    argv.push_back("/usr/bin/true");
    return tvtest::Run(argv, "/").status == 0;
}

enum class Where { SiblingPidNamespace, AnotherHost, BesideAnotherUsersFiles };

// A row's name for where the other run is.
std::string WhereName(const testing::TestParamInfo<Where>& info)
{
    return info.param == Where::AnotherHost ? "AnotherHost" : "SiblingPidNamespace";
}
enum class FirstEnds { ResumedInTime, StoppedPastTheLease };

struct SharedRow {
    const char* what;
    Where where;
    FirstEnds first;
};

class SharedDirectory : public testing::TestWithParam<SharedRow> {};

// Run A, stopped after it has claimed and written its first output, and run
// B over the same outputs, where neither can judge the other by its process:
// B waits for A's claims while A renews them (A resumed in time: B goes on
// after A, both succeed), and takes them over once they lapse (A stopped
// past the bound: B succeeds, and A, resumed, fails before its commit with
// one line and is rolled back, leaving B's files). Never do both write.
TEST_P(SharedDirectory, TwoRunsThatCannotSeeEachOtherNeverOwnOneName)
{
    const SharedRow& row = GetParam();
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    tvtest::WriteAll(dir.io.file("boot_id"), "11111111-2222-3333-4444-555555555555\n");
    const auto first = row.where == Where::SiblingPidNamespace ? InPidNamespace()
                       : row.where == Where::AnotherHost   ? OnAnotherHost(dir.io.file("boot_id"))
                                                           : std::vector<std::string>{};
    const auto second = row.where == Where::SiblingPidNamespace ? InPidNamespace() : std::vector<std::string>{};
    if (!first.empty() && !Allowed(first)) GTEST_SKIP() << "no namespaces to be had here";
    if (row.where == Where::BesideAnotherUsersFiles) {
        // In a shared directory another user has made 2-byte files under the
        // earlier builds' claim names of every output (anyone's to make).
        if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        ASSERT_EQ(chmod(dir.work.str().c_str(), 01777), 0);
        const auto r = tvtest::RunUnprivileged([&]() -> std::string {
            for (const auto& [name, bytes] : dir.made) tvtest::WriteAll(dir.work.file("." + name + ".tarvelix-claim"), "x\n");
            return "";
        });
        ASSERT_TRUE(r.bRan) << r.sWhy;
    }
    const std::string lease = row.first == FirstEnds::ResumedInTime ? "4000" : kTakenLease;
    const auto start = std::chrono::steady_clock::now();
    const pid_t a = dir.Start("a", {{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_STOP_AT", "renameat2:2"}, {"TARVELIX_TEST_LEASE_MS", lease}},
                              first);
    ASSERT_GT(a, 0);
    pid_t stopped = 0;
    ASSERT_TRUE(WaitUntil([&] { return (stopped = StoppedUnder(a)) != 0; })) << dir.Said("a");
    const auto inodes = dir.Inodes();
    const pid_t b = dir.Start("b", {{"TARVELIX_TEST_LEASE_MS", kTakerLease}}, second);
    ASSERT_GT(b, 0);
    ASSERT_TRUE(WaitUntil([&] { return dir.Said("b").find("note: waiting for the run") != std::string::npos; }))
        << dir.Said("b");
    const std::string real = fs::canonical(dir.work.path()).string();
    const std::string reason = row.where == Where::SiblingPidNamespace ? "(pid 2 in another pid namespace) writing " + real + "/"
                               : row.where == Where::AnotherHost
                                   ? "(pid " + std::to_string(stopped) + " of host tv-node2) writing " + real + "/"
                                   : "(pid " + std::to_string(stopped) + ") writing " + real + "/";
    EXPECT_NE(dir.Said("b").find("note: waiting for the run " + reason), std::string::npos) << dir.Said("b");
    if (row.first == FirstEnds::ResumedInTime) {
        usleep(300000);
        EXPECT_EQ(dir.Inodes(), inodes) << "written beside a live run:\n" << dir.Said("b");
        kill(stopped, SIGCONT);
        EXPECT_EQ(tvtest::WaitFor(a), 0) << dir.Said("a");
        EXPECT_EQ(tvtest::WaitFor(b), 0) << dir.Said("b");
        EXPECT_EQ(dir.Said("b").find("took over"), std::string::npos) << dir.Said("b");
    } else {
        EXPECT_EQ(tvtest::WaitFor(b), 0) << dir.Said("b");
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
        EXPECT_NE(dir.Said("b").find("note: took over the claim " + real + "/."), std::string::npos) << dir.Said("b");
        const auto bWrote = dir.Outputs();
        const auto bInodes = dir.Inodes();
        kill(stopped, SIGCONT);
        EXPECT_EQ(tvtest::WaitFor(a), 1) << dir.Said("a");
        // Stopped at a rename, A renames once on resuming: it finds its claim
        // lost right after and gives B's file back its name.
        EXPECT_NE(dir.Said("a").find("the claim " + real + "/."), std::string::npos) << dir.Said("a");
        EXPECT_EQ(dir.Inodes(), bInodes) << dir.Said("a");
        EXPECT_NE(dir.Said("a").find(" of this run was taken by another run once this run had not renewed it for "
                                     "800 ms; this run is rolled back, leaving that run's files\n"),
                  std::string::npos)
            << dir.Said("a");
        EXPECT_EQ(EndsWithOneErrorLine(dir.Said("a")), "") << dir.Said("a");
        EXPECT_EQ(dir.Outputs(), bWrote);
    }
    EXPECT_EQ(dir.Outputs(), dir.made);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, SharedDirectory,
    testing::Values(SharedRow{"SiblingPidNamespacesResumedInTime", Where::SiblingPidNamespace, FirstEnds::ResumedInTime},
                    SharedRow{"SiblingPidNamespacesStoppedPastTheLease", Where::SiblingPidNamespace,
                              FirstEnds::StoppedPastTheLease},
                    SharedRow{"AnotherHostResumedInTime", Where::AnotherHost, FirstEnds::ResumedInTime},
                    SharedRow{"AnotherHostStoppedPastTheLease", Where::AnotherHost, FirstEnds::StoppedPastTheLease},
                    SharedRow{"BesideAnotherUsersFilesUnderTheEarlierNames", Where::BesideAnotherUsersFiles,
                              FirstEnds::ResumedInTime}),
    [](const testing::TestParamInfo<SharedRow>& info) { return std::string(info.param.what); });

// Run A, stopped past the lease at its Nth rename over an output (where no
// run can judge it: another pid namespace, another host), whose claims run
// B takes over; B reads other bytes, so a mixed set shows. A, resumed (or
// killed right after it resumes), never leaves a file of its own under B's
// names nor an older one over them: B's set stays, by bytes and by inode.
enum class AfterResuming {
    Ends,          // A goes on: it finds its claim lost and ends with status 1
    Killed,        // killed right after it resumes, wherever that falls
    KilledAtGiveBack  // killed at its next rename: the one that would give B's file back
};

struct ResumeRow {
    int at;  // the rename A is stopped at
    Where where;
    AfterResuming then;
};

class ResumedPastTheLease : public testing::TestWithParam<ResumeRow> {};

TEST_P(ResumedPastTheLease, NeverRenamesOverTheRunThatTookItsClaims)
{
    const ResumeRow& row = GetParam();
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    tvtest::WriteAll(dir.io.file("boot_id"), "11111111-2222-3333-4444-555555555555\n");
    const auto launcher =
        row.where == Where::SiblingPidNamespace ? InPidNamespace() : OnAnotherHost(dir.io.file("boot_id"));
    if (!Allowed(launcher)) GTEST_SKIP() << "no namespaces to be had here";
    Env aVars{{"LD_PRELOAD", TV_KILL_SHIM},
              {"TV_STOP_AT", "renameat2:" + std::to_string(row.at)},
              {"TARVELIX_TEST_LEASE_MS", kTakenLease}};
    if (row.then == AfterResuming::KilledAtGiveBack) aVars.emplace_back("TV_KILL_AT", "renameat2:" + std::to_string(row.at + 1));
    const pid_t a = dir.Start("a", aVars, launcher);
    ASSERT_GT(a, 0);
    const pid_t stopped = WaitStoppedUnder(a);
    ASSERT_GE(stopped, 0) << dir.Said("a");
    if (stopped == 0) GTEST_SKIP() << "fewer renames than " << row.at;
    // B reads another network: A has read its own already.
    dir.ChangeTheNetwork();
    const auto bStart = std::chrono::steady_clock::now();
    const auto b = dir.Psg({{"TARVELIX_TEST_LEASE_MS", kTakerLease}},
                           row.where == Where::SiblingPidNamespace ? InPidNamespace() : std::vector<std::string>{});
    const auto bTook = std::chrono::steady_clock::now() - bStart;
    ASSERT_EQ(b.status, 0) << b.err;
    // A's claims (two a name) lapse together: B waits the bound once, where
    // waiting it claim by claim would take at least 2 x at bounds.
    if (row.at >= 12) {
        EXPECT_LT(bTook, std::chrono::seconds(6)) << b.err;
    }
    const auto bWrote = dir.Outputs();
    const auto bInodes = dir.Inodes();
    ASSERT_NE(bWrote, dir.made) << "B wrote the same bytes as A";
    kill(stopped, SIGCONT);
    if (row.then == AfterResuming::Killed) kill(stopped, SIGKILL);
    const int status = tvtest::WaitFor(a);
    if (row.then != AfterResuming::Ends) {
        EXPECT_NE(status, 0);
        // Killed between an exchange of names and its give-back, A leaves
        // its file under a name and B's under its temporary name: the next
        // run that can judge A (one of its own host) undoes it, B's file
        // back under its name first.
        RunEnv env(dir.Base({}));
        std::vector<std::string> argv =
            row.where == Where::AnotherHost ? OnAnotherHost(dir.io.file("boot_id")) : std::vector<std::string>{};
        argv.push_back(tvtest::ProgramToRun(TV_TARVELIX_BIN));
        argv.push_back("-bin2txt");
        argv.push_back("net.vgr");
        const auto next = tvtest::Run(argv, dir.work.str());
        EXPECT_EQ(next.status, 0) << next.err;
        fs::remove(dir.work.file("pdz3_txt.vgr"));
    } else {
        EXPECT_EQ(status, 1) << dir.Said("a");
        EXPECT_NE(dir.Said("a").find(" of this run was taken by another run"), std::string::npos) << dir.Said("a");
        EXPECT_EQ(EndsWithOneErrorLine(dir.Said("a")), "") << dir.Said("a");
    }
    EXPECT_EQ(dir.Outputs(), bWrote) << dir.Said("a");
    EXPECT_EQ(dir.Inodes(), bInodes) << dir.Said("a");
}

std::vector<ResumeRow> ResumeRows()
{
    std::vector<ResumeRow> rows;
    for (int at = 1; at <= 14; ++at) rows.push_back({at, Where::SiblingPidNamespace, AfterResuming::Ends});
    for (const int at : {1, 7, 13}) rows.push_back({at, Where::AnotherHost, AfterResuming::Ends});
    for (const int at : {2, 9})
        for (const AfterResuming then : {AfterResuming::Killed, AfterResuming::KilledAtGiveBack}) {
            rows.push_back({at, Where::SiblingPidNamespace, then});
            rows.push_back({at, Where::AnotherHost, then});
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Claims, ResumedPastTheLease, testing::ValuesIn(ResumeRows()),
                         [](const testing::TestParamInfo<ResumeRow>& info) {
                             return std::string(info.param.where == Where::AnotherHost ? "AnotherHost"
                                                                                       : "SiblingPidNamespace") +
                                    "Rename" + std::to_string(info.param.at) +
                                    (info.param.then == AfterResuming::Killed             ? "Killed"
                                     : info.param.then == AfterResuming::KilledAtGiveBack ? "KilledAtGiveBack"
                                                                                           : "");
                         });

// Run A on a file system that cannot exchange names (every renameat2 fails
// with EINVAL, as on NFS and many FUSE file systems, so a publication is a
// plain rename), stopped past the lease while it keeps an earlier file aside,
// before it proves its claim for that name; run B takes A's claims over and
// commits other bytes. A, resumed, proves its claim lost before it renames:
// B's files keep their bytes and inodes. Without that proof the plain rename
// would replace B's file, which no exchange could give back.
class StoppedBeforeItsProof : public testing::TestWithParam<Where> {};

TEST_P(StoppedBeforeItsProof, NeverRenamesOverTheRunThatTookItsClaims)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    tvtest::WriteAll(dir.io.file("boot_id"), "11111111-2222-3333-4444-555555555555\n");
    const auto launcher = GetParam() == Where::SiblingPidNamespace ? InPidNamespace() : OnAnotherHost(dir.io.file("boot_id"));
    if (!Allowed(launcher)) GTEST_SKIP() << "no namespaces to be had here";
    const pid_t a = dir.Start("a",
                              {{"LD_PRELOAD", TV_KILL_SHIM},
                               {"TV_FAIL_AT", "renameat2:1+:22"},
                               {"TV_KILL_PATH", "*.old*"},
                               {"TV_STOP_AT", "linkat:3"},
                               {"TARVELIX_TEST_LEASE_MS", kTakenLease}},
                              launcher);
    ASSERT_GT(a, 0);
    const pid_t stopped = WaitStoppedUnder(a);
    ASSERT_GT(stopped, 0) << "A neither stopped nor ended, or ended before it kept its third earlier file: " << dir.Said("a");
    dir.ChangeTheNetwork();
    const auto b = dir.Psg({{"TARVELIX_TEST_LEASE_MS", kTakerLease}},
                           GetParam() == Where::SiblingPidNamespace ? InPidNamespace() : std::vector<std::string>{});
    ASSERT_EQ(b.status, 0) << b.err;
    const auto bWrote = dir.Outputs();
    const auto bInodes = dir.Inodes();
    ASSERT_NE(bWrote, dir.made) << "B wrote the same bytes as A";
    kill(stopped, SIGCONT);
    EXPECT_EQ(tvtest::WaitFor(a), 1) << dir.Said("a");
    EXPECT_NE(dir.Said("a").find(" of this run was taken by another run"), std::string::npos) << dir.Said("a");
    EXPECT_EQ(EndsWithOneErrorLine(dir.Said("a")), "") << dir.Said("a");
    EXPECT_EQ(dir.Outputs(), bWrote) << dir.Said("a");
    EXPECT_EQ(dir.Inodes(), bInodes) << dir.Said("a");
}

INSTANTIATE_TEST_SUITE_P(Claims, StoppedBeforeItsProof, testing::Values(Where::SiblingPidNamespace, Where::AnotherHost),
                         WhereName);

// Run A, killed in this pid namespace with two outputs published over the
// earlier set; run R, the next run there, undoes A and is stopped right at
// its first put-back, past the lease; run B, where neither A nor R can be
// judged (a sibling pid namespace, another host), takes their lapsed claims
// over and commits other bytes. R, resumed, never puts an earlier file over
// B's: B's set stays, by bytes and by inode.
class UndoStoppedPastTheLease : public testing::TestWithParam<Where> {};

TEST_P(UndoStoppedPastTheLease, NeverPutsBackOverTheRunThatTookTheClaims)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    tvtest::WriteAll(dir.io.file("boot_id"), "11111111-2222-3333-4444-555555555555\n");
    const auto launcher =
        GetParam() == Where::SiblingPidNamespace ? InPidNamespace() : OnAnotherHost(dir.io.file("boot_id"));
    if (!Allowed(launcher)) GTEST_SKIP() << "no namespaces to be had here";
    const pid_t a = dir.Start("a", {{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", "renameat2:3"}, {"TARVELIX_TEST_LEASE_MS", kTakenLease}},
                              {});
    ASSERT_EQ(tvtest::WaitFor(a), 128 + SIGKILL) << dir.Said("a");
    const pid_t r = dir.Start("r",
                              {{"LD_PRELOAD", TV_KILL_SHIM},
                               {"TV_KILL_PATH", "*.old*"},
                               {"TV_STOP_AT", "renames:1"},
                               {"TARVELIX_TEST_LEASE_MS", kTakenLease}},
                              {}, {"-bin2txt", "net.vgr"});
    ASSERT_GT(r, 0);
    ASSERT_EQ(WaitStoppedUnder(r), r) << "R did not stop at its first put-back: " << dir.Said("r");
    dir.ChangeTheNetwork();
    const auto b = dir.Psg({{"TARVELIX_TEST_LEASE_MS", kTakerLease}},
                           GetParam() == Where::SiblingPidNamespace ? InPidNamespace() : launcher);
    ASSERT_EQ(b.status, 0) << b.err;
    const auto bWrote = dir.Outputs();
    const auto bInodes = dir.Inodes();
    ASSERT_NE(bWrote, dir.made) << "B wrote the same bytes as the earlier set";
    kill(r, SIGCONT);
    tvtest::WaitFor(r);
    EXPECT_EQ(dir.Said("r").find("error: cannot put back"), std::string::npos) << dir.Said("r");
    fs::remove(dir.work.file("pdz3_txt.vgr"));
    EXPECT_EQ(dir.Outputs(), bWrote) << dir.Said("r");
    EXPECT_EQ(dir.Inodes(), bInodes) << dir.Said("r");
}

INSTANTIATE_TEST_SUITE_P(Claims, UndoStoppedPastTheLease, testing::Values(Where::SiblingPidNamespace, Where::AnotherHost),
                         WhereName);

// A run whose every renewal fails (futimens answers EIO, as a mount that
// refuses SETATTR) judges its own lease: it stops once its renewals have not
// moved its claims' time for a part of the bound, while its claims still
// hold, and is rolled back, putting the user's earlier set back, with one
// line naming the failed renewal and its cause. On another host a run B over
// the same names waits for the lease and then writes its own set whole.
enum class FailedRenewal { Alone, BesideARunOfAnotherHost };

class RenewalsFail : public testing::TestWithParam<FailedRenewal> {};

TEST_P(RenewalsFail, TheRunStopsWhileItsClaimsHoldAndPutsTheEarlierSetBack)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    tvtest::WriteAll(dir.io.file("boot_id"), "11111111-2222-3333-4444-555555555555\n");
    const bool bTaker = GetParam() == FailedRenewal::BesideARunOfAnotherHost;
    const auto launcher = bTaker ? OnAnotherHost(dir.io.file("boot_id")) : std::vector<std::string>{};
    if (bTaker && !Allowed(launcher)) GTEST_SKIP() << "no namespaces to be had here";
    // Each kept copy takes 300 ms to link: the run outlasts a quarter of its
    // 6 s bound, and its rollback (no links) takes far less than the second
    // quarter (1.5 s, a margin a loaded machine's stalls stay within), before
    // its claims count as lost.
    const pid_t a = dir.Start("a",
                              {{"LD_PRELOAD", TV_KILL_SHIM},
                               {"TV_FAIL_AT", "futimens:1+:" + std::to_string(EIO)},
                               {"TV_SLOW_AT", "linkat:300"},
                               {"TARVELIX_TEST_LEASE_MS", "6000"}},
                              launcher);
    ASSERT_GT(a, 0);
    pid_t b = 0;
    if (bTaker) {
        // B reads another network once A has read its own (A claims its
        // first output after that).
        ASSERT_TRUE(WaitUntil([&] {
            for (const std::string& name : dir.Hidden())
                if (name.find(".tarvelix-claim.") != std::string::npos) return true;
            return false;
        })) << dir.Said("a");
        dir.ChangeTheNetwork();
        b = dir.Start("b", {}, {});
        ASSERT_GT(b, 0);
    }
    EXPECT_EQ(tvtest::WaitFor(a), 1) << dir.Said("a");
    const std::string real = fs::canonical(dir.work.path()).string();
    EXPECT_EQ(EndsWithOneErrorLine(dir.Said("a")), "") << dir.Said("a");
    const auto errors = ErrorLines(dir.Said("a"));
    ASSERT_EQ(errors.size(), 1u) << dir.Said("a");
    EXPECT_EQ(errors[0].rfind("error: cannot commit the outputs in " + real + ": the renewal of this run's claim " + real +
                                  "/.",
                              0),
              0u)
        << errors[0];
    EXPECT_NE(errors[0].find(" failed: " + std::string(std::strerror(EIO)) + "; this run is rolled back"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(dir.Said("a").find("taken by"), std::string::npos) << dir.Said("a");
    if (!bTaker) {
        EXPECT_EQ(dir.Outputs(), dir.made) << dir.Said("a");
        EXPECT_EQ(dir.Hidden(), std::vector<std::string>{}) << dir.Said("a");
        return;
    }
    EXPECT_EQ(tvtest::WaitFor(b), 0) << dir.Said("b");
    const auto bWrote = dir.Outputs();
    EXPECT_NE(bWrote, dir.made);
    EXPECT_EQ(bWrote.size(), dir.made.size());
    // B's set whole: a run over B's network and B's outputs changes no byte.
    const auto again = dir.Psg({}, {});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(dir.Outputs(), bWrote);
}

INSTANTIATE_TEST_SUITE_P(Claims, RenewalsFail,
                         testing::Values(FailedRenewal::Alone, FailedRenewal::BesideARunOfAnotherHost),
                         [](const testing::TestParamInfo<FailedRenewal>& info) {
                             return std::string(info.param == FailedRenewal::Alone ? "Alone" : "BesideARunOfAnotherHost");
                         });

// A run killed with its claims in place, whose journal this build cannot
// read: damaged (NUL bytes where its lines were), or a newer build's. The
// next run over those names never waits for what cannot change: it ends at
// once with one line naming the journal and how to clear it, and changes
// nothing.
enum class Unreadable { Damaged, Newer };

class UnreadableJournal : public testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableJournal, EndsTheNextRunWithOneLineSayingHowToClearIt)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    const pid_t a = dir.Start("a", {{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", "renameat2:2"}}, {});
    ASSERT_EQ(tvtest::WaitFor(a), 128 + SIGKILL) << dir.Said("a");
    std::string journal;
    for (const std::string& name : dir.Hidden())
        if (name.rfind(".tarvelix-run.", 0) == 0) journal = name;
    ASSERT_NE(journal, "");
    std::string text = tvtest::ReadAll(dir.work.file(journal));
    if (GetParam() == Unreadable::Damaged) text.assign(text.size(), '\0');
    else text.replace(0, text.find('\n'), "tarvelix-run 3");
    tvtest::WriteAll(dir.work.file(journal), text);
    const auto before = tvtest::FilesWithBytes(dir.work.str());
    const pid_t b = dir.Start("b", {}, {});
    ASSERT_GT(b, 0);
    int st = 0;
    if (!WaitUntil([&] { return waitpid(b, &st, WNOHANG) == b; }, 200)) {
        kill(b, SIGKILL);
        waitpid(b, &st, 0);
        FAIL() << "the run waits for a journal that cannot change: " << dir.Said("b");
    }
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << dir.Said("b");
    const std::string said = dir.Said("b");
    const std::string real = fs::canonical(dir.work.path()).string();
    const std::string why = GetParam() == Unreadable::Damaged ? "damaged" : "a newer build's: tarvelix-run 3";
    EXPECT_NE(said.find("cannot read the run journal " + real + "/" + journal + " (" + why + ") of the ended run (pid " +
                        std::to_string(a) + ") that held " + real + "/"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(": a build that can read it undoes it, or remove it and " + real + "/."), std::string::npos) << said;
    EXPECT_EQ(EndsWithOneErrorLine(said), "") << said;
    EXPECT_EQ(tvtest::FilesWithBytes(dir.work.str()), before) << said;
}

INSTANTIATE_TEST_SUITE_P(Claims, UnreadableJournal, testing::Values(Unreadable::Damaged, Unreadable::Newer),
                         [](const testing::TestParamInfo<Unreadable>& info) {
                             return std::string(info.param == Unreadable::Damaged ? "Damaged" : "Newer");
                         });

// The steps of a claim a run is killed at: the row's call and its number
// among the calls on the claim names the row names, in a run that finds the
// row's directory.
enum class ClaimFile {
    Mine,         // this user's claim name: .<output>.tarvelix-claim.<uid>
    MineTemp,     // a temporary name of it
    Earlier,      // the earlier builds' claim name: .<output>.tarvelix-claim
    EarlierTemp,  // a temporary name of it
    MineOrTemp    // either of this user's
};

// The names (a TV_KILL_PATH pattern) of a row's claim files.
std::string PatternOf(ClaimFile file)
{
    const std::string mine = ".*.tarvelix-claim." + std::to_string(geteuid());
    switch (file) {
    case ClaimFile::Mine: return mine;
    case ClaimFile::MineTemp: return mine + ".tmp*";
    case ClaimFile::Earlier: return ".*.tarvelix-claim";
    case ClaimFile::EarlierTemp: return ".*.tarvelix-claim.tmp*";
    case ClaimFile::MineOrTemp: return mine + "*";
    }
    return "";
}

struct KillRow {
    const char* what;
    const char* at;  // TV_KILL_AT (or TV_STOP_AT for a stopped maker), counted on `file` only
    ClaimFile file;
    bool bNoHardLinks = false;
    bool bLapsedClaim = false;     // a lapsed claim of another host under an output's claim name
    const char* failAt = nullptr;  // TV_FAIL_AT besides (a file system without exchanges)
    bool bStop = false;            // stopped there instead, beside a second run
};

class ClaimSteps : public testing::TestWithParam<KillRow> {};

// A run killed at a step of its claims (making the claim file, giving it
// its name by a link or a rename, renewing it, taking over a lapsed one,
// dropping it) leaves a directory that the next run over the same names
// makes whole: a whole set, nothing hidden, no wait. A maker stopped at a
// step holds no name it has not claimed whole: a second run goes on beside
// it or waits for it, and both succeed.
TEST_P(ClaimSteps, EachStepLeavesWhatTheNextRunMakesWhole)
{
    const KillRow& row = GetParam();
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    // An output every run writes (the structure is written only where there
    // is none).
    const std::string firstOutput = "pdz3_links.csv";
    ASSERT_EQ(dir.made.count(firstOutput), 1u);
    // A renewal comes every millisecond where the row kills at one (a lease
    // of 6 ms); elsewhere a run holds its claims for a bound no stall of a
    // loaded machine comes near.
    const bool atRenewal = std::string(row.at).rfind("futimens", 0) == 0;
    Env shim{{"LD_PRELOAD", TV_KILL_SHIM}, {"TARVELIX_TEST_LEASE_MS", atRenewal ? "6" : "20000"}};
    if (row.bNoHardLinks) shim.emplace_back("TV_NO_HARD_LINKS", "1");
    if (row.failAt) shim.emplace_back("TV_FAIL_AT", row.failAt);
    if (row.bLapsedClaim) {
        const std::string claim = dir.work.file("." + firstOutput + ".tarvelix-claim." + std::to_string(geteuid()));
        tvtest::WriteAll(claim, "tarvelix-claim 1\nlease 6\nowner 7 7 " + std::to_string(geteuid()) +
                                    " 00000000-0000-0000-0000-000000000000 elsewhere 1000 4026531836\nrun 7.AbCdEf\n"
                                    "command tarvelix\n");
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, claim.c_str(), old, 0);
    }
    Env vars = shim;
    vars.emplace_back(row.bStop ? "TV_STOP_AT" : "TV_KILL_AT", row.at);
    vars.emplace_back("TV_KILL_PATH", PatternOf(row.file));
    // A run after it waits for nothing: the claims it finds carry bounds a
    // wait would exceed (the planted lapsed one, 6 ms, is watched for that).
    Env patient = shim;
    for (auto& [name, value] : patient)
        if (name == "TARVELIX_TEST_LEASE_MS") value = "20000";
    if (row.bStop) {
        const pid_t a = dir.Start("a", vars, {});
        ASSERT_GT(a, 0);
        ASSERT_TRUE(WaitUntil([&] { return StateOf(a) == 'T'; })) << dir.Said("a");
        const pid_t b = dir.Start("b", patient, {});
        ASSERT_GT(b, 0);
        // Beside a maker that has no whole claim yet, the second run goes on.
        int st = 0;
        const bool bEnded = WaitUntil([&] { return waitpid(b, &st, WNOHANG) == b; }, 100);
        if (!bEnded) kill(b, SIGKILL);
        EXPECT_TRUE(bEnded && WIFEXITED(st) && WEXITSTATUS(st) == 0) << dir.Said("b");
        EXPECT_EQ(dir.Said("b").find("waiting"), std::string::npos) << dir.Said("b");
        EXPECT_EQ(dir.Said("b").find("claim"), std::string::npos) << dir.Said("b");
        kill(a, SIGCONT);
        EXPECT_EQ(tvtest::WaitFor(a), 0) << dir.Said("a");
    } else {
        // A renewal comes every millisecond while the run holds claims; a
        // short run on a loaded machine may give the renewing thread none
        // before its end, and then writes its whole set, or stall it past
        // its own lease, and then fails rolled back: the run is made again
        // (over that set, as any later run) until one is killed there.
        auto r = dir.Psg(vars, {});
        for (int again = 0; atRenewal && r.status != 128 + SIGKILL && again < 50; ++again) r = dir.Psg(vars, {});
        if (r.status != 128 + SIGKILL && atRenewal) GTEST_SKIP() << "51 runs ended before the renewal they were to be killed at";
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        const auto start = std::chrono::steady_clock::now();
        const auto next = dir.Psg(patient, {});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // A lapsed lease is watched by this run's own clock for the bound
        // (6 ms) before it is taken over; nothing else is waited for.
        if (!row.bLapsedClaim) {
            EXPECT_EQ(next.err.find("waiting"), std::string::npos) << next.err;
        }
        EXPECT_EQ(next.err.find("not a claim"), std::string::npos) << next.err;
    }
    EXPECT_EQ(dir.Outputs(), dir.made);
    EXPECT_EQ(dir.Hidden(), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimSteps,
    testing::Values(KillRow{"MadeUnnamed", "open_tmpfile:1", ClaimFile::Mine},
                    KillRow{"MadeUnnamedEarlierName", "open_tmpfile:1", ClaimFile::Earlier},
                    KillRow{"Linked", "linkat:1", ClaimFile::Mine},
                    KillRow{"LinkedEarlierName", "linkat:1", ClaimFile::Earlier},
                    KillRow{"MadeWithoutHardLinks", "open_create:1", ClaimFile::MineTemp, true},
                    KillRow{"MadeWithoutHardLinksEarlierName", "open_create:1", ClaimFile::EarlierTemp, true},
                    KillRow{"RenamedWithoutHardLinks", "renameat2:1", ClaimFile::Mine, true},
                    KillRow{"RenamedWithoutHardLinksEarlierName", "renameat2:1", ClaimFile::Earlier, true},
                    KillRow{"MadeWithoutRenamesThatRefuse", "open_create:1", ClaimFile::Mine, true, false,
                            "renameat2:1+:22"},
                    KillRow{"Renewed", "futimens:1", ClaimFile::Mine},
                    KillRow{"TakingOverByExchange", "renameat2:1", ClaimFile::MineOrTemp, false, true},
                    KillRow{"TakenOverByExchange", "unlinkat:1", ClaimFile::MineTemp, false, true},
                    KillRow{"TakingOverAside", "renameat:1", ClaimFile::MineOrTemp, false, true, "renameat2:1+:22"},
                    KillRow{"TakenOverAside", "unlinkat:2", ClaimFile::MineTemp, false, true, "renameat2:1+:22"},
                    KillRow{"StoppedBetweenMakingAndNaming", "renameat2:1", ClaimFile::Mine, true, false, nullptr,
                            true},
                    KillRow{"StoppedAfterMakingItsTemporaryFile", "open_create:1", ClaimFile::MineTemp, true, false,
                            nullptr, true}),
    [](const testing::TestParamInfo<KillRow>& info) { return std::string(info.param.what); });

// fusefat now and then hands back all zeros for a claim file read while
// another process was reading it as it was written: a run whose own claims
// read so, four times in a row (a look and the look again after it, twice
// over), reads them again, proves them held and writes its whole set.
TEST(ClaimReadAsZeros, IsReadAgainBeforeItIsJudged)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    const tvtest::RunResult r =
        dir.Psg({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_PATH", "*.tarvelix-claim*"}, {"TV_ZERO_READS", "4"}}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.Outputs(), dir.made);
    EXPECT_EQ(dir.Hidden(), std::vector<std::string>()) << r.err;
}

// A mount whose SETATTR takes seconds (every futimens waits 3 s): the
// renewals are slow, and nothing else waits for them. A whole run ends in
// its own time; a run stopped halfway and sent SIGTERM ends at once as it
// goes on, rolled back. Each wait is bounded by a kill, so a run that waits fails the test.
TEST(SlowRenewals, DelayNeitherARunsEndNorItsSignals)
{
    PsgDir dir;
    ASSERT_FALSE(dir.made.empty());
    const Env slow{{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_SLOW_AT", "futimens:3000"}, {"TARVELIX_TEST_LEASE_MS", "2400"}};
    auto endsWithin = [&](pid_t pid, int tenths, int& status) {
        const bool bEnded = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, tenths);
        if (!bEnded) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        return bEnded;
    };
    {
        const auto start = std::chrono::steady_clock::now();
        const pid_t a = dir.Start("a", slow, {});
        ASSERT_GT(a, 0);
        int st = 0;
        EXPECT_TRUE(endsWithin(a, 100, st)) << dir.Said("a");
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << dir.Said("a");
        // A renewal comes every 200 ms and takes 3 s: an end that waited
        // for one would come later. (A run that outlasts a quarter of the
        // bound, 600 ms, past its first claim must stop for the renewal that
        // hangs: the bound leaves a loaded machine that margin.)
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900)) << dir.Said("a");
    }
    EXPECT_EQ(dir.Outputs(), dir.made);
    {
        Env stopped = slow;
        stopped.emplace_back("TV_STOP_AT", "renameat2:2");
        const pid_t b = dir.Start("b", stopped, {});
        ASSERT_GT(b, 0);
        ASSERT_TRUE(WaitUntil([&] { return StateOf(b) == 'T'; })) << dir.Said("b");
        // Ended as it goes on: its renewal, due since it stopped, is under
        // way at once.
        const auto start = std::chrono::steady_clock::now();
        kill(b, SIGTERM);
        kill(b, SIGCONT);
        int st = 0;
        EXPECT_TRUE(endsWithin(b, 100, st)) << dir.Said("b");
        // Rolled back, or committed where the signal is seen after the
        // commit (whichever thread runs first as it goes on).
        EXPECT_TRUE(WIFEXITED(st) && (WEXITSTATUS(st) == 128 + SIGTERM || WEXITSTATUS(st) == 0)) << st << dir.Said("b");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << dir.Said("b");
    }
    EXPECT_EQ(dir.Outputs(), dir.made);
    EXPECT_EQ(dir.Hidden(), std::vector<std::string>());
}

}  // namespace
