#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <map>
#include <system_error>
#include <thread>

#include "util/error.h"
#include "util/interrupt.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            Close();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void Close()
    {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Moves a descriptor above the three standard ones (keeping close-on-exec), so
// that dup2 onto 0, 1 or 2 in the child never meets a descriptor already there.
bool LiftAboveStdio(Fd& fd)
{
    if (fd.get() > 2) return true;
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return false;
    fd = Fd(lifted);
    return true;
}

// A pipe whose two ends are closed on exec: children spawned at the same time
// by other threads never inherit them, so every reader sees its end of file.
bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = Fd(fds[0]);
    writeEnd = Fd(fds[1]);
    return LiftAboveStdio(readEnd) && LiftAboveStdio(writeEnd);
}

std::string ErrnoText(int err)
{
    return std::generic_category().message(err);
}

// The lifeline of this process, made on first use and kept open until the
// process ends. Both ends are closed on exec and lie above kLifelineFd, so
// that a child gets the read end only through its own dup2 onto kLifelineFd
// (which a dup2 onto the same number would not clear close-on-exec for).
struct Lifeline {
    int readEnd = -1;
    int writeEnd = -1;
    int err = 0;  // why it could not be made
};

Lifeline MakeLifeline()
{
    Lifeline l;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        l.err = errno;
        return l;
    }
    l.readEnd = ::fcntl(fds[0], F_DUPFD_CLOEXEC, kLifelineFd + 1);
    l.writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kLifelineFd + 1);
    l.err = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    if (l.readEnd < 0 || l.writeEnd < 0) {
        if (l.readEnd >= 0) ::close(l.readEnd);
        if (l.writeEnd >= 0) ::close(l.writeEnd);
        l.readEnd = l.writeEnd = -1;
    } else {
        l.err = 0;
    }
    return l;
}

// The lifeline of the calling process: a copy made by fork that starts
// programs of its own makes its own lifeline (and lets go of the one it
// inherited, which is its parent's), so that its programs end with it.
const Lifeline& ProcessLifeline()
{
    static std::mutex mutex;
    static Lifeline line;
    static pid_t owner = 0;
    std::lock_guard<std::mutex> lock(mutex);
    if (owner != ::getpid()) {
        if (line.readEnd >= 0) ::close(line.readEnd);
        if (line.writeEnd >= 0) ::close(line.writeEnd);
        line = MakeLifeline();
        owner = ::getpid();
    }
    return line;
}

// The children alive right now: for each guardian (the process this one
// starts and waits for) the program it runs, the leader of its own process
// group; and whether the process is being stopped by a signal (then no new
// child is started).
struct ChildRegistry {
    std::mutex mutex;
    std::map<pid_t, pid_t> groups;
    bool bStopping = false;
};

ChildRegistry& Children()
{
    static ChildRegistry registry;
    return registry;
}

int DecodeWaitStatus(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return kProcessNotStarted;
}

