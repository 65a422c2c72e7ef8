/* A preload library for the tests of the run journal: it stops tarvelix or
 * zendok dead (SIGKILL) at the Nth call of one of the calls that change a
 * directory, open a file or sync one, so that a test can kill a run at every
 * step, or makes that call fail, so that a test can see a run meet the
 * failure.
 *
 *   TV_KILL_AT=<call>:<n>   kill at the nth call of <call>:
 *                             rename, renameat, renameat2, link, linkat,
 *                             unlink, unlinkat, fsync, fdatasync, syncfs,
 *                             futimens   (before the call)
 *                             open_create    an openat with O_EXCL that made its file
 *                             open, openat   every open(2) / openat(2) that succeeded
 *                             open_tmpfile   an unnamed file made (O_TMPFILE)
 *                             mkdtemp        a directory made by mkdtemp
 *                             journal_write  a write to the run journal's file
 *                                            (.tarvelix-run.*) once it has its
 *                                            name, before it is made
 *                           (the opens and mkdtemp after the call: the kill
 *                           comes once the file or directory exists)
 *   TV_FAIL_AT=<call>:<n>[+][:<errno>]
 *                           the nth call of <call> (every call from the nth on,
 *                           with "+") fails with the errno given (a number;
 *                           EIO when left out) instead of being made: for
 *                           every call named above but the opens, which are
 *                           counted only when they succeed
 *   TV_STOP_AT=<call>:<n>   stop (SIGSTOP) at the nth call of <call>, as
 *                           TV_KILL_AT kills: a run that stays live, halfway;
 *                           <call> "renames" counts rename, renameat and
 *                           renameat2 together (a step whichever call makes it)
 *   TV_SLOW_AT=<call>:<ms>  every call of <call> (of those TV_FAIL_AT names)
 *                           waits <ms> milliseconds before it is made, in the
 *                           thread that makes it: a slow mount (a SETATTR
 *                           taking seconds)
 *   TV_KILL_PATH=<pattern>  TV_KILL_AT and TV_STOP_AT count only the calls on
 *                           a name that matches the pattern (fnmatch, on the
 *                           name's last part): either name of a rename or a
 *                           link, the name unlinked or opened, the name a
 *                           descriptor was opened or linked under (fsync,
 *                           futimens, its writes), and for an unnamed file
 *                           made, the last name the run wrote in its journal
 *                           (a file is recorded there before it is made)
 *   TV_KILL_COUNT=<file>    only count: at the end of the process, append
 *                           "<call> <count>" lines to the file
 *   TV_FAIL_FLOCK=<errno>   every flock fails with this errno (a file
 *                           system without locks)
 *   TV_ZERO_READS=<n>       the first n preads of a descriptor opened under a
 *                           name that matches TV_KILL_PATH give as many bytes
 *                           as the file gives, all zeros, as fusefat now and
 *                           then hands back a small file another process was
 *                           reading while it was being written
 *   TV_NO_HARD_LINKS=1      a file system without hard links (vfat, some
 *                           FUSE and network file systems): every link and
 *                           linkat fails with EPERM, every open with
 *                           O_TMPFILE with EOPNOTSUPP (counted as calls all
 *                           the same)
 *
 * The counts are kept atomically: every thread of the run counts into them.
 * Programs of other names (gnuplot, a shell) are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum {
    kRename, kRenameat, kLink, kLinkat, kUnlink, kUnlinkat, kOpenCreate, kFsync, kFdatasync, kSyncfs,
    kOpen, kOpenat, kOpenTmpfile, kMkdtemp, kJournalWrite, kRenameat2, kFutimens, kCalls
};
static const char* const kNames[kCalls] = {"rename",  "renameat",      "link",         "linkat",  "unlink",
                                           "unlinkat", "open_create",  "fsync",        "fdatasync", "syncfs",
                                           "open",     "openat",       "open_tmpfile", "mkdtemp", "journal_write",
                                           "renameat2", "futimens"};
static long counts[kCalls];
static long matchedCounts[kCalls]; /* of the calls on a name matching killPath */
static const char* killPath = NULL;
static int active = 0;  /* 1: a watched program */
static int killCall = -1;
static long killAt = 0;
static int stopCall = -1;
static long stopAt = 0;
static int stopAtRenames = 0; /* TV_STOP_AT=renames:<n> */
static long renamesCounted = 0;
static int failCall = -1;
static long failAt = 0;
static int failOnwards = 0;
static int failErrno = EIO;
static int slowCall = -1;
static long slowMs = 0;
static const char* countFile = NULL;
static int noHardLinks = 0;
static long zeroReads = 0;
static long zeroReadsDone = 0;

