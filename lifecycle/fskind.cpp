// What a file system keeps of its files (lifecycle/fskind.h).
#include "lifecycle/fskind.h"

#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>

namespace fskind {

namespace {

// The magic numbers of statfs's f_type (linux/magic.h, and the kernel's
// fs/smb for the SMB ones), named here as older headers lack some.
constexpr std::uint32_t kFuse = 0x65735546;
constexpr std::uint32_t kNfs = 0x6969;
constexpr std::uint32_t kSmb = 0x517B;
constexpr std::uint32_t kCifs = 0xFF534D42;
constexpr std::uint32_t kSmb2 = 0xFE534D42;
constexpr std::uint32_t kV9fs = 0x01021997;
constexpr std::uint32_t kAfs = 0x5346414F;
constexpr std::uint32_t kKafs = 0x6B414653;
constexpr std::uint32_t kCoda = 0x73757245;
constexpr std::uint32_t kCeph = 0x00C36400;
constexpr std::uint32_t kMsdos = 0x4D44;
constexpr std::uint32_t kExfat = 0x2011BAB0;

// The file system's type, 0 when it cannot be asked.
std::uint32_t TypeOf(int fd)
{
    struct statfs sf{};
    if (fstatfs(fd, &sf) != 0) return 0;
    return static_cast<std::uint32_t>(sf.f_type);
}

// The same for the file system of the entry at `path`.
std::uint32_t TypeAt(const std::string& path)
{
    struct statfs sf{};
    if (statfs(path.c_str(), &sf) != 0) return 0;
    return static_cast<std::uint32_t>(sf.f_type);
}

// Whether a file system of this type (0: not known) keeps a file removed
// while open under a hidden name.
bool KeepsRemovedOpen(std::uint32_t type) { return type == 0 || type == kFuse; }

}  // namespace

bool InodesProveIdentity(int fd)
{
    switch (TypeOf(fd)) {
    case 0:
    case kFuse:
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2:
    case kV9fs:
    case kAfs:
    case kKafs:
    case kCoda:
    case kCeph:
    case kMsdos:
    case kExfat:
        return false;
    default:
        return true;
    }
}

bool ModeChangeNotKept(int fd, int err)
{
    const bool bNotImplemented = err == ENOSYS || err == EOPNOTSUPP;
    switch (TypeOf(fd)) {
    case kMsdos:
    case kExfat:
        return bNotImplemented || err == EPERM;
    case kFuse:
        return bNotImplemented;
    default:
        return false;
    }
}

bool KeepsRemovedOpenFiles(int fd) { return KeepsRemovedOpen(TypeOf(fd)); }

bool KeepsRemovedOpenFilesAt(const std::string& path) { return KeepsRemovedOpen(TypeAt(path)); }

}  // namespace fskind
