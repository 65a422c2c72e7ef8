/*
 * Runs real programs through RunDrawingProgram and checks the result it returns and what it leaves
 * on standard error, then checks how DrawingFileArg treats file names. Success must be silent. A
 * failure must give one line that begins with the picture's name, and a program that exits with 0
 * but writes to standard error counts as a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "output/draw_runner.h"

namespace {

TEST(DrawRunner, WarnsOnceForEveryKindOfFailure)
{
    const struct {
        const char* program;
        std::vector<std::string> args;
        std::string input;
        bool ok;
        const char* warning;  // beginning of the line on standard error
    } cases[] = {
        {"true", {}, "", true, ""},
        {"cat", {}, "graph text", true, ""},
        {"false", {}, "", false, "warning: unable to draw p.png: false exited with status 1"},
        {"sh", {"-c", "echo bad >&2; exit 3"}, "", false, "warning: unable to draw p.png: sh exited with status 3 (bad)"},
        {"sh", {"-c", "echo noisy >&2"}, "", false, "warning: unable to draw p.png: sh reported: noisy"},
        {"/no/such/program", {}, "", false, "warning: unable to draw p.png: /no/such/program "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const bool ok = RunDrawingProgram(c.program, c.args, c.input, "p.png");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, c.ok) << c.program;
        if (c.ok) {
            EXPECT_EQ(err, "") << c.program;
        } else {
            // rfind with position 0 matches only at the start, so this compares a prefix and
            // leaves the system's own reason after "/no/such/program " open.
            EXPECT_EQ(err.rfind(c.warning, 0), 0u) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
    }
}

TEST(DrawRunner, FileNamesNeverReadAsOptions)
{
    EXPECT_EQ(DrawingFileArg("-Tpng.png"), "./-Tpng.png");
    EXPECT_EQ(DrawingFileArg("a-b.png"), "a-b.png");
    EXPECT_EQ(DrawingFileArg("/abs/-x.png"), "/abs/-x.png");
    EXPECT_EQ(DrawingFileArg(""), "");
}

}  // namespace
