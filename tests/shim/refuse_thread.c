/* A preload library that refuses a thread to tarvelix, as a memory limit or
 * a limit of tasks does: the nth pthread_create fails with EAGAIN and
 * starts nothing.
 *
 *   TV_REFUSE_THREAD=<n>       the nth call is refused (counted over every
 *                              thread of the process)
 *   TV_REFUSE_THREAD_FROM=<text>
 *                              only the calls made from a library whose path
 *                              holds the text are counted ("libstdc++": the
 *                              threads of std::thread)
 *   TV_REFUSE_THREAD_COUNT=<file>
 *                              at the end of the process, write the number of
 *                              calls made, and whether one was refused:
 *                              "<calls> <refused 0|1>"
 *
 * Only tarvelix is watched: zendok and the programs it runs are left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static atomic_long calls;
static atomic_int refused;

static int Watched(void) { return strcmp(program_invocation_short_name, "tarvelix") == 0; }

/* Whether a call from `caller` counts. */
static int Counted(const void* caller)
{
    const char* from = getenv("TV_REFUSE_THREAD_FROM");
    if (from == NULL) return 1;
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, from) != NULL;
}

static void WriteCount(void)
{
    const char* file = getenv("TV_REFUSE_THREAD_COUNT");
    if (file == NULL || !Watched()) return;
    FILE* f = fopen(file, "w");
    if (f == NULL) return;
    fprintf(f, "%ld %d\n", atomic_load(&calls), atomic_load(&refused));
    fclose(f);
}

__attribute__((constructor)) static void Start(void) { atexit(WriteCount); }

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*body)(void*), void* arg)
{
    /* dlsym hands out an object pointer; POSIX lets it name a function. */
    static __typeof__(&pthread_create) real;
    __typeof__(&pthread_create) next = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
    if (next == NULL) {
        next = __extension__(__typeof__(&pthread_create))dlsym(RTLD_NEXT, "pthread_create");
        __atomic_store_n(&real, next, __ATOMIC_RELEASE);
    }
    if (Watched() && Counted(__builtin_return_address(0))) {
        const long n = atomic_fetch_add(&calls, 1) + 1;
        const char* at = getenv("TV_REFUSE_THREAD");
        if (at != NULL && atol(at) == n) {
            atomic_store(&refused, 1);
            return EAGAIN;
        }
    }
    return next(thread, attr, body, arg);
}