/* The descriptors that name the run journal's file, and those opened or
 * linked under a name matching killPath, by number. */
enum { kTrackedFds = 4096 };
static char journalFds[kTrackedFds];
static char matchingFds[kTrackedFds];

/* The last name the run wrote at the end of a line of its journal. */
static pthread_mutex_t lastNameLock = PTHREAD_MUTEX_INITIALIZER;
static char lastJournalName[512];

/* The call named by the text up to `end`, -1 when none is. */
static int CallNamed(const char* text, const char* end)
{
    for (int i = 0; end != NULL && i < kCalls; ++i)
        if ((size_t)(end - text) == strlen(kNames[i]) && strncmp(text, kNames[i], (size_t)(end - text)) == 0) return i;
    return -1;
}

static void DecideOnce(void)
{
    const char* at = getenv("TV_KILL_AT");
    if (at != NULL && (killCall = CallNamed(at, strchr(at, ':'))) >= 0) killAt = atol(strchr(at, ':') + 1);
    const char* stop = getenv("TV_STOP_AT");
    if (stop != NULL && (stopCall = CallNamed(stop, strchr(stop, ':'))) >= 0) stopAt = atol(strchr(stop, ':') + 1);
    if (stop != NULL && strncmp(stop, "renames:", 8) == 0) {
        stopAtRenames = 1;
        stopAt = atol(stop + 8);
    }
    const char* fail = getenv("TV_FAIL_AT");
    if (fail != NULL && (failCall = CallNamed(fail, strchr(fail, ':'))) >= 0) {
        char* rest = NULL;
        failAt = strtol(strchr(fail, ':') + 1, &rest, 10);
        if (*rest == '+') {
            failOnwards = 1;
            ++rest;
        }
        if (*rest == ':') failErrno = atoi(rest + 1);
    }
    const char* slow = getenv("TV_SLOW_AT");
    if (slow != NULL && (slowCall = CallNamed(slow, strchr(slow, ':'))) >= 0) slowMs = atol(strchr(slow, ':') + 1);
    killPath = getenv("TV_KILL_PATH");
    countFile = getenv("TV_KILL_COUNT");
    const char* noLinks = getenv("TV_NO_HARD_LINKS");
    noHardLinks = noLinks != NULL && strcmp(noLinks, "1") == 0;
    const char* zeros = getenv("TV_ZERO_READS");
    zeroReads = zeros != NULL ? atol(zeros) : 0;
    active = strcmp(program_invocation_short_name, "tarvelix") == 0 ||
             strcmp(program_invocation_short_name, "zendok") == 0;
}

/* Reads the settings, once, before the first call counts. */
static void Decide(void)
{
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, DecideOnce);
}

static void WriteCounts(void)
{
    if (!active || countFile == NULL) return;
    FILE* f = fopen(countFile, "a");
    if (f == NULL) return;
    for (int i = 0; i < kCalls; ++i) fprintf(f, "%s %ld\n", kNames[i], __atomic_load_n(&counts[i], __ATOMIC_SEQ_CST));
    fclose(f);
}

__attribute__((constructor)) static void Start(void)
{
    Decide();
    if (active && countFile != NULL) atexit(WriteCounts);
}

/* Counts a call: its number among the calls of its kind, 0 in a program
 * left alone. */
static long Count(int call)
{
    Decide();
    return active ? __atomic_add_fetch(&counts[call], 1, __ATOMIC_SEQ_CST) : 0;
}

