// The access check on a descriptor gives the kernel's own answer (the
// descriptor form of faccessat with the effective ids) whether that call is
// there, missing (ENOSYS, an older kernel) or refused (EPERM, an older
// container profile): for owners, groups, modes, directories, root, ids
// that differ, an immutable file, a read-only mount and no /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"
#include "lifecycle/fdaccess.h"

namespace {

struct Entry {
    const char* name;
    bool bDir;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Owner, group and other bits met in turn, with and without the execute
// bits that root needs too.
const Entry kEntries[] = {
    {"own-rw", false, 1000, 1000, 0644},  {"own-ro", false, 1000, 1000, 0444}, {"own-wo", false, 1000, 1000, 0200},
    {"own-none", false, 1000, 1000, 0},  {"group-rw", false, 0, 2000, 0464},  {"group-none", false, 0, 2000, 0604},
    {"other-rw", false, 0, 0, 0646},     {"other-r", false, 0, 0, 0640},      {"all-x", false, 0, 0, 0755},
    {"owner-x", false, 0, 0, 0744},      {"no-x", false, 0, 0, 0644},         {"dir-own", true, 1000, 1000, 0755},
    {"dir-ro", true, 0, 0, 0555},        {"dir-group", true, 0, 2000, 0730},  {"dir-none", true, 0, 0, 0},
};

const int kModes[] = {F_OK, R_OK, W_OK, X_OK, W_OK | X_OK, R_OK | W_OK};

struct Credentials {
    const char* what;
    uid_t ruid, euid;
    gid_t rgid, egid;
    std::vector<gid_t> groups;
};

const Credentials kCredentials[] = {
    {"root", 0, 0, 0, 0, {}},
    {"a user", 1000, 1000, 1000, 1000, {2000}},
    {"real and effective ids differ", 65534, 1000, 65534, 1000, {2000}},
    {"root effective over another real user", 1000, 0, 1000, 0, {}},
};

void WriteAllTo(int fd, const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

std::string ReadAllFrom(int fd)
{
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
}

#ifndef SYS_faccessat2
#define SYS_faccessat2 439  // the number of every architecture's unified table
#endif

long DescriptorCall(int fd, int mode) { return syscall(SYS_faccessat2, fd, "", mode, AT_EACCESS | AT_EMPTY_PATH); }

// Makes the descriptor form of the check answer `err` from now on.
bool RefuseDescriptorCall(int err)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_faccessat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

struct Setting {
    const Credentials* creds;
    int refusal;          // 0: the call is there
    bool bReadOnlyMount;  // the entries seen through a read-only bind mount
    bool bNoProc;         // an empty file system over /proc
};

// In a child: the entries opened (O_PATH) as root, the credentials taken,
// the kernel's answers, then the call refused and AccessOnDescriptor's
// answers. Returns each disagreement as a line, or why the setting could
// not be made ("skip: ...").
std::string CompareInChild(const std::string& dir, const std::vector<std::string>& names, const Setting& s)
{
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string said;
        auto finish = [&](const std::string& text) {
            WriteAllTo(fds[1], text);
            _exit(0);
        };
        std::string root = dir;
        if (s.bReadOnlyMount || s.bNoProc) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                finish(std::string("skip: no mount namespace: ") + std::strerror(errno));
        }
        if (s.bReadOnlyMount) {
            root = dir + "/ro";
            if (mount(dir.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(nullptr, root.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                finish(std::string("skip: no read-only bind mount: ") + std::strerror(errno));
        }
        if (s.bNoProc && mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            finish(std::string("skip: /proc cannot be covered: ") + std::strerror(errno));
        std::vector<int> opened;
        for (const std::string& name : names) opened.push_back(open((root + "/" + name).c_str(), O_PATH | O_CLOEXEC));
        const Credentials& c = *s.creds;
        if (setgroups(c.groups.size(), c.groups.data()) != 0 || setresgid(c.rgid, c.egid, c.egid) != 0 ||
            setresuid(c.ruid, c.euid, c.euid) != 0)
            finish(std::string("credentials not taken: ") + std::strerror(errno));
        std::vector<int> kernel;
        for (const int fd : opened)
            for (const int mode : kModes) kernel.push_back(DescriptorCall(fd, mode) == 0 ? 0 : errno);
        if (s.refusal != 0 && !RefuseDescriptorCall(s.refusal))
            finish(std::string("filter not loaded: ") + std::strerror(errno));
        std::size_t at = 0;
        for (std::size_t i = 0; i < opened.size(); ++i) {
            for (const int mode : kModes) {
                const int got = AccessOnDescriptor(opened[i], mode);
                if (got != kernel[at])
                    said += names[i] + " mode " + std::to_string(mode) + ": kernel says " +
                            std::strerror(kernel[at]) + ", got " + std::strerror(got) + "\n";
                ++at;
            }
        }
        finish(said);
    }
    close(fds[1]);
    std::string said = ReadAllFrom(fds[0]);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += "the child did not end normally\n";
    return said;
}

TEST(AccessOnDescriptor, GivesTheKernelsAnswerWithTheCallMissingOrRefused)
{
    if (DescriptorCall(AT_FDCWD, F_OK) != 0 && errno == ENOSYS)
        GTEST_SKIP() << "this kernel has no descriptor check to compare with";
    if (geteuid() != 0) GTEST_SKIP() << "the owners and credentials of the table need root";
    tvtest::TempDir dir;
    ASSERT_EQ(chmod(dir.str().c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const Entry& e : kEntries) {
        const std::string path = dir.file(e.name);
        if (e.bDir) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            tvtest::WriteAll(path, "x\n");
        }
        ASSERT_EQ(chown(path.c_str(), e.uid, e.gid), 0);
        ASSERT_EQ(chmod(path.c_str(), e.mode), 0);
        names.push_back(e.name);
    }
    ASSERT_EQ(mkdir(dir.file("ro").c_str(), 0755), 0);
    // Writing an immutable file is refused with EPERM by the kernel itself,
    // which the check must keep apart from a profile's EPERM.
    tvtest::WriteAll(dir.file("immutable"), "x\n");
    chmod(dir.file("immutable").c_str(), 0666);
    const int immutableFd = open(dir.file("immutable").c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool bImmutable = immutableFd >= 0 && ioctl(immutableFd, FS_IOC_GETFLAGS, &flags) == 0;
    if (bImmutable) {
        flags |= FS_IMMUTABLE_FL;
        bImmutable = ioctl(immutableFd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (bImmutable) names.push_back("immutable");

    std::vector<Setting> settings;
    for (const Credentials& c : kCredentials)
        for (const int refusal : {0, ENOSYS, EPERM}) settings.push_back({&c, refusal, false, false});
    for (const Credentials& c : kCredentials) settings.push_back({&c, ENOSYS, true, false});
    for (const Credentials& c : kCredentials) settings.push_back({&c, EPERM, false, true});
    int made = 0;
    for (const Setting& s : settings) {
        SCOPED_TRACE(std::string(s.creds->what) + ", call answering " +
                     (s.refusal == 0 ? "itself" : std::strerror(s.refusal)) +
                     (s.bReadOnlyMount ? ", read-only mount" : "") + (s.bNoProc ? ", no /proc" : ""));
        const std::string said = CompareInChild(dir.str(), names, s);
        if (said.rfind("skip: ", 0) == 0) continue;
        ++made;
        EXPECT_EQ(said, "");
    }
    EXPECT_GE(made, 12);
    if (bImmutable) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(immutableFd, FS_IOC_SETFLAGS, &flags);
    }
    if (immutableFd >= 0) close(immutableFd);
}

}  // namespace
