// The one maker of a small file made whole at a name (lifecycle/wholefile.h).
#include "lifecycle/wholefile.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "lifecycle/filewords.h"
#include "lifecycle/fskind.h"

namespace {

// What renameat2 refused: the call itself (for the process), or a flag on
// a device.
std::atomic<bool> g_noRenameat2{false};
std::mutex g_refusedMutex;
std::set<std::pair<dev_t, RenameFlag>> g_refused;

// Whether the file system of the directory gives a file a name without
// replacing another (a rename that refuses to replace, or a link), asked
// once per device: the file `tmp` placed at a free temporary name (recorded
// first) and that name removed. False where it cannot tell.
bool NamesWithoutReplacing(int dirFd, const std::string& tmp, const std::string& probe,
                           const RecordTempName& recordTemp)
{
    static std::mutex mutex;
    static std::map<dev_t, bool> known;
    struct stat st{};
    if (fstat(dirFd, &st) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = known.find(st.st_dev);
        if (it != known.end()) return it->second;
    }
    if (recordTemp(probe) != 0) return false;
    const int err = PlaceWithoutReplacing(dirFd, tmp, probe, nullptr);
    if (err == 0) RemoveClosed(dirFd, probe);
    if (err != 0 && err != ENOTSUP) return false;
    std::lock_guard<std::mutex> lock(mutex);
    known[st.st_dev] = err == 0;
    return err == 0;
}

}  // namespace

// How long a removal on FUSE waits for the file system to hear of a close.
constexpr int kFuseCloseSettleMs = 10;

namespace {

// RemoveClosed where it is known whether the file system keeps a file
// removed while open (bKeeps: the pause first).
int RemoveClosedOn(int dirFd, const std::string& name, bool bKeeps)
{
    if (bKeeps) poll(nullptr, 0, kFuseCloseSettleMs);
    return unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
}

}  // namespace

int RemoveClosed(int dirFd, const std::string& name)
{
    return RemoveClosedOn(dirFd, name,
                          dirFd == AT_FDCWD ? fskind::KeepsRemovedOpenFilesAt(name)
                                            : fskind::KeepsRemovedOpenFiles(dirFd));
}

// The names FUSE gives a file removed while open; what of each is read to
// judge it; how long, and at what pace, the hidden files of a directory are
// looked for.
constexpr char kFuseHiddenPrefix[] = ".fuse_hidden";
constexpr std::size_t kHiddenHeadBytes = 65536;
constexpr std::chrono::milliseconds kHiddenSweepBound{1000};
constexpr int kHiddenSweepPauseMs = 20;

