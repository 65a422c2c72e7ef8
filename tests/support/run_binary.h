// Test support: run a built binary in a directory and capture what it prints,
// and scratch directories that remove themselves.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/processes.h"

extern char** environ;

namespace tvtest {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
    bool bTimedOut = false;  // RunWithin: killed at its bound
};

// The words put before every program that Start starts: a launcher that
// runs it as on an older kernel (tests/shim/old_kernel and its profile).
// Empty, unless TV_TEST_PROFILE names a profile (a run of test programs as
// on an older kernel) or a test sets them for a while (WithLauncher).
inline std::vector<std::string>& LauncherWords()
{
    static std::vector<std::string> words = [] {
        std::vector<std::string> w;
#ifdef TV_OLD_KERNEL
        if (const char* profile = std::getenv("TV_TEST_PROFILE"); profile != nullptr && *profile != '\0')
            w = {TV_OLD_KERNEL, profile};
#endif
        return w;
    }();
    return words;
}

// Starts every program through the given launcher words for the life of
// the object.
class WithLauncher {
public:
    explicit WithLauncher(std::vector<std::string> words) : saved_(LauncherWords())
    {
        LauncherWords() = std::move(words);
    }
    ~WithLauncher() { LauncherWords() = saved_; }
    WithLauncher(const WithLauncher&) = delete;
    WithLauncher& operator=(const WithLauncher&) = delete;

private:
    std::vector<std::string> saved_;
};

class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tvtest-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The first executable `name` in the directories of the ':'-separated list
// `dirs`, "" when there is none.
inline std::string FindIn(const std::string& dirs, const std::string& name)
{
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string path = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(path.c_str(), X_OK) == 0) return path;
        at = end + 1;
    }
    return "";
}

// The first executable `name` on PATH, "" when there is none.
inline std::string FindOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    return FindIn(path != nullptr ? path : "", name);
}

// Starts argv[0] (a path) with the given arguments in directory cwd, standard
// input from /dev/null, standard output and error into the two files; returns
// its pid, or -1 when it could not be started.
inline pid_t Start(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outPath,
                   const std::string& errPath)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = LauncherWords();
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& a : words) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = 0;
    {
        InDirectory in(cwd);
        rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for a program started by Start: its exit status, or 128 + signal.
inline int WaitFor(pid_t pid)
{
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs argv[0] (a path) with the given arguments in directory cwd; stdin is
// /dev/null. Standard output and error are captured through files so that
// nothing can block on a full pipe.
inline RunResult Run(const std::vector<std::string>& argv, const std::string& cwd)
{
    TempDir io;
    std::string outPath = io.file("out"), errPath = io.file("err");
    RunResult r;
    const pid_t pid = Start(argv, cwd, outPath, errPath);
    if (pid < 0) return r;
    r.status = WaitFor(pid);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    return r;
}

// Kills a started program and every process below it (a program it started
// in a group of its own included), all found before the first is killed.
inline void KillTree(pid_t top)
{
    std::multimap<pid_t, pid_t> children;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        children.emplace(ParentOf(pid), pid);
    }
    std::vector<pid_t> tree{top};
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it) tree.push_back(it->second);
    }
    for (const pid_t pid : tree) ::kill(pid, SIGKILL);
}

// Waits for the started program `pid` for at most `bound`; one still
// running then is killed with everything below it (bTimedOut). Its exit
// status, or 128 + signal number; none when it cannot be waited for.
inline std::optional<int> WaitWithin(pid_t pid, std::chrono::seconds bound, bool& bTimedOut)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int st = 0;
    for (pid_t got; (got = waitpid(pid, &st, WNOHANG)) != pid;) {
        if (got < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline) {
            KillTree(pid);
            waitpid(pid, &st, 0);
            bTimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Run, for at most `bound`: a program still running then is killed with
// everything below it, and the result says so (bTimedOut, a line on err).
// A bound that only catches a hang, never a timing.
inline RunResult RunWithin(const std::vector<std::string>& argv, const std::string& cwd, std::chrono::seconds bound)
{
    TempDir io;
    const std::string outPath = io.file("out"), errPath = io.file("err");
    RunResult r;
    const pid_t pid = Start(argv, cwd, outPath, errPath);
    if (pid < 0) return r;
    const std::optional<int> status = WaitWithin(pid, bound, r.bTimedOut);
    if (!status) return r;
    r.status = *status;
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    if (r.bTimedOut) r.err += "\n(killed: still running after " + std::to_string(bound.count()) + " s)\n";
    return r;
}

// Whether this process is a test child that has given up root for the
// ordinary user (set by RunUnprivileged).
inline bool& InWorkerRun()
{
    static bool bWorker = false;
    return bWorker;
}

// The private directory (under /tmp, owned by the user nobody) holding
// copies of the two built programs and their guardian, made the first time
// root asks for it: a clone may sit in a directory that other users cannot
// enter (root's home, a 0700 mktemp directory), so a run as the ordinary user
// starts the copies. Removed when the test program ends; "" when it cannot be
// made or the process is not root.
inline const std::string& WorkerProgramDir()
{
    static const std::string dir = [] {
        if (geteuid() != 0) return std::string();
        // Under /tmp, not TMPDIR: tests point TMPDIR at directories they check.
        std::string tmpl = "/tmp/tvworker-XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) return std::string();
        namespace fs = std::filesystem;
        std::error_code ec;
        for (const char* built : {TV_TARVELIX_BIN, TV_ZENDOK_BIN, TV_GUARD_BIN}) {
            const fs::path copy = fs::path(tmpl) / fs::path(built).filename();
            // A hard link is enough where it can be had (the program's own
            // mode lets anyone run it); else a copy.
            fs::create_hard_link(built, copy, ec);
            if (ec) {
                ec.clear();
                fs::copy_file(built, copy, ec);
            }
            if (ec || chmod(copy.c_str(), 0755) != 0) {
                fs::remove_all(tmpl, ec);
                return std::string();
            }
        }
        if (chmod(tmpl.c_str(), 0700) != 0 || chown(tmpl.c_str(), 65534, 65534) != 0) {
            fs::remove_all(tmpl, ec);
            return std::string();
        }
        static const std::string removeAtExit = tmpl;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return tmpl;
    }();
    return dir;
}

// The copy in WorkerProgramDir of a built program, which a run as the
// ordinary user can start (a row naming "-zendok PATH" for such a run); the
// built program itself when no copy could be had.
inline std::string WorkerProgram(const std::string& built)
{
    const std::string& dir = WorkerProgramDir();
    if (dir.empty()) return built;
    return dir + "/" + std::filesystem::path(built).filename().string();
}

// The program a run of this process starts: the built one, or its copy in a
// run as the ordinary user.
inline std::string ProgramToRun(const std::string& built)
{
    return InWorkerRun() ? WorkerProgram(built) : built;
}

// Runs tarvelix with the given words in cwd.
inline RunResult Tarvelix(const std::vector<std::string>& words, const std::string& cwd)
{
    std::vector<std::string> argv{ProgramToRun(TV_TARVELIX_BIN)};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv, cwd);
}

inline RunResult Zendok(const std::vector<std::string>& words, const std::string& cwd)
{
    std::vector<std::string> argv{ProgramToRun(TV_ZENDOK_BIN)};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv, cwd);
}

}  // namespace tvtest
