#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "lifecycle/guard_protocol.h"
#include "lifecycle/process.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

std::string Pattern(std::size_t n)
{
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    return s;
}

}  // namespace

TEST(ShellQuote, QuotesOnlyWhatNeedsIt)
{
    struct Case {
        std::string word, quoted;
    };
    const std::vector<Case> cases = {
        {"zendok", "zendok"},
        {"/usr/bin/zendok", "/usr/bin/zendok"},
        {"-imol", "-imol"},
        {"A/A/*/*", "'A/A/*/*'"},
        {"", "''"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"$(touch x)", "'$(touch x)'"},
        {"A 251.029", "'A 251.029'"},
        {"line\nbreak", "'line\nbreak'"},
        {"X=1", "'X=1'"},  // would be an assignment as the first word
    };
    for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.word), c.quoted) << c.word;
    EXPECT_EQ(CommandLineText({"zendok", "-head", "my run.dcd"}), "zendok -head 'my run.dcd'");
    EXPECT_EQ(CommandLineText({}), "");
}

// The printed command line, pasted into a shell, gives the program exactly
// the original words.
TEST(ShellQuote, PastedLineGivesTheSameWords)
{
    tvtest::TempDir dir;
    const std::vector<std::string> words = {"plain", "", "two words", "it's", "$(touch x)",
                                            "`touch y`", "a\nb", "\\back", "*", "~", "$HOME", "!x", "X=1", "a;b|c&d>e<f"};
    std::string script = "printf '[%s]' " + CommandLineText(words);
    ProcessSpec spec;
    spec.argv = {"sh", "-c", script};
    spec.bCaptureOut = true;
    spec.sWorkDir = dir.str();
    ProcessResult res = RunProcess(spec);
    std::string expected;
    for (const auto& w : words) expected += "[" + w + "]";
    EXPECT_EQ(res.iStatus, 0);
    EXPECT_EQ(res.sOut, expected);
    EXPECT_FALSE(Exists(dir.file("x")));
    EXPECT_FALSE(Exists(dir.file("y")));
}

