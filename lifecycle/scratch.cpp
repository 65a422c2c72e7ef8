#include "lifecycle/scratch.h"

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
#include <utility>

#include "util/error.h"
#include "lifecycle/runidentity.h"
#include "lifecycle/unique_fd.h"

namespace {

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

// A live scratch directory of this process: the private directory that
// holds it and its marker, and the descriptor of the marker, whose lock it
// holds until the directory is removed.
struct LiveScratch {
    std::string root;
    UniqueFd marker;
};

// The live scratch directories of this process, by the path of the run's
// files (ScratchDir::Path).
std::map<std::string, LiveScratch>& Registry()
{
    static std::map<std::string, LiveScratch> dirs;
    return dirs;
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

constexpr char kScratchPrefix[] = "tarvelix-";
// A scratch directory is a private directory (made by mkdtemp, then mode
// 0711: no other user lists it or makes anything in it, and the directory
// of the run's files is reached as that directory's own mode decides)
// holding the run's marker, `.owner`, and the directory of the run's files,
// `files` (mode 0700), which holds them alone. The marker holds the run's
// identity (RunIdentityText) and is locked by the run; inside the private
// directory no other user can take its name first.
constexpr char kMarkerName[] = ".owner";
constexpr char kFilesName[] = "files";
// Where earlier builds put it: beside the directory, `<directory>.owner`.
constexpr char kMarkerSuffix[] = ".owner";
constexpr char kMarkerHeader[] = "tarvelix-scratch 1\nowner ";
// A directory without a marker is an earlier build's, or one made a moment
// ago whose marker is being written: only an older one is judged by its
// name alone.
constexpr std::time_t kMarkerGraceSeconds = 60;

std::string MarkerIn(const std::string& dir) { return dir + "/" + kMarkerName; }

// Unlinks `path` when it is a file of this user.
void UnlinkOwnFile(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path.c_str());
}

// Removes a scratch directory (the private one): everything in it, its
// marker last (no other run sees it unmarked while anything of it is left),
// the directory, and an earlier build's marker beside it.
void RemoveScratch(const std::string& dir)
{
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() != kMarkerName) RemoveTree(it->path().string());
    ::unlink(MarkerIn(dir).c_str());
    RemoveTree(dir);
    UnlinkOwnFile(dir + kMarkerSuffix);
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
// user, `st` being its lstat: by its marker (inside it, or beside it when an
// earlier build made it), or by its name when it has none and is not new.
// When it has ended by its marker, the verdict holds the marker's lock: its
// holder alone removes the directory.
RunVerdict ScratchRunVerdict(const std::string& path, const RunOwner& named, const struct stat& st)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    UniqueFd marker(::open(MarkerIn(path).c_str(), kFlags));
    if (!marker && errno == ENOENT) marker.reset(::open((path + kMarkerSuffix).c_str(), kFlags));  // an earlier build's
    const int fd = marker.get();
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
    return verdict;
}

// A directory of this user whose name is a scratch directory's (owner set).
bool IsScratchOfThisUser(const std::string& path, RunOwner& owner, struct stat& st)
{
    const auto slash = path.rfind('/');
    return OwnerOf(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), owner) &&
           ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Writes the marker inside a new scratch directory and takes its lock;
// nothing (errno set) when it cannot be had.
UniqueFd MakeMarker(const std::string& dir)
{
    UniqueFd fd(::open(MarkerIn(dir).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return fd;
    ::flock(fd.get(), LOCK_EX);
    const std::string text = kMarkerHeader + RunIdentityText(ThisRunIdentity()) + "\n";
    errno = 0;
    if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        if (errno == 0) errno = EIO;
        fd.reset();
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
    // The directory of a run's files is judged by the private one that
    // holds it; an earlier build's scratch directory by itself.
    const std::string files = std::string("/") + kFilesName;
    const bool bFiles =
        path.size() > files.size() && path.compare(path.size() - files.size(), files.size(), files) == 0;
    const std::string root = bFiles ? path.substr(0, path.size() - files.size()) : path;
    RunOwner owner;
    struct stat st{};
    return IsScratchOfThisUser(root, owner, st) && ScratchRunVerdict(root, owner, st).state == RunState::Live;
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
    root_ = tmpl;
    path_ = root_ + "/" + kFilesName;
    UniqueFd marker = MakeMarker(root_);
    if (!marker || ::chmod(root_.c_str(), 0711) != 0 || ::mkdir(path_.c_str(), 0700) != 0) {
        const int err = errno;
        marker.reset();
        RemoveScratch(root_);
        Fail(std::string("error: unable to create a temporary directory: ") + std::strerror(err));
    }
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().emplace(path_, LiveScratch{root_, std::move(marker)});
}

ScratchDir::~ScratchDir()
{
    // The tree goes before the marker's lock: no other run sees it ended
    // while anything of it is left.
    std::lock_guard<std::mutex> lock(RegistryMutex());
    RemoveScratch(root_);
    const auto it = Registry().find(path_);
    if (it != Registry().end()) Registry().erase(it);
}

std::vector<std::string> LiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<std::string> paths;
    for (const auto& [path, live] : Registry()) paths.push_back(path);
    return paths;
}

void RemoveLiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    // Every tree first, then the markers' locks with the registry.
    for (const auto& [path, live] : Registry()) RemoveScratch(live.root);
    Registry().clear();
}
