// The write checks give the kernel's own answer (the descriptor form of
// faccessat with the effective ids) whether that call is there, missing
// (ENOSYS, an older kernel) or refused (EPERM, an older container profile):
// for owners, groups, modes, access lists, files reached through a link,
// directories, root, ids that differ, an immutable file, a read-only mount
// and no /proc.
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

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/access_list.h"
#include "support/attributes.h"
#include "support/child.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "lifecycle/fdaccess.h"

namespace {

enum class Kind { File, Dir, Link };

struct Entry {
    const char* name;
    Kind kind;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    // An access list's entry for the user 1000 (perm bits), or -1; for a
    // link, the entry it names.
    int aclPerm = -1;
    const char* linkTo = nullptr;
};

// Owner, group and other bits met in turn, with and without the execute
// bits; access lists whose named user is refused what the group's bits
// grant (for files and directories), or granted what the others' bits
// refuse; links followed to files.
const Entry kEntries[] = {
    {"own-rw", Kind::File, 1000, 1000, 0644},   {"own-ro", Kind::File, 1000, 1000, 0444},
    {"own-wo", Kind::File, 1000, 1000, 0200},   {"own-none", Kind::File, 1000, 1000, 0},
    {"group-rw", Kind::File, 0, 2000, 0464},    {"group-none", Kind::File, 0, 2000, 0604},
    {"other-rw", Kind::File, 0, 0, 0646},       {"other-r", Kind::File, 0, 0, 0640},
    {"all-x", Kind::File, 0, 0, 0755},          {"no-x", Kind::File, 0, 0, 0644},
    {"acl-refused", Kind::File, 0, 2000, 0664, 4},
    {"acl-granted", Kind::File, 0, 0, 0664, 6},
    {"dir-own", Kind::Dir, 1000, 1000, 0755},   {"dir-ro", Kind::Dir, 0, 0, 0555},
    {"dir-group", Kind::Dir, 0, 2000, 0730},    {"dir-none", Kind::Dir, 0, 0, 0},
    {"dir-acl-refused", Kind::Dir, 0, 2000, 0770, 5},
    {"dir-acl-granted", Kind::Dir, 0, 0, 0775, 7},
    {"link-ro", Kind::Link, 0, 0, 0, -1, "own-ro"},
    {"link-acl", Kind::Link, 0, 0, 0, -1, "acl-refused"},
};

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

using tvtest::RefuseCall;

// Makes the descriptor form of the check answer `err` from now on.
bool RefuseDescriptorCall(int err) { return RefuseCall(SYS_faccessat2, err); }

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
        const int dirFd = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::vector<int> opened;
        for (const std::string& name : names) opened.push_back(open((root + "/" + name).c_str(), O_PATH | O_CLOEXEC));
        const Credentials& c = *s.creds;
        if (setgroups(c.groups.size(), c.groups.data()) != 0 || setresgid(c.rgid, c.egid, c.egid) != 0 ||
            setresuid(c.ruid, c.euid, c.euid) != 0)
            finish(std::string("credentials not taken: ") + std::strerror(errno));
        // A file is asked whether it may be written, a directory whether
        // files may be made in it (written and searched).
        auto isDir = [](int fd) {
            struct stat st{};
            return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        };
        std::vector<int> kernel;
        for (const int fd : opened)
            kernel.push_back(DescriptorCall(fd, isDir(fd) ? W_OK | X_OK : W_OK) == 0 ? 0 : errno);
        if (s.refusal != 0 && !RefuseDescriptorCall(s.refusal))
            finish(std::string("filter not loaded: ") + std::strerror(errno));
        for (std::size_t i = 0; i < opened.size(); ++i) {
            struct stat link{};
            const bool bLink =
                fstatat(dirFd, names[i].c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
            const bool bDir = isDir(opened[i]);
            const int got = bDir ? CreateAccess(opened[i]) : WriteAccess(opened[i], dirFd, names[i].c_str(), bLink);
            // On a read-only mount the creation is refused for the mount
            // before the directory's bits are asked.
            const bool bSameRefusal = bDir && s.bReadOnlyMount && got == EROFS && kernel[i] == EACCES;
            if (got != kernel[i] && !bSameRefusal)
                said += names[i] + ": kernel says " + std::strerror(kernel[i]) + ", got " + std::strerror(got) + "\n";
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
        names.push_back(e.name);
        if (e.kind == Kind::Link) {
            ASSERT_EQ(symlink(e.linkTo, path.c_str()), 0);
            continue;
        }
        if (e.kind == Kind::Dir) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        } else {
            tvtest::WriteAll(path, "x\n");
        }
        ASSERT_EQ(chown(path.c_str(), e.uid, e.gid), 0);
        if (e.aclPerm < 0) {
            ASSERT_EQ(chmod(path.c_str(), e.mode), 0);
        } else if (!tvtest::SetUserAccessList(path, e.mode, 1000, static_cast<unsigned>(e.aclPerm))) {
            GTEST_SKIP() << "this file system keeps no access lists: " << std::strerror(errno);
        }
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

namespace {

bool SameTimes(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_nlink == b.st_nlink && a.st_atim.tv_sec == b.st_atim.tv_sec &&
           a.st_atim.tv_nsec == b.st_atim.tv_nsec && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Without the descriptor check the kernel is asked by opening: the file and
// the directory keep their bytes, times and entries, a pipe in a file's
// place is never opened, and a file whose name changed since it was judged
// gives no answer for the new one.
TEST(AccessOnDescriptor, AskingWithoutTheCallLeavesNoTrace)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("file"), "bytes\n");
    tvtest::WriteAll(dir.file("other"), "other\n");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        std::string said;
        if (!RefuseDescriptorCall(ENOSYS)) said = "filter not loaded";
        const int dirFd = open(dir.str().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int fileFd = open(dir.file("file").c_str(), O_PATH | O_CLOEXEC);
        const int fifoFd = open(dir.file("fifo").c_str(), O_PATH | O_CLOEXEC);
        struct stat fileBefore{}, dirBefore{}, fileAfter{}, dirAfter{};
        fstat(fileFd, &fileBefore);
        fstat(dirFd, &dirBefore);
        // Times apart by more than a tick, so a change would show.
        usleep(20000);
        if (WriteAccess(fileFd, dirFd, "file", false) != 0) said += "the file is refused\n";
        if (CreateAccess(dirFd) != 0) said += "the directory is refused\n";
        if (CreateAccessAt(dir.str().c_str()) != 0) said += "the directory's path is refused\n";
        fstat(fileFd, &fileAfter);
        fstat(dirFd, &dirAfter);
        if (!SameTimes(fileBefore, fileAfter)) said += "the file changed\n";
        if (!SameTimes(dirBefore, dirAfter)) said += "the directory changed\n";
        if (WriteAccess(fifoFd, dirFd, "fifo", false) != EINVAL) said += "the pipe is not refused unopened\n";
        if (WriteAccess(dirFd, dirFd, ".", false) != EINVAL) said += "a directory is asked as a file\n";
        if (CreateAccess(fileFd) != ENOTDIR) said += "a file is asked as a directory\n";
        if (renameat(dirFd, "other", dirFd, "file") != 0) said += "no rename\n";
        if (WriteAccess(fileFd, dirFd, "file", false) != EAGAIN) said += "the new file answers for the judged one\n";
        WriteAllTo(fds[1], said);
        _exit(0);
    }
    close(fds[1]);
    const std::string said = ReadAllFrom(fds[0]);
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(tvtest::ReadAll(dir.file("file")), "other\n");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fifo", "file"}));
}

}  // namespace

namespace {

// An append-only or immutable file may not be renamed over, by root
// either, though an append-only one may be opened for writing: the
// attributes say so, read by statx where it answers and by FS_IOC_GETFLAGS
// where it is missing (ENOSYS) or refused (EPERM). A link is asked for
// nothing (the rename replaces the link), and the file judged is the one
// asked about.
TEST(AccessOnDescriptor, AppendOnlyAndImmutableFilesMayNotLeaveTheirNames)
{
    tvtest::AttributeDir dir;
    if (!dir.Unsupported().empty()) GTEST_SKIP() << dir.Unsupported();
    struct Row {
        const char* name;
        int flags;
        int expected;
    };
    const Row rows[] = {
        {"plain", 0, 0},
        {"append-only", FS_APPEND_FL, EPERM},
        {"immutable", FS_IMMUTABLE_FL, EPERM},
        {"both", FS_APPEND_FL | FS_IMMUTABLE_FL, EPERM},
    };
    for (const Row& row : rows) {
        tvtest::WriteAll(dir.file(row.name), "x\n");
        ASSERT_EQ(tvtest::SetKeptAttributes(dir.file(row.name), row.flags), "");
    }
    ASSERT_EQ(symlink("append-only", dir.file("link").c_str()), 0);
    for (const int refusal : {0, ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal == 0 ? "statx answering" : std::string("statx answering ") + std::strerror(refusal));
        const std::string said = tvtest::SaidInChild([&] {
            std::string text;
            const int dirFd = open(dir.str().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (refusal != 0 && !RefuseCall(SYS_statx, refusal)) text = "filter not loaded\n";
            for (const Row& row : rows) {
                const int fd = openat(dirFd, row.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
                const int got = ReplaceAttributes(fd, dirFd, row.name);
                if (got != row.expected) text += std::string(row.name) + ": got " + std::strerror(got) + "\n";
            }
            const int linkFd = openat(dirFd, "link", O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (ReplaceAttributes(linkFd, dirFd, "link") != 0) text += "the link is refused\n";
            // The name now holds another file than the one judged: without
            // statx, the open that reads the flags finds so and tells nothing.
            const int judged = openat(dirFd, "plain", O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (renameat(dirFd, "plain", dirFd, "plain-moved") != 0) text += "cannot move the file\n";
            tvtest::WriteAll(dir.file("plain"), "y\n");
            text += tvtest::SetKeptAttributes(dir.file("plain"), FS_APPEND_FL);
            if (ReplaceAttributes(judged, dirFd, "plain") != 0) text += "another file answers for the judged one\n";
            text += tvtest::SetKeptAttributes(dir.file("plain"), 0);
            return text;
        });
        EXPECT_EQ(said, "");
        ASSERT_EQ(rename(dir.file("plain-moved").c_str(), dir.file("plain").c_str()), 0);
    }
}

}  // namespace
