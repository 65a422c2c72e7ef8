// However a run ends, it leaves nothing behind: a signal during -calc ends
// tarvelix with 128 + the signal number, a write that fails (a closed pipe, a
// file size limit) ends it with its error, and a run killed outright is
// undone by the next one. No running zendok, no scratch directory, no
// changed output is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/stand_in_drawing.h"
#include "support/outputs.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/snapshot.h"
#include "util/strings.h"

namespace fs = std::filesystem;

namespace {

using tvtest::Alive;

TEST(Interrupt, SignalDuringCalcStopsZendokAndCleansUp)
{
    const struct {
        int sig;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        tvtest::TempDir tmp, work, io;
        // A zendok stand-in that tells its pid and then waits.
        const std::string fake = io.file("fake-zendok");
        const std::string pidFile = io.file("zendok.pid");
        tvtest::WriteAll(fake, "#!/bin/sh\necho $$ > \"" + pidFile + ".new\"\nmv \"" + pidFile + ".new\" \"" +
                                   pidFile + "\"\nexec sleep 60\n");
        ::chmod(fake.c_str(), 0755);
        fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));

        ::setenv("TMPDIR", tmp.str().c_str(), 1);
        const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", fake, "-calc", "-pdb", "x.pdb"}, work.str(),
                                        io.file("out"), io.file("err"));
        ::unsetenv("TMPDIR");
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(pidFile)) << "the stand-in zendok never started";
        const pid_t zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        EXPECT_FALSE(fs::is_empty(tmp.path())) << "no scratch directory while zendok runs";

        ::kill(pid, c.sig);
        EXPECT_EQ(tvtest::WaitFor(pid), c.status) << tvtest::ReadAll(io.file("err"));
        EXPECT_FALSE(Alive(zendok)) << "zendok still running after signal " << c.sig;
        if (Alive(zendok)) ::kill(zendok, SIGKILL);
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "scratch files left behind";
        EXPECT_FALSE(fs::exists(work.file("x.vgr")));
        for (const auto& e : fs::directory_iterator(work.path()))
            EXPECT_EQ(e.path().filename(), "x.pdb") << "left in the working directory";
    }
}

// A -calc held in its elastic-network run, after it has put the structure's
// ligand list into place over the one of an earlier run: its pid, and the
// pid of the zendok stand-in that holds it.
struct HeldCalc {
    pid_t pid = -1;
    pid_t zendok = -1;
};

void PutEarlierOutputs(const tvtest::TempDir& work)
{
    fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));
    tvtest::WriteAll(work.file("x.pdb.lig_info"), "an earlier ligand list\n");
    tvtest::WriteAll(work.file("x.vgr"), "an earlier network\n");
}

HeldCalc StartHeldCalc(const tvtest::TempDir& work, const tvtest::TempDir& io)
{
    HeldCalc held;
    // zendok itself for every run but the elastic network, which tells its
    // pid and waits.
    const std::string fake = io.file("fake-zendok");
    const std::string pidFile = io.file("zendok.pid");
    tvtest::WriteAll(fake, "#!/bin/sh\ncase \" $* \" in\n*\" -ia enm \"*)\n  echo $$ > \"" + pidFile +
                               ".new\"\n  mv \"" + pidFile + ".new\" \"" + pidFile +
                               "\"\n  exec sleep 60;;\nesac\nexec \"" + TV_ZENDOK_BIN + "\" \"$@\"\n");
    ::chmod(fake.c_str(), 0755);
    held.pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", fake, "-calc", "-pdb", "x.pdb"}, work.str(), io.file("out"),
                             io.file("err"));
    if (held.pid < 0) return held;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fs::exists(pidFile)) held.zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
    return held;
}

// A signal whose default action ends the process, while -calc holds a new
// ligand list in place: the ligand list and the network of an earlier run
// are left as they were, and nothing else is left behind.
TEST(Interrupt, SignalDuringCalcLeavesTheEarlierOutputs)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,
                          SIGPWR, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(sig) + " " + SignalAbbreviation(sig));
        tvtest::TempDir work, io;
        PutEarlierOutputs(work);
        const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);
        const HeldCalc held = StartHeldCalc(work, io);
        ASSERT_GT(held.pid, 0);
        ASSERT_GT(held.zendok, 0) << "the elastic-network run never started: " << tvtest::ReadAll(io.file("err"));
        EXPECT_NE(tvtest::ReadAll(work.file("x.pdb.lig_info")), "an earlier ligand list\n")
            << "the ligand list is put into place before the elastic network";

        ::kill(held.pid, sig);
        EXPECT_EQ(tvtest::WaitFor(held.pid), 128 + sig) << tvtest::ReadAll(io.file("err"));
        if (Alive(held.zendok)) ::kill(held.zendok, SIGKILL);
        EXPECT_EQ(tvtest::TakeSnapshot(work.path(), false), before);
    }
}

