// A command run over the network of 1a8o as the machine is (no launcher, the
// drawing programs on PATH then), made once per run of the suite for its
// words: the runs of the same command under older kernel calls and lower
// limits are held against what it left and what it said.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/shipped_network.h"
#include "support/files.h"
#include "support/made_once.h"
#include "support/run_binary.h"

namespace tvtest {

// The directory holding what `words` left (files/) and what it said
// (status, out, err); "" when the network could not be had.
inline std::string PlainRunOver1a8o(const std::vector<std::string>& words)
{
    std::string name = "old_kernel_plain";
    for (const std::string& w : words) name += "_" + w;
    return MadeOnce(name, [&words](const std::string& dir) {
        const std::string files = dir + "/files";
        std::filesystem::create_directory(files);
        std::string why;
        EXPECT_TRUE(CopyNetworkFiles("1a8o", files, &why)) << why;
        if (!why.empty()) return false;
        WithLauncher none({});
        std::vector<std::string> argv{TV_TARVELIX_BIN};
        argv.insert(argv.end(), words.begin(), words.end());
        const RunResult r = RunWithin(argv, files, std::chrono::seconds(120));
        WriteAll(dir + "/status", std::to_string(r.status));
        WriteAll(dir + "/out", r.out);
        WriteAll(dir + "/err", r.err);
        return true;
    });
}

// What that run said.
inline RunResult PlainResult(const std::string& made)
{
    RunResult r;
    r.status = std::stoi(ReadAll(made + "/status"));
    r.out = ReadAll(made + "/out");
    r.err = ReadAll(made + "/err");
    return r;
}

}  // namespace tvtest
