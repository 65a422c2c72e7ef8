// Test support: run a built binary in a directory and capture what it prints,
// and scratch directories that remove themselves.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.h"

extern char** environ;

namespace tvtest {

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number
    std::string out;
    std::string err;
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
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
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

// Runs tarvelix with the given words in cwd.
inline RunResult Tarvelix(const std::vector<std::string>& words, const std::string& cwd)
{
    std::vector<std::string> argv{TV_TARVELIX_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv, cwd);
}

inline RunResult Zendok(const std::vector<std::string>& words, const std::string& cwd)
{
    std::vector<std::string> argv{TV_ZENDOK_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return Run(argv, cwd);
}

}  // namespace tvtest
