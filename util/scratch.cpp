#include "util/scratch.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>

#include "util/error.h"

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

}  // namespace

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvelix-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        tmpl = "/tmp/tarvelix-XXXXXX";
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
