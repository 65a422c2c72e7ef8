// Both programs under an address-space limit (ulimit -v, as cluster
// schedulers set it): a run either completes or ends with one error line
// naming the cause and status 1, in bounded time, leaving no scratch
// directory and no child behind; a failed allocation is never reported as
// a damaged input file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped_network.h"
#include "support/run_binary.h"

namespace {

struct LimitedRun {
    tvtest::RunResult result;
    bool finished = false;   // ended by itself within the time allowed
    bool groupLeft = false;  // some process of its group outlived it
};

// The environment tarvelix gives zendok: OpenBLAS starts with no pool.
const std::vector<std::string> kZendokEnv = {"OPENBLAS_NUM_THREADS=1", "OPENBLAS_THREAD_TIMEOUT=16"};

// Runs argv in cwd as the leader of a process group of its own, its address
// space limited to `limitKb`, TMPDIR set to `tmpDir` and the variables of
// `extraEnv` set; killed (with its group) when still running after `seconds`.
LimitedRun RunLimited(const std::vector<std::string>& argv, const std::string& cwd, long limitKb,
                      const std::string& tmpDir, const std::vector<std::string>& extraEnv = {}, int seconds = 120)
{
    tvtest::TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    std::vector<std::string> env;
    auto overridden = [&](const std::string& e) {
        if (e.rfind("TMPDIR=", 0) == 0) return true;
        for (const auto& x : extraEnv)
            if (e.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.push_back("TMPDIR=" + tmpDir);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    LimitedRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int in = open("/dev/null", O_RDONLY), out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        struct rlimit lim {};
        lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(limitKb) * 1024;
        if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) return run;
    setpgid(pid, pid);
    int st = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(-pid, SIGKILL);
            waitpid(pid, &st, 0);
            run.result.status = -1;
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.finished = true;
    run.result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    run.groupLeft = kill(-pid, 0) == 0;
    if (run.groupLeft) kill(-pid, SIGKILL);
    run.result.out = tvtest::ReadAll(outPath);
    run.result.err = tvtest::ReadAll(errPath);
    return run;
}

// A sanitizer build reserves terabytes of shadow memory: it cannot run under
// an address-space limit at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#define SKIP_WHEN_SANITIZED() \
    if (kSanitized) GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit"

std::vector<std::string> NonEmptyLines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

bool IsEmptyDir(const std::string& dir) { return std::filesystem::is_empty(dir); }

// What every limited run must show: it ended by itself, left no process and
// no scratch directory, and either succeeded or gave 1 with no abort and no
// blame on the input file.
void ExpectCleanEnd(const LimitedRun& run, const std::string& tmpDir, const std::string& what)
{
    SCOPED_TRACE(what);
    ASSERT_TRUE(run.finished) << "still running at the end of its time";
    EXPECT_FALSE(run.groupLeft);
    EXPECT_TRUE(IsEmptyDir(tmpDir));
    if (run.result.status == 0) return;
    // Below what the program and its libraries take to load, nothing of it runs.
    if (run.result.status == 127 && run.result.err.find("error while loading shared libraries") != std::string::npos)
        return;
    EXPECT_EQ(run.result.status, 1) << run.result.err;
    EXPECT_EQ(run.result.err.find("invalid or corrupted"), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("terminate"), std::string::npos) << run.result.err;
    EXPECT_EQ(run.result.err.find("OpenBLAS"), std::string::npos) << run.result.err;
}

// The serials of the CA atoms of a structure, one a line: a selection of one
// atom per residue.
std::string CaSerials(const std::string& pdb)
{
    std::string list;
    std::istringstream in(tvtest::ReadAll(pdb));
    std::string l;
    while (std::getline(in, l))
        if (l.rfind("ATOM  ", 0) == 0 && l.substr(12, 4) == " CA ") list += l.substr(6, 5) + "\n";
    return list;
}

}  // namespace

// zendok's start-up took OpenBLAS's pool of one thread per core, whose
// threads retried their 128 MiB buffers for ever under the limit, and the
// exit waited for them: -conv never ended. It ends now, started as a user
// would start it. Started as tarvelix starts it, the elastic network of a
// small protein completes or reports the lack of memory in one line under
// every limit that lets the program load.
TEST(MemoryLimit, ZendokEndsUnderEveryLimit)
{
    SKIP_WHEN_SANITIZED();
    tvtest::TempDir dir, tmp;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
    // As a user's environment has it, and with a pool of 64 threads asked
    // for (OpenBLAS caps it at the cores): such a pool starts in OpenBLAS's
    // constructor, before main, and on a machine of a dozen cores or more it
    // cannot have its threads under this limit.
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"OPENBLAS_NUM_THREADS=64"}}) {
        const LimitedRun conv = RunLimited({TV_ZENDOK_BIN, "-conv", "-imol", "p.pdb", "-omol", "c.pdb"}, dir.str(),
                                           400000, tmp.str(), env);
        const std::string what = "-conv at 400 MB" + (env.empty() ? std::string() : " with " + env.front());
        ExpectCleanEnd(conv, tmp.str(), what);
        EXPECT_EQ(conv.result.status, 0) << what << ": " << conv.result.err;
    }

    // One representative atom (CA) per residue.
    tvtest::WriteAll(dir.file("list.txt"), CaSerials(dir.file("p.pdb")));
    bool outOfMemory = false, completed = false;
    for (long limitKb : {60000L, 120000L, 200000L, 400000L, 1000000L}) {
        const LimitedRun enm = RunLimited({TV_ZENDOK_BIN, "-nopbc", "-ia", "enm", "--TITLE", "e", "--INTYPE", "kovacs",
                                           "--CORREL", "1-10", "--SELE", "list.txt", "-imol", "p.pdb", "--THREADS", "4"},
                                          dir.str(), limitKb, tmp.str(), kZendokEnv);
        ExpectCleanEnd(enm, tmp.str(), "-ia enm at " + std::to_string(limitKb) + " kB");
        if (enm.result.status == 0) completed = true;
        if (enm.result.status == 1) {
            EXPECT_EQ(NonEmptyLines(enm.result.err).size(), 1u) << enm.result.err;
            if (enm.result.err == "zendok: error: out of memory\n") outOfMemory = true;
        }
    }
    EXPECT_TRUE(outOfMemory);
    EXPECT_TRUE(completed);
}