// A signal ignored when tarvelix starts (SIGHUP under nohup, SIGINT and
// SIGQUIT in a script's background job) stays ignored, and the zendok it
// starts inherits it ignored: sent while zendok runs, it changes nothing, and
// the run completes with the outputs of one sent nothing. A signal not
// ignored at the start still ends the run with its rollback.
TEST(Interrupt, ASignalIgnoredAtTheStartStaysIgnored)
{
    const std::string pdb = std::string(TV_TEST_DATA) + "/1a8o.pdb";
    tvtest::TempDir plain;
    fs::copy_file(pdb, plain.file("x.pdb"));
    const tvtest::RunResult ref =
        tvtest::Run({TV_TARVELIX_BIN, "-zendok", TV_ZENDOK_BIN, "-fmt", "txt", "-calc", "-pdb", "x.pdb"}, plain.str());
    ASSERT_EQ(ref.status, 0) << ref.err;
    tvtest::DirFiles expected = tvtest::FilesWithBytes(plain.str());
    expected["x.vgr"] = tvtest::WithoutDate(expected["x.vgr"]);

    const struct {
        const char* ignored;  // as the shell's trap names them
        int sent;
        int status;
    } cases[] = {
        {"HUP", SIGHUP, 0},
        {"INT QUIT", SIGINT, 0},
        {"INT QUIT", SIGQUIT, 0},
        {"HUP", SIGTERM, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("ignored ") + c.ignored + ", sent " + SignalAbbreviation(c.sent));
        tvtest::TempDir work, io;
        fs::copy_file(pdb, work.file("x.pdb"));
        const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);
        // zendok itself, but for the elastic network, whose run tells its
        // pid and the signals it ignores, and waits to be let go (for 30 s
        // at most).
        const std::string fake = io.file("held-zendok");
        const std::string pidFile = io.file("zendok.pid"), go = io.file("go");
        tvtest::WriteAll(fake, "#!/bin/sh\ncase \" $* \" in\n*\" -ia enm \"*)\n  grep SigIgn /proc/$$/status > \"" +
                                   io.file("ignored") + "\"\n  echo $$ > \"" + pidFile + ".new\"\n  mv \"" + pidFile +
                                   ".new\" \"" + pidFile + "\"\n  i=0\n  while [ ! -e \"" + go +
                                   "\" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done;;\nesac\nexec \"" +
                                   TV_ZENDOK_BIN + "\" \"$@\"\n");
        ::chmod(fake.c_str(), 0755);
        const pid_t pid = tvtest::Start({"/bin/sh", "-c", std::string("trap '' ") + c.ignored + "; exec \"$0\" \"$@\"",
                                         TV_TARVELIX_BIN, "-zendok", fake, "-fmt", "txt", "-calc", "-pdb", "x.pdb"},
                                        work.str(), io.file("out"), io.file("err"));
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(pidFile)) << "the elastic-network run never started: " << tvtest::ReadAll(io.file("err"));
        const pid_t zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        const std::string ignored = tvtest::ReadAll(io.file("ignored"));
        const unsigned long long mask = std::stoull(ignored.substr(ignored.find(':') + 1), nullptr, 16);
        for (const std::string& name : tvtest::Words(c.ignored)) {
            const int sig = name == "HUP" ? SIGHUP : name == "INT" ? SIGINT : SIGQUIT;
            EXPECT_NE(mask & (1ULL << (sig - 1)), 0u) << "zendok does not ignore SIG" << name << ": " << ignored;
        }

        ::kill(pid, c.sent);
        // The run would end at once on a signal it watches.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        tvtest::WriteAll(go, "");
        EXPECT_EQ(tvtest::WaitFor(pid), c.status) << tvtest::ReadAll(io.file("err"));
        if (Alive(zendok)) ::kill(zendok, SIGKILL);
        if (c.status != 0) {
            EXPECT_EQ(tvtest::TakeSnapshot(work.path(), false), before);
            continue;
        }
        EXPECT_EQ(tvtest::ReadAll(io.file("err")), ref.err);
        tvtest::DirFiles got = tvtest::FilesWithBytes(work.str());
        got["x.vgr"] = tvtest::WithoutDate(got["x.vgr"]);
        EXPECT_EQ(got, expected);
    }
}

