// The runner of the drawing programs: text on standard input, one warning
// line when the picture cannot be drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "output/draw_runner.h"
#include "util/scratch.h"
#include "output/file_helpers.h"

namespace {

using outtest::ReadAll;

TEST(DrawRunner, FeedsTheTextOnStandardInputAndSaysNothingOnSuccess)
{
    ScratchDir dir;
    const std::string out = dir.File("copy.txt");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(RunDrawingProgram("tee", {out}, "line 1\n$(touch x) `y`\n", "p.png"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadAll(out), "line 1\n$(touch x) `y`\n");
}

TEST(DrawRunner, FailuresGiveOneWarningLine)
{
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* input;
        const char* expectedStart;
    };
    const Case cases[] = {
        {"false", {}, "", "warning: unable to draw p.png: false exited with status 1"},
        {"no-such-drawing-program-here", {}, "", "warning: unable to draw p.png: no-such-drawing-program-here "},
        {"ls", {"/no/such/file/anywhere"}, "", "warning: unable to draw p.png: ls exited with status 2 (ls: "},
        // Exit status 0, but a complaint on standard error.
        {"gnuplot", {}, "print 'first'\nprint 'second'\n", "warning: unable to draw p.png: gnuplot reported: first\n"},
        // The first line that says anything, without the blanks around it.
        {"gnuplot", {}, "print ''\nprint '  \t'\nprint '   said  '\n",
         "warning: unable to draw p.png: gnuplot reported: said\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(RunDrawingProgram(c.program, c.args, c.input, "p.png")) << c.program;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind(c.expectedStart, 0), 0u) << err;
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
}

TEST(DrawRunner, FileNamesAreNeverReadAsOptions)
{
    EXPECT_EQ(DrawingFileArg("a.png"), "a.png");
    EXPECT_EQ(DrawingFileArg("-Tsvg.png"), "./-Tsvg.png");
    EXPECT_EQ(DrawingFileArg("/abs/-x.png"), "/abs/-x.png");
    EXPECT_EQ(DrawingFileArg(""), "");
}

}  // namespace
