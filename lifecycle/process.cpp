#include "lifecycle/process.h"

#include <dirent.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
#include "lifecycle/guard_protocol.h"
#include "lifecycle/interrupt.h"
#include "lifecycle/unique_fd.h"

extern char** environ;

static_assert(kLifelineFd == kGuardLifelineFd && kHandedFd == kGuardHandedFd,
              "a program finds its lifeline and the handed descriptor where its guardian puts them");

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kGuardProgramName[] = "tarvelix-guard";

// Moves a descriptor above the three standard ones (keeping close-on-exec), so
// that dup2 onto 0, 1 or 2 in the child never meets a descriptor already there.
bool LiftAboveStdio(UniqueFd& fd)
{
    if (fd.get() > 2) return true;
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return false;
    fd = UniqueFd(lifted);
    return true;
}

// A pipe whose two ends are closed on exec: children spawned at the same time
// by other threads never inherit them, so every reader sees its end of file.
bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd = UniqueFd(fds[0]);
    writeEnd = UniqueFd(fds[1]);
    return LiftAboveStdio(readEnd) && LiftAboveStdio(writeEnd);
}

std::string ErrnoText(int err)
{
    return std::generic_category().message(err);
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
bool PumpPipes(UniqueFd& inW, const std::string* input, UniqueFd& outR, std::string* out, UniqueFd& errR,
               std::string* err, SigPipeGuard& guard, const std::optional<Clock::time_point>& deadline)
{
    std::size_t offset = 0;
    if (inW.valid()) {
        int flags = ::fcntl(inW.get(), F_GETFL);
        if (flags >= 0) ::fcntl(inW.get(), F_SETFL, flags | O_NONBLOCK);
        if (input == nullptr || input->empty()) inW.reset();
    }
    char buf[65536];
    while (inW.valid() || outR.valid() || errR.valid()) {
        pollfd pfd[3];
        int n = 0;
        int inIdx = -1, outIdx = -1, errIdx = -1;
        if (inW.valid()) {
            inIdx = n;
            pfd[n++] = pollfd{inW.get(), POLLOUT, 0};
        }
        if (outR.valid()) {
            outIdx = n;
            pfd[n++] = pollfd{outR.get(), POLLIN, 0};
        }
        if (errR.valid()) {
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
                if (offset == input->size()) inW.reset();
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // not ready after all: poll again
            } else {
                if (w < 0 && errno == EPIPE) guard.NoteRaised();
                inW.reset();  // the child stopped reading; the rest is dropped
            }
        }
        auto drain = [&buf](int idx, pollfd* fds, UniqueFd& fd, std::string* sink) {
            if (idx < 0 || fds[idx].revents == 0) return;
            ssize_t r = ::read(fd.get(), buf, sizeof(buf));
            if (r > 0) {
                sink->append(buf, static_cast<std::size_t>(r));
            } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // nothing after all
            } else {
                fd.reset();  // end of file, or an error that ends the reading alike
            }
        };
        drain(outIdx, pfd, outR, out);
        drain(errIdx, pfd, errR, err);
    }
    return true;
}

// The limit of CPU time (RLIMIT_CPU, inherited from this process) that
// ended a program with wait status `st`, of `cpuSeconds` as its guardian
// read them (-1: not known); 0 when it ended otherwise.
long long CpuLimitThatEnded(int st, long long cpuSeconds)
{
    if (!WIFSIGNALED(st)) return 0;
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_CPU, &lim) != 0) return 0;
    return CpuLimitReached(WTERMSIG(st), cpuSeconds, lim.rlim_cur, lim.rlim_max);
}

// Waits for the guardian; with a deadline, kills the program's group when it
// is reached.
pid_t WaitChild(pid_t pid, pid_t group, int& st, const std::optional<Clock::time_point>& deadline,
                bool& timedOut)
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

// The descriptors that the runs of this process hold: a start that finds no
// descriptor left waits for another run to give its own back, so that
// programs started side by side under a low limit of open files (ulimit -n
// 16) run one after another instead of failing.
struct DescriptorUse {
    std::mutex mutex;
    std::condition_variable freed;
    int holders = 0;             // runs holding pipes
    std::uint64_t releases = 0;  // runs that have given theirs back
};

