/* A preload library that takes away what a program may use to close its
 * descriptors, as an older kernel, a container profile or a system without
 * /proc would:
 *
 *   TV_CLOSE_RANGE_ERRNO=ENOSYS|EPERM|EINVAL   close_range (the system call
 *                         through syscall(), and the C library's function)
 *                         fails with that error and closes nothing
 *   TV_NO_PROC_FD=1       opendir of /proc/self/fd fails with ENOENT
 *
 * Either may be set alone. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

/* dlsym hands out an object pointer; POSIX lets it name a function. */
#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The errno close_range is to fail with, 0 when it works. */
static int RangeErrno(void)
{
    const char* v = getenv("TV_CLOSE_RANGE_ERRNO");
    if (v == NULL) return 0;
    if (strcmp(v, "ENOSYS") == 0) return ENOSYS;
    if (strcmp(v, "EPERM") == 0) return EPERM;
    if (strcmp(v, "EINVAL") == 0) return EINVAL;
    return 0;
}

long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
    va_end(ap);
#ifdef SYS_close_range
    if (number == SYS_close_range && RangeErrno() != 0) {
        errno = RangeErrno();
        return -1;
    }
#endif
    return NEXT(syscall)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

#ifdef SYS_close_range
int close_range(unsigned first, unsigned last, int flags)
{
    if (RangeErrno() != 0) {
        errno = RangeErrno();
        return -1;
    }
    return (int)syscall(SYS_close_range, first, last, flags);
}
#endif

DIR* opendir(const char* name)
{
    const char* v = getenv("TV_NO_PROC_FD");
    if (v != NULL && strcmp(v, "1") == 0 && strcmp(name, "/proc/self/fd") == 0) {
        errno = ENOENT;
        return NULL;
    }
    return NEXT(opendir)(name);
}
