/* tarvelix-guard: the guardian every program started by tarvelix runs under.
   Started by the process module (lifecycle/process.cpp) with the descriptors and
   the command line lifecycle/guard_protocol.h describes, it keeps only what it
   needs, starts the program as the leader of a process group of its own
   (killed when the guardian ends: PR_SET_PDEATHSIG), waits for it and ends
   as it ended. When the run ends first, however it ended, it kills the
   program's whole group, after giving a program that watches its lifeline
   time to end on its own. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "lifecycle/guard_protocol.h"

extern char** environ;

enum { kNotStarted = 127 };

static void Report(char kind, int value)
{
    struct GuardReport r;
    memset(&r, 0, sizeof r);
    r.kind = kind;
    r.value = value;
    while (write(kGuardReportFd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

/* Closes every descriptor from `first` up by listing /proc/self/fd; 0 when
   the list cannot be read. A pass that closed something is followed by
   another, which must find nothing left. */
static int CloseListed(int first)
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == NULL) return 0;
    const int own = dirfd(dir);
    int closed = 1;
    while (closed) {
        closed = 0;
        rewinddir(dir);
        struct dirent* entry;
        while ((entry = readdir(dir)) != NULL) {
            char* end = NULL;
            const long fd = strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || fd < first || fd == own) continue;
            /* close releases the number whatever it answers (EINTR, EIO) */
            close((int)fd);
            closed = 1;
        }
    }
    closedir(dir);
    return 1;
}

/* Closes every number from `first` to the soft limit of open files (the
   numbers a process can hold), when nothing tells which are open. */
static void CloseUpToLimit(int first)
{
    struct rlimit lim;
    long last = 1L << 20;  /* the kernel's default ceiling of the limit */
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && (long)lim.rlim_cur < last)
        last = (long)lim.rlim_cur;
    for (long fd = first; fd < last; ++fd) close((int)fd);
}

/* Closes every descriptor from `first` up: in one call where the kernel has
   close_range (Linux 5.9); where it is missing (ENOSYS), refused by a
   container profile (EPERM) or not taken (EINVAL), by the list of open
   descriptors, and without /proc by every number up to the limit. */
static void CloseFrom(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, (unsigned)first, ~0U, 0U) == 0) return;
#endif
    if (!CloseListed(first)) CloseUpToLimit(first);
}

static void SetDefaultAction(int sig)
{
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, NULL);
}

static void NoteChildEnded(int sig) { (void)sig; }

/* A pipe closed on exec whose two ends lie above every number the guardian
   was given, so that a dup2 onto one of those always makes a copy (which is
   not closed on exec). 0, or -1 with errno set. */
