#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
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
#include <set>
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

const Lifeline& ProcessLifeline()
{
    static const Lifeline line = [] {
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
    }();
    return line;
}

// The children alive right now, each the leader of its own process group,
// and whether the process is being stopped by a signal (then no new child is
// started).
struct ChildRegistry {
    std::mutex mutex;
    std::set<pid_t> pids;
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

// Waits for the child; with a deadline, kills its group when it is reached.
pid_t WaitChild(pid_t pid, int& st, const std::optional<Clock::time_point>& deadline, bool& timedOut)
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
        ::kill(-pid, SIGKILL);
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

void InitFileActions(posix_spawn_file_actions_t& actions, const ChildPipes& p, const ProcessSpec& spec)
{
    posix_spawn_file_actions_init(&actions);
    if (p.inR.open()) posix_spawn_file_actions_adddup2(&actions, p.inR.get(), 0);
    if (p.outW.open()) posix_spawn_file_actions_adddup2(&actions, p.outW.get(), 1);
    if (p.errW.open()) posix_spawn_file_actions_adddup2(&actions, p.errW.get(), 2);
    if (!spec.sWorkDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.sWorkDir.c_str());
    // The child gets its three standard streams, the lifeline's read end
    // when asked for, and nothing else of ours.
    if (spec.bLifeline) posix_spawn_file_actions_adddup2(&actions, ProcessLifeline().readEnd, kLifelineFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, spec.bLifeline ? kLifelineFd + 1 : 3);
}

// The child starts as the leader of a process group of its own (so that it
// and whatever it starts can be stopped together), with no signal blocked
// and the default action for the signals tarvelix blocks or ignores.
void InitSpawnAttributes(posix_spawnattr_t& attr)
{
    posix_spawnattr_init(&attr);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    posix_spawnattr_setsigmask(&attr, &noneBlocked);
    sigset_t defaults = WatchedSignals();
    const sigset_t ignored = IgnoredSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1) sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
}

// The program to start: a relative program path names a file seen from our
// own directory, not from the child's working directory.
std::string ProgramToStart(const ProcessSpec& spec)
{
    std::string program = spec.argv[0];
    if (!spec.sWorkDir.empty() && !program.empty() && program[0] != '/' &&
        program.find('/') != std::string::npos) {
        std::error_code ec;
        std::filesystem::path here = std::filesystem::current_path(ec);
        if (!ec) program = (here / program).string();
    }
    return program;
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

// Starts the child and lists it in one step, so that a signal handled
// meanwhile either finds the child listed or keeps it from starting.
// Returns the posix_spawnp result.
int SpawnListed(pid_t& pid, const std::string& program, const posix_spawn_file_actions_t& actions,
                const posix_spawnattr_t& attr, std::vector<char*>& args, std::vector<char*>& env)
{
    std::unique_lock<std::mutex> lock(Children().mutex);
    if (Children().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), env.empty() ? environ : env.data());
    if (rc == 0) Children().pids.insert(pid);
    return rc;
}

// Takes an ended child off the list. A child killed on the way out is not
// reported as failed: the signal-watching thread ends the process.
void UnlistChild(pid_t pid)
{
    std::unique_lock<std::mutex> lock(Children().mutex);
    Children().pids.erase(pid);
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

    if (spec.bLifeline && ProcessLifeline().readEnd < 0) {
        res.bSetupFailed = true;
        res.sStartError = "unable to make pipes: " + ErrnoText(ProcessLifeline().err);
        return res;
    }
    ChildPipes pipes;
    if (!MakeChildPipes(spec, pipes)) {
        res.bSetupFailed = true;
        res.sStartError = "unable to make pipes: " + ErrnoText(errno);
        return res;
    }
    posix_spawn_file_actions_t actions;
    InitFileActions(actions, pipes, spec);
    // SIGPIPE is blocked from here until the input is written.
    SigPipeGuard guard;
    posix_spawnattr_t attr;
    InitSpawnAttributes(attr);
    const std::string program = ProgramToStart(spec);
    std::vector<char*> args;
    args.reserve(spec.argv.size() + 1);
    for (const auto& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envSet;
    std::vector<char*> env = ChildEnvironment(spec, envSet);

    // What we printed so far comes before anything the child prints.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = 0;
    const int rc = SpawnListed(pid, program, actions, attr, args, env);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends belong to the child now.
    pipes.inR.Close();
    pipes.outW.Close();
    pipes.errW.Close();
    if (rc != 0) {
        res.sStartError = ErrnoText(rc);
        return res;
    }
    res.bStarted = true;

    std::optional<Clock::time_point> deadline;
    if (spec.iTimeLimitMs > 0) deadline = Clock::now() + std::chrono::milliseconds(spec.iTimeLimitMs);
    bool timedOut = !PumpPipes(pipes.inW, spec.input ? &*spec.input : nullptr, pipes.outR, &res.sOut, pipes.errR,
                               &res.sErr, guard, deadline);
    int st = 0;
    pid_t w = WaitChild(pid, st, deadline, timedOut);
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
    std::set<pid_t> pids;
    {
        std::lock_guard<std::mutex> lock(Children().mutex);
        Children().bStopping = true;
        pids = Children().pids;
    }
    for (pid_t pid : pids) ::kill(-pid, SIGKILL);
    // Reaped here unless the thread that started the child already did.
    for (pid_t pid : pids) {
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