// tarvelix killed outright cannot roll back: the next run that writes into
// the directory does, and says so; the next run that makes a scratch
// directory removes the one the killed run left.
TEST(Interrupt, ARunKilledOutrightIsUndoneByTheNextRun)
{
    tvtest::TempDir tmp, work, io;
    PutEarlierOutputs(work);
    fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("y.pdb"));
    const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    const HeldCalc held = StartHeldCalc(work, io);
    ::unsetenv("TMPDIR");
    ASSERT_GT(held.pid, 0);
    ASSERT_GT(held.zendok, 0) << "the elastic-network run never started: " << tvtest::ReadAll(io.file("err"));
    ::kill(held.pid, SIGKILL);
    EXPECT_EQ(tvtest::WaitFor(held.pid), 128 + SIGKILL);
    if (Alive(held.zendok)) ::kill(held.zendok, SIGKILL);
    EXPECT_NE(tvtest::TakeSnapshot(work.path(), false), before);
    EXPECT_FALSE(fs::is_empty(tmp.path())) << "the killed run left no scratch directory";

    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    const tvtest::RunResult next =
        tvtest::Run({TV_TARVELIX_BIN, "-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "y.pdb"}, work.str());
    ::unsetenv("TMPDIR");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("note: undid an unfinished run (pid " + std::to_string(held.pid) + ") in " +
                            fs::canonical(work.path()).string() + ": 1 file(s) put back, 0 removed\n"),
              std::string::npos)
        << next.err;
    tvtest::Snapshot after = tvtest::TakeSnapshot(work.path(), false);
    EXPECT_EQ(after.erase("y.pdb.lig_info") + after.erase("y.vgr"), 2u);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "scratch files left behind";
}

// How standard output cannot be written: a pipe nobody reads any more, no
// descriptor at all (`>&-`), a full device (`> /dev/full`), or a file past
// the file size limit (`ulimit -f 1`, SIGXFSZ left at its default).
enum class LostOutput { Pipe, Closed, Full, FileLimit };

