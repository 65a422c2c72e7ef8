#include "calc/zendok_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "util/globalenv.h"

namespace {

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
