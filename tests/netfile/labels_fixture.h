// Small PDB texts and a working directory of their own for the label commands.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/run_binary.h"
#include "util/error.h"

namespace labtest {

// One ATOM or HETATM record of 80 columns: residue name, chain, residue
// number, segment and alternate location in their PDB columns.
inline std::string Record(const std::string& kind, const std::string& resName, char chain, int resNum,
                          const std::string& segment, char altLoc = ' ', const std::string& atom = " CA ")
{
    char line[128];
    std::snprintf(line, sizeof line, "%-6s%5d %-4s%c%3s %c%4d    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s", kind.c_str(), 1,
                  atom.c_str(), altLoc, resName.c_str(), chain, resNum, 1.0, 2.0, 3.0, 1.0, 0.0, segment.c_str());
    return std::string(line) + "\n";
}

inline std::string Atom(const std::string& resName, char chain, int resNum, const std::string& segment = "")
{
    return Record("ATOM", resName, chain, resNum, segment);
}

inline std::string Het(const std::string& resName, char chain, int resNum, const std::string& segment = "")
{
    return Record("HETATM", resName, chain, resNum, segment);
}

// A test that runs in a fresh working directory.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_.emplace(dir_.path());
    }
    void TearDown() override { cwd_.reset(); }

    static void Put(const std::string& name, const std::string& text) { tvtest::WriteAll(name, text); }
    static std::string Get(const std::string& name) { return tvtest::ReadAll(name); }
    static bool Exists(const std::string& name) { return std::filesystem::exists(name); }

    // The entries of the working directory, sorted.
    std::string Listing() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::string all;
        for (const auto& n : names) all += n + " ";
        return all;
    }

    // Runs the step and returns the message it failed with ("" when it did not).
    template <typename Step>
    static std::string FailureOf(Step&& step)
    {
        try {
            step();
        } catch (const FatalError& e) {
            EXPECT_EQ(e.Status(), 1);
            return e.what();
        }
        return "";
    }

    tvtest::TempDir dir_;
    std::optional<tvtest::InDirectory> cwd_;
};

}  // namespace labtest
