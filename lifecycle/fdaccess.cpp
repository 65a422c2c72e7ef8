#include "lifecycle/fdaccess.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "lifecycle/unique_fd.h"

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

// The kernel's answer to opening the judged regular file for writing. The
// flags keep the open harmless: no O_TRUNC and no write (no time changes),
// O_APPEND (an append-only file is refused to a plain open for writing, not
// to the check the open stands in for), O_NONBLOCK (a lease is not waited
// for; a pipe put in the file's place is never waited on), O_NOCTTY.
// Answers that come only once the permission has been granted (a program
// running from the file, a lease of another process) grant it here too.
// What others see of this open (inotify events, a broken read lease) is
// said in the header.
int OpenedForWriting(const struct stat& judged, int dirFd, const char* name, bool bFollow)
{
    const int flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (bFollow ? 0 : O_NOFOLLOW);
    UniqueFd fd;
    do {
        fd.reset(openat(dirFd, name, flags));
    } while (!fd && errno == EINTR);
    if (!fd) return errno == ETXTBSY || errno == EWOULDBLOCK ? 0 : errno;
    struct stat st{};
    if (fstat(fd.get(), &st) != 0) return errno;
    return st.st_dev == judged.st_dev && st.st_ino == judged.st_ino ? 0 : EAGAIN;
}

// The attributes that keep a file on its name.
constexpr int kKeptOnName = FS_APPEND_FL | FS_IMMUTABLE_FL;

// EPERM or 0 by the attributes statx reports of `fd`; -1 where it reports
// neither (statx missing or refused, a file system that does not say).
int AttributesByStatx(int fd)
{
    struct statx sx{};
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &sx) != 0) return -1;
    constexpr std::uint64_t kBoth = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if ((sx.stx_attributes_mask & kBoth) != kBoth) return -1;
    return (sx.stx_attributes & kBoth) != 0 ? EPERM : 0;
}

// EPERM or 0 by the flags FS_IOC_GETFLAGS gives of the judged file, opened
// for reading by its name (never waiting for a lease); 0 where that tells
// nothing.
int AttributesByFlags(const struct stat& judged, int dirFd, const char* name)
{
    UniqueFd fd;
    do {
        fd.reset(openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
    } while (!fd && errno == EINTR);
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_dev != judged.st_dev || st.st_ino != judged.st_ino) return 0;
    // The kernel's ioctl takes and gives an int, whatever the macro's type.
    int flags = 0;
    if (ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return 0;
    return (flags & kKeptOnName) != 0 ? EPERM : 0;
}

}  // namespace

int ReplaceAttributes(int fileFd, int dirFd, const char* name)
{
    struct stat judged{};
    if (fstat(fileFd, &judged) != 0 || !S_ISREG(judged.st_mode)) return 0;
    const int told = AttributesByStatx(fileFd);
    if (told >= 0) return told;
    return AttributesByFlags(judged, dirFd, name);
}

int WriteAccess(int fileFd, int dirFd, const char* name, bool bFollow)
{
    struct stat judged{};
    if (fstat(fileFd, &judged) != 0) return errno;
    if (!S_ISREG(judged.st_mode)) return EINVAL;
    const int direct = DescriptorCheck(fileFd, W_OK);
    if (direct >= 0) return direct;
    return OpenedForWriting(judged, dirFd, name, bFollow);
}

int CreateAccess(int dirFd)
{
    struct stat st{};
    if (fstat(dirFd, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    const int direct = DescriptorCheck(dirFd, W_OK | X_OK);
    if (direct >= 0) return direct;
    // Searching the directory for "." asks for its search right, making the
    // file its write right (the kernel asks both, after a read-only mount).
    // Any other answer (EOPNOTSUPP of a file system without unnamed files,
    // ENOSPC, EDQUOT; EMFILE, which the creation that follows meets too)
    // comes after the permission or says nothing of it.
    const UniqueFd probe(openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_EXCL | O_CLOEXEC, 0));
    if (probe) return 0;
    const int err = errno;
    return err == EACCES || err == EPERM || err == EROFS ? err : 0;
}

int CreateAccessAt(const char* path)
{
    const UniqueFd fd(open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return errno;
    return CreateAccess(fd.get());
}
