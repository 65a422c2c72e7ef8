// A test that runs in a scratch working directory with no drawing program on
// the PATH: the writers make their tables and only warn about the pictures,
// which the end-to-end runs check.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "support/run_binary.h"

namespace tvtest {

class ScratchCwdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_.emplace(dir_.path());
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? path : "";
        ::setenv("PATH", dir_.file("no-programs").c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("PATH", oldPath_.c_str(), 1);
        cwd_.reset();
    }
    std::string Read(const std::string& name) const { return ReadAll(dir_.file(name)); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_.file(name)); }
    std::set<std::string> Files() const
    {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            names.insert(e.path().filename().string());
        return names;
    }

    TempDir dir_;

private:
    std::optional<InDirectory> cwd_;
    std::string oldPath_;
};

}  // namespace tvtest
