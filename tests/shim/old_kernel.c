/* Runs a command as it runs on Linux 4.18 or inside an older container
 * engine: a seccomp filter makes every system call added after 4.18 fail,
 * then the command is executed in place (same pid, the filter inherited by
 * everything it starts).
 *
 *   old_kernel PROFILE [-n NOFILE] COMMAND [ARG...]
 *   old_kernel PROFILE --report
 *
 * PROFILE:
 *   enosys   the newer calls answer ENOSYS, as a kernel without them does
 *   eperm    they answer EPERM, as the default action of an older container
 *            engine's profile does; clone3 alone answers ENOSYS there, as
 *            Docker's profile makes it: glibc (2.34 on) falls back from
 *            clone3 to clone only on ENOSYS, so under EPERM no thread and no
 *            program could be started at all, with any engine
 *   none     no filter (only the limit below)
 * -n NOFILE  sets the soft and hard RLIMIT_NOFILE before the exec, as
 *            `ulimit -n NOFILE` does, and closes every descriptor but the
 *            standard streams first, as a fresh shell of a batch job has
 *            them (a test program holds descriptors of its own runner)
 * --report   prints what a few calls answer under the profile, one
 *            "<call> ENOSYS|EPERM|made" line each (made: the kernel took the
 *            call and answered it, with an error of its arguments or not),
 *            and exits 0
 *
 * The newer calls are every number from 424 (pidfd_send_signal, Linux 5.1)
 * upward: io_uring, clone3, close_range, openat2, faccessat2, epoll_pwait2,
 * ... On x86_64 the numbers 403-423 are 32-bit time calls that the 64-bit
 * table never had, and rseq (334) and io_pgetevents (333) came with 4.18 and
 * stay; the architectures of the unified table share the numbers from 424.
 * Calls of another ABI than the native one (i386 through int 0x80, x32) get
 * the profile's answer as a whole, so that no other table's numbers slip
 * past the rules.
 *
 * Status: the command's own (it replaces this process), 125 when the filter
 * or the limit cannot be set (the line says why: a kernel or container
 * without seccomp), 127 when the command cannot be executed. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The native ABI's architecture as the filter sees it. */
#if defined(__x86_64__)
#define TV_NATIVE_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define TV_NATIVE_ARCH AUDIT_ARCH_AARCH64
#elif defined(__riscv) && __riscv_xlen == 64
#define TV_NATIVE_ARCH AUDIT_ARCH_RISCV64
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define TV_NATIVE_ARCH AUDIT_ARCH_PPC64LE
#elif defined(__s390x__)
#define TV_NATIVE_ARCH AUDIT_ARCH_S390X
#else
#error "old_kernel: no filter for this architecture"
#endif

enum {
    kFirstNewer = 424, /* pidfd_send_signal, Linux 5.1 */
    kClone3 = 435,
    /* The rules reach this far; the kernel's table ends near 470 today. */
    kLastRuled = 1023,
};

/* Closes every descriptor above the standard streams. */
static void CloseAllButStdio(void)
{
    DIR* dir = opendir("/proc/self/fd");
    if (dir == NULL) {
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        return;
    }
    int fds[1024];
    int n = 0;
    for (struct dirent* e; (e = readdir(dir)) != NULL && n < 1024;) {
        const int fd = atoi(e->d_name);
        if (fd > 2 && fd != dirfd(dir)) fds[n++] = fd;
    }
    closedir(dir);
    for (int i = 0; i < n; ++i) close(fds[i]);
}

static int Fail(const char* what, int err)
{
    fprintf(stderr, "old_kernel: %s: %s\n", what, strerror(err));
    return 125;
}

/* Installs the profile's filter; 0 or an errno. The filter is a few
 * comparisons, written out here: another ABI's calls (and x32's, which share
 * the native architecture's tag but carry their own bit in the number) get
 * the answer, so do the numbers from kFirstNewer to kLastRuled (clone3
 * ENOSYS), and everything else is allowed. */
static int LoadProfile(const char* profile)
{
    unsigned answer = 0;
    if (strcmp(profile, "enosys") == 0)
        answer = ENOSYS;
    else if (strcmp(profile, "eperm") == 0)
        answer = EPERM;
    else
        return EINVAL;
    struct sock_filter rules[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, TV_NATIVE_ARCH, 0, 6),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#if defined(__x86_64__)
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x40000000u, 4, 0),
#else
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kClone3, 2, 0),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kFirstNewer, 0, 3),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kLastRuled, 2, 1),
        /* 7 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        /* 8 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | answer),
        /* 9 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const struct sock_fprog program = {(unsigned short)(sizeof rules / sizeof rules[0]), rules};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) return errno;
    return 0;
}

static void Report(const char* name, long rc)
{
    if (rc >= 0 || (errno != ENOSYS && errno != EPERM))
        printf("%s made\n", name);
    else
        printf("%s %s\n", name, errno == ENOSYS ? "ENOSYS" : "EPERM");
}

/* What a few calls answer: the new ones with harmless arguments, and the
 * 4.18 ones beside them, which must be made (their own argument errors). */
static int ReportCalls(void)
{
    Report("pidfd_send_signal", syscall(kFirstNewer, -1, 0, NULL, 0));
    Report("clone3", syscall(kClone3, NULL, 0));
    Report("close_range", syscall(436, ~0U, ~0U, 0));
    Report("openat2", syscall(437, -1, "", NULL, 0));
    Report("faccessat2", syscall(439, -1, "", 0, 0));
    Report("epoll_pwait2", syscall(441, -1, NULL, 0, NULL, NULL, 0));
    Report("highest_ruled", syscall(kLastRuled, 0, 0, 0));
    Report("rseq", syscall(SYS_rseq, NULL, 0, ~0, 0));
    Report("io_pgetevents", syscall(SYS_io_pgetevents, 0, 0, 0, NULL, NULL, NULL));
    Report("statx", syscall(SYS_statx, -1, "", 0, 0, NULL));
#ifdef __x86_64__
    Report("x32_getpid", syscall(0x40000000 | SYS_getpid));
#endif
    return fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: old_kernel enosys|eperm|none [-n NOFILE] COMMAND [ARG...] | --report\n");
        return 125;
    }
    const char* profile = argv[1];
    int next = 2;
    long nofile = -1;
    if (strcmp(argv[next], "-n") == 0 && next + 2 < argc) {
        char* end = NULL;
        nofile = strtol(argv[next + 1], &end, 10);
        if (*end != '\0' || nofile < 0) return Fail("bad -n value", EINVAL);
        next += 2;
    }
    if (strcmp(profile, "none") != 0) {
        const int err = LoadProfile(profile);
        if (err != 0) return Fail(err == EINVAL ? "unknown profile or no seccomp" : "cannot load the seccomp filter", err);
    }
    if (strcmp(argv[next], "--report") == 0) return ReportCalls();
    if (nofile >= 0) {
        CloseAllButStdio();
        const struct rlimit limit = {(rlim_t)nofile, (rlim_t)nofile};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return Fail("cannot set RLIMIT_NOFILE", errno);
    }
    execvp(argv[next], argv + next);
    fprintf(stderr, "old_kernel: cannot execute %s: %s\n", argv[next], strerror(errno));
    return 127;
}
