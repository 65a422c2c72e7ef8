#include "calc/zendok_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <set>

#include "util/globalenv.h"

namespace {

// Scratch directories still present, removed at exit.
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

void RemoveRegisteredAtExit()
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (const auto& d : Registry()) RemoveTree(d);
    Registry().clear();
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string FindZendokProgram()
{
    const std::string name = vgrenv.sZendokPath.empty() ? std::string("zendok") : vgrenv.sZendokPath;
    if (name.find('/') != std::string::npos) return name;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::string beside = (self.parent_path() / name).string();
        if (IsExecutableFile(beside)) return beside;
    }
    return name;  // looked up on PATH when started
}

ScratchDir::ScratchDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvelix-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        tmpl = "/tmp/tarvelix-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::cerr << "error: unable to create a temporary directory" << '\n';
            std::exit(1);
        }
    }
    path_ = tmpl;
    static std::once_flag once;
    std::call_once(once, [] {
        // The registry is constructed before the handler is registered, so
        // it is still alive when the handler runs at exit.
        RegistryMutex();
        Registry();
        std::atexit(RemoveRegisteredAtExit);
    });
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().insert(path_);
}

ScratchDir::~ScratchDir()
{
    RemoveTree(path_);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(path_);
}

int RunZendok(const std::vector<std::string>& args, const std::string& workDir, CommandLine* ran)
{
    ProcessSpec spec;
    spec.argv.push_back(FindZendokProgram());
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.sWorkDir = workDir;
    if (ran) *ran = spec.argv;
    std::cout.flush();
    ProcessResult r = RunProcess(spec);
    return r.iStatus;
}

void RunZendokChecked(const std::vector<std::string>& args, const std::string& workDir,
                      const std::vector<std::string>& results)
{
    std::error_code ec;
    for (const auto& f : results) std::filesystem::remove(f, ec);
    CommandLine ran;
    int status = RunZendok(args, workDir, &ran);
    bool ok = status == 0;
    for (const auto& f : results)
        if (!std::filesystem::exists(f, ec)) ok = false;
    if (!ok) {
        std::cerr << "error: zendok run failed: " << CommandLineText(ran) << '\n';
        std::exit(1);
    }
}