DescriptorUse& Descriptors()
{
    static DescriptorUse use;
    return use;
}

std::uint64_t DescriptorReleases()
{
    std::lock_guard<std::mutex> lock(Descriptors().mutex);
    return Descriptors().releases;
}

// Counts a run among the holders from Take until it goes out of scope.
class DescriptorHold {
public:
    DescriptorHold() = default;
    DescriptorHold(const DescriptorHold&) = delete;
    DescriptorHold& operator=(const DescriptorHold&) = delete;
    ~DescriptorHold()
    {
        if (!held_) return;
        {
            std::lock_guard<std::mutex> lock(Descriptors().mutex);
            --Descriptors().holders;
            ++Descriptors().releases;
        }
        Descriptors().freed.notify_all();
    }
    void Take()
    {
        std::lock_guard<std::mutex> lock(Descriptors().mutex);
        ++Descriptors().holders;
        held_ = true;
    }

private:
    bool held_ = false;
};

// After a start found no descriptor left: true once another run has given
// its own back since `seen` (a count of DescriptorReleases taken before the
// start tried). When no other run holds any, what holds them is not a run
// (a file another thread reads): the start waits a short step, at most
// kIdleSteps of them in all (`idleSteps` counts them), before it gives up
// (false).
constexpr int kIdleSteps = 50;

bool WaitForFreedDescriptors(std::uint64_t seen, int& idleSteps)
{
    std::unique_lock<std::mutex> lock(Descriptors().mutex);
    const auto changed = [seen] { return Descriptors().releases != seen; };
    if (Descriptors().holders > 0) {
        Descriptors().freed.wait(lock, changed);
        return true;
    }
    if (++idleSteps > kIdleSteps) return changed();
    // A step ends early when a run gives its descriptors back.
    Descriptors().freed.wait_for(lock, std::chrono::milliseconds(10), changed);
    return true;
}

// The pipes of one child; an end stays closed when its stream is not fed or
// captured.
struct ChildPipes {
    UniqueFd inR, inW, outR, outW, errR, errW;
};

bool MakeChildPipes(const ProcessSpec& spec, ChildPipes& p)
{
    return !((spec.input && !MakePipe(p.inR, p.inW)) || (spec.bCaptureOut && !MakePipe(p.outR, p.outW)) ||
             (spec.bCaptureErr && !MakePipe(p.errR, p.errW)));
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
// process watches or ignores, but for those ignored since its start, which
// the program inherits ignored.
sigset_t DefaultSignals()
{
    sigset_t defaults = WatchedSignals();
    const sigset_t ignored = IgnoredSignals();
    const sigset_t ignoredAtStart = SignalsIgnoredAtStart();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&ignored, sig) == 1 && sigismember(&ignoredAtStart, sig) != 1) sigaddset(&defaults, sig);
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

// A descriptor of ours and the number the guardian finds it at.
struct FdMove {
    int from;
    int to;
};

// Adds to `actions` the dup2 calls that give the guardian every descriptor
// of `moves` at its number, whatever numbers they have here: a move waits
// while another still reads its number, a cycle goes through a spare number
// first, and so does a descriptor already at its number (a dup2 onto the
// same number would leave it closed on exec). The spare is the lowest number
// above those the guardian starts with that no move reads, closed again at
// the end (a standard stream the program inherits is never touched).
// Returns 0 or the errno of the failure.
int AddMoves(std::vector<FdMove> moves, posix_spawn_file_actions_t& actions)
{
    auto used = [&moves](int fd) {
        return std::any_of(moves.begin(), moves.end(), [fd](const FdMove& m) { return m.from == fd || m.to == fd; });
    };
    int spare = kGuardFirstFreeFd;
    while (used(spare)) ++spare;
    bool bSpareUsed = false;
    // Every round takes one move off or sends one through the spare; a round
    // of the spare frees a move for the next round.
    const std::size_t rounds = 2 * moves.size();
    for (std::size_t round = 0; !moves.empty() && round < rounds; ++round) {
        const auto ready = std::find_if(moves.begin(), moves.end(), [&moves](const FdMove& m) {
            return m.from != m.to && std::none_of(moves.begin(), moves.end(), [&m](const FdMove& o) {
                       return &o != &m && o.from == m.to;
                   });
        });
        if (ready != moves.end()) {
            if (const int rc = posix_spawn_file_actions_adddup2(&actions, ready->from, ready->to); rc != 0) return rc;
            moves.erase(ready);
        } else {
            if (const int rc = posix_spawn_file_actions_adddup2(&actions, moves.front().from, spare); rc != 0)
                return rc;
            moves.front().from = spare;
            bSpareUsed = true;
        }
    }
    if (!moves.empty()) return EINVAL;
    return bSpareUsed ? posix_spawn_file_actions_addclose(&actions, spare) : 0;
}