// Blocks SIGPIPE on the calling thread while it writes into a child's
// standard input, so that a child that stops reading gives EPIPE instead of
// ending tarvelix; a SIGPIPE raised meanwhile is taken off again before the
// old mask comes back.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigemptyset(&pipeSet_);
        sigaddset(&pipeSet_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet_, &oldMask_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigPipeGuard()
    {
        if (raised_ && !wasPending_) {
            timespec zero{0, 0};
            while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    SigPipeGuard(const SigPipeGuard&) = delete;
    SigPipeGuard& operator=(const SigPipeGuard&) = delete;
    const sigset_t& oldMask() const { return oldMask_; }
    void NoteRaised() { raised_ = true; }

private:
    sigset_t pipeSet_;
    sigset_t oldMask_;
    bool wasPending_ = false;
    bool raised_ = false;
};

// Feeds the input and drains the outputs until all three pipes are closed.
// With a deadline, stops at it and returns false with the pipes left open.
bool PumpPipes(Fd& inW, const std::string* input, Fd& outR, std::string* out, Fd& errR,
               std::string* err, SigPipeGuard& guard, const std::optional<Clock::time_point>& deadline)
{
    std::size_t offset = 0;
    if (inW.open()) {
        int flags = ::fcntl(inW.get(), F_GETFL);
        if (flags >= 0) ::fcntl(inW.get(), F_SETFL, flags | O_NONBLOCK);
        if (input == nullptr || input->empty()) inW.Close();
    }
    char buf[65536];
    while (inW.open() || outR.open() || errR.open()) {
        pollfd pfd[3];
        int n = 0;
        int inIdx = -1, outIdx = -1, errIdx = -1;
        if (inW.open()) {
            inIdx = n;
            pfd[n++] = pollfd{inW.get(), POLLOUT, 0};
        }
        if (outR.open()) {
            outIdx = n;
            pfd[n++] = pollfd{outR.get(), POLLIN, 0};
        }
        if (errR.open()) {
            errIdx = n;
            pfd[n++] = pollfd{errR.get(), POLLIN, 0};
        }
        int waitMs = -1;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            if (left <= 0) return false;
            waitMs = static_cast<int>(std::min<long long>(left, 1000));
        }
        int ready = ::poll(pfd, static_cast<nfds_t>(n), waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;  // cannot wait on the pipes any more: give up on them
        }
        if (ready == 0) continue;
        if (inIdx >= 0 && pfd[inIdx].revents != 0) {
            std::size_t chunk = std::min<std::size_t>(input->size() - offset, sizeof(buf));
            ssize_t w = ::write(inW.get(), input->data() + offset, chunk);
            if (w > 0) {
                offset += static_cast<std::size_t>(w);
                if (offset == input->size()) inW.Close();
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // not ready after all: poll again
            } else {
                if (w < 0 && errno == EPIPE) guard.NoteRaised();
                inW.Close();  // the child stopped reading; the rest is dropped
            }
        }
        auto drain = [&buf](int idx, pollfd* fds, Fd& fd, std::string* sink) {
            if (idx < 0 || fds[idx].revents == 0) return;
            ssize_t r = ::read(fd.get(), buf, sizeof(buf));
            if (r > 0) {
                sink->append(buf, static_cast<std::size_t>(r));
            } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // nothing after all
            } else {
                fd.Close();  // end of file, or an error that ends the reading alike
            }
        };
        drain(outIdx, pfd, outR, out);
        drain(errIdx, pfd, errR, err);
    }
    return true;
}

