// Test support: work done in a forked child (a seccomp filter, a limit or
// credentials that must not reach the test process), its text handed back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace tvtest {

// What `work` returned in a child of this process, followed by a line when
// the child did not end normally.
inline std::string SaidInChild(const std::function<std::string()>& work)
{
    int fds[2];
    if (pipe(fds) != 0) return "no pipe\n";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "no fork\n";
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string said = work();
        for (std::size_t at = 0; at < said.size();) {
            const ssize_t n = write(fds[1], said.data() + at, said.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        said += "the child did not end normally\n";
    return said;
}

}  // namespace tvtest
