#include "lifecycle/boundary.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <stdexcept>
#include <string>

#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "lifecycle/interrupt.h"
#include "lifecycle/process.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/scratch.h"

namespace {

// Standard output as std::cout writes it: through stdio as before (the same
// buffer that a child's start flushes), keeping the system's reason for the
// first write that failed, which stdio forgets by the time the run ends.
class ReasonKeepingOutput : public std::streambuf {
public:
    int Reason() const { return reason_.load(); }
    void Forget() { reason_.store(0); }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (std::fputc(traits_type::to_char_type(c), stdout) == EOF) return Failed(traits_type::eof());
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        const std::size_t done = std::fwrite(s, 1, static_cast<std::size_t>(n), stdout);
        if (done < static_cast<std::size_t>(n)) Failed(0);
        return static_cast<std::streamsize>(done);
    }
    int sync() override { return std::fflush(stdout) == 0 ? 0 : Failed(-1); }

private:
    // Writes may come from several threads; the first failure's reason stays.
    template <class T>
    T Failed(T result)
    {
        int none = 0;
        reason_.compare_exchange_strong(none, errno);
        return result;
    }
    std::atomic<int> reason_{0};
};

// Never destroyed: std::cout is flushed through it after every other static
// object of the program has gone, at the very end of the process.
ReasonKeepingOutput& StandardOutput()
{
    static ReasonKeepingOutput* const buffer = new ReasonKeepingOutput;
    return *buffer;
}

// std::cout writes through StandardOutput from the first run on; each run
// starts without the reason of an earlier one.
void KeepStandardOutputReasons()
{
    static std::once_flag installed;
    std::call_once(installed, [] { std::cout.rdbuf(&StandardOutput()); });
    StandardOutput().Forget();
}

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
    if (err == 0) err = StandardOutput().Reason();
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
    // A claim of the run found lost ends it as a signal would, with its
    // line, unless the run's own thread has taken that line already: it
    // ends the run itself, saying it.
    if (!RunJournalCommitted() && RunJournalLostAClaim()) {
        bool bTakenBefore = false;
        const std::string line = TakeClaimFailureLine(bTakenBefore);
        if (line.empty()) return -1;
        RemoveLiveWork();
        std::cerr << line;
        return 1;
    }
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
        // A run that its claims failed ends with their line, whatever step
        // met the failure first (a write refused, a file that could not be
        // opened), and with that line alone.
        bool bTakenBefore = false;
        const std::string line = TakeClaimFailureLine(bTakenBefore);
        RemoveLiveWork();
        if (bTakenBefore) WaitForInterruptExit();
        if (line.empty()) return report(error);
        std::cout.flush();
        std::cerr << line << std::flush;
        return 1;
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
    const int ended = RunAtErrorBoundary(
        [&work] {
            WatchSignals();
            StartOfRun();
            KeepStandardOutputReasons();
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
    SettleSignals();
    return ended;
}