// Waits for the guardian; with a deadline, kills the program's group when it
// is reached.
pid_t WaitChild(pid_t pid, pid_t group, int& st, const std::optional<Clock::time_point>& deadline, bool& timedOut)
{
    pid_t w;
    if (deadline) {
        while (true) {
            w = ::waitpid(pid, &st, WNOHANG);
            if (w != 0 && !(w < 0 && errno == EINTR)) return w;
            if (timedOut || Clock::now() >= *deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        timedOut = true;
        ::kill(-group, SIGKILL);
    }
    do {
        w = ::waitpid(pid, &st, 0);
    } while (w < 0 && errno == EINTR);
    return w;
}

// The pipes of one child; an end stays closed when its stream is not fed or
// captured.
struct ChildPipes {
    Fd inR, inW, outR, outW, errR, errW;
};

bool MakeChildPipes(const ProcessSpec& spec, ChildPipes& p)
{
    return !((spec.input && !MakePipe(p.inR, p.inW)) || (spec.bCaptureOut && !MakePipe(p.outR, p.outW)) ||
             (spec.bCaptureErr && !MakePipe(p.errR, p.errW)));
}

// What the child needs after fork, all made before it: the child of a
// process with threads may only make system calls until it runs the program.
struct SpawnPlan {
    std::string program;             // the file to run, found on PATH beforehand
    std::vector<char*> args;
    char** env = nullptr;
    const char* workDir = nullptr;   // null: stay where we are
    std::vector<std::pair<int, int>> moves;  // (our descriptor, the child's number)
    sigset_t defaults;               // signals the program gets at their default action
    int lifelineRead = -1;
    int reportWrite = -1;            // the guardian's and program's reports to us
    bool bEndsItself = false;        // the program watches the lifeline itself: given
                                     // time to end on its own before it is killed
};

// How long a program that watches the lifeline itself has to end on its own
// once the lifeline has ended, before its guardian kills its group.
constexpr int kOwnEndSeconds = 10;

// One report on the report pipe: the program's pid ('P'), why the guardian
// could not start it ('E'), or why it could not be run ('X'). Written in one
// write, far below PIPE_BUF.
struct SpawnReport {
    char kind;
    int value;
};

void Report(int fd, char kind, int value)
{
    const SpawnReport r{kind, value};
    while (::write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

// Tells the run why the program could not be run (errno) and ends the copy.
[[noreturn]] void CannotRun(int report)
{
    Report(report, 'X', errno);
    ::_exit(kProcessNotStarted);
}

// Gives the signal its default action.
void SetDefaultAction(int sig)
{
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
}

// The program: a group of its own, ended when its guardian ends, its
// descriptors in place, the signals as a new program expects them.
[[noreturn]] void RunPlannedProgram(const SpawnPlan& plan, pid_t guardian)
{
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != guardian) ::_exit(kProcessNotStarted);
    // The report pipe first goes above every number a descriptor moves to.
    constexpr int kAbove = 64;
    const int report = ::fcntl(plan.reportWrite, F_DUPFD_CLOEXEC, kAbove);
    if (report < 0) ::_exit(kProcessNotStarted);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP && sigismember(&plan.defaults, sig) == 1) SetDefaultAction(sig);
    SetDefaultAction(SIGCHLD);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Every descriptor first goes above all the numbers it may be moved to,
    // so that no move overwrites a descriptor still to be moved.
    std::pair<int, int> lifted[8];
    int count = 0;
    for (const auto& [from, to] : plan.moves) {
        const int fd = ::fcntl(from, F_DUPFD_CLOEXEC, kAbove);
        if (fd < 0) CannotRun(report);
        lifted[count++] = {fd, to};
    }
    int highest = 2;
    for (int i = 0; i < count; ++i) {
        if (::dup2(lifted[i].first, lifted[i].second) < 0) CannotRun(report);
        highest = std::max(highest, lifted[i].second);
    }
    if (plan.workDir != nullptr && ::chdir(plan.workDir) != 0) CannotRun(report);
    // Nothing else of ours but the report pipe, which the start closes.
    for (int fd = 3; fd < highest; ++fd) {
        bool bTarget = false;
        for (int i = 0; i < count; ++i) bTarget = bTarget || lifted[i].second == fd;
        if (!bTarget) ::close(fd);
    }
    ::close_range(static_cast<unsigned>(highest) + 1, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    ::execve(plan.program.c_str(), plan.args.data(), plan.env);
    CannotRun(report);
}

void NoteChildEnded(int) {}

// fork without the handlers libraries register for it: the copy only makes
// system calls until it runs a program or ends, and a handler of a library
// (a thread pool stopped and started again around every fork) would cost
// every start.
pid_t ForkBare()
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    return ::_Fork();
#else
    return ::fork();
#endif
}

// The guardian, a copy of this process that holds only the lifeline's read
// end: it starts the program, waits for it and ends as it ended (the same
// status, or killed by the same signal); when the lifeline reaches its end
// of file first (this process has ended, however it ended), it kills the
// program's whole group. So no program outlives the run that started it.
[[noreturn]] void GuardProgram(const SpawnPlan& plan)
{
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction note{};
    note.sa_handler = NoteChildEnded;
    sigemptyset(&note.sa_mask);
    ::sigaction(SIGCHLD, &note, nullptr);
    const pid_t self = ::getpid();
    const pid_t child = ForkBare();
    if (child == 0) RunPlannedProgram(plan, self);
    if (child < 0) {
        Report(plan.reportWrite, 'E', errno);
        ::_exit(kProcessNotStarted);
    }
    ::setpgid(child, child);
    Report(plan.reportWrite, 'P', child);
    const int line = plan.lifelineRead;
    if (line > 0) ::close_range(0, static_cast<unsigned>(line) - 1, 0);
    ::close_range(static_cast<unsigned>(line) + 1, ~0U, 0);
    sigset_t waitMask = all;
    sigdelset(&waitMask, SIGCHLD);
    bool bKilled = false, bOwnEnd = false;
    int st = 0;
    while (true) {
        const pid_t w = ::waitpid(child, &st, bKilled ? 0 : WNOHANG);
        if (w == child) break;
        if (w < 0 && errno != EINTR) ::_exit(kProcessNotStarted);
        if (bKilled) continue;
        if (bOwnEnd) {
            // Its own end is due: a SIGCHLD, or the time is up.
            const timespec grace{kOwnEndSeconds, 0};
            if (::ppoll(nullptr, 0, &grace, &waitMask) == 0) {
                ::kill(-child, SIGKILL);
                bKilled = true;
            }
            continue;
        }
        pollfd p{line, POLLIN, 0};
        if (::ppoll(&p, 1, nullptr, &waitMask) <= 0) continue;
        char c;
        const ssize_t n = ::read(line, &c, 1);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            // A program that watches the lifeline itself ends on its own
            // first, as it does on SIGTERM.
            bOwnEnd = plan.bEndsItself;
            bKilled = !bOwnEnd;
            if (bKilled) ::kill(-child, SIGKILL);
        }
    }
    if (WIFEXITED(st)) ::_exit(WEXITSTATUS(st));
    const int sig = WIFSIGNALED(st) ? WTERMSIG(st) : SIGKILL;
    const struct rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    SetDefaultAction(sig);
    ::kill(self, sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::_exit(128 + sig);
}

// The program to start: a relative program path names a file seen from our
// own directory, not from the child's working directory; a bare name is
// looked up on our PATH, as posix_spawnp does. False with errno set when
// there is no such program.
bool FindProgram(const ProcessSpec& spec, std::string& program)
{
    program = spec.argv[0];
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    if (program.find('/') != std::string::npos) {
        if (!spec.sWorkDir.empty() && program[0] != '/') {
            std::error_code ec;
            std::filesystem::path here = std::filesystem::current_path(ec);
            if (!ec) program = (here / program).string();
        }
        return true;
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    int err = ENOENT;
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(begin, end - begin);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
        struct stat st{};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (::access(candidate.c_str(), X_OK) == 0) {
                program = candidate;
                return true;
            }
            err = EACCES;
        }
        begin = end + 1;
    }
    errno = err;
    return false;
}

// The signals a program starts with at their default action: those this
// process watches or ignores.
sigset_t DefaultSignals()
{
    sigset_t defaults = WatchedSignals();
    const sigset_t ignored = IgnoredSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) sigaddset(&defaults, sig);
    return defaults;
}

