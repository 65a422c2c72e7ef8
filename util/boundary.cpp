#include "util/boundary.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "util/atomicfile.h"
#include "util/error.h"
#include "util/interrupt.h"
#include "util/process.h"
#include "util/runjournal.h"
#include "util/scratch.h"

namespace {

// Flushes standard output and throws when any of it was lost, with the
// system's reason where it can still be had.
void CheckStandardOutput()
{
    errno = 0;
    std::cout.flush();
    const int flushErr = errno;
    const bool bLost = std::cout.fail() || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!bLost) return;
    int err = flushErr != 0 ? flushErr : errno;
    if (err == 0) {
        // An earlier write failed and its errno is gone: a pipe whose reader
        // has gone still says so, and so does a descriptor that was never
        // open (`>&-`).
        // (held on /dev/null for reading, as HoldClosedStandardStreams does).
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        const int flags = fcntl(STDOUT_FILENO, F_GETFL);
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) err = EBADF;
        else if (poll(&p, 1, 0) == 1) {
            if ((p.revents & POLLNVAL) != 0) err = EBADF;
            else if ((p.revents & POLLERR) != 0) err = EPIPE;
        }
    }
    throw std::runtime_error(std::string("cannot write standard output") +
                             (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
}

// Descriptors 0-2 that are closed are held on /dev/null, opened the other
// way round (standard input for writing, the outputs for reading): no file
// the run opens ever takes their place, and a read or write on them still
// fails with EBADF as it would on a closed descriptor. Returns false when
// /dev/null cannot be opened.
bool HoldClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        const int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held < 0) return false;
        // The lowest free descriptor is this one, as those below it are open.
        if (held != fd) {
            const int moved = dup2(held, fd);
            const int err = errno;
            close(held);
            errno = err;
            if (moved != fd) return false;
        }
    }
    return true;
}

// The signals are watched by one thread for the whole process, started by its
// first run; a later run (a test's next command line) finds it watching.
void WatchSignals()
{
    static std::once_flag started;
    std::call_once(started, [] { StartInterruptWatcher(RemoveLiveWork); });
}

}  // namespace

void RemoveLiveWork()
{
    StopLiveChildren();
    RemoveLiveScratchDirs();
    RemoveLiveTempFiles();
    RollBackRunOutputs();
}

int RunAtErrorBoundary(const std::function<int()>& work, const ErrorReporter& report)
{
    try {
        return EndRunJournal(work());
    } catch (const std::exception& error) {
        RemoveLiveWork();
        return report(error);
    }
}

int RunAtErrorBoundary(const std::function<int()>& work)
{
    return RunAtErrorBoundary(work, [](const std::exception& error) { return ReportError(error); });
}

int RunProgram(const std::function<int()>& work, const ErrorReporter& report)
{
    if (!HoldClosedStandardStreams()) {
        // Nothing else is open yet: a closed standard error takes no file.
        const std::string line = std::string("error: cannot open /dev/null: ") + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t said = write(STDERR_FILENO, line.data(), line.size());
        return 1;
    }
    return RunAtErrorBoundary(
        [&work] {
            WatchSignals();
            // An error that ended an earlier run of this process stopped
            // every child and write after it.
            ResumeChildren();
            ResumeWrites();
            StartRunJournal();
            const int status = work();
            if (status == 0) CheckStandardOutput();
            return status;
        },
        report);
}
