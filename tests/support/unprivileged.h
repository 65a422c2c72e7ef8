// Test support: work done as an ordinary user. Permission checks cannot be
// seen as root, who may write any file; the tests run as root here and in
// CI, so the work runs in a forked child that gives up root for the user
// nobody (65534) first. A run that is not root needs no change of user.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

#include "support/run_binary.h"

namespace tvtest {

inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

struct UnprivilegedResult {
    bool bRan = false;     // false: no ordinary user could be had (sWhy tells why)
    std::string sWhy;
    std::string sOut;      // what the work returned, or "exception: " and its text
};

// Gives a file or directory that root made to the user the work runs as.
inline bool GiveToWorker(const std::string& path)
{
    if (geteuid() != 0) return true;
    return chown(path.c_str(), kNobodyUid, kNobodyGid) == 0;
}

// Runs work in a forked child as an ordinary user and hands back the text
// it returns. The child ends with _exit and never returns into the test.
// Its real user id is realUid (another than the effective nobody: a
// program run set-user-id, or under setpriv --ruid).
inline UnprivilegedResult RunUnprivileged(const std::function<std::string()>& work, uid_t realUid = kNobodyUid)
{
    UnprivilegedResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.sWhy = "no pipe";
        return result;
    }
    // The built programs may lie where the ordinary user cannot reach them:
    // their copies are made now, while this process may still read them.
    WorkerProgramDir();
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        result.sWhy = "no fork";
        return result;
    }
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        char status = 'R';
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 ||
             setresuid(realUid, kNobodyUid, kNobodyUid) != 0 || geteuid() == 0)) {
            status = 'S';
            out = "cannot change to user 65534";
        } else {
            InWorkerRun() = true;
            try {
                out = work();
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
        }
        const std::string message = status + out;
        std::size_t done = 0;
        while (done < message.size()) {
            const ssize_t n = write(fds[1], message.data() + done, message.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string message;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (message.empty()) {
        result.sWhy = "the child ended without a word";
        return result;
    }
    if (message[0] == 'S') {
        result.sWhy = message.substr(1);
        return result;
    }
    result.bRan = true;
    result.sOut = message.substr(1);
    return result;
}

}  // namespace tvtest