// Starts the command line with standard output lost as `how` says.
pid_t StartWithClosedOutput(const std::vector<std::string>& argv, const std::string& cwd, const std::string& errPath,
                            LostOutput how = LostOutput::Pipe)
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    ::close(fds[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        if (how == LostOutput::Full || how == LostOutput::FileLimit) {
            const int out = how == LostOutput::Full ? ::open("/dev/full", O_WRONLY)
                                                    : ::open((errPath + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::close(out);
        }
        if (how == LostOutput::FileLimit) {
            const rlimit limit{1024, 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        }
        // Closed last, so that no descriptor opened here takes its number.
        if (how == LostOutput::Closed) ::close(1);
        if (::chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(fds[1]);
    return pid;
}

// A write that the system refuses by a signal whose default action ends the
// process (SIGPIPE, SIGXFSZ) fails instead, with its reason, and the run
// rolls back.
TEST(Interrupt, AWriteThatFailsBySignalRollsBack)
{
    tvtest::TempDir work, io;
    PutEarlierOutputs(work);
    tvtest::WriteAll(work.file("net.vgr"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netcmd/net.vgr"));
    {
        SCOPED_TRACE("-calc with its standard output a closed pipe");
        const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);
        const pid_t pid = StartWithClosedOutput({TV_TARVELIX_BIN, "-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "x.pdb"},
                                                work.str(), io.file("err"));
        ASSERT_GT(pid, 0);
        EXPECT_EQ(tvtest::WaitFor(pid), 1);
        EXPECT_EQ(tvtest::ReadAll(io.file("err")), "error: cannot write standard output: Broken pipe\n");
        EXPECT_EQ(tvtest::TakeSnapshot(work.path(), false), before);
    }
    {
        SCOPED_TRACE("-psg under a file size limit");
        {
            // The earlier outputs the limited run would replace; their
            // picture is not looked at.
            const tvtest::StandInGnuplot gnuplot;
            ASSERT_EQ(tvtest::Tarvelix({"-psg", "net.vgr"}, work.str()).status, 0);
        }
        const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);
        const tvtest::RunResult r =
            tvtest::Run({"/bin/sh", "-c", "ulimit -f 8; exec \"$0\" \"$@\"", TV_TARVELIX_BIN, "-psg", "net.vgr"},
                        work.str());
        EXPECT_EQ(r.status, 1) << r.err;
        // The picture gnuplot could not write is a warning; the first output
        // that could not be written ends the run with a line naming it.
        const auto lastLine = r.err.rfind('\n', r.err.size() >= 2 ? r.err.size() - 2 : 0);
        EXPECT_NE(r.err.find("pdz3_", lastLine == std::string::npos ? 0 : lastLine), std::string::npos) << r.err;
        EXPECT_EQ(tvtest::TakeSnapshot(work.path(), false), before);
    }
}

// Standard output that cannot be written ends a run that would have
// succeeded with status 1 and the reason of the write that failed, whether
// the output is short (left for the end) or long (a write fails on the way).
TEST(Interrupt, LostStandardOutputSaysWhy)
{
    tvtest::TempDir work, io;
    const struct {
        std::vector<std::string> argv;
        LostOutput how;
        std::string err;
    } cases[] = {
        {{TV_TARVELIX_BIN, "-version"}, LostOutput::Pipe, "error: cannot write standard output: Broken pipe\n"},
        {{TV_TARVELIX_BIN, "-version"}, LostOutput::Closed, "error: cannot write standard output: Bad file descriptor\n"},
        {{TV_TARVELIX_BIN, "-help", "calc", "psg", "paths"}, LostOutput::Pipe,
         "error: cannot write standard output: Broken pipe\n"},
        {{TV_TARVELIX_BIN, "-help", "calc", "psg", "paths"}, LostOutput::Closed,
         "error: cannot write standard output: Bad file descriptor\n"},
        {{TV_ZENDOK_BIN, "--help"}, LostOutput::Closed,
         "zendok: error: cannot write standard output: Bad file descriptor\n"},
        // Long outputs whose writes fail on the way, and a short one that
        // fails at the end: the reason is that of the failed write.
        {{TV_TARVELIX_BIN, "-help", "psg"}, LostOutput::Full,
         "error: cannot write standard output: No space left on device\n"},
        {{TV_TARVELIX_BIN, "-version"}, LostOutput::Full,
         "error: cannot write standard output: No space left on device\n"},
        {{TV_TARVELIX_BIN, "-help", "calc", "psg", "paths"}, LostOutput::FileLimit,
         "error: cannot write standard output: File too large\n"},
        {{TV_ZENDOK_BIN, "--help"}, LostOutput::Full,
         "zendok: error: cannot write standard output: No space left on device\n"},
    };
    const char* const lost[] = {" into a closed pipe", " with no standard output", " into a full device",
                                " past the file size limit"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[1] + lost[static_cast<int>(c.how)]);
        const pid_t pid = StartWithClosedOutput(c.argv, work.str(), io.file("err"), c.how);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(tvtest::WaitFor(pid), 1);
        EXPECT_EQ(tvtest::ReadAll(io.file("err")), c.err);
    }
}

// tarvelix killed outright (SIGKILL, which it cannot watch) takes the zendok
// it started with it. The zendok here is the real one, held at its start by
// an input that never comes (a fifo nobody writes).
TEST(Interrupt, ZendokEndsWhenTarvelixIsKilled)
{
    tvtest::TempDir work, io;
    const std::string fifo = io.file("never");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pidFile = io.file("zendok.pid");
    const std::string wrapper = io.file("held-zendok");
    tvtest::WriteAll(wrapper, "#!/bin/sh\necho $$ > \"" + pidFile + ".new\"\nmv \"" + pidFile + ".new\" \"" +
                                  pidFile + "\"\nexec \"" + TV_ZENDOK_BIN + "\" -conv -imol \"" + fifo +
                                  "\" -omol \"" + io.file("out.pdb") + "\"\n");
    ::chmod(wrapper.c_str(), 0755);
    fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));

    const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", wrapper, "-calc", "-pdb", "x.pdb"}, work.str(),
                                    io.file("out"), io.file("err"));
    ASSERT_GT(pid, 0);
    const std::string zendokExe = fs::canonical(TV_ZENDOK_BIN).string();
    pid_t zendok = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (zendok < 0 && fs::exists(pidFile)) zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        std::error_code ec;
        if (zendok > 0 && fs::read_symlink("/proc/" + std::to_string(zendok) + "/exe", ec).string() == zendokExe) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(zendok, 0) << "zendok never started: " << tvtest::ReadAll(io.file("err"));

    ::kill(pid, SIGKILL);
    EXPECT_EQ(tvtest::WaitFor(pid), 128 + SIGKILL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Alive(zendok) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Alive(zendok)) << "zendok outlived the tarvelix that started it";
    if (Alive(zendok)) ::kill(zendok, SIGKILL);
}

}  // namespace