// A zendok run that factorises nothing (a conversion) never loads the
// numerical libraries: it completes under a limit far below what they take,
// where an elastic network names the lack of memory in one line.
TEST(MemoryLimit, ZendokLoadsTheNumericalLibrariesOnlyToFactorise)
{
    SKIP_WHEN_SANITIZED();
    tvtest::TempDir dir, tmp;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
    constexpr long kLimitKb = 50000;
    const LimitedRun conv =
        RunLimited({TV_ZENDOK_BIN, "-conv", "-imol", "p.pdb", "-omol", "c.pdb"}, dir.str(), kLimitKb, tmp.str());
    ExpectCleanEnd(conv, tmp.str(), "-conv at 50 MB");
    EXPECT_EQ(conv.result.status, 0) << conv.result.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.pdb")));
    // The CA atoms: too many unknowns to be solved densely.
    tvtest::WriteAll(dir.file("list.txt"), CaSerials(dir.file("p.pdb")));
    const LimitedRun enm = RunLimited({TV_ZENDOK_BIN, "-nopbc", "-ia", "enm", "--TITLE", "e", "--INTYPE", "kovacs",
                                       "--CORREL", "1-3", "--SELE", "list.txt", "-imol", "p.pdb"},
                                      dir.str(), kLimitKb, tmp.str());
    ExpectCleanEnd(enm, tmp.str(), "-ia enm at 50 MB");
    EXPECT_EQ(enm.result.status, 1);
    EXPECT_EQ(enm.result.err, "zendok: error: out of memory\n");
}

// tarvelix -calc runs zendok twice (conversion, elastic network) in a
// scratch directory: under every limit it ends, removes the directory and
// names the cause.
TEST(MemoryLimit, CalcEndsUnderEveryLimit)
{
    SKIP_WHEN_SANITIZED();
    tvtest::TempDir dir, tmp;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
    bool failed = false, completed = false;
    for (long limitKb : {40000L, 100000L, 200000L, 400000L, 1000000L}) {
        std::error_code ec;
        std::filesystem::remove(dir.file("p.vgr"), ec);
        const LimitedRun calc = RunLimited({TV_TARVELIX_BIN, "-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", "p.pdb"},
                                           dir.str(), limitKb, tmp.str());
        ExpectCleanEnd(calc, tmp.str(), "-calc at " + std::to_string(limitKb) + " kB");
        if (calc.result.status == 0) completed = true;
        if (calc.result.status == 1) {
            failed = true;
            const std::vector<std::string> lines = NonEmptyLines(calc.result.err);
            ASSERT_FALSE(lines.empty());
            // The cause: tarvelix's own allocation failure, or zendok's first
            // error line under the line naming the failed run.
            const std::string& last = lines.back();
            EXPECT_TRUE(last == "error: out of memory" || (lines.size() == 2 && last.find("error") != std::string::npos))
                << calc.result.err;
            // A zendok that cannot start under the limit is no fault of the structure.
            EXPECT_EQ(calc.result.err.find("Error while processing input molecule"), std::string::npos)
                << calc.result.err;
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(failed);
}

// The network loader turned a failed allocation into "invalid or corrupted
// file": a user was told an intact file was damaged. Swept through the limits
// where loading runs short, every run ends with its one line.
TEST(MemoryLimit, LoadingUnderALimitNeverBlamesTheFile)
{
    SKIP_WHEN_SANITIZED();
    tvtest::TempDir dir, tmp;
    // The network of a shipped structure, as -calc writes it.
    tvtest::CalcNetwork(dir, "1a8o");
    tvtest::WriteAll(dir.file("small.vgr"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr"));
    bool outOfMemory = false;
    for (const char* file : {"1a8o.vgr", "small.vgr"})
        for (long limitKb = 14000; limitKb <= 32000; limitKb += 1000) {
            const LimitedRun run = RunLimited({TV_TARVELIX_BIN, "-psg", file}, dir.str(), limitKb, tmp.str());
            ExpectCleanEnd(run, tmp.str(), std::string(file) + " at " + std::to_string(limitKb) + " kB");
            if (run.result.err == "error: out of memory\n") outOfMemory = true;
        }
    EXPECT_TRUE(outOfMemory);
}