static int MakeHighPipe(int ends[2])
{
    int made[2];
    if (pipe2(made, O_CLOEXEC) != 0) return -1;
    for (int i = 0; i < 2; ++i) {
        ends[i] = made[i] >= kGuardFirstFreeFd ? made[i] : fcntl(made[i], F_DUPFD_CLOEXEC, kGuardFirstFreeFd);
        if (ends[i] < 0) {
            const int err = errno;
            close(made[0]);
            close(made[1]);
            if (i == 1 && ends[0] != made[0]) close(ends[0]);
            errno = err;
            return -1;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (ends[i] != made[i]) close(made[i]);
    return 0;
}

/* The program's side of the fork: a group of its own, ended when its
   guardian ends, the lifeline's read end at its number when it is given, the
   signals as a new program expects them (the guardian was started with every
   signal that the run watches or ignores at its default action, but for
   those ignored since the run's start, which stay ignored). Why it
   could not be run goes to `failed`, a pipe closed on exec. */
static void RunProgram(const char* program, char** args, pid_t guardian, int lifeline, int failed)
{
    int err = 0;
    if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) err = errno;
    /* The guardian ended before the death signal was set: nothing to run for. */
    if (err == 0 && getppid() != guardian) _exit(kNotStarted);
    close(kGuardReportFd);
    if (err == 0 && lifeline >= 0 && dup2(lifeline, kGuardLifelineFd) < 0) err = errno;
    if (err == 0) {
        SetDefaultAction(SIGCHLD);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        execve(program, args, environ);
        err = errno;
    }
    while (write(failed, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(kNotStarted);
}

/* Whether the run has ended: the report pipe, whose read end it holds until
   it has waited for the guardian, has no reader left. */
static int RunEnded(void)
{
    struct pollfd p = {kGuardReportFd, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

/* The CPU time of the ended program, still a zombie, as the kernel counts
   it against RLIMIT_CPU: the process's clock of user and system time
   (CPUCLOCK_PROF, which clock_getcpuclockid does not give), charged a tick
   at a time, which the kernel compares with the limit at its ticks. The
   resource use a wait gives is another count, the scheduler's: a tenth
   less than the limit for a program it ended on a machine with four busy
   tasks a core, and twice the limit for one that sleeps between ticks. */
static void ReportCpuTime(pid_t child)
{
    const clockid_t prof = (clockid_t)(~(unsigned)child << 3);
    struct timespec t;
    const int ok = clock_gettime(prof, &t) == 0 && t.tv_sec >= 0 && t.tv_sec <= INT_MAX;
    Report(TV_GUARD_CPU_TIME, ok ? (int)t.tv_sec : -1);
}

/* waitpid of the program, whose CPU time is reported first when a signal
   ended it (asked while it is a zombie, before it is reaped). */
static pid_t Reap(pid_t child, int* st, int block)
{
    siginfo_t info;
    memset(&info, 0, sizeof info);
    if (waitid(P_PID, (id_t)child, &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) return -1;
    if (info.si_pid != child) return 0;
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) ReportCpuTime(child);
    pid_t w;
    while ((w = waitpid(child, st, 0)) < 0 && errno == EINTR) {
    }
    return w;
}

/* Waits for the program; when the run ends first, kills its group: at once,
   or, for a program that watches the lifeline itself, when it has not ended
   in its time once its lifeline (`lineWrite`) is closed. Returns its wait
   status. */
static int WatchProgram(pid_t child, int lineWrite, int endsItself)
{
    sigset_t waitMask;
    sigfillset(&waitMask);
    sigdelset(&waitMask, SIGCHLD);
    int killed = 0, ownEnd = 0;
    int st = 0;
    for (;;) {
        const pid_t w = Reap(child, &st, killed);
        if (w == child) return st;
        if (w < 0 && errno != EINTR) _exit(kNotStarted);
        if (killed) continue;
        if (ownEnd) {
            /* Its own end is due: a SIGCHLD, or the time is up. */
            const struct timespec grace = {TV_GUARD_OWN_END_SECONDS, 0};
            if (ppoll(NULL, 0, &grace, &waitMask) == 0) {
                kill(-child, SIGKILL);
                killed = 1;
            }
            continue;
        }
        struct pollfd p = {kGuardReportFd, 0, 0};
        if (ppoll(&p, 1, NULL, &waitMask) <= 0 || !RunEnded()) continue;
        /* A program that watches the lifeline itself ends on its own first,
           as it does on SIGTERM. */
        ownEnd = endsItself && lineWrite >= 0;
        if (lineWrite >= 0) close(lineWrite);
        lineWrite = -1;
        killed = !ownEnd;
        if (killed) kill(-child, SIGKILL);
    }
}

/* Ends as the program ended: the same exit status, or killed by the same
   signal (without a core of the guardian). */
static void EndAs(int st)
{
    if (WIFEXITED(st)) _exit(WEXITSTATUS(st));
    const int sig = WIFSIGNALED(st) ? WTERMSIG(st) : SIGKILL;
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    SetDefaultAction(sig);
    kill(getpid(), sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, NULL);
    _exit(128 + sig);
}

int main(int argc, char** argv)
{
    /* Every signal stays blocked: the guardian ends only as its program does. */
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, NULL);
    if (argc < 6 || strcmp(argv[1], TV_GUARD_PROTOCOL) != 0) {
        Report(TV_GUARD_BAD_CALL, EINVAL);
        return kNotStarted;
    }
    const char* flags = argv[2];
    const char* workDir = argv[3];
    const char* program = argv[4];
    char** args = argv + 5;
    CloseFrom(kGuardFirstFreeFd);
    close(kGuardLifelineFd);
    if (strchr(flags, TV_GUARD_HANDED) == NULL) close(kGuardHandedFd);
    if (workDir[0] != '\0' && chdir(workDir) != 0) {
        Report(TV_GUARD_NO_DIR, errno);
        return kNotStarted;
    }
    int line[2] = {-1, -1}, failed[2] = {-1, -1};
    if ((strchr(flags, TV_GUARD_GIVE_LIFELINE) != NULL && MakeHighPipe(line) != 0) || MakeHighPipe(failed) != 0) {
        Report(TV_GUARD_NO_PIPE, errno);
        return kNotStarted;
    }
    struct sigaction note;
    memset(&note, 0, sizeof note);
    note.sa_handler = NoteChildEnded;
    sigemptyset(&note.sa_mask);
    sigaction(SIGCHLD, &note, NULL);

    const pid_t self = getpid();
    const pid_t child = fork();
    if (child == 0) RunProgram(program, args, self, line[0], failed[1]);
    if (child < 0) {
        Report(TV_GUARD_NO_FORK, errno);
        return kNotStarted;
    }
    setpgid(child, child);
    Report(TV_GUARD_STARTED, child);
    /* The program runs once its copy of the failure pipe is closed on exec. */
    close(failed[1]);
    int err = 0;
    ssize_t n;
    while ((n = read(failed[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(failed[0]);
    if (n > 0) {
        Report(TV_GUARD_NOT_RUN, err);
        int st = 0;
        while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
        }
        return kNotStarted;
    }
    Report(TV_GUARD_RUNS, 0);
    /* The program's streams, its lifeline's read end and the handed
       descriptor are the program's: the guardian keeps the report pipe,
       which tells it when the run has ended, and the lifeline's write end. */
    if (line[0] >= 0) close(line[0]);
    for (int fd = 0; fd < kGuardReportFd; ++fd) close(fd);
    EndAs(WatchProgram(child, line[1], strchr(flags, TV_GUARD_ENDS_ITSELF) != NULL));
    return kNotStarted;
}
