/* A preload library that rewrites a file in place at the moment tarvelix
 * first reads it at a given offset: a network replaced under a running
 * command (cp other.vgr net.vgr) at the one moment that matters, made
 * deterministic.
 *
 *   TV_REWRITE_NAME=<path>  the file watched: a pread of a descriptor whose
 *                           file has the same last name component counts
 *   TV_REWRITE_AT=<offset>  the offset watched
 *   TV_REWRITE_FROM=<path>  the bytes the file is given, through a descriptor
 *                           of its own opened with O_TRUNC, as cp writes them
 *   TV_REWRITE_KEEP_TIME=1  its modification time is then set back to what it
 *                           was, as a rewrite within one tick of the file
 *                           system's clock leaves it
 *
 * The rewrite happens once per process, before that pread reaches the kernel. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static atomic_flag rewritten = ATOMIC_FLAG_INIT;

static const char* LastPart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != NULL ? slash + 1 : path;
}

static void CopyInto(int to, const char* from)
{
    const int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buf + done, (size_t)(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
    close(in);
}

static void RewriteIfWatched(int fd, long long offset)
{
    const char* name = getenv("TV_REWRITE_NAME");
    const char* at = getenv("TV_REWRITE_AT");
    const char* from = getenv("TV_REWRITE_FROM");
    if (name == NULL || at == NULL || from == NULL || offset != atoll(at)) return;
    if (strcmp(program_invocation_short_name, "tarvelix") != 0) return;
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    if (strcmp(LastPart(path), LastPart(name)) != 0) return;
    if (atomic_flag_test_and_set(&rewritten)) return;
    const int saved = errno;
    struct stat before;
    const int out = stat(name, &before) == 0 ? open(name, O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (out >= 0) {
        CopyInto(out, from);
        const char* keep = getenv("TV_REWRITE_KEEP_TIME");
        if (keep != NULL && strcmp(keep, "1") == 0) {
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            futimens(out, times);
        }
    }
    if (out >= 0) close(out);
    errno = saved;
}

/* dlsym hands out an object pointer; POSIX lets it name a function. */
#define NEXT(name) (__extension__(__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t pread(int fd, void* buf, size_t count, off_t offset)
{
    RewriteIfWatched(fd, (long long)offset);
    ssize_t (*real)(int, void*, size_t, off_t) = NEXT(pread);
    return real(fd, buf, count, offset);
}

ssize_t pread64(int fd, void* buf, size_t count, off64_t offset)
{
    RewriteIfWatched(fd, (long long)offset);
    ssize_t (*real)(int, void*, size_t, off64_t) = NEXT(pread64);
    return real(fd, buf, count, offset);
}