namespace {

// Whether the hidden file `name` of the directory is a regular file of this
// user whose first bytes `isOwn` says are the caller's; closed on return.
bool HiddenFileIsOwn(int dirFd, const std::string& name, const std::function<bool(const std::string&)>& isOwn)
{
    const UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st{};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    std::string head(kHiddenHeadBytes, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const ssize_t n = pread(fd.get(), head.data() + got, head.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return isOwn(head);
}

}  // namespace

void RemoveHiddenOwnFiles(int dirFd, const std::function<bool(const std::string& head)>& isOwn)
{
    if (!fskind::KeepsRemovedOpenFiles(dirFd)) return;
    const auto until = std::chrono::steady_clock::now() + kHiddenSweepBound;
    for (;;) {
        std::vector<std::string> hidden;
        filewords::ForEachEntry(dirFd, [&](const std::string& name) {
            if (name.rfind(kFuseHiddenPrefix, 0) == 0) hidden.push_back(name);
        });
        bool bFound = false;
        for (const std::string& name : hidden)
            if (HiddenFileIsOwn(dirFd, name, isOwn)) {
                RemoveClosedOn(dirFd, name, true);
                bFound = true;
            }
        if (!bFound || std::chrono::steady_clock::now() >= until) return;
        poll(nullptr, 0, kHiddenSweepPauseMs);
    }
}

int RenameWithFlag(int fromDir, const std::string& from, int toDir, const std::string& to, RenameFlag flag)
{
    if (g_noRenameat2.load(std::memory_order_relaxed)) return ENOTSUP;
    struct stat dir{};
    const bool bDevice = (toDir == AT_FDCWD ? stat(".", &dir) : fstat(toDir, &dir)) == 0;
    const std::pair<dev_t, RenameFlag> key{dir.st_dev, flag};
    if (bDevice) {
        std::lock_guard<std::mutex> lock(g_refusedMutex);
        if (g_refused.count(key) != 0) return ENOTSUP;
    }
    if (renameat2(fromDir, from.c_str(), toDir, to.c_str(),
                  flag == RenameFlag::Exchange ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err == ENOSYS) {
        g_noRenameat2 = true;
        return ENOTSUP;
    }
    if (err != EPERM && err != EINVAL && err != EOPNOTSUPP && err != ENOTSUP) return err;
    if (bDevice) {
        std::lock_guard<std::mutex> lock(g_refusedMutex);
        g_refused.insert(key);
    }
    return ENOTSUP;
}

UniqueFd MakeFileAt(int dirFd, const std::string& name, const std::string& text, struct stat& st, int& err)
{
    UniqueFd fd(openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        err = errno;
        return fd;
    }
    if (!filewords::WriteAllTo(fd.get(), text) || fstat(fd.get(), &st) != 0) {
        err = errno != 0 ? errno : EIO;
        // Closed before its name goes: FUSE keeps a file removed while
        // open under a hidden name.
        fd.reset();
        RemoveClosed(dirFd, name);
        return UniqueFd();
    }
    err = 0;
    return fd;
}

int PlaceWithoutReplacing(int dirFd, const std::string& from, const std::string& to, UniqueFd* fd)
{
    if (const int err = RenameWithFlag(dirFd, from, dirFd, to, RenameFlag::NoReplace); err != ENOTSUP) return err;
    // The file closed before its temporary name goes (FUSE keeps a file
    // removed while open under a hidden name).
    auto dropFrom = [&] {
        if (fd != nullptr) fd->reset();
        RemoveClosed(dirFd, from);
        return 0;
    };
    if (linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) == 0) return dropFrom();
    const int err = errno;
    struct stat st{};
    // A link over NFS may be made though its answer was lost: the file then
    // has both names.
    if (err != EEXIST && fd != nullptr && *fd && fstat(fd->get(), &st) == 0 && st.st_nlink == 2) return dropFrom();
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK) return ENOTSUP;
    return err;
}

int MakeWholeFileAt(int dirFd, const std::string& name, const std::string& text, const RecordTempName& recordTemp,
                    WholeFile& made)
{
    made = WholeFile();
    int err = 0;
    // 1. Unnamed, whole before it is linked under the name.
    {
        UniqueFd fd(openat(dirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd) {
            if (!filewords::WriteAllTo(fd.get(), text)) return errno != 0 ? errno : EIO;
            if (linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd.get())).c_str(), dirFd, name.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                if (fstat(fd.get(), &made.st) != 0) return errno;
                made.fd = std::move(fd);
                return 0;
            }
            if (errno == EEXIST) {
                made.bAppearsWhole = true;
                return EEXIST;
            }
            // No /proc, or no hard links: another way.
        }
    }
    // 2. Under a temporary name, then placed without replacing.
    if (recordTemp) {
        const std::string tmp = name + ".tmp" + filewords::RandomSuffix();
        if ((err = recordTemp(tmp)) != 0) return err;
        UniqueFd fd = MakeFileAt(dirFd, tmp, text, made.st, err);
        if (!fd) return err;
        err = PlaceWithoutReplacing(dirFd, tmp, name, &fd);
        if (err == 0) {
            made.fd = std::move(fd);
            return 0;
        }
        fd.reset();
        if (err == EEXIST)
            made.bAppearsWhole =
                NamesWithoutReplacing(dirFd, tmp, name + ".tmp" + filewords::RandomSuffix(), recordTemp);
        RemoveClosed(dirFd, tmp);
        if (err != ENOTSUP) return err;
    }
    // 3. Under its name at once, as the one call that fails when the name is
    // taken.
    made.fd = MakeFileAt(dirFd, name, text, made.st, err);
    return err;
}
