// Test support: the state of a directory tree, to show that a run changed
// nothing in it. Every entry is recorded with its bytes (files), inode, mode,
// owner and modification time, so a file replaced or rewritten shows even
// when its bytes are the same; the change time can be recorded too.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <tuple>

#include "support/files.h"

namespace tvtest {

struct EntryState {
    std::string bytes;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    long long modified = 0;  // ns
    long long changed = 0;   // ns, when asked for
    bool operator==(const EntryState& o) const
    {
        return std::tie(bytes, inode, mode, uid, gid, modified, changed) ==
               std::tie(o.bytes, o.inode, o.mode, o.uid, o.gid, o.modified, o.changed);
    }
};

inline std::ostream& operator<<(std::ostream& os, const EntryState& e)
{
    return os << "{" << e.bytes.size() << " bytes, inode " << e.inode << ", mode " << std::oct << e.mode << std::dec
              << ", owner " << e.uid << ":" << e.gid << ", mtime " << e.modified << ", ctime " << e.changed << "}";
}

// Relative path -> state, of every entry below `dir`.
using Snapshot = std::map<std::string, EntryState>;

inline Snapshot TakeSnapshot(const std::filesystem::path& dir, bool withChangeTime)
{
    Snapshot s;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        struct stat st{};
        if (lstat(e.path().c_str(), &st) != 0) continue;
        EntryState state;
        if (S_ISREG(st.st_mode)) state.bytes = ReadAll(e.path().string());
        state.inode = st.st_ino;
        state.mode = st.st_mode;
        state.uid = st.st_uid;
        state.gid = st.st_gid;
        state.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        if (withChangeTime)
            state.changed = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
        s[std::filesystem::relative(e.path(), dir).string()] = std::move(state);
    }
    return s;
}

}  // namespace tvtest
