// What a run holds and what it leaves: the programs it starts end with it
// however it ends, a closed standard stream never becomes a file of the run,
// and a name swapped under a run is never written through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/plain_run.h"
#include "e2e/shipped_network.h"
#include "e2e/stand_in_drawing.h"
#include "support/child.h"
#include "support/files.h"
#include "support/outputs.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"
#include "zendok/dcd_bytes.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA;

using Files = tvtest::DirFiles;

Files FilesIn(const std::string& dir) { return tvtest::FilesWithBytes(dir); }

// The small network of the network-command tests under the name "net".
void WriteNet(const tvtest::TempDir& dir)
{
    std::string net = tvtest::ReadAll(kData + "/netcmd/net.vgr");
    net.replace(net.find("NAME pdz3"), 9, "NAME net");
    tvtest::WriteAll(dir.file("net.vgr"), net);
}


// A run killed outright while gnuplot draws: gnuplot (a stand-in that waits
// long before it draws, with a child of its own) ends with the run, and
// nothing of it appears in the directory after the next run has cleared
// what the killed one left.
TEST(RunChildren, ADrawingProgramEndsWithAKilledRun)
{
    tvtest::TempDir work, io;
    WriteNet(work);
    const std::string pidFile = io.file("gnuplot.pid");
    pid_t drawing = -1;
    {
        tvtest::StandInDrawing slow({"gnuplot"}, "echo $$ > '" + pidFile + ".new'; mv '" + pidFile + ".new' '" +
                                                     pidFile + "'; sleep 30\n");
        const pid_t run = tvtest::Start({TV_TARVELIX_BIN, "-psg", "net.vgr"}, work.str(), io.file("out"),
                                        io.file("err"));
        ASSERT_GT(run, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(run, SIGKILL);
        EXPECT_EQ(tvtest::WaitFor(run), 128 + SIGKILL);
        ASSERT_TRUE(fs::exists(pidFile)) << "gnuplot never ran: " << tvtest::ReadAll(io.file("err"));
        drawing = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
    }
    const bool bOutlived = !tvtest::GroupEndsWithin(drawing, 10);
    if (bOutlived) ::kill(-drawing, SIGKILL);
    EXPECT_FALSE(bOutlived) << "gnuplot outlived the run that started it";

    tvtest::StandInGnuplot fast;
    const tvtest::RunResult next = tvtest::Tarvelix({"-psg", "net.vgr"}, work.str());
    EXPECT_EQ(next.status, 0) << next.err;
    for (const auto& [name, bytes] : FilesIn(work.str())) EXPECT_NE(name[0], '.') << name << " was left";
}

// The argument vector of tarvelix run with `words`, in the form execve takes
// (pointing into `words`).
struct TarvelixArgs {
    std::vector<std::string> words;
    std::vector<char*> args;
    explicit TarvelixArgs(const std::vector<std::string>& given) : words{TV_TARVELIX_BIN}
    {
        words.insert(words.end(), given.begin(), given.end());
        for (auto& w : words) args.push_back(w.data());
        args.push_back(nullptr);
    }
    TarvelixArgs(const TarvelixArgs&) = delete;
    TarvelixArgs& operator=(const TarvelixArgs&) = delete;
};

// Starts tarvelix in cwd with the given standard streams closed (the others:
// /dev/null in, files out) and returns its status; out and err get what it
// wrote on the streams left open.
int RunWithClosed(const std::vector<std::string>& words, const std::string& cwd, const std::vector<int>& closed,
                  std::string& out, std::string& err)
{
    tvtest::TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    TarvelixArgs argv(words);
    bool shut[3] = {false, false, false};
    for (int fd : closed) shut[fd] = true;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
        const int from[3] = {in, o, e};
        for (int fd = 0; fd < 3; ++fd) {
            const int lifted = ::fcntl(from[fd], F_DUPFD, 10);
            if (lifted < 0) ::_exit(121);
            ::dup2(lifted, fd);
            ::close(lifted);
        }
        for (int fd : {in, o, e})
            if (fd > 2) ::close(fd);
        for (int fd = 0; fd < 3; ++fd)
            if (shut[fd]) ::close(fd);
        ::execve(argv.args[0], argv.args.data(), environ);
        ::_exit(127);
    }
    const int status = tvtest::WaitFor(pid);
    out = tvtest::ReadAll(outPath);
    err = tvtest::ReadAll(errPath);
    return status;
}

