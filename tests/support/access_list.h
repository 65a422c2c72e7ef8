// Test support: an access list on a file or directory, written as the
// kernel's own extended attribute (the form setfacl writes), so no tool is
// needed: the owner's, the group's and the others' entries of a mode, and
// one named user's entry beside them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace tvtest {

// Gives `path` the access list of `mode` (its group bits as the mask) with
// the entry "user:<uid>:<perm>" (perm of 4 read, 2 write, 1 execute): false
// when the file system keeps no access lists.
inline bool SetUserAccessList(const std::string& path, mode_t mode, uid_t uid, unsigned perm)
{
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t kNoId = 0xffffffffu;
    // In the order the kernel wants them: owner, named user, group, mask,
    // others (little-endian, as on every host these tests run on).
    const Entry entries[] = {
        {0x01, static_cast<std::uint16_t>(mode >> 6 & 7), kNoId},
        {0x02, static_cast<std::uint16_t>(perm & 7), static_cast<std::uint32_t>(uid)},
        {0x04, static_cast<std::uint16_t>(mode >> 3 & 7), kNoId},
        {0x10, static_cast<std::uint16_t>(mode >> 3 & 7), kNoId},
        {0x20, static_cast<std::uint16_t>(mode & 7), kNoId},
    };
    const std::uint32_t version = 2;
    std::string value(reinterpret_cast<const char*>(&version), sizeof version);
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return chmod(path.c_str(), mode) == 0 &&
           setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

}  // namespace tvtest