// Where the guardian of this program belongs: beside the running program,
// as the build and an installation put it (the program found through
// /proc/self/exe, else by the name it was started under).
struct GuardPlace {
    std::string path;     // the guardian's path there
    std::string program;  // the running program, as named in the message
    bool bThere = false;
};

const GuardPlace& GuardBeside()
{
    static const GuardPlace place = [] {
        namespace fs = std::filesystem;
        GuardPlace p;
        std::error_code ec;
        fs::path self = fs::read_symlink("/proc/self/exe", ec);
        if (ec) {
            const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
            self = started != nullptr && std::strchr(started, '/') != nullptr ? fs::path(started) : fs::path();
        }
        if (self.empty()) {
            p.path = kGuardProgramName;
            p.program = "the running program";
            return p;
        }
        p.path = (self.parent_path() / kGuardProgramName).string();
        p.program = self.string();
        // There, whatever it is (one that cannot be run says so when it is
        // started), as the effective ids see it: a run under another real
        // user (set-user-id) may not see into the program's directory by
        // that user's rights, and is not told it is missing.
        struct stat st{};
        p.bThere = ::stat(p.path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
        return p;
    }();
    return place;
}

// The guardian a program that does not lie beside it names (UseGuardProgram).
std::string& NamedGuard()
{
    static std::string path;
    return path;
}

// The guardian program: the one beside the running program, else the one
// named by UseGuardProgram, else the path it is missing at.
const std::string& GuardProgram()
{
    const GuardPlace& beside = GuardBeside();
    return beside.bThere || NamedGuard().empty() ? beside.path : NamedGuard();
}

// Why no program can be started when the guardian is missing ("" when it
// is there). Never another build's guardian in its place.
std::string GuardMissing()
{
    const GuardPlace& beside = GuardBeside();
    if (beside.bThere || !NamedGuard().empty()) return {};
    return std::string("the guardian ") + kGuardProgramName + " is missing beside " + beside.program;
}

// What the guardian is started with: its command line and environment (the
// program's), the descriptors it gets, its signals.
struct GuardStart {
    std::vector<std::string> words;
    std::vector<char*> args;
    char** env = nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int err = 0;  // errno of a step that failed
    bool bActions = false, bAttr = false;

    GuardStart() : err(posix_spawn_file_actions_init(&actions))
    {
        bActions = err == 0;
        if (err == 0) err = posix_spawnattr_init(&attr);
        bAttr = bActions && err == 0;
    }
    ~GuardStart()
    {
        if (bAttr) posix_spawnattr_destroy(&attr);
        if (bActions) posix_spawn_file_actions_destroy(&actions);
    }
    GuardStart(const GuardStart&) = delete;
    GuardStart& operator=(const GuardStart&) = delete;
};

// Fills in the start of the guardian of `program`: it starts with every
// signal blocked (it ends only as its program ends) and with the signals of
// DefaultSignals at their default action, which the program inherits.
void PlanGuardStart(GuardStart& start, const ProcessSpec& spec, const std::string& program,
                    const std::vector<FdMove>& moves, char** env)
{
    std::string flags;
    if (spec.bLifeline) flags += {TV_GUARD_GIVE_LIFELINE, TV_GUARD_ENDS_ITSELF};
    if (spec.iHandedFd >= 0) flags += TV_GUARD_HANDED;
    start.words = {GuardProgram(), TV_GUARD_PROTOCOL, flags, spec.sWorkDir, program};
    start.words.insert(start.words.end(), spec.argv.begin(), spec.argv.end());
    for (auto& w : start.words) start.args.push_back(w.data());
    start.args.push_back(nullptr);
    start.env = env;
    if (start.err != 0) return;
    start.err = AddMoves(moves, start.actions);
    sigset_t all;
    sigfillset(&all);
    const sigset_t defaults = DefaultSignals();
    for (int rc : {posix_spawnattr_setsigmask(&start.attr, &all), posix_spawnattr_setsigdefault(&start.attr, &defaults),
                   posix_spawnattr_setflags(&start.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)})
        if (start.err == 0) start.err = rc;
}



// Reads the next report of the guardian or the program; false at the end
// of the pipe.
bool ReadReport(int fd, GuardReport& r)
{
    while (true) {
        const ssize_t n = ::read(fd, &r, sizeof r);
        if (n == static_cast<ssize_t>(sizeof r)) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// The CPU time its guardian reported of a program a signal ended, once the
// guardian has ended (the report is in the pipe or never comes); -1 when
// there is none.
long long ReportedCpuSeconds(int reportFd)
{
    pollfd p{reportFd, POLLIN, 0};
    GuardReport r{};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0 && ReadReport(reportFd, r))
        if (r.kind == TV_GUARD_CPU_TIME) return r.value;
    return -1;
}

std::string GuardEndedEarly() { return "the guardian " + GuardProgram() + " ended before starting it"; }

// Why the program could not be started, from the report of its guardian.
std::string NotStartedText(const GuardReport& r)
{
    switch (r.kind) {
    case TV_GUARD_NOT_RUN:
        return ErrnoText(r.value);
    case TV_GUARD_NO_DIR:
        return "cannot enter its working directory: " + ErrnoText(r.value);
    case TV_GUARD_NO_FORK:
        return "unable to make its process: " + ErrnoText(r.value);
    case TV_GUARD_NO_PIPE:
        return "unable to make pipes: " + ErrnoText(r.value);
    case TV_GUARD_BAD_CALL:
        return "the guardian " + GuardProgram() + " is not this build's";
    default:
        return "the guardian " + GuardProgram() + " gave a report it should not";
    }
}

// Starts the guardian and lists it with the program's group in one step, so
// that a signal handled meanwhile either finds the child listed or keeps it
// from starting. Returns "" with pid (the guardian) and group (the program)
// set, or why the program could not be started (pid then set when the
// guardian was started and is to be reaped).
std::string SpawnListed(pid_t& pid, pid_t& group, const GuardStart& start, UniqueFd& reportRead,
                        UniqueFd& reportWrite)
{
    std::unique_lock<std::mutex> lock(Children().mutex);
    if (Children().bStopping) {
        lock.unlock();
        WaitForInterruptExit();
    }
    pid = 0;
    group = 0;
    const int rc = ::posix_spawn(&pid, start.args[0], &start.actions, &start.attr, start.args.data(), start.env);
    reportWrite.reset();
    if (rc != 0) {
        pid = 0;
        return "the guardian " + GuardProgram() + " cannot be started: " + ErrnoText(rc);
    }
    GuardReport r{};
    if (!ReadReport(reportRead.get(), r)) return GuardEndedEarly();
    if (r.kind != TV_GUARD_STARTED || r.value <= 0) return NotStartedText(r);
    group = r.value;
    Children().groups.emplace(pid, group);
    return {};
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

void UseGuardProgram(const std::string& path) { NamedGuard() = path; }

ProcessResult RunProcess(const ProcessSpec& spec)
{
    ProcessResult res;
    if (spec.argv.empty()) {
        res.sStartError = "empty command line";
        return res;
    }

    // Given back once the pipes below are closed.
    DescriptorHold hold;
    ChildPipes pipes;
    UniqueFd reportRead, reportWrite;
    for (int idleSteps = 0;;) {
        const std::uint64_t seen = DescriptorReleases();
        if (MakeChildPipes(spec, pipes) && MakePipe(reportRead, reportWrite)) break;
        const int err = errno;
        pipes = ChildPipes{};
        reportRead.reset();
        reportWrite.reset();
        if ((err != EMFILE && err != ENFILE) || !WaitForFreedDescriptors(seen, idleSteps)) {
            res.bSetupFailed = true;
            res.sStartError = "unable to make pipes: " + ErrnoText(err);
            return res;
        }
    }
    hold.Take();
    std::string program;
    if (!FindProgram(spec, program)) {
        res.sStartError = ErrnoText(errno);
        return res;
    }
    // The guardian gets the program's standard streams, the handed
    // descriptor when there is one and the report pipe, and closes every
    // other descriptor it finds.
    if (std::string missing = GuardMissing(); !missing.empty()) {
        res.sStartError = std::move(missing);
        return res;
    }
    std::vector<FdMove> moves;
    if (pipes.inR.valid()) moves.push_back({pipes.inR.get(), 0});
    if (pipes.outW.valid()) moves.push_back({pipes.outW.get(), 1});
    if (pipes.errW.valid()) moves.push_back({pipes.errW.get(), 2});
    if (spec.iHandedFd >= 0) moves.push_back({spec.iHandedFd, kGuardHandedFd});
    moves.push_back({reportWrite.get(), kGuardReportFd});
    std::vector<std::string> envSet;
    std::vector<char*> env = ChildEnvironment(spec, envSet);
    GuardStart start;
    PlanGuardStart(start, spec, program, moves, env.empty() ? environ : env.data());
    if (start.err != 0) {
        res.sStartError = "the guardian " + GuardProgram() + " cannot be started: " + ErrnoText(start.err);
        return res;
    }
    // SIGPIPE is blocked from here until the input is written.
    SigPipeGuard guard;

    // What we printed so far comes before anything the child prints.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = 0, group = 0;
    std::string notStarted = SpawnListed(pid, group, start, reportRead, reportWrite);
    // The child's ends belong to the child now.
    pipes.inR.reset();
    pipes.outW.reset();
    pipes.errW.reset();
    // Then whether the program runs. The report pipe stays open until the
    // guardian has ended: it is the guardian's sign that the run lives.
    GuardReport report{};
    if (notStarted.empty()) {
        if (!ReadReport(reportRead.get(), report))
            notStarted = GuardEndedEarly();
        else if (report.kind != TV_GUARD_RUNS)
            notStarted = NotStartedText(report);
    }
    if (!notStarted.empty()) {
        res.sStartError = notStarted;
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
    if (w == pid && !timedOut) res.iCpuLimit = CpuLimitThatEnded(st, ReportedCpuSeconds(reportRead.get()));
    reportRead.reset();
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

int DescriptorRoom(int reserve)
{
    struct rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > (1u << 20))
        return 1 << 20;
    // The open descriptors, counted in /proc/self/fd (the count's own one
    // left out); without /proc, nothing is known to be in the way.
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return 1 << 20;
    long open = -1;
    while (::readdir(dir) != nullptr) ++open;
    ::closedir(dir);
    open -= 2;  // "." and ".."
    return static_cast<int>(std::max<long>(0, static_cast<long>(lim.rlim_cur) - open - reserve));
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

long long CpuLimitReached(int signal, long long cpuSeconds, rlim_t soft, rlim_t hard)
{
    if (signal != SIGXCPU && signal != SIGKILL) return 0;
    const rlim_t limit = signal == SIGXCPU ? soft : hard;
    if (limit == RLIM_INFINITY || limit == 0 || limit > static_cast<rlim_t>(1) << 40 || cpuSeconds < 0) return 0;
    return static_cast<rlim_t>(cpuSeconds) >= limit ? static_cast<long long>(limit) : 0;
}
