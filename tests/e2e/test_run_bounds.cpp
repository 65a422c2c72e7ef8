// What a run holds and what it leaves: the programs it starts end with it
// however it ends, a closed standard stream never becomes a file of the run,
// and a name swapped under a run is never written through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/stand_in_drawing.h"
#include "support/files.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/unprivileged.h"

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

// Starts tarvelix in cwd with the given standard streams closed (the others:
// /dev/null in, files out) and returns its status; out and err get what it
// wrote on the streams left open.
int RunWithClosed(const std::vector<std::string>& words, const std::string& cwd, const std::vector<int>& closed,
                  std::string& out, std::string& err)
{
    tvtest::TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    std::vector<std::string> argv = {TV_TARVELIX_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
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
        ::execve(args[0], args.data(), environ);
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
    tvtest::TempDir plain;
    fresh(plain);
    std::string out, err;
    ASSERT_EQ(RunWithClosed(calc, plain.str(), {}, out, err), 0) << err;
    // The network records when it was made: the names are compared.
    auto names = [](const std::string& dir) {
        std::vector<std::string> list;
        for (const auto& [name, bytes] : FilesIn(dir)) list.push_back(name);
        return list;
    };
    const std::vector<std::string> written = names(plain.str());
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

}  // namespace
