// Test support: a directory of files that many test programs of one run of
// the suite start from (the outputs of a command over inputs every row
// shares), made by the first program that asks and taken as it is by the
// others. It lies beside the suite's shared networks, under a name that the
// setups of this run (and the two built programs) give: a later run of the
// suite, or another build, makes it anew and removes what earlier ones left.
// Programs that ask at once may each make it; one of them puts it in place,
// whole, by a rename. A test program started outside CTest makes it once
// for itself.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "support/run_binary.h"

namespace tvtest {

namespace made_once_detail {

inline std::string StatKey(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return "";
    return std::to_string(st.st_ino) + "." + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec);
}

// The directory of this run of the suite's made directories, "" when there
// is no run of the suite (or its setups did not complete).
inline std::string RunDir()
{
    const char* root = std::getenv("TV_SHARED_NETWORKS");
    if (root == nullptr || *root == '\0') return "";
    std::string key;
    for (const std::string& p : {std::string(root) + "/1a8o/complete", std::string(TV_TARVELIX_BIN),
                                 std::string(TV_ZENDOK_BIN)}) {
        const std::string part = StatKey(p);
        if (part.empty()) return "";
        key += (key.empty() ? "" : "-") + part;
    }
    const std::string name = "made-" + key;
    const std::filesystem::path dir = std::filesystem::path(root) / name;
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        // What earlier runs of the suite (or other builds) made; never this
        // run's own, which another program may be making now.
        for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
            const std::string other = e.path().filename().string();
            if (other.rfind("made-", 0) == 0 && other != name) std::filesystem::remove_all(e.path(), ec);
        }
        std::filesystem::create_directories(dir, ec);
    }
    return dir.string();
}

}  // namespace made_once_detail

// The directory holding what make(dir) wrote into an empty directory `dir`
// (true when it went through), made once per run of the suite under `name`
// (any text: each character but a letter or digit stands as '_' in the
// directory's name); "" when make failed.
inline std::string MadeOnce(std::string name, const std::function<bool(const std::string&)>& make)
{
    namespace fs = std::filesystem;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    static std::map<std::string, std::unique_ptr<TempDir>> own;
    const std::string runDir = made_once_detail::RunDir();
    if (runDir.empty()) {
        auto& dir = own[name];
        if (!dir) {
            auto made = std::make_unique<TempDir>();
            if (!make(made->str())) return "";
            dir = std::move(made);
        }
        return dir->str();
    }
    const std::string dir = runDir + "/" + name;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    const std::string making = dir + ".making." + std::to_string(getpid());
    fs::remove_all(making, ec);
    fs::create_directories(making, ec);
    if (!make(making)) {
        fs::remove_all(making, ec);
        return "";
    }
    // Another program's whole directory may have been put in place first.
    if (std::rename(making.c_str(), dir.c_str()) != 0) fs::remove_all(making, ec);
    return fs::is_directory(dir, ec) ? dir : "";
}

// Copies every file of `from` into `into`.
inline void CopyFiles(const std::string& from, const std::string& into)
{
    for (const auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy(e.path(), std::filesystem::path(into) / e.path().filename(),
                              std::filesystem::copy_options::recursive);
}

}  // namespace tvtest