TEST(RunCommandCapture, ReturnsLinesWithTheirEnds)
{
    int status = -1;
    EXPECT_EQ(RunCommandCapture({"printf", "one\ntwo\n"}, &status), "one\ntwo\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(RunCommandCapture({"true"}, &status), "");
    EXPECT_EQ(status, 0);
}

TEST(RunCommandCapture, LongLineIsCapturedWhole)
{
    std::string out = RunCommandCapture({"sh", "-c", "head -c 2500000 /dev/zero | tr '\\0' a; echo"});
    ASSERT_EQ(out.size(), 2500001u);
    EXPECT_EQ(out.find_first_not_of('a'), 2500000u);
    EXPECT_EQ(out.back(), '\n');
}

TEST(RunCommandCapture, ReportsExitStatusAndSignal)
{
    int status = -1;
    EXPECT_EQ(RunCommandCapture({"sh", "-c", "echo partial; exit 3"}, &status), "partial\n");
    EXPECT_EQ(status, 3);
    RunCommandCapture({"sh", "-c", "kill -9 $$"}, &status);
    EXPECT_EQ(status, 128 + 9);
}

// Shell characters, quotes, blanks and line breaks inside one argument reach
// the program as that one argument and are never run.
TEST(RunProcess, ArgumentIsPassedAsOneWordAndRunsNothing)
{
    tvtest::TempDir dir;
    const std::string arg = "it's $(touch x) `touch y`; touch z\nand more";
    ProcessSpec spec;
    spec.argv = {"printf", "%s", arg};
    spec.bCaptureOut = true;
    spec.sWorkDir = dir.str();
    ProcessResult res = RunProcess(spec);
    EXPECT_EQ(res.iStatus, 0);
    EXPECT_EQ(res.sOut, arg);

    spec.argv = {"sh", "-c", "echo $#", "sh", arg};
    res = RunProcess(spec);
    EXPECT_EQ(res.sOut, "1\n");

    EXPECT_EQ(RunShellCommand({"touch", dir.file("x y")}), 0);
    EXPECT_TRUE(Exists(dir.file("x y")));
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(Exists(dir.file(name))) << name;
}

TEST(RunProcess, MissingProgramGivesStatusNotCrash)
{
    tvtest::TempDir dir;
    for (const std::string& prog : {std::string("tarvelix-no-such-program"), dir.file("absent"),
                                    std::string("")}) {
        ProcessSpec spec;
        spec.argv = {prog, "-x"};
        spec.bCaptureOut = true;
        spec.input = std::string(100000, 'q');
        ProcessResult res = RunProcess(spec);
        EXPECT_FALSE(res.bStarted) << prog;
        EXPECT_EQ(res.iStatus, kProcessNotStarted) << prog;
        EXPECT_FALSE(res.sStartError.empty()) << prog;
        EXPECT_EQ(res.sOut, "");
    }
    EXPECT_FALSE(RunProcess(ProcessSpec{}).bStarted);

    testing::internal::CaptureStderr();
    EXPECT_EQ(RunShellCommand({"tarvelix-no-such-program"}), kProcessNotStarted);
    int status = 0;
    EXPECT_EQ(RunCommandCapture({"tarvelix-no-such-program", "a"}, &status), "");
    EXPECT_EQ(status, kProcessNotStarted);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unable to run ``tarvelix-no-such-program''"), std::string::npos) << err;
}

TEST(RunProcess, WorkingDirectory)
{
    tvtest::TempDir dir;
    ProcessSpec spec;
    spec.argv = {"pwd", "-P"};
    spec.bCaptureOut = true;
    spec.sWorkDir = dir.str();
    ProcessResult res = RunProcess(spec);
    EXPECT_EQ(res.sOut, std::filesystem::canonical(dir.path()).string() + "\n");

    spec.sWorkDir = dir.file("missing");
    res = RunProcess(spec);
    EXPECT_FALSE(res.bStarted);
    EXPECT_EQ(res.iStatus, kProcessNotStarted);
}

// A relative program path is found from our own directory even when the
// child runs elsewhere; a bare name is looked up on PATH.
TEST(RunProcess, RelativeProgramPathWithWorkingDirectory)
{
    tvtest::TempDir home, work;
    std::filesystem::create_directory(home.path() / "bin");
    tvtest::WriteAll(home.file("bin/tool"), "#!/bin/sh\npwd -P\n");
    std::filesystem::permissions(home.path() / "bin/tool", std::filesystem::perms::owner_all);
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    ProcessSpec spec;
    spec.argv = {"bin/tool"};
    spec.bCaptureOut = true;
    spec.sWorkDir = work.str();
    ProcessResult res = RunProcess(spec);
    std::filesystem::current_path(old);
    EXPECT_EQ(res.iStatus, 0) << res.sStartError;
    EXPECT_EQ(res.sOut, std::filesystem::canonical(work.path()).string() + "\n");
}

// Descriptors of ours other than the three standard streams stay out of the child.
TEST(RunProcess, ChildInheritsOnlyStandardStreams)
{
    tvtest::TempDir dir;
    int fd = ::open(dir.file("held").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 3);
    ProcessSpec spec;
    spec.argv = {"test", "-e", "/proc/self/fd/" + std::to_string(fd)};
    EXPECT_EQ(RunProcess(spec).iStatus, 1);
    spec.argv = {"test", "-e", "/proc/self/fd/2"};
    EXPECT_EQ(RunProcess(spec).iStatus, 0);
    ::close(fd);
}

// Several megabytes in while the child writes several megabytes to each of
// its two outputs: neither side may wait on a full pipe.
TEST(RunProcess, LargeInputAndOutputsDoNotDeadlock)
{
    const std::string input = Pattern(4u << 20);
    ProcessSpec spec;
    spec.argv = {"sh", "-c", "tee /dev/stderr"};
    spec.input = input;
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    ProcessResult res = RunProcess(spec);
    EXPECT_EQ(res.iStatus, 0);
    EXPECT_TRUE(res.sOut == input) << res.sOut.size();
    EXPECT_TRUE(res.sErr == input) << res.sErr.size();
}

// A child that never reads its input must not take tarvelix down with SIGPIPE.
TEST(RunProcess, ChildThatIgnoresInput)
{
    ProcessSpec spec;
    spec.argv = {"sh", "-c", "echo done; exit 4"};
    spec.input = Pattern(8u << 20);
    spec.bCaptureOut = true;
    ProcessResult res = RunProcess(spec);
    EXPECT_EQ(res.iStatus, 4);
    EXPECT_EQ(res.sOut, "done\n");

    spec.argv = {"head", "-c", "10"};
    res = RunProcess(spec);
    EXPECT_EQ(res.iStatus, 0);
    EXPECT_EQ(res.sOut, spec.input->substr(0, 10));

    // Empty input: standard input is at its end at once.
    spec.argv = {"wc", "-c"};
    spec.input = std::string();
    res = RunProcess(spec);
    EXPECT_EQ(res.sOut, "0\n");
}

TEST(RunProcess, ConcurrentCallsKeepTheirOwnPipes)
{
    constexpr int kThreads = 6;
    std::vector<std::string> outs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &outs] {
            ProcessSpec spec;
            spec.argv = {"cat"};
            spec.input = std::to_string(t) + Pattern(300000 + 1000 * t);
            spec.bCaptureOut = true;
            ProcessResult res = RunProcess(spec);
            outs[t] = (res.iStatus == 0 && res.sOut == *spec.input) ? "ok" : "bad";
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(outs[t], "ok") << t;
}

TEST(RunCommandsInThreads, EmptyListReturnsAtOnce)
{
    EXPECT_TRUE(RunCommandsInThreads({}).empty());
}

// Each command waits until all three have started; run one after another they
// would give up with status 9 instead.
TEST(RunCommandsInThreads, RunsAllAtOnceAndReturnsStatusesInOrder)
{
    tvtest::TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    auto cmd = [&](const std::string& mine, int code) {
        return CommandLine{"sh", "-c",
                           "touch \"$1\"; n=0; while [ ! -e \"$2\" ] || [ ! -e \"$3\" ] || [ ! -e \"$4\" ]; "
                           "do sleep 0.02; n=$((n+1)); [ $n -gt 1500 ] && exit 9; done; exit " +
                               std::to_string(code),
                           "sh", mine, a, b, c};
    };
    std::vector<int> st = RunCommandsInThreads({cmd(a, 0), cmd(b, 5), cmd(c, 7)});
    EXPECT_EQ(st, (std::vector<int>{0, 5, 7}));
}

TEST(RunCommandsInThreads, FailedCommandIsReported)
{
    testing::internal::CaptureStderr();
    std::vector<int> st =
        RunCommandsInThreads({{"true"}, {"tarvelix-no-such-program"}, {"sh", "-c", "exit 2"}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(st, (std::vector<int>{0, kProcessNotStarted, 2}));
}

// A child leads a process group of its own and starts with no signal blocked
// and SIGINT at its default action, whatever the caller blocks or ignores.
TEST(RunProcess, ChildHasItsOwnGroupAndDefaultSignals)
{
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    struct sigaction ignore{}, oldHup{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &oldHup);
    const std::string stat = RunCommandCapture({"cat", "/proc/self/stat"});
    const std::string status = RunCommandCapture({"cat", "/proc/self/status"});
    sigaction(SIGHUP, &oldHup, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    // pid (comm) state ppid pgrp ...
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, ppid, pgrp;
    fields >> state >> ppid >> pgrp;
    EXPECT_EQ(stat.substr(0, stat.find(' ')), pgrp);
    EXPECT_NE(std::to_string(::getpgrp()), pgrp);
    EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
    const std::size_t ign = status.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << status;
    const unsigned long long ignored = std::stoull(status.substr(ign + 8, 16), nullptr, 16);
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << sig;
}

// A time limit ends a program that is still running at its end, with the
// programs it started; a program that ends in time is not marked.
TEST(RunProcess, TimeLimitKillsTheProgramAndItsGroup)
{
    tvtest::TempDir dir;
    const std::string marker = dir.file("late");
    struct Case {
        const char* name;
        std::string script;
        bool timedOut;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"ends in time", "echo fast; exit 3", false, 3, "fast\n"},
        {"silent and slow", "sleep 30", true, 128 + SIGKILL, ""},
        {"output then slow", "echo partial; sleep 30", true, 128 + SIGKILL, "partial\n"},
        // The child closes its output but keeps running.
        {"closed output", "exec >/dev/null 2>&1; sleep 30", true, 128 + SIGKILL, ""},
        // A grandchild holding the pipe open is stopped with it.
        {"grandchild", "(sleep 2; touch '" + marker + "') & sleep 30", true, 128 + SIGKILL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessSpec spec;
        spec.argv = {"sh", "-c", c.script};
        spec.bCaptureOut = true;
        spec.bCaptureErr = true;
        spec.iTimeLimitMs = 400;
        const ProcessResult res = RunProcess(spec);
        EXPECT_TRUE(res.bStarted);
        EXPECT_EQ(res.bTimedOut, c.timedOut);
        EXPECT_EQ(res.iStatus, c.status);
        EXPECT_EQ(res.sOut, c.out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(Exists(marker)) << "the grandchild outlived the limit";
}

// A program that ignores SIGPIPE and SIGXFSZ (to see its writes fail) or
// blocks the signals it watches starts its children with every one of them
// at its default action, as the children expect.
TEST(RunProcess, ChildGetsTheDefaultActionOfEverySignalWeSetAside)
{
    struct sigaction oldPipe{}, oldFsize{}, ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigaction(SIGXFSZ, &ignore, &oldFsize);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    for (int sig : {SIGQUIT, SIGUSR1, SIGALRM}) sigaddset(&blocked, sig);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
    const std::string status = RunCommandCapture({"cat", "/proc/self/status"});
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    sigaction(SIGXFSZ, &oldFsize, nullptr);
    auto mask = [&status](const std::string& field) {
        const auto at = status.find("\n" + field + ":");
        return at == std::string::npos ? ~0ULL : std::stoull(status.substr(at + field.size() + 2), nullptr, 16);
    };
    auto bit = [](int sig) { return 1ULL << (sig - 1); };
    EXPECT_EQ(mask("SigIgn") & (bit(SIGPIPE) | bit(SIGXFSZ)), 0ULL) << status;
    EXPECT_EQ(mask("SigBlk") & (bit(SIGQUIT) | bit(SIGUSR1) | bit(SIGALRM)), 0ULL) << status;
}

// A child started with the lifeline finds its read end at kLifelineFd and
// reads its end of file once the process that started it has ended, however
// it ended; no other child, however long it lives, holds the write end that
// would keep that end of file from coming. Three children of each kind run
// at once, started from a process then killed outright.
TEST(RunProcess, LifelineEndsWithTheProcessThatStartedTheChild)
{
    tvtest::TempDir dir;
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        RunJobsInThreads(6, [&dir](std::size_t i) {
            ProcessSpec spec;
            const std::string n = std::to_string(i);
            if (i % 2 == 0) {
                spec.bLifeline = true;
                spec.argv = {"sh", "-c",
                             "[ -p /proc/$$/fd/" + std::to_string(kLifelineFd) + " ] && echo pipe > '" +
                                 dir.file("kind" + n) + "'; echo $$ > '" + dir.file("pid" + n) + "'; cat <&" +
                                 std::to_string(kLifelineFd) + " >/dev/null; echo eof > '" + dir.file("eof" + n) + "'"};
            } else {
                spec.argv = {"sh", "-c",
                             "[ -e /proc/$$/fd/" + std::to_string(kLifelineFd) + " ] || echo none > '" +
                                 dir.file("kind" + n) + "'; echo $$ > '" + dir.file("pid" + n) + "'; exec sleep 30"};
            }
            RunProcess(spec);
        });
        ::_exit(0);
    }
    auto all = [&dir](const std::string& stem) {
        for (int i = 0; i < 6; ++i)
            if (!Exists(dir.file(stem + std::to_string(i)))) return false;
        return true;
    };
    auto waitFor = [&](const std::string& stem, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            bool done = true;
            for (int i = 0; i < 6; i += 2) done = done && Exists(dir.file(stem + std::to_string(i)));
            if (stem != "eof") done = all(stem);
            if (done) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    EXPECT_TRUE(waitFor("pid", 20)) << "the children never started";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Exists(dir.file("eof0"))) << "end of file while the starter lives";
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    EXPECT_TRUE(waitFor("eof", 2)) << "a lifeline did not end with the process that started its child";
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tvtest::ReadAll(dir.file("kind" + std::to_string(i))), i % 2 == 0 ? "pipe\n" : "none\n") << i;
        const std::string pid = tvtest::ReadAll(dir.file("pid" + std::to_string(i)));
        if (!pid.empty()) ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
    }
}

// Every program, not only one that watches the lifeline, ends with the
// process that started it when that process is killed outright: its whole
// group (here a shell and the sleep it waits for) is killed and its guardian
// ends, while the starter lives nothing is.
TEST(RunProcess, EveryProgramEndsWithAKilledStarter)
{
    tvtest::TempDir dir;
    const std::string pidFile = dir.file("pid");
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        ProcessSpec spec;
        spec.argv = {"sh", "-c", "echo $$ > '" + pidFile + ".new'; mv '" + pidFile + ".new' '" + pidFile +
                                     "'; sleep 30; echo late > '" + dir.file("late") + "'"};
        RunProcess(spec);
        ::_exit(0);
    }
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Exists(pidFile) && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Exists(pidFile)) << "the program never started";
    const pid_t group = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
    const pid_t guardian = tvtest::ParentOf(group);
    ASSERT_GT(guardian, 1);
    const tvtest::ProcessWatch guardianWatch(guardian);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(tvtest::GroupRuns(group)) << "the program ended while its starter lived";
    ::kill(starter, SIGKILL);
    ::waitpid(starter, nullptr, 0);
    const bool bOutlived = !tvtest::GroupEndsWithin(group, 10);
    if (bOutlived) ::kill(-group, SIGKILL);
    EXPECT_FALSE(bOutlived) << "the program outlived the process that started it";
    EXPECT_TRUE(guardianWatch.EndsWithin(std::chrono::seconds(10))) << "the guardian outlived its starter";
    EXPECT_FALSE(Exists(dir.file("late")));
}

namespace {

// The descriptors a process holds, by number.
std::vector<int> OpenDescriptors(pid_t pid)
{
    std::vector<int> fds;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        fds.push_back(std::stoi(it->path().filename().string()));
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Waits for a process to hold exactly the descriptors `fds`, for at most a
// bound that only catches one that never lets go.
bool DescriptorsBecome(pid_t pid, const std::vector<int>& fds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OpenDescriptors(pid) != fds) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits for `path` to appear, for at most `seconds` (a bound that only
// catches a program that never starts).
bool AppearsWithin(const std::string& path, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!Exists(path)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Runs `body` in a child of this test process, whose descriptors above the
// standard streams are closed first and whose limit of open files is `limit`
// (0: left as it is); returns what the body returned, "" when the child did
// not end within a bound that only catches a hang.
std::string InFreshChild(rlim_t limit, const std::function<std::string()>& body)
{
    tvtest::TempDir dir;
    const std::string said = dir.file("said");
    const pid_t child = ::fork();
    if (child == 0) {
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        struct rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = limit;
        if (limit > 0 && ::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(2);
        const std::string text = body();
        const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(3);
        ::_exit(0);
    }
    if (child < 0) return "";
    const tvtest::ProcessWatch watch(child);
    if (!watch.EndsWithin(std::chrono::seconds(60))) ::kill(child, SIGKILL);
    int st = 0;
    ::waitpid(child, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? tvtest::ReadAll(said) : "";
}

// What a run of a program gave, in one line a test compares.
std::string Outcome(const ProcessResult& r)
{
    return std::to_string(r.iStatus) + (r.bStarted ? " started" : " not started") + (r.bSetupFailed ? " setup" : "") +
           "|" + r.sOut + "|" + r.sErr + "|" + r.sStartError;
}

}  // namespace

// However the guardian has to close what it inherits (close_range; the list
// in /proc/self/fd where an older kernel lacks close_range or a container
// profile refuses it; every number up to the limit without /proc), neither it
// nor the program keeps a descriptor of the caller. A pipe the caller holds
// without close-on-exec, also at a high number, sees its end of file once the
// caller closes its write ends while the program still runs (kept, it would
// hold a reader for ever); the guardian holds its report pipe alone, the
// program its standard streams. The caller is a child of the test: close_range
// is taken from it by a seccomp filter and /proc by a mount namespace, both
// of which reach the guardian, a statically linked program that no preload
// library reaches.
TEST(RunProcess, GuardianAndProgramHoldNoDescriptorOfTheCaller)
{
#ifndef SYS_close_range
    GTEST_SKIP() << "this system has no close_range to take away";
#else
    struct Case {
        const char* name;
        int closeRange;  // the errno close_range answers (0: it works)
        bool bNoProc;
    };
    const Case cases[] = {
        {"close_range", 0, false},
        {"close_range missing", ENOSYS, false},
        {"close_range refused", EPERM, false},
        {"close_range not taken", EINVAL, false},
        {"neither close_range nor /proc", ENOSYS, true},
    };
    // The caller's ends: 0 when the program ended by the test's kill, 3 when
    // /proc cannot be covered here, 4 without the filter, 5 when the program
    // never started, 6 for another end of the program.
    constexpr int kNoMountNamespace = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir dir;
        int held[2];
        ASSERT_EQ(::pipe(held), 0);
        const int high = ::fcntl(held[1], F_DUPFD, 900);
        ASSERT_GE(high, 900);
        const std::string pids = dir.file("pids");
        const pid_t caller = ::fork();
        if (caller == 0) {
            ::close(held[0]);
            if (c.bNoProc && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                              ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
                ::_exit(kNoMountNamespace);
            if (c.closeRange != 0 && !tvtest::RefuseCall(SYS_close_range, c.closeRange)) ::_exit(4);
            ProcessSpec spec;
            spec.argv = {"sh", "-c", "echo $$ $PPID > '" + pids + ".new'; mv '" + pids + ".new' '" + pids + "'; exec sleep 60"};
            ProcessResult res;
            std::thread run([&res, &spec] { res = RunProcess(spec); });
            const bool bStarted = AppearsWithin(pids, 20);
            ::close(held[1]);
            ::close(high);
            run.join();
            ::_exit(!bStarted ? 5 : res.iStatus == 128 + SIGKILL ? 0 : 6);
        }
        ::close(held[1]);
        ::close(high);
        ASSERT_GT(caller, 0);
        const tvtest::ProcessWatch callerWatch(caller);
        const bool bStarted = AppearsWithin(pids, 20);
        pid_t program = -1, guardian = -1;
        if (bStarted) std::istringstream(tvtest::ReadAll(pids)) >> program >> guardian;
        if (program > 0) {
            pollfd p{held[0], POLLIN, 0};
            char byte = 0;
            const bool bEnded = ::poll(&p, 1, 10000) == 1 && ::read(held[0], &byte, 1) == 0;
            EXPECT_TRUE(bEnded) << "a started process holds the caller's pipe";
            // Both settle (the guardian closes the program's streams once it
            // has started it; the program's loader opens its libraries).
            if (bEnded) {
                EXPECT_TRUE(DescriptorsBecome(guardian, {kGuardReportFd})) << "the guardian holds more than its report pipe";
                EXPECT_TRUE(DescriptorsBecome(program, {0, 1, 2})) << "the program holds more than its streams";
            }
            ::kill(-program, SIGKILL);
        }
        if (!callerWatch.EndsWithin(std::chrono::seconds(30))) ::kill(caller, SIGKILL);
        int st = 0;
        ::waitpid(caller, &st, 0);
        ::close(held[0]);
        if (WIFEXITED(st) && WEXITSTATUS(st) == kNoMountNamespace) {
            std::cout << "[ SKIPPED  ] " << c.name << ": /proc cannot be covered here\n";
            continue;
        }
        ASSERT_TRUE(bStarted) << "the program never started";
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the caller ended with " << st;
    }
#endif
}

// Under a low limit of open files (ulimit -n 16, where a batch system may
// put it) a program starts with its input, both outputs, the lifeline and a
// handed descriptor, wherever the handed one lies: also on the numbers the
// guardian itself gets the lifeline, the handed descriptor and its reports
// at, and on the last number the limit allows.
TEST(RunProcess, StartsUnderALowLimitOfOpenFilesWhateverTheNumbers)
{
    for (const int handedAt : {3, 4, 5, 6, 15}) {
        SCOPED_TRACE("handed at " + std::to_string(handedAt));
        tvtest::TempDir dir;
        const std::string drawn = dir.file("drawn");
        const std::string said = InFreshChild(16, [&] {
            int fd = ::open(drawn.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd != handedAt) {
                if (::dup3(fd, handedAt, O_CLOEXEC) != handedAt) return std::string("no descriptor at the number");
                ::close(fd);
            }
            ProcessSpec spec;
            spec.argv = {"sh", "-c", "cat; echo drawn >&4; exec ls -v /proc/self/fd >&2"};
            spec.input = "in\n";
            spec.bCaptureOut = true;
            spec.bCaptureErr = true;
            spec.bLifeline = true;
            spec.iHandedFd = handedAt;
            return Outcome(RunProcess(spec));
        });
        // 5: the listing's own directory.
        EXPECT_EQ(said, "0 started|in\n|0\n1\n2\n3\n4\n5\n|");
        EXPECT_EQ(tvtest::ReadAll(drawn), "drawn\n");
    }
}

// A program that cannot be started says why: the cause reaches the caller,
// not a status of a program that never ran.
TEST(RunProcess, AProgramThatCannotStartSaysWhy)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("not-a-program"), "#!/bin/sh\nexit 0\n");
    ::chmod(dir.file("not-a-program").c_str(), 0644);
    struct Case {
        const char* name;
        rlim_t limit;
        CommandLine argv;
        std::string workDir;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"not executable", 0, {dir.file("not-a-program")}, "", "127 not started|||Permission denied"},
        {"no working directory", 0, {"true"}, dir.file("gone"),
         "127 not started|||cannot enter its working directory: No such file or directory"},
        // The lifeline (3, 4), the input's pipe (5, 6) and the output's read
        // end (7) are all the limit allows.
        {"too few descriptors", 8, {"true"}, "", "127 not started setup|||unable to make pipes: Too many open files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = InFreshChild(c.limit, [&c] {
            ProcessSpec spec;
            spec.argv = c.argv;
            spec.sWorkDir = c.workDir;
            spec.input = "in\n";
            spec.bCaptureOut = true;
            spec.bCaptureErr = true;
            return Outcome(RunProcess(spec));
        });
        EXPECT_EQ(said, c.outcome);
    }
}

// A descriptor handed to the program is its kHandedFd, whatever number it has
// here, and a program that takes a file name reaches it as /dev/fd/N; the
// program gets no other descriptor of ours, the lifeline's read end included.
TEST(RunProcess, HandedDescriptorIsTheProgramsOwn)
{
    tvtest::TempDir dir;
    const int held = ::fcntl(::open(dir.file("other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600),
                             F_DUPFD_CLOEXEC, 50);
    ASSERT_GE(held, 50);
    for (const int from : {-1, 40}) {
        SCOPED_TRACE(from < 0 ? "handed from the lowest free number" : "handed from a high number");
        const std::string path = dir.file("drawn" + std::to_string(from));
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        if (from > 0) {
            const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, from);
            ::close(fd);
            fd = high;
        }
        ProcessSpec spec;
        spec.iHandedFd = fd;
        spec.bCaptureOut = true;
        spec.argv = {"sh", "-c",
                     "echo drawn > /dev/fd/" + std::to_string(kHandedFd) + "; [ -e /proc/self/fd/" +
                         std::to_string(kLifelineFd) + " ] && echo lifeline; [ -e /proc/self/fd/" +
                         std::to_string(held) + " ] && echo held; exit 0"};
        const ProcessResult res = RunProcess(spec);
        EXPECT_EQ(res.iStatus, 0) << res.sStartError;
        EXPECT_EQ(tvtest::ReadAll(path), "drawn\n");
        EXPECT_EQ(res.sOut, "");
        ::close(fd);
    }
    ::close(held);
}

namespace {

// The limit of CPU time is named exactly when the kernel's count of the
// program's CPU time has reached it: SIGKILL at the hard limit, SIGXCPU at
// the soft one (also a later SIGXCPU of a program that handled the first);
// any other signal, a kill before the limit (the OOM killer at three
// quarters of it), no limit or no count is not the limit.
TEST(CpuLimitReached, NamesTheLimitOnlyWhenTheCountReachedIt)
{
    struct Row {
        const char* what;
        int signal;
        long long cpuSeconds;
        rlim_t soft, hard;
        long long named;
    };
    const Row rows[] = {
        {"killed at the hard limit", SIGKILL, 1, 1, 1, 1},
        {"killed at the hard limit, past it by ticks", SIGKILL, 4, 4, 4, 4},
        {"killed at the hard limit above the soft one", SIGKILL, 3, 1, 3, 3},
        {"an OOM kill at three quarters of the limit", SIGKILL, 3, 4, 4, 0},
        {"a kill in the last second before the limit", SIGKILL, 0, 1, 1, 0},
        {"a kill between the soft and the hard limit", SIGKILL, 2, 1, 3, 0},
        {"SIGXCPU at the soft limit", SIGXCPU, 1, 1, 3, 1},
        {"a later SIGXCPU, the first ones handled", SIGXCPU, 2, 1, 3, 1},
        {"SIGXCPU sent before the soft limit", SIGXCPU, 0, 1, 3, 0},
        {"another signal at the limit", SIGTERM, 1, 1, 1, 0},
        {"no count", SIGKILL, -1, 1, 1, 0},
        {"no limit", SIGKILL, 100, RLIM_INFINITY, RLIM_INFINITY, 0},
        {"no hard limit", SIGKILL, 100, 1, RLIM_INFINITY, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CpuLimitReached(r.signal, r.cpuSeconds, r.soft, r.hard), r.named) << r.what;
}

// Under a limit of 1 s, a program that spins is named as ended by it, and
// one killed by another SIGKILL is not: the guardian's report of the
// program's count decides.
TEST(RunProcess, TheCpuLimitIsNamedFromTheGuardiansCount)
{
    const std::string said = tvtest::SaidInChild([] {
        const struct rlimit lim{1, 1};
        std::string text = setrlimit(RLIMIT_CPU, &lim) == 0 ? "" : "no limit set\n";
        for (const char* script : {"while :; do :; done", "kill -9 $$"}) {
            ProcessSpec spec;
            spec.argv = {"sh", "-c", script};
            const ProcessResult res = RunProcess(spec);
            text += std::to_string(res.iStatus) + " " + std::to_string(res.iCpuLimit) + "\n";
        }
        return text;
    });
    EXPECT_EQ(said, "137 1\n137 0\n");
}

}  // namespace
