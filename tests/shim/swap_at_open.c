/* A preload library that swaps a name under a program at the moment it first
 * opens it: another user's racing loop made deterministic.
 *
 *   TV_SWAP_NAME=<path>   the name watched (an open of any path whose last
 *                         component is the same counts)
 *   TV_SWAP_TO=<path>     what the name becomes: a symlink to this path,
 *                         put in place by rename just before that first open
 *                         reaches the kernel
 *
 * Only tarvelix and zendok are watched; the swap happens once per process. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_flag swapped = ATOMIC_FLAG_INIT;

static const char* LastPart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

static void SwapIfWatched(const char* path)
{
    const char* name = getenv("TV_SWAP_NAME");
    const char* to = getenv("TV_SWAP_TO");
    if (path == NULL || name == NULL || to == NULL) return;
    if (strcmp(program_invocation_short_name, "tarvelix") != 0 &&
        strcmp(program_invocation_short_name, "zendok") != 0)
        return;
    if (strcmp(LastPart(path), LastPart(name)) != 0) return;
    if (atomic_flag_test_and_set(&swapped)) return;
    char link[4096];
    snprintf(link, sizeof link, "%s.swap", name);
    unlink(link);
    if (symlink(to, link) == 0) rename(link, name);
}

/* dlsym hands out an object pointer; POSIX lets it name a function. */
#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

static mode_t ModeArg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(ap, int) : 0;
}

/* The mode an open call was given (0 when its flags take none), swapping
 * the name first when it is the one watched. */
#define TAKE_MODE_AND_SWAP(path, flags)                                    \
    va_list ap;                                                            \
    va_start(ap, flags);                                                   \
    const mode_t mode = ModeArg(flags, ap);                                \
    va_end(ap);                                                            \
    SwapIfWatched(path)

#define FORWARD_OPEN(fn)                                                   \
    int fn(const char* path, int flags, ...)                               \
    {                                                                      \
        TAKE_MODE_AND_SWAP(path, flags);                                   \
        int (*real)(const char*, int, ...) = NEXT(fn);                     \
        return real(path, flags, mode);                                    \
    }

#define FORWARD_OPENAT(fn)                                                 \
    int fn(int dirFd, const char* path, int flags, ...)                    \
    {                                                                      \
        TAKE_MODE_AND_SWAP(path, flags);                                   \
        int (*real)(int, const char*, int, ...) = NEXT(fn);                \
        return real(dirFd, path, flags, mode);                             \
    }

FORWARD_OPEN(open)
FORWARD_OPEN(open64)
FORWARD_OPENAT(openat)
FORWARD_OPENAT(openat64)
