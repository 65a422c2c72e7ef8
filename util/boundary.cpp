#include "util/boundary.h"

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
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (poll(&p, 1, 0) == 1) {
            if ((p.revents & POLLNVAL) != 0) err = EBADF;
            else if ((p.revents & POLLERR) != 0) err = EPIPE;
        }
    }
    throw std::runtime_error(std::string("cannot write standard output") +
                             (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
}

// The signals are watched by one thread for the whole process, started by its
// first run; a later run (a test's next command line) finds it watching.
void WatchSignals()
{
    static std::once_flag started;
    std::call_once(started, [] { StartInterruptWatcher(EndOnSignal); });
}

}  // namespace

void RemoveLiveWork()
{
    StopLiveChildren();
    RemoveLiveScratchDirs();
    RemoveLiveTempFiles();
    RollBackRunOutputs();
}

int EndOnSignal(int sig)
{
    // Said before anything waits for the journal: a commit not yet recorded
    // does not happen, one recorded completes.
    NoteRunInterrupted();
    RemoveLiveWork();
    if (!RunJournalCommitted()) return 128 + sig;
    std::cerr << ("note: the run had committed its outputs when signal " + std::to_string(sig) + " came\n");
    return 0;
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
    return RunAtErrorBoundary(
        [&work] {
            WatchSignals();
            // An error that ended an earlier run of this process stopped
            // every child and write after it.
            ResumeChildren();
            ResumeWrites();
            SetScratchDirTest(IsLiveScratchDir);
            StartRunJournal();
            const int status = work();
            if (status == 0) CheckStandardOutput();
            return status;
        },
        report);
}