// A closed standard stream is held, never handed to a file: with standard
// output closed the run fails as a write to it fails, and rolls back; with
// standard input or error closed it writes what a run with them writes.
TEST(StandardStreams, AClosedStreamNeverBecomesAFileOfTheRun)
{
    const std::vector<std::string> calc = {"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "1a8o.pdb"};
    auto fresh = [](const tvtest::TempDir& dir) { fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb")); };
    // The network records when it was made: the names are compared, with
    // those of the suite's shared calculation of the structure (or of one
    // made here when the suite has none).
    auto names = [](const std::string& dir) {
        std::vector<std::string> list;
        for (const auto& [name, bytes] : FilesIn(dir))
            if (name != "complete") list.push_back(name);
        return list;
    };
    tvtest::TempDir plain;
    std::string out, err, shared = tvtest::SharedNetworkDir("1a8o");
    if (shared.empty()) {
        fresh(plain);
        ASSERT_EQ(RunWithClosed(calc, plain.str(), {}, out, err), 0) << err;
        shared = plain.str();
    }
    const std::vector<std::string> written = names(shared);
    ASSERT_GT(written.size(), 1u);

    struct Row {
        const char* what;
        std::vector<int> closed;
        int status;
        std::string lastErrLine;  // checked when stderr is open
    };
    const Row rows[] = {
        {"standard output", {1}, 1, "error: cannot write standard output: Bad file descriptor"},
        {"standard output and error", {1, 2}, 1, ""},
        {"standard input", {0}, 0, ""},
        {"standard error", {2}, 0, ""},
        {"all three", {0, 1, 2}, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir dir;
        fresh(dir);
        EXPECT_EQ(RunWithClosed(calc, dir.str(), row.closed, out, err), row.status) << err;
        if (!row.lastErrLine.empty()) {
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), row.lastErrLine + "\n") << err;
        }
        if (row.status == 0)
            EXPECT_EQ(names(dir.str()), written);
        else
            EXPECT_EQ(FilesIn(dir.str()), (Files{{"1a8o.pdb", tvtest::ReadAll(kData + "/1a8o.pdb")}}));
    }
}

// Another user's pipe under an output name in a shared (1777) directory,
// swapped for a link to a file only root may write just as root's run first
// opens the name (a preload makes the race certain): the run decides on what
// it opened, so the file the link names keeps its bytes and the output
// stands under its name as a file of its own.
TEST(SharedDirectory, ANameSwappedAtItsFirstOpenIsNotWrittenThrough)
{
    if (geteuid() != 0) GTEST_SKIP() << "not root";
    tvtest::TempDir shared, outside;
    ASSERT_EQ(chmod(shared.str().c_str(), 01777), 0);
    WriteNet(shared);
    const std::string secret = outside.file("root-only");
    tvtest::WriteAll(secret, "root's own\n");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string name = shared.file("net_info.csv");
    ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    ASSERT_EQ(chown(name.c_str(), tvtest::kNobodyUid, tvtest::kNobodyGid), 0);

    tvtest::StandInGnuplot gnuplot;
    setenv("TV_SWAP_NAME", name.c_str(), 1);
    setenv("TV_SWAP_TO", secret.c_str(), 1);
    setenv("LD_PRELOAD", TV_SWAP_SHIM, 1);
    const tvtest::RunResult r = tvtest::Tarvelix({"-psg", "net.vgr"}, shared.str());
    unsetenv("LD_PRELOAD");
    unsetenv("TV_SWAP_NAME");
    unsetenv("TV_SWAP_TO");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tvtest::ReadAll(secret), "root's own\n");
    struct stat st{};
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_NE(tvtest::ReadAll(name).find(","), std::string::npos);
}

// Starts tarvelix with `words` in cwd under a limit of open files (0: as it
// is) with the variables `env` set besides ours, and close_range answering
// `closeRange` (0: as it is) in it and everything it starts; standard input
// is /dev/null. A run that has not ended within a bound that only catches a
// hang is killed and gets status -1.
tvtest::RunResult RunBoundedUnder(const std::vector<std::string>& words, const std::string& cwd, rlim_t limit,
                                  const std::vector<std::pair<std::string, std::string>>& env, int closeRange = 0)
{
    tvtest::TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    TarvelixArgs argv(words);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(cwd.c_str()) != 0)
            ::_exit(120);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        struct rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = limit;
        if (limit > 0 && ::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(121);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
#ifdef SYS_close_range
        if (closeRange != 0 && !tvtest::RefuseCall(SYS_close_range, closeRange)) ::_exit(122);
#endif
        ::execve(argv.args[0], argv.args.data(), environ);
        ::_exit(127);
    }
    tvtest::RunResult r;
    if (pid < 0) return r;
    const tvtest::ProcessWatch watch(pid);
    const bool bEnded = watch.EndsWithin(std::chrono::seconds(120));
    if (!bEnded) ::kill(pid, SIGKILL);
    r.status = tvtest::WaitFor(pid);
    if (!bEnded) r.status = -1;
    r.out = tvtest::ReadAll(outPath);
    r.err = tvtest::ReadAll(errPath);
    return r;
}