/* Whether a name matches killPath (by its last part). */
static int NameMatches(const char* path)
{
    if (killPath == NULL || path == NULL) return 0;
    const char* slash = strrchr(path, '/');
    return fnmatch(killPath, slash != NULL ? slash + 1 : path, 0) == 0;
}

static int FdMatches(int fd) { return fd >= 0 && fd < kTrackedFds && __atomic_load_n(&matchingFds[fd], __ATOMIC_SEQ_CST); }

static void MarkFd(int fd, int bMatching)
{
    if (fd >= 0 && fd < kTrackedFds) __atomic_store_n(&matchingFds[fd], (char)bMatching, __ATOMIC_SEQ_CST);
}

/* The number a kill or a stop is judged by: the call's number among all of
 * its kind, or, with killPath, among those on a matching name (0 for one on
 * another name). */
static long KillNumber(int call, long n, int bMatching)
{
    if (killPath == NULL || n <= 0) return n;
    return bMatching ? __atomic_add_fetch(&matchedCounts[call], 1, __ATOMIC_SEQ_CST) : 0;
}

static void KillIfDue(int call, long n, int bMatching)
{
    const long k = KillNumber(call, n, bMatching);
    if (k > 0 && call == killCall && k == killAt) kill(getpid(), SIGKILL);
    if (k > 0 && call == stopCall && k == stopAt) kill(getpid(), SIGSTOP);
    if (k > 0 && stopAtRenames && (call == kRename || call == kRenameat || call == kRenameat2) &&
        __atomic_add_fetch(&renamesCounted, 1, __ATOMIC_SEQ_CST) == stopAt)
        kill(getpid(), SIGSTOP);
}

/* Nonzero (errno set) when the nth call of its kind is to fail. */
static int FailsAt(int call, long n)
{
    if (n <= 0 || call != failCall || !(n == failAt || (failOnwards && n > failAt))) return 0;
    errno = failErrno;
    return 1;
}

