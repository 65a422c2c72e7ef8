/* A preload library for the tests of the run journal: it stops tarvelix or
 * zendok dead (SIGKILL) at the Nth call of one of the calls that change a
 * directory or sync a file, so that a test can kill a run at every step.
 *
 *   TV_KILL_AT=<call>:<n>   kill at the nth call of <call> (rename, renameat,
 *                           link, linkat, unlink, unlinkat, open_create,
 *                           fsync, fdatasync, syncfs)
 *   TV_KILL_COUNT=<file>    only count: at the end of the process, append
 *                           "<call> <count>" lines to the file
 *   TV_FAIL_FLOCK=<errno>   every flock fails with this errno (a file
 *                           system without locks)
 *   TV_FAIL_AT=<call>:<n>:<errno>
 *                           the nth call of <call> fails with errno instead
 *                           (a sync that reports lost write-back)
 *   TV_STOP_AT=<call>:<n>   stop (SIGSTOP) at the nth call of <call>, before
 *                           it is made
 *
 * Programs of other names (gnuplot, a shell) are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { kRename, kRenameat, kLink, kLinkat, kUnlink, kUnlinkat, kOpenCreate, kFsync, kFdatasync, kSyncfs, kCalls };
static const char* const kNames[kCalls] = {"rename", "renameat", "link",      "linkat",    "unlink",
                                           "unlinkat", "open_create", "fsync", "fdatasync", "syncfs"};
static long counts[kCalls];
static int active = -1;  /* -1: not decided yet, 0: another program, 1: watched */
static int killCall = -1;
static long killAt = 0;
static int failCall = -1;
static long failAt = 0;
static int failErrno = 0;
static int stopCall = -1;
static long stopAt = 0;
static const char* countFile = NULL;

/* "<call>:<n>[:...]": the call and n; false when it names none. */
static int ParseAt(const char* at, int* call, long* n)
{
    if (at == NULL) return 0;
    const char* colon = strchr(at, ':');
    for (int i = 0; colon != NULL && i < kCalls; ++i)
        if ((size_t)(colon - at) == strlen(kNames[i]) && strncmp(at, kNames[i], (size_t)(colon - at)) == 0) {
            *call = i;
            *n = atol(colon + 1);
            return 1;
        }
    return 0;
}

static void Decide(void)
{
    if (active >= 0) return;
    active = strcmp(program_invocation_short_name, "tarvelix") == 0 ||
             strcmp(program_invocation_short_name, "zendok") == 0;
    ParseAt(getenv("TV_KILL_AT"), &killCall, &killAt);
    ParseAt(getenv("TV_STOP_AT"), &stopCall, &stopAt);
    const char* fail = getenv("TV_FAIL_AT");
    if (ParseAt(fail, &failCall, &failAt)) {
        const char* second = strchr(strchr(fail, ':') + 1, ':');
        failErrno = second != NULL ? atoi(second + 1) : EIO;
    }
    countFile = getenv("TV_KILL_COUNT");
}

static void WriteCounts(void)
{
    if (!active || countFile == NULL) return;
    FILE* f = fopen(countFile, "a");
    if (f == NULL) return;
    for (int i = 0; i < kCalls; ++i) fprintf(f, "%s %ld\n", kNames[i], counts[i]);
    fclose(f);
}

__attribute__((constructor)) static void Start(void)
{
    Decide();
    if (active && countFile != NULL) atexit(WriteCounts);
}

/* Counts the call; returns 0, or the errno it is to fail with. */
static int Step(int call)
{
    Decide();
    if (!active) return 0;
    ++counts[call];
    if (call == killCall && counts[call] == killAt) kill(getpid(), SIGKILL);
    if (call == stopCall && counts[call] == stopAt) kill(getpid(), SIGSTOP);
    return call == failCall && counts[call] == failAt ? failErrno : 0;
}

#define FAIL_OR(call, expr)      \
    do {                         \
        const int err = Step(call); \
        if (err != 0) {          \
            errno = err;         \
            return -1;           \
        }                        \
        return expr;             \
    } while (0)

/* dlsym hands out an object pointer; POSIX lets it name a function. */
#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char* a, const char* b) { FAIL_OR(kRename, NEXT(rename)(a, b)); }
int renameat(int fa, const char* a, int fb, const char* b) { FAIL_OR(kRenameat, NEXT(renameat)(fa, a, fb, b)); }
int link(const char* a, const char* b) { FAIL_OR(kLink, NEXT(link)(a, b)); }
int linkat(int fa, const char* a, int fb, const char* b, int flags)
{
    FAIL_OR(kLinkat, NEXT(linkat)(fa, a, fb, b, flags));
}
int unlink(const char* a) { FAIL_OR(kUnlink, NEXT(unlink)(a)); }
int unlinkat(int fd, const char* a, int flags) { FAIL_OR(kUnlinkat, NEXT(unlinkat)(fd, a, flags)); }
int fsync(int fd) { FAIL_OR(kFsync, NEXT(fsync)(fd)); }
int fdatasync(int fd) { FAIL_OR(kFdatasync, NEXT(fdatasync)(fd)); }
int syncfs(int fd) { FAIL_OR(kSyncfs, NEXT(syncfs)(fd)); }

int openat(int dirFd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    const int fd = NEXT(openat)(dirFd, path, flags, mode);
    /* The step is the file made: the kill comes after it exists. */
    if ((flags & O_EXCL) && fd >= 0) Step(kOpenCreate);
    return fd;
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