// The adenylate kinase structure and the first three frames of its
// trajectory in `dir`: the trajectory road starts every program it starts
// on any number of frames.
void PutShortTrajectory(const tvtest::TempDir& dir)
{
    static const std::vector<unsigned char> dcd = [] {
        std::vector<std::vector<float>> frames;
        const int32_t atoms = dcdtest::ReadSimpleDcd(kData + "/trajectory/adk_dims.dcd", frames);
        frames.resize(std::min<std::size_t>(frames.size(), 3));
        return dcdtest::MakeDcd({}, atoms, frames);
    }();
    fs::copy_file(kData + "/trajectory/adk_open.pdb", dir.file("adk_open.pdb"));
    dcdtest::WriteBytes(dir.file("adk_dims.dcd"), dcd);
}

// The README's sequence (-calc, -psg with its pictures drawn by the real
// gnuplot, -paths, -calc of a trajectory) where older kernels and container
// profiles put a run: no close_range (ENOSYS) and no /proc/self/fd;
// close_range refused (EPERM) under a limit of 16 open files. Every command
// ends (with the descriptors of tarvelix kept in a guardian, gnuplot would
// wait for ever for the end of its script, and tarvelix for gnuplot) and
// writes what it writes as the machine is, byte for byte (the network file,
// which records when it was made, by name): the suite's shared calculation
// of the structure, -psg and -paths run over it, and the trajectory's
// calculation (three of its frames). (The limit alone:
// LowDescriptorLimit.*; the calls refused by a seccomp profile, with
// /proc/self/fd there: Profiles/OldKernel.*.) close_range is taken away by a
// seccomp filter, which reaches the statically linked guardian, and by the
// preload library in the programs it reaches; /proc/self/fd by that library.
TEST(RunChildren, TheMainSequenceRunsUnderLowLimitsAndOlderKernelCalls)
{
    const std::pair<std::string, std::string> shim{"LD_PRELOAD", TV_OLD_FD_SHIM};
    struct Condition {
        const char* name;
        rlim_t limit;
        std::vector<std::pair<std::string, std::string>> env;
        int closeRange;  // what close_range answers
    };
    const std::vector<Condition> conditions = {
        {"no close_range, no /proc/self/fd", 0, {shim, {"TV_CLOSE_RANGE_ERRNO", "ENOSYS"}, {"TV_NO_PROC_FD", "1"}}, ENOSYS},
        {"close_range refused, ulimit -n 16", 16, {shim, {"TV_CLOSE_RANGE_ERRNO", "EPERM"}}, EPERM},
    };
    const std::vector<std::string> calc{"-calc", "-pdb", "1a8o.pdb"}, psg{"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"},
        paths{"-paths", "1a8o.vgr"}, trajectory{"-tnum", "1", "-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd"};
    const std::vector<std::vector<std::string>> sequence = {calc, psg, paths, trajectory};
    auto copyInputs = [](const tvtest::TempDir& work) {
        fs::copy_file(kData + "/1a8o.pdb", work.file("1a8o.pdb"));
        PutShortTrajectory(work);
    };
    // -paths draws its five pictures with the stand-in gnuplot, which reads
    // its script to the end as gnuplot does: -psg's picture is the real one's.
    auto run = [&paths](const std::vector<std::string>& words, const std::string& dir, rlim_t limit,
                        const std::vector<std::pair<std::string, std::string>>& env, int closeRange) {
        std::optional<tvtest::StandInGnuplot> standIn;
        if (words == paths) standIn.emplace();
        const tvtest::RunResult r = RunBoundedUnder(words, dir, limit, env, closeRange);
        ASSERT_NE(r.status, -1) << words[0] << " never ended";
        EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
        // Adenylate kinase holds CHARMM's HSD, and says so.
        const std::string hsd = tvtest::ForceFieldNamesWarning("HSD (HIS)");
        const bool adk = words.back() == "adk_dims.dcd";
        if (adk) {
            EXPECT_EQ(r.err.substr(0, hsd.size()), hsd) << r.err;
        }
        EXPECT_EQ(r.err.find("warning", adk ? hsd.size() : 0), std::string::npos) << words[0] << ": " << r.err;
    };
    auto outputs = [](const tvtest::TempDir& work) {
        Files files = FilesIn(work.str());
        for (const char* net : {"1a8o.vgr", "adk_open.vgr"}) {
            EXPECT_EQ(files.count(net), 1u) << net;
            files[net] = "";
        }
        return files;
    };
    // As the machine is: the shared calculation of the structure and -psg
    // over it (made once in a run of the suite), -paths after it, and the
    // trajectory's calculation.
    const std::string psgMade = tvtest::PlainRunOver1a8o(psg);
    ASSERT_FALSE(psgMade.empty());
    const tvtest::RunResult psgSaid = tvtest::PlainResult(psgMade);
    ASSERT_EQ(psgSaid.status, 0) << psgSaid.err;
    EXPECT_EQ(psgSaid.err.find("warning"), std::string::npos) << psgSaid.err;
    tvtest::TempDir plain;
    tvtest::CopyFiles(psgMade + "/files", plain.str());
    PutShortTrajectory(plain);
    for (const auto& words : {paths, trajectory}) ASSERT_NO_FATAL_FAILURE(run(words, plain.str(), 0, {}, 0));
    const Files expected = outputs(plain);
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.name);
        tvtest::TempDir work;
        copyInputs(work);
        for (const auto& words : sequence)
            ASSERT_NO_FATAL_FAILURE(run(words, work.str(), c.limit, c.env, c.closeRange));
        EXPECT_TRUE(outputs(work) == expected) << "the outputs differ from those made as the machine is";
    }
}