// Our environment, with the variables this run sets in place of ours; empty
// when the run sets none (the child gets ours as it is). The entries point
// into `envSet` and into our environment.
std::vector<char*> ChildEnvironment(const ProcessSpec& spec, std::vector<std::string>& envSet)
{
    std::vector<char*> env;
    if (spec.vEnv.empty()) return env;
    for (const auto& [name, value] : spec.vEnv) envSet.push_back(name + "=" + value);
    for (char** e = environ; *e != nullptr; ++e) {
        bool replaced = false;
        for (const auto& [name, value] : spec.vEnv)
            replaced = replaced || (std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=');
        if (!replaced) env.push_back(*e);
    }
    for (auto& v : envSet) env.push_back(v.data());
    env.push_back(nullptr);
    return env;
}

// Reads the next report of the guardian or the program; false at the end
// of the pipe.
bool ReadReport(int fd, SpawnReport& r)
{
    while (true) {
        const ssize_t n = ::read(fd, &r, sizeof r);
        if (n == static_cast<ssize_t>(sizeof r)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Starts the guardian and lists it with the program's group in one step, so
// that a signal handled meanwhile either finds the child listed or keeps it
// from starting. Returns 0 with pid (the guardian) and group set, or the
// errno of the failure.
int SpawnListed(pid_t& pid, pid_t& group, SpawnPlan& plan, Fd& reportRead, Fd& reportWrite)
{
    std::unique_lock<std::mutex> lock(Children().mutex);
    if (Children().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    pid = ForkBare();
    if (pid == 0) GuardProgram(plan);
    if (pid < 0) return errno;
    reportWrite.Close();
    SpawnReport r{};
    int err = 0;
    group = 0;
    if (!ReadReport(reportRead.get(), r)) err = ECHILD;
    else if (r.kind == 'P') group = r.value;
    else err = r.value;
    if (group > 0) Children().groups.emplace(pid, group);
    return err;
}

// Takes an ended child off the list. A child killed on the way out is not
// reported as failed: the signal-watching thread ends the process.
void UnlistChild(pid_t pid)
{
    std::unique_lock<std::mutex> lock(Children().mutex);
    Children().groups.erase(pid);
    if (Children().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
}

}  // namespace

ProcessResult RunProcess(const ProcessSpec& spec)
{
    ProcessResult res;
    if (spec.argv.empty()) {
        res.sStartError = "empty command line";
        return res;
    }

    // Every child is guarded through the lifeline, which ends with us.
    if (ProcessLifeline().readEnd < 0) {
        res.bSetupFailed = true;
        res.sStartError = "unable to make pipes: " + ErrnoText(ProcessLifeline().err);
        return res;
    }
    ChildPipes pipes;
    Fd reportRead, reportWrite;
    if (!MakeChildPipes(spec, pipes) || !MakePipe(reportRead, reportWrite)) {
        res.bSetupFailed = true;
        res.sStartError = "unable to make pipes: " + ErrnoText(errno);
        return res;
    }
    SpawnPlan plan;
    if (!FindProgram(spec, plan.program)) {
        res.sStartError = ErrnoText(errno);
        return res;
    }
    plan.args.reserve(spec.argv.size() + 1);
    for (const auto& a : spec.argv) plan.args.push_back(const_cast<char*>(a.c_str()));
    plan.args.push_back(nullptr);
    std::vector<std::string> envSet;
    std::vector<char*> env = ChildEnvironment(spec, envSet);
    plan.env = env.empty() ? environ : env.data();
    if (!spec.sWorkDir.empty()) plan.workDir = spec.sWorkDir.c_str();
    if (pipes.inR.open()) plan.moves.emplace_back(pipes.inR.get(), 0);
    if (pipes.outW.open()) plan.moves.emplace_back(pipes.outW.get(), 1);
    if (pipes.errW.open()) plan.moves.emplace_back(pipes.errW.get(), 2);
    // The child gets its three standard streams, the lifeline's read end and
    // the handed descriptor when asked for, and nothing else of ours.
    if (spec.bLifeline) plan.moves.emplace_back(ProcessLifeline().readEnd, kLifelineFd);
    if (spec.iHandedFd >= 0) plan.moves.emplace_back(spec.iHandedFd, kHandedFd);
    plan.defaults = DefaultSignals();
    plan.lifelineRead = ProcessLifeline().readEnd;
    plan.bEndsItself = spec.bLifeline;
    plan.reportWrite = reportWrite.get();
    // SIGPIPE is blocked from here until the input is written.
    SigPipeGuard guard;

    // What we printed so far comes before anything the child prints.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = 0, group = 0;
    int rc = SpawnListed(pid, group, plan, reportRead, reportWrite);
    // The child's ends belong to the child now.
    pipes.inR.Close();
    pipes.outW.Close();
    pipes.errW.Close();
    // The program reports only when it could not be run; the pipe ends once
    // it runs.
    SpawnReport report{};
    if (rc == 0 && ReadReport(reportRead.get(), report) && report.kind == 'X') rc = report.value;
    reportRead.Close();
    if (rc != 0) {
        res.sStartError = ErrnoText(rc);
        if (pid > 0) {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            UnlistChild(pid);
        }
        return res;
    }
    res.bStarted = true;

    std::optional<Clock::time_point> deadline;
    if (spec.iTimeLimitMs > 0) deadline = Clock::now() + std::chrono::milliseconds(spec.iTimeLimitMs);
    bool timedOut = !PumpPipes(pipes.inW, spec.input ? &*spec.input : nullptr, pipes.outR, &res.sOut, pipes.errR,
                               &res.sErr, guard, deadline);
    int st = 0;
    pid_t w = WaitChild(pid, group, st, deadline, timedOut);
    res.bTimedOut = timedOut;
    UnlistChild(pid);
    res.iStatus = (w == pid) ? DecodeWaitStatus(st) : kProcessNotStarted;
    return res;
}

void ResumeChildren()
{
    std::lock_guard<std::mutex> lock(Children().mutex);
    Children().bStopping = false;
}

void StopLiveChildren()
{
    std::map<pid_t, pid_t> groups;
    {
        std::lock_guard<std::mutex> lock(Children().mutex);
        Children().bStopping = true;
        groups = Children().groups;
    }
    // A program's guardian ends as its program ends.
    for (const auto& [pid, group] : groups) ::kill(-group, SIGKILL);
    // Reaped here unless the thread that started the child already did.
    for (const auto& [pid, group] : groups) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string ShellQuote(const std::string& sWord)
{
    static const char* kSafe =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+:,./-";
    if (!sWord.empty() && sWord.find_first_not_of(kSafe) == std::string::npos) return sWord;
    std::string q = "'";
    for (char c : sWord) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += "'";
    return q;
}

std::string CommandLineText(const CommandLine& words)
{
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) line += ' ';
        line += ShellQuote(words[i]);
    }
    return line;
}

namespace {

void ReportNotStarted(const CommandLine& words, const ProcessResult& res)
{
    std::string prog = words.empty() ? std::string() : words[0];
    // One write, so lines of concurrent threads do not mix.
    std::cerr << ("unable to run ``" + prog + "'': " + res.sStartError + "\n") << std::flush;
}

}  // namespace

int RunShellCommand(CommandLine words)
{
    ProcessSpec spec;
    spec.argv = std::move(words);
    ProcessResult res = RunProcess(spec);
    if (!res.bStarted) ReportNotStarted(spec.argv, res);
    return res.iStatus;
}

std::string RunCommandCapture(const CommandLine& words, int* piStatus)
{
    ProcessSpec spec;
    spec.argv = words;
    spec.bCaptureOut = true;
    ProcessResult res = RunProcess(spec);
    if (res.bSetupFailed) {
        Fail("unable to run passed command: " + CommandLineText(words));
    }
    if (!res.bStarted) ReportNotStarted(words, res);
    if (piStatus != nullptr) *piStatus = res.iStatus;
    return res.sOut;
}

void RunJobsInThreads(std::size_t count, const std::function<void(std::size_t)>& job)
{
    std::vector<std::exception_ptr> errors(count);
    auto run = [&job, &errors](std::size_t i) {
        try {
            job(i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads(count);
    std::vector<std::size_t> notThreaded;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            threads[i] = std::thread(run, i);
        } catch (const std::system_error&) {
            notThreaded.push_back(i);  // no thread to be had: run it here instead
        }
    }
    for (std::size_t i : notThreaded) run(i);
    for (auto& t : threads) {
        if (t.joinable()) t.join();
    }
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

std::vector<int> RunCommandsInThreads(const std::vector<CommandLine>& commands)
{
    std::vector<int> statuses(commands.size(), kProcessNotStarted);
    RunJobsInThreads(commands.size(), [&](std::size_t i) { statuses[i] = RunShellCommand(commands[i]); });
    return statuses;
}
