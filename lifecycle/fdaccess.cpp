#include "lifecycle/fdaccess.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The check on the descriptor itself with the effective ids (faccessat2,
// Linux 5.8): 0 or the errno it answers, -1 where the call is missing or a
// seccomp profile refuses it. glibc before 2.33 has no such call and later
// ones turn its absence into EINVAL, so it is made directly.
int DescriptorCheck(int fd, int mode)
{
#ifdef SYS_faccessat2
    if (syscall(SYS_faccessat2, fd, "", mode, AT_EACCESS | AT_EMPTY_PATH) == 0) return 0;
    const int err = errno;
    if (err != ENOSYS && err != EPERM && err != EINVAL) return err;
    // EPERM is also the kernel's answer for an immutable file: it stands
    // when the call answers at all, which the existence of the very object
    // it was asked about shows.
    if (err != ENOSYS && syscall(SYS_faccessat2, fd, "", F_OK, AT_EACCESS | AT_EMPTY_PATH) == 0) return err;
#else
    (void)fd;
    (void)mode;
#endif
    return -1;
}

struct Capabilities {
    bool bKnown = false;
    std::uint64_t effective = 0;
    std::uint64_t permitted = 0;
};

Capabilities OwnCapabilities()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    Capabilities caps;
    if (syscall(SYS_capget, &header, data) != 0) return caps;
    caps.bKnown = true;
    caps.effective = data[0].effective | (std::uint64_t{data[1].effective} << 32);
    caps.permitted = data[0].permitted | (std::uint64_t{data[1].permitted} << 32);
    return caps;
}

bool HasCapability(const Capabilities& caps, int cap)
{
    return caps.bKnown && (caps.effective >> cap & 1U) != 0;
}

// Whether the older check, which judges with the real ids (and, for root,
// the permitted capabilities; for anyone else none), decides exactly as one
// with the effective credentials would.
bool RealCredentialsDecide()
{
    uid_t ru = 0, eu = 0, su = 0;
    gid_t rg = 0, eg = 0, sg = 0;
    if (getresuid(&ru, &eu, &su) != 0 || getresgid(&rg, &eg, &sg) != 0) return false;
    if (ru != eu || rg != eg) return false;
    const Capabilities caps = OwnCapabilities();
    if (!caps.bKnown) return false;
    return ru == 0 ? caps.effective == caps.permitted : caps.effective == 0;
}

bool InOwnGroups(gid_t gid)
{
    if (gid == getegid()) return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) return true;
    }
    return false;
}

// Whether the object is marked immutable (chattr +i), which refuses writing
// it to everyone: statx (Linux 4.11) reads the mark from an O_PATH
// descriptor too.
bool IsImmutable(int fd)
{
    struct statx stx{};
    if (statx(fd, "", AT_EMPTY_PATH, 0, &stx) != 0) return false;
    return (stx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 && (stx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
}

// The kernel's rule for a mode without access lists, in its order: an
// immutable object refuses writing (EPERM); then the owner's, the group's
// or the others' bits, and the capabilities that pass them by (EACCES);
// then a file system mounted read-only refuses writing its files,
// directories and links (EROFS). (A file system whose every mount is
// read-only is refused before the mode is asked: there the refusal is the
// same, only its errno may differ.)
int JudgedFromMode(int fd, int mode)
{
    struct stat st{};
    if (fstat(fd, &st) != 0) return errno;
    mode &= R_OK | W_OK | X_OK;
    if (mode == 0) return 0;
    const bool bWrite = (mode & W_OK) != 0;
    if (bWrite && IsImmutable(fd)) return EPERM;
    int granted = 0;
    if (st.st_uid == geteuid()) {
        granted = static_cast<int>(st.st_mode >> 6 & 7);
    } else if (InOwnGroups(st.st_gid)) {
        granted = static_cast<int>(st.st_mode >> 3 & 7);
    } else {
        granted = static_cast<int>(st.st_mode & 7);
    }
    if ((mode & ~granted) != 0) {
        const Capabilities caps = OwnCapabilities();
        const bool bDir = S_ISDIR(st.st_mode);
        const bool bOverride =
            HasCapability(caps, CAP_DAC_OVERRIDE) && (bDir || (mode & X_OK) == 0 || (st.st_mode & 0111) != 0);
        const bool bReadSearch =
            HasCapability(caps, CAP_DAC_READ_SEARCH) && !bWrite && ((mode & X_OK) == 0 || bDir);
        if (!bOverride && !bReadSearch) return EACCES;
    }
    if (bWrite && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
        struct statvfs fs{};
        if (fstatvfs(fd, &fs) != 0) return errno;
        if ((fs.f_flag & ST_RDONLY) != 0) return EROFS;
    }
    return 0;
}

}  // namespace

int AccessOnDescriptor(int fd, int mode)
{
    const int direct = DescriptorCheck(fd, mode);
    if (direct >= 0) return direct;
    if (RealCredentialsDecide()) {
        // The descriptor's /proc link leads to the object itself (a removed
        // or renamed one too), so the kernel judges what was opened, its
        // access lists and its mount included. Without /proc it is missing.
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (syscall(SYS_faccessat, AT_FDCWD, link.c_str(), mode) == 0) return 0;
        if (errno != ENOENT) return errno;
    }
    return JudgedFromMode(fd, mode);
}

int AccessOnPath(const char* path, int mode)
{
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) return errno;
    const int err = AccessOnDescriptor(fd, mode);
    close(fd);
    return err;
}
