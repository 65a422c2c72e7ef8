#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "lifecycle/atomicfile.h"
#include "lifecycle/boundary.h"
#include "util/error.h"
#include "lifecycle/scratch.h"
#include "support/files.h"

namespace {

struct ReportCase {
    const char* name;
    std::function<void()> raise;
    int status;
    const char* line;  // the whole of standard error
};

// Each kind of error a step can raise ends as one line and its status.
TEST(ErrorBoundaryDeathTest, EveryErrorEndsAsOneLineAndItsStatus)
{
    const std::vector<ReportCase> cases = {
        {"fatal error keeps its lines and status", [] { Fail("error: two\nlines", 3); }, 3, "^error: two\nlines\n$"},
        {"fatal error of status 1", [] { Fail("[e] plain"); }, 1, "^\\[e\\] plain\n$"},
        {"out of range from a checked index", [] { (void)std::vector<int>{}.at(3); }, 1,
         "^error: vector::_M_range_check: __n \\(which is 3\\) >= this->size\\(\\) \\(which is 0\\)\n$"},
        {"any other exception", [] { throw std::invalid_argument("stoi"); }, 1, "^error: stoi\n$"},
        {"allocation failure", [] { throw std::bad_alloc(); }, 1, "^error: out of memory\n$"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EXIT(std::exit(RunAtErrorBoundary([&] {
                        c.raise();
                        return 0;
                    })),
                    ::testing::ExitedWithCode(c.status), c.line)
            << c.name;
    }
}

TEST(ErrorBoundary, ReturnsTheStatusOfWorkThatEnds)
{
    EXPECT_EQ(RunAtErrorBoundary([] { return 0; }), 0);
    EXPECT_EQ(RunAtErrorBoundary([] { return 7; }), 7);
}

// An error removes what the step left behind, as a signal would: a scratch
// directory and a write in progress that no scope would have removed.
TEST(ErrorBoundaryDeathTest, RemovesLiveScratchAndTemporaryFiles)
{
    tvtest::TempDir tmp;
    const std::filesystem::path here = tmp.path();
    auto run = [&] {
        std::string scratch, temp;
        // Kept by pointers of static storage, never freed: still live when
        // the error reaches the boundary, and not a leak.
        static ScratchDir* dir = nullptr;
        static AtomicFileWriter* out = nullptr;
        const int status = RunAtErrorBoundary([&]() -> int {
            dir = new ScratchDir;
            scratch = dir->Path();
            std::ofstream(dir->File("a.txt")) << "scratch";
            out = new AtomicFileWriter((here / "boundary-left.txt").string());
            out->Write("half");
            temp = out->TargetPath();
            throw std::out_of_range("lost");
        });
        const bool left = std::filesystem::exists(scratch) || std::filesystem::exists(temp) ||
                          std::filesystem::exists(here / "boundary-left.txt");
        std::exit(left ? 10 + status : status);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^error: lost\n$");
}

// The program boundary takes one run after another in one process, as a test
// of a whole program does: the signals are watched by one thread from the
// first run on, and each run has a journal of its own that keeps its outputs
// when it succeeds and rolls them back when it fails, by an error or a status.
TEST(ProgramBoundary, RunsAgainWithOneSignalWatcherAndAJournalEach)
{
    tvtest::TempDir tmp;
    const std::string out = tmp.file("out.txt");
    auto threads = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    auto publish = [&](const std::string& text) {
        AtomicFileWriter w(out);
        return w.Write(text) && w.Commit();
    };
    const ErrorReporter report = [](const std::exception&) { return 9; };
    const std::size_t before = threads();
    EXPECT_EQ(RunProgram([&] { return publish("first") ? 0 : 5; }, report), 0);
    EXPECT_EQ(RunProgram(
                  [&]() -> int {
                      publish("second");
                      throw std::runtime_error("lost");
                  },
                  report),
              9);
    EXPECT_EQ(tvtest::ReadAll(out), "first");
    EXPECT_EQ(RunProgram([&] { return publish("third") ? 3 : 5; }, report), 3);
    EXPECT_EQ(tvtest::ReadAll(out), "first");
    EXPECT_EQ(RunProgram([&] { return publish("fourth") ? 0 : 5; }, report), 0);
    EXPECT_EQ(tvtest::ReadAll(out), "fourth");
    // A thread a run joined (the claims' renewal) may stay listed for a
    // moment after its join while the kernel ends it.
    for (int i = 0; i < 100 && threads() > before + 1; ++i) usleep(10000);
    EXPECT_EQ(threads(), before + 1);
}

}  // namespace
