#include "util/scratch.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

#include "util/error.h"
#include "util/runjournal.h"

namespace {

std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::set<std::string>& Registry()
{
    static std::set<std::string> dirs;
    return dirs;
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

constexpr char kScratchPrefix[] = "tarvelix-";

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

}  // namespace

bool IsLiveScratchDir(const std::string& path)
{
    const auto slash = path.rfind('/');
    RunOwner owner;
    if (!OwnerOf(path.c_str() + (slash == std::string::npos ? 0 : slash + 1), owner) || RunHasEnded(owner))
        return false;
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

int RemoveScratchOfEndedRuns(const std::string& baseDir)
{
    DIR* d = ::opendir(baseDir.c_str());
    if (d == nullptr) return 0;
    std::vector<std::string> ended;
    while (const dirent* e = ::readdir(d)) {
        RunOwner owner;
        if (!OwnerOf(e->d_name, owner) || !RunHasEnded(owner)) continue;
        struct stat st{};
        const std::string path = baseDir + "/" + e->d_name;
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) ended.push_back(path);
    }
    ::closedir(d);
    for (const std::string& path : ended) RemoveTree(path);
    return static_cast<int>(ended.size());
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
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(path_);
}

ScratchDir::~ScratchDir()
{
    RemoveTree(path_);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(path_);
}

std::vector<std::string> LiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return {Registry().begin(), Registry().end()};
}

void RemoveLiveScratchDirs()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (const auto& d : Registry()) RemoveTree(d);
    Registry().clear();
}
