// A thread the system refuses (a memory limit, a limit of tasks) never ends
// a run by itself: a run over a trajectory whose every start of a thread is
// refused in turn either completes with the outputs of a run that had them
// all, or ends with one error line and status 1, with nothing left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/inflate.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

// What a run left: its status, its two streams and the files of its
// directory (a network with its time of making blanked).
struct Left {
    int status = -1;
    std::string out, err;
    tvtest::DirFiles files;
};

// The threads refused in turn: those a run asks of the C++ library (its
// teams of workers, its watcher of signals), or those it starts itself (the
// renewal of its claims).
struct Refusals {
    int threads;  // -tnum
    std::string from;
    const char* name;
};

class ThreadRefused : public testing::TestWithParam<Refusals> {
protected:
    // Runs -calc over the trajectory with -tnum `threads` in a directory of
    // its own, for each of `refused` (0: none refused; n: the nth start of
    // a thread of those `from` names refused), a few at once.
    static std::vector<Left> Calc(int threads, const std::string& from, const std::vector<int>& refused,
                                  const std::string& counts)
    {
        std::vector<Left> left(refused.size());
        constexpr std::size_t kAtOnce = 4;
        for (std::size_t first = 0; first < refused.size(); first += kAtOnce) {
            // The directory of each run, and beside it that of its streams.
            std::vector<std::unique_ptr<tvtest::TempDir>> dirs;
            std::vector<pid_t> pids;
            for (std::size_t i = first; i < std::min(refused.size(), first + kAtOnce); ++i) {
                const tvtest::TempDir& dir = *dirs.emplace_back(std::make_unique<tvtest::TempDir>());
                const tvtest::TempDir& io = *dirs.emplace_back(std::make_unique<tvtest::TempDir>());
                for (const char* f : {"adk_open.pdb", "adk_dims.dcd"})
                    fs::copy_file(std::string(TV_TEST_DATA) + "/trajectory/" + f, dir.file(f));
                pids.push_back(tvtest::Start(
                    {"/usr/bin/env", std::string("LD_PRELOAD=") + TV_REFUSE_THREAD_SHIM,
                     "TV_REFUSE_THREAD=" + std::to_string(refused[i]), "TV_REFUSE_THREAD_FROM=" + from,
                     "TV_REFUSE_THREAD_COUNT=" + counts, TV_TARVELIX_BIN, "-zendok", TV_ZENDOK_BIN, "-calc", "-pdb",
                     "adk_open.pdb", "-trj", "adk_dims.dcd", "-tnum", std::to_string(threads), "-calctrjstat", "yes"},
                    dir.str(), io.file("out"), io.file("err")));
            }
            for (std::size_t k = 0; k < pids.size(); ++k) {
                Left& l = left[first + k];
                const tvtest::TempDir& dir = *dirs[2 * k];
                const tvtest::TempDir& io = *dirs[2 * k + 1];
                // One still running at the bound is killed with all below it (-1).
                bool bTimedOut = false;
                const std::optional<int> status =
                    pids[k] > 0 ? tvtest::WaitWithin(pids[k], std::chrono::seconds(60), bTimedOut) : std::nullopt;
                l.status = status && !bTimedOut ? *status : -1;
                l.out = tvtest::ReadAll(io.file("out"));
                l.err = tvtest::ReadAll(io.file("err"));
                l.files = tvtest::FilesWithBytes(dir.str());
                for (const char* f : {"adk_open.pdb", "adk_dims.dcd"}) l.files.erase(f);
                if (l.files.count("adk_open.vgr") != 0)
                    l.files["adk_open.vgr"] = tvtest::NetworkWithoutDate(l.files["adk_open.vgr"]);
            }
        }
        return left;
    }
};

TEST_P(ThreadRefused, EachStartOfAThreadRefusedInTurn)
{
    const int threads = GetParam().threads;
    const std::string& from = GetParam().from;
    tvtest::TempDir io;
    const std::string counts = io.file("counts");
    const Left whole = Calc(threads, from, {0}, counts)[0];
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.files.count("adk_open.vgr"), 1u);
    // How many of those threads the run starts.
    const std::vector<std::string> count = tvtest::Words(tvtest::ReadAll(counts));
    ASSERT_EQ(count.size(), 2u);
    const int starts = std::stoi(count[0]);
    ASSERT_GT(starts, 0);

    std::vector<int> refused;
    for (int n = 1; n <= starts; ++n) refused.push_back(n);
    const std::vector<Left> left = Calc(threads, from, refused, counts);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const Left& l = left[i];
        SCOPED_TRACE("start " + std::to_string(refused[i]) + " of " + std::to_string(starts) + " refused");
        if (l.status == 0) {
            EXPECT_EQ(l.out, whole.out);
            EXPECT_EQ(l.err, whole.err);
            EXPECT_TRUE(l.files == whole.files) << "outputs differ from those of a run with every thread";
            continue;
        }
        EXPECT_EQ(l.status, 1) << l.err;
        // One line ends the run, after the lines of a run that had every
        // thread so far.
        const std::vector<std::string> lines = tvtest::Lines(l.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("error: ", 0), 0u) << l.err;
        // A thread refused is no file that cannot be written.
        EXPECT_EQ(l.err.find("unable to write"), std::string::npos) << l.err;
        EXPECT_EQ(whole.err.rfind(l.err.substr(0, l.err.size() - lines.back().size() - 1), 0), 0u) << l.err;
        EXPECT_TRUE(l.files.empty()) << "left behind: " << l.files.begin()->first;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, ThreadRefused,
                         testing::Values(Refusals{2, "libstdc++", "tnum2"}, Refusals{3, "libstdc++", "tnum3"},
                                         Refusals{2, TV_TARVELIX_BIN, "tnum2_its_own"}),
                         [](const testing::TestParamInfo<Refusals>& p) { return std::string(p.param.name); });

}  // namespace