/* Waits before a call that is to be slow. */
static void SlowIfDue(int call)
{
    if (!active || call != slowCall || slowMs <= 0) return;
    struct timespec left = {slowMs / 1000, (slowMs % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

/* A step before its call, on a name matching killPath or not: counted,
 * killed at, slowed, or failed (nonzero). */
static int Step(int call, int bMatching)
{
    const long n = Count(call);
    KillIfDue(call, n, bMatching);
    SlowIfDue(call);
    return FailsAt(call, n);
}

static int Matches2(const char* a, const char* b) { return NameMatches(a) || NameMatches(b); }

static int IsJournalName(const char* path)
{
    if (path == NULL) return 0;
    const char* slash = strrchr(path, '/');
    return strncmp(slash != NULL ? slash + 1 : path, ".tarvelix-run.", 14) == 0;
}

static void Track(int fd, int bJournal)
{
    if (fd >= 0 && fd < kTrackedFds) __atomic_store_n(&journalFds[fd], (char)bJournal, __ATOMIC_SEQ_CST);
}

/* Remembers the last word of the last complete line of a journal write. */
static void NoteJournalText(const char* text, size_t n)
{
    if (killPath == NULL || n == 0 || text[n - 1] != '\n') return;
    size_t end = n - 1, start = end;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\n') --start;
    if (end - start >= sizeof lastJournalName) return;
    pthread_mutex_lock(&lastNameLock);
    memcpy(lastJournalName, text + start, end - start);
    lastJournalName[end - start] = '\0';
    pthread_mutex_unlock(&lastNameLock);
}

/* Whether the last name written in the journal matches killPath. */
static int LastJournalNameMatches(void)
{
    pthread_mutex_lock(&lastNameLock);
    const int bMatching = NameMatches(lastJournalName);
    pthread_mutex_unlock(&lastNameLock);
    return bMatching;
}

/* A write to the journal's file counts as its step; nonzero: it fails. */
static int WriteStep(int fd, const void* buf, size_t n)
{
    if (fd < 0 || fd >= kTrackedFds || !__atomic_load_n(&journalFds[fd], __ATOMIC_SEQ_CST)) return 0;
    if (Step(kJournalWrite, FdMatches(fd))) return 1;
    if (buf != NULL) NoteJournalText((const char*)buf, n);
    return 0;
}

/* The next definition of a call (libc's), looked up once. dlsym hands out
 * an object pointer; POSIX lets it name a function. */
#define NEXT(name)                                                                              \
    (__extension__({                                                                            \
        static __typeof__(&name) next_;                                                         \
        __typeof__(&name) found_ = __atomic_load_n(&next_, __ATOMIC_ACQUIRE);                   \
        if (found_ == NULL) {                                                                   \
            found_ = (__typeof__(&name))dlsym(RTLD_NEXT, #name);                                \
            __atomic_store_n(&next_, found_, __ATOMIC_RELEASE);                                 \
        }                                                                                       \
        found_;                                                                                 \
    }))

int rename(const char* a, const char* b) { return Step(kRename, Matches2(a, b)) ? -1 : NEXT(rename)(a, b); }
int renameat(int fa, const char* a, int fb, const char* b)
{
    return Step(kRenameat, Matches2(a, b)) ? -1 : NEXT(renameat)(fa, a, fb, b);
}
int renameat2(int fa, const char* a, int fb, const char* b, unsigned int flags)
{
    return Step(kRenameat2, Matches2(a, b)) ? -1 : NEXT(renameat2)(fa, a, fb, b, flags);
}
/* Whether a link is refused as on a file system without hard links (the
 * program is left alone otherwise). */
static int NoLink(void)
{
    if (!active || !noHardLinks) return 0;
    errno = EPERM;
    return 1;
}
int link(const char* a, const char* b) { return Step(kLink, Matches2(a, b)) || NoLink() ? -1 : NEXT(link)(a, b); }
int linkat(int fa, const char* a, int fb, const char* b, int flags)
{
    if (Step(kLinkat, Matches2(a, b)) || NoLink()) return -1;
    const int rc = NEXT(linkat)(fa, a, fb, b, flags);
    /* An unnamed file linked under the journal's name is the journal; one
     * linked under a matching name matches. */
    int linked = -1;
    if (rc == 0 && strncmp(a, "/proc/self/fd/", 14) == 0) linked = atoi(a + 14);
    else if (rc == 0 && (flags & AT_EMPTY_PATH) && a[0] == '\0') linked = fa;
    if (linked >= 0 && IsJournalName(b)) Track(linked, 1);
    if (linked >= 0 && NameMatches(b)) MarkFd(linked, 1);
    return rc;
}
int unlink(const char* a) { return Step(kUnlink, NameMatches(a)) ? -1 : NEXT(unlink)(a); }
int unlinkat(int fd, const char* a, int flags)
{
    return Step(kUnlinkat, NameMatches(a)) ? -1 : NEXT(unlinkat)(fd, a, flags);
}
int fsync(int fd) { return Step(kFsync, FdMatches(fd)) ? -1 : NEXT(fsync)(fd); }
int futimens(int fd, const struct timespec times[2])
{
    return Step(kFutimens, FdMatches(fd)) ? -1 : NEXT(futimens)(fd, times);
}
int fdatasync(int fd) { return Step(kFdatasync, FdMatches(fd)) ? -1 : NEXT(fdatasync)(fd); }
int syncfs(int fd) { return Step(kSyncfs, FdMatches(fd)) ? -1 : NEXT(syncfs)(fd); }

char* mkdtemp(char* tmpl)
{
    const long n = Count(kMkdtemp);
    if (FailsAt(kMkdtemp, n)) return NULL;
    char* made = NEXT(mkdtemp)(tmpl);
    if (made != NULL) KillIfDue(kMkdtemp, n, NameMatches(made));
    return made;
}

/* The steps of an open that succeeded (fd >= 0): after the call, so that
 * the kill comes once the file exists. */
static int Opened(int call, int fd, const char* path, int flags)
{
    if (fd < 0) return fd;
    const int bUnnamed = (flags & O_TMPFILE) == O_TMPFILE;
    const int bMatching = bUnnamed ? LastJournalNameMatches() : NameMatches(path);
    Track(fd, IsJournalName(path) && !bUnnamed);
    MarkFd(fd, bMatching);
    KillIfDue(call, Count(call), bMatching);
    if (bUnnamed) KillIfDue(kOpenTmpfile, Count(kOpenTmpfile), bMatching);
    if (call == kOpenat && (flags & O_EXCL)) KillIfDue(kOpenCreate, Count(kOpenCreate), bMatching);
    return fd;
}

/* The mode argument of an open, which is there only when the flags make a
 * file. */
#define MODE_OF(flags)                                                                         \
    (__extension__({                                                                           \
        mode_t mode_ = 0;                                                                      \
        if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {                       \
            va_list ap_;                                                                       \
            va_start(ap_, flags);                                                              \
            mode_ = va_arg(ap_, mode_t);                                                       \
            va_end(ap_);                                                                       \
        }                                                                                      \
        mode_;                                                                                 \
    }))

/* An unnamed file cannot be made without hard links. */
static int NoTmpfile(int flags)
{
    Decide();
    if (!active || !noHardLinks || (flags & O_TMPFILE) != O_TMPFILE) return 0;
    errno = EOPNOTSUPP;
    return 1;
}

int open(const char* path, int flags, ...)
{
    if (NoTmpfile(flags)) return -1;
    return Opened(kOpen, NEXT(open)(path, flags, MODE_OF(flags)), path, flags);
}
int open64(const char* path, int flags, ...)
{
    if (NoTmpfile(flags)) return -1;
    return Opened(kOpen, NEXT(open64)(path, flags, MODE_OF(flags)), path, flags);
}
int openat(int dirFd, const char* path, int flags, ...)
{
    if (NoTmpfile(flags)) return -1;
    return Opened(kOpenat, NEXT(openat)(dirFd, path, flags, MODE_OF(flags)), path, flags);
}
int openat64(int dirFd, const char* path, int flags, ...)
{
    if (NoTmpfile(flags)) return -1;
    return Opened(kOpenat, NEXT(openat64)(dirFd, path, flags, MODE_OF(flags)), path, flags);
}

int close(int fd)
{
    Track(fd, 0);
    MarkFd(fd, 0);
    return NEXT(close)(fd);
}

ssize_t write(int fd, const void* buf, size_t n) { return WriteStep(fd, buf, n) ? -1 : NEXT(write)(fd, buf, n); }
ssize_t pwrite(int fd, const void* buf, size_t n, off_t at)
{
    return WriteStep(fd, buf, n) ? -1 : NEXT(pwrite)(fd, buf, n, at);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t at)
{
    return WriteStep(fd, buf, n) ? -1 : NEXT(pwrite64)(fd, buf, n, at);
}
ssize_t writev(int fd, const struct iovec* iov, int n)
{
    return WriteStep(fd, n > 0 ? iov[n - 1].iov_base : NULL, n > 0 ? iov[n - 1].iov_len : 0) ? -1
                                                                                          : NEXT(writev)(fd, iov, n);
}

/* Whether a pread of fd that read bytes gives zeros instead. */
static int ReadsZeros(int fd)
{
    Decide();
    if (!active || zeroReads <= 0 || !FdMatches(fd)) return 0;
    return __atomic_add_fetch(&zeroReadsDone, 1, __ATOMIC_SEQ_CST) <= zeroReads;
}

ssize_t pread(int fd, void* buf, size_t n, off_t at)
{
    const ssize_t got = NEXT(pread)(fd, buf, n, at);
    if (got > 0 && ReadsZeros(fd)) memset(buf, 0, (size_t)got);
    return got;
}
ssize_t pread64(int fd, void* buf, size_t n, off64_t at)
{
    const ssize_t got = NEXT(pread64)(fd, buf, n, at);
    if (got > 0 && ReadsZeros(fd)) memset(buf, 0, (size_t)got);
    return got;
}

int flock(int fd, int op)
{
    const char* fail = getenv("TV_FAIL_FLOCK");
    if (fail != NULL && (op & LOCK_UN) == 0) {
        errno = atoi(fail);
        return -1;
    }
    return NEXT(flock)(fd, op);
}
