#include "util/scratch.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>

#include "util/error.h"
#include "util/runidentity.h"

namespace {

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

// The live scratch directories of this process, each with the descriptor
// of its marker, whose lock it holds until the directory is removed.
std::map<std::string, int>& Registry()
{
    static std::map<std::string, int> dirs;
    return dirs;
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

constexpr char kScratchPrefix[] = "tarvelix-";
// The marker beside each scratch directory, `<directory>.owner`: its run's
// identity (RunIdentityText), locked by the run. Beside it, so that the
// directory holds the run's files alone.
constexpr char kMarkerSuffix[] = ".owner";
constexpr char kMarkerHeader[] = "tarvelix-scratch 1\nowner ";
// A directory without a marker is an earlier build's, or one made a moment
// ago whose marker is being written: only an older one is judged by its
// name alone.
constexpr std::time_t kMarkerGraceSeconds = 60;

// Removes a scratch directory with everything in it, then its marker.
void RemoveScratch(const std::string& dir)
{
    RemoveTree(dir);
    ::unlink((dir + kMarkerSuffix).c_str());
}

std::string TempBase()
{
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

// "tarvelix-<pid>-<start time>-XXXXXX": the run a scratch directory belongs to.
std::string OwnerTag()
{
    const RunOwner me = ThisRunOwner();
    return kScratchPrefix + std::to_string(me.pid) + "-" + std::to_string(me.startTime) + "-";
}

// The owner named by a scratch directory's name, false when the name is not
// one of a scratch directory.
bool OwnerOf(const char* name, RunOwner& owner)
{
    if (std::strncmp(name, kScratchPrefix, sizeof kScratchPrefix - 1) != 0) return false;
    const char* p = name + sizeof kScratchPrefix - 1;
    char* end = nullptr;
    const unsigned long long pid = std::strtoull(p, &end, 10);
    if (end == p || *end != '-') return false;
    p = end + 1;
    const unsigned long long start = std::strtoull(p, &end, 10);
    if (end == p || *end != '-' || std::strlen(end + 1) != 6) return false;
    owner = {static_cast<pid_t>(pid), static_cast<std::uint64_t>(start)};
    return true;
}

// How the one rule (JudgeRun) judges the run of a scratch directory of this
// user, `st` being its lstat: by its marker, or by its name when it has
// none and is not new. When it has ended by its marker, the verdict holds
// the marker's lock: its holder alone removes the directory.
RunVerdict ScratchRunVerdict(const std::string& path, const RunOwner& named, const struct stat& st)
{
    const int fd = ::open((path + kMarkerSuffix).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) return {RunState::Unknown, ""};
        if (std::time(nullptr) - st.st_mtime < kMarkerGraceSeconds) return {RunState::Live, ""};
        return {RunHasEnded(named) ? RunState::Ended : RunState::Live, ""};
    }
    char buf[512] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    const std::string text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    RunIdentity id;
    struct stat mst{};
    RunVerdict verdict;
    if (::fstat(fd, &mst) == 0 && S_ISREG(mst.st_mode) && mst.st_uid == ::geteuid() &&
        text.rfind(kMarkerHeader, 0) == 0 && ParseRunIdentity(text.substr(sizeof kMarkerHeader - 1), id))
        verdict = JudgeRun(id, fd);
    // Another run that held the lock a moment ago may have removed it all
    // (the marker last): nothing is left to judge.
    if (verdict.state == RunState::Ended && (::fstat(fd, &mst) != 0 || mst.st_nlink == 0)) verdict = RunVerdict();
    ::close(fd);
    return verdict;
}

// A directory of this user whose name is a scratch directory's (owner set).
bool IsScratchOfThisUser(const std::string& path, RunOwner& owner, struct stat& st)
{
    const auto slash = path.rfind('/');
    return OwnerOf(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), owner) &&
           ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Writes the marker of a new scratch directory and takes its lock; -1 when
// it cannot be had.
int MakeMarker(const std::string& dir)
{
    const int fd = ::open((dir + kMarkerSuffix).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    ::flock(fd, LOCK_EX);
    const std::string text = kMarkerHeader + RunIdentityText(ThisRunIdentity()) + "\n";
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool IsLiveScratchDir(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (Registry().count(path) > 0) return true;
    }
    RunOwner owner;
    struct stat st{};
    return IsScratchOfThisUser(path, owner, st) && ScratchRunVerdict(path, owner, st).state == RunState::Live;
}

int RemoveScratchOfEndedRuns(const std::string& baseDir)
{
    DIR* d = ::opendir(baseDir.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, kScratchPrefix, sizeof kScratchPrefix - 1) == 0) names.emplace_back(e->d_name);
    ::closedir(d);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = baseDir + "/" + name;
        RunOwner owner;
        struct stat st{};
        const std::size_t suffix = sizeof kMarkerSuffix - 1;
        if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kMarkerSuffix) == 0) {
            // A marker whose directory is gone (its run killed as it removed
            // it) goes once its run has ended.
            const std::string dir = path.substr(0, path.size() - suffix);
            struct stat mst{};
            if (::lstat(dir.c_str(), &st) != 0 && errno == ENOENT && ::lstat(path.c_str(), &mst) == 0 &&
                S_ISREG(mst.st_mode) && mst.st_uid == ::geteuid() &&
                OwnerOf(dir.c_str() + baseDir.size() + 1, owner)) {
                mst.st_mtime = 0;  // judged by its content, however new
                const RunVerdict verdict = ScratchRunVerdict(dir, owner, mst);
                if (verdict.state == RunState::Ended) ::unlink(path.c_str());
            }
            continue;
        }
        if (!IsScratchOfThisUser(path, owner, st)) continue;
        // Removed under the marker's lock, which the verdict holds.
        const RunVerdict verdict = ScratchRunVerdict(path, owner, st);
        if (verdict.state != RunState::Ended) continue;
        RemoveScratch(path);
        ++removed;
    }
    return removed;
}

ScratchDir::ScratchDir()
{
    static std::once_flag swept;
    std::call_once(swept, [] { RemoveScratchOfEndedRuns(TempBase()); });
    std::string tmpl = TempBase() + "/" + OwnerTag() + "XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        tmpl = "/tmp/" + OwnerTag() + "XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) Fail("error: unable to create a temporary directory");
    }
    path_ = tmpl;
    const int marker = MakeMarker(path_);
    if (marker < 0) {
        const int err = errno;
        RemoveScratch(path_);
        Fail(std::string("error: unable to create a temporary directory: ") + std::strerror(err));
    }
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().emplace(path_, marker);
}

ScratchDir::~ScratchDir()
{
    // The tree goes before the marker's lock: no other run sees it ended
    // while anything of it is left.
    RemoveTree(path_);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const auto it = Registry().find(path_);
    if (it != Registry().end()) {
        ::unlink((path_ + kMarkerSuffix).c_str());
        ::close(it->second);
        Registry().erase(it);
    }
}

std::vector<std::string> LiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<std::string> paths;
    for (const auto& [path, marker] : Registry()) paths.push_back(path);
    return paths;
}

void RemoveLiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (const auto& [path, marker] : Registry()) {
        RemoveScratch(path);
        ::close(marker);
    }
    Registry().clear();
}