// A program that cannot be started says why: zendok that may not be run,
// gnuplot that may not be run (the drawing is skipped with its warning).
TEST(RunChildren, AProgramThatCannotStartSaysWhy)
{
    tvtest::TempDir work, bin;
    fs::copy_file(kData + "/1a8o.pdb", work.file("1a8o.pdb"));
    const std::string zendok = bin.file("zendok");
    tvtest::WriteAll(zendok, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(zendok.c_str(), 0644), 0);
    const tvtest::RunResult calc = tvtest::Tarvelix({"-zendok", zendok, "-calc", "-pdb", "1a8o.pdb"}, work.str());
    EXPECT_EQ(calc.status, 1);
    EXPECT_EQ(calc.err, "error: unable to run zendok: " + zendok + ": Permission denied\n");

    const tvtest::TempDir& net = work;
    ASSERT_EQ(tvtest::Tarvelix({"-calc", "-pdb", "1a8o.pdb"}, net.str()).status, 0);
    const std::string gnuplot = bin.file("gnuplot");
    tvtest::WriteAll(gnuplot, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(gnuplot.c_str(), 0644), 0);
    const tvtest::RunResult psg = RunBoundedUnder({"-psg", "1a8o.vgr"}, net.str(), 0, {{"PATH", bin.str()}});
    EXPECT_EQ(psg.status, 0) << psg.err;
    EXPECT_EQ(psg.err, "warning: unable to draw 1a8o_corrpairs_dist.png: gnuplot cannot be started (Permission "
                       "denied)\n");
}

// A program copied without its guardian starts nothing: it says that the
// guardian is missing beside it, never running another build's in its place,
// and writes nothing.
TEST(RunChildren, AProgramCopiedAloneSaysItsGuardianIsMissing)
{
    tvtest::TempDir work, bin;
    fs::copy_file(kData + "/1a8o.pdb", work.file("1a8o.pdb"));
    const std::string copy = bin.file("tarvelix");
    fs::copy_file(TV_TARVELIX_BIN, copy);
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    const tvtest::RunResult calc = tvtest::RunWithin({copy, "-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "1a8o.pdb"},
                                                     work.str(), std::chrono::seconds(120));
    EXPECT_EQ(calc.status, 1);
    EXPECT_EQ(calc.err, std::string("error: unable to run zendok: ") + TV_ZENDOK_BIN +
                            ": the guardian tarvelix-guard is missing beside " + copy + "\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(work.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"1a8o.pdb"});
}

}  // namespace
