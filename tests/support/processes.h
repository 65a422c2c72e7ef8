// Test support: the processes a test has started, seen through /proc.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tvtest {

// True while the process exists and is not a zombie.
inline bool Alive(pid_t pid)
{
    if (::kill(pid, 0) != 0) return errno != ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state != "Z";
}

// A process that need not be this one's child, held by a descriptor taken
// while it runs (a pidfd), so that its pid used again is never taken for it.
class ProcessWatch {
public:
    explicit ProcessWatch(pid_t pid) : pid_(pid), fd_(OpenPidFd(pid)) {}
    ~ProcessWatch()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;

    // Waits for its end (a zombie has ended) and says whether it came within
    // `bound`: a bound that only catches a hang, not a timing. Without a
    // pidfd (an old kernel), /proc is asked every few milliseconds.
    bool EndsWithin(std::chrono::milliseconds bound) const
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (fd_ < 0) {
                if (!Alive(pid_)) return true;
                if (left.count() <= 0) return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (rc > 0) return true;
            if (rc == 0) return false;
            if (errno != EINTR) return !Alive(pid_);
        }
    }

private:
    // -1 where the kernel (before 5.3) or its headers have no pidfd.
    static int OpenPidFd(pid_t pid)
    {
#ifdef SYS_pidfd_open
        return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
        (void)pid;
        return -1;
#endif
    }

    pid_t pid_;
    int fd_;
};

inline std::string ExeOf(pid_t pid)
{
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The parent of a process, or -1.
inline pid_t ParentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = -1;
    rest >> state >> parent;
    return static_cast<pid_t>(parent);
}

// The process running `exe` that is `top` or below it; -1 when none is.
inline pid_t RunningBelow(pid_t top, const std::string& exe)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (ExeOf(pid) != exe) continue;
        for (pid_t p = pid; p > 1; p = ParentOf(p))
            if (p == top) return pid;
    }
    return -1;
}

// Whether a process of the process group runs: a zombie that nobody has
// reaped yet counts as ended.
inline bool GroupRuns(pid_t group)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(it->path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        long parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z") return true;
    }
    return false;
}


// Waits for the end of every process of the group, for at most `seconds` (a
// bound that only catches a group that never ends); true when it ended.
inline bool GroupEndsWithin(pid_t group, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (GroupRuns(group)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tvtest
