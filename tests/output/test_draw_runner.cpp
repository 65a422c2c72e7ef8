// The runner of the drawing programs: text on standard input, the picture
// drawn under a temporary name and kept only when it is whole, one warning
// line when it cannot be drawn.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "output/draw_runner.h"
#include "output/file_helpers.h"
#include "support/unprivileged.h"
#include "lifecycle/process.h"
#include "lifecycle/runjournal.h"
#include "lifecycle/scratch.h"

namespace fs = std::filesystem;

namespace {

using outtest::ReadAll;
using outtest::WriteText;

// The smallest file the runner takes for a whole PNG: the signature and an
// IEND chunk.
const std::string kWholePng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(4, '\0') + "IEND\xae\x42\x60\x82";

// Shell words that write a whole PNG into "$1", the file handed out.
const std::string kWritePng = "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$1\"";

// A drawing program made of a shell script; it gets the file to draw into as $1.
bool RunScript(const std::string& script, const std::string& png, std::string& err)
{
    ::testing::internal::CaptureStderr();
    const bool ok = RunDrawingProgram("sh", png, [&](const std::string& drawInto) {
        return DrawingCall{{"-c", script, "sh", drawInto}, "graph text\n"};
    });
    err = ::testing::internal::GetCapturedStderr();
    return ok;
}

std::vector<std::string> FilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DrawRunner, FeedsTheTextOnStandardInputAndSaysNothingOnSuccess)
{
    ScratchDir dir;
    const std::string png = dir.File("p.png");
    const std::string copy = dir.File("copy.txt");
    ::testing::internal::CaptureStderr();
    std::string handedOut;
    EXPECT_TRUE(RunDrawingProgram("sh", png, [&](const std::string& drawInto) {
        handedOut = drawInto;
        return DrawingCall{{"-c", "cat > \"$2\"; " + kWritePng, "sh", drawInto, copy}, "line 1\n$(touch x) `y`\n"};
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ReadAll(copy), "line 1\n$(touch x) `y`\n");
    EXPECT_EQ(ReadAll(png), kWholePng);
    // The program drew through a descriptor of the run's hidden file in the
    // same directory, now renamed into place.
    EXPECT_EQ(handedOut, "/dev/fd/" + std::to_string(kHandedFd));
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"copy.txt", "p.png"}));
}

TEST(DrawRunner, OnlyAWholePictureTakesItsName)
{
    const std::string said = "echo '  Warning: empty y range [0:0], adjusting to [0:1]  ' >&2; echo >&2; ";
    struct Case {
        std::string script;
        bool ok;
        std::string err;  // with @ for the picture name
    } cases[] = {
        {kWritePng, true, ""},
        // Warnings of a program that drew its picture are passed on after its name.
        {said + "echo '     ^' >&2; " + kWritePng, true,
         "@:   Warning: empty y range [0:0], adjusting to [0:1]\n@:      ^\n"},
        // Cut short (a full disk): the signature without the end chunk.
        {"printf '\\211PNG\\r\\n\\032\\n' > \"$1\"; head -c 5000 /dev/zero >> \"$1\"", false,
         "warning: unable to draw @: sh left a truncated picture\n"},
        {"printf '\\211PNG' > \"$1\"", false, "warning: unable to draw @: sh left a truncated picture\n"},
        {"", false, "warning: unable to draw @: sh wrote no picture\n"},
        // The program cannot take the run's file away by the name it was given.
        {"rm -f \"$1\" 2>/dev/null; true", false, "warning: unable to draw @: sh wrote no picture\n"},
        {"echo 'not a picture at all, only text' > \"$1\"", false,
         "warning: unable to draw @: sh left a file that is not a PNG picture\n"},
        // A failing program fails whatever it left.
        {kWritePng + "; echo bad >&2; echo worse >&2; exit 3", false,
         "warning: unable to draw @: sh exited with status 3 (bad)\n"},
        {said + kWritePng + "; exit 1", false,
         "warning: unable to draw @: sh exited with status 1 (Warning: empty y range [0:0], adjusting to [0:1])\n"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string png = dir.File("p.png");
        std::string err;
        EXPECT_EQ(RunScript(c.script, png, err), c.ok) << c.script;
        std::string expected = c.err;
        for (std::size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + png.size()))
            expected.replace(at, 1, png);
        EXPECT_EQ(err, expected) << c.script;
        EXPECT_EQ(FilesIn(dir.Path()), c.ok ? std::vector<std::string>{"p.png"} : std::vector<std::string>{})
            << c.script;
    }
}

// A drawing that fails takes the earlier run's picture away, through the
// run journal: a run that fails puts it back, one that succeeds leaves no
// picture beside its new tables. Without a journal it simply goes.
TEST(DrawRunner, AFailedDrawingRemovesTheEarlierPictureInTheRun)
{
    const struct Row {
        const char* what;
        bool bJournal;
        int status;  // how the run ends
        bool bPictureAfter;
    } rows[] = {
        {"a run that fails", true, 1, true},
        {"a run that succeeds", true, 0, false},
        {"no journal", false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir dir;
        const std::string png = dir.File("p.png");
        WriteText(png, "old picture");
        if (row.bJournal) StartRunJournal();
        std::string err;
        EXPECT_FALSE(RunScript("printf '\\211PNG' > \"$1\"", png, err));
        EXPECT_EQ(err, "warning: unable to draw " + png + ": sh left a truncated picture; the earlier picture is removed\n");
        EXPECT_FALSE(std::filesystem::exists(png));
        // With nothing left to remove the warning says nothing more.
        EXPECT_FALSE(RunScript("exit 1", png, err));
        EXPECT_EQ(err, "warning: unable to draw " + png + ": sh exited with status 1\n");
        if (row.bJournal) {
            EXPECT_EQ(EndRunJournal(row.status), row.status);
        }
        EXPECT_EQ(std::filesystem::exists(png), row.bPictureAfter);
        if (row.bPictureAfter) {
            EXPECT_EQ(ReadAll(png), "old picture");
        }
        EXPECT_EQ(FilesIn(dir.Path()).size(), row.bPictureAfter ? 1u : 0u);
    }
    ScratchDir dir;
    const std::string png = dir.File("p.png");
    std::string err;
    EXPECT_TRUE(RunScript(kWritePng, png, err));
    EXPECT_EQ(ReadAll(png), kWholePng);
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"p.png"});
}

TEST(DrawRunner, FailuresGiveOneWarningLine)
{
    ScratchDir dir;
    const struct {
        std::string program;
        std::string png;
        const char* expectedStart;
    } cases[] = {
        {"false", "p.png", "warning: unable to draw DIR/p.png: false exited with status 1\n"},
        {"no-such-drawing-program-here", "p.png",
         "warning: unable to draw DIR/p.png: no-such-drawing-program-here cannot be started (No such file or "
         "directory)\n"},
        {"/no/such/program", "p.png",
         "warning: unable to draw DIR/p.png: /no/such/program cannot be started (No such file or directory)\n"},
        {"true", "p.png", "warning: unable to draw DIR/p.png: true wrote no picture\n"},
        // No program runs when the picture cannot be made in its directory.
        {"true", "no/such/dir/p.png", "warning: unable to draw DIR/no/such/dir/p.png: cannot create it ("},
    };
    for (const auto& c : cases) {
        const std::string png = dir.File(c.png);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(RunDrawingProgram(c.program, png, [](const std::string&) { return DrawingCall{}; }))
            << c.program;
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string start = c.expectedStart;
        start.replace(start.find("DIR"), 3, dir.Path());
        EXPECT_EQ(err.rfind(start, 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

// A picture the user made read-only is left as it is: the drawing is skipped
// with its one warning line instead of ending the command.
TEST(DrawRunner, AReadOnlyPictureIsLeftWithAWarning)
{
    ScratchDir dir;
    const std::string png = dir.File("p.png");
    WriteText(png, "kept");
    ASSERT_EQ(::chmod(png.c_str(), 0444), 0);
    ASSERT_TRUE(tvtest::GiveToWorker(dir.Path()) && tvtest::GiveToWorker(png));
    const tvtest::UnprivilegedResult run = tvtest::RunUnprivileged([&] {
        std::string err;
        const bool drawn = RunScript(kWritePng, png, err);
        return std::string(drawn ? "drawn\n" : "skipped\n") + err;
    });
    if (!run.bRan) GTEST_SKIP() << "no ordinary user: " << run.sWhy;
    EXPECT_EQ(run.sOut, "skipped\nwarning: unable to draw " + png + ": cannot replace it (Permission denied)\n");
    EXPECT_EQ(ReadAll(png), "kept");
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"p.png"});
}

TEST(DrawRunner, FileNamesAreNeverReadAsOptions)
{
    EXPECT_EQ(DrawingFileArg("a.png"), "a.png");
    EXPECT_EQ(DrawingFileArg("-Tsvg.png"), "./-Tsvg.png");
    EXPECT_EQ(DrawingFileArg("/abs/-x.png"), "/abs/-x.png");
    EXPECT_EQ(DrawingFileArg(""), "");

    // The file handed to the program for a picture named "-o.png" in the
    // working directory.
    std::string handedOut;
    ::testing::internal::CaptureStderr();
    RunDrawingProgram("true", "-o.png", [&](const std::string& drawInto) {
        handedOut = drawInto;
        return DrawingCall{};
    });
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(handedOut, "/dev/fd/" + std::to_string(kHandedFd));
    EXPECT_FALSE(fs::exists("-o.png"));
    for (const std::string& name : FilesIn("."))
        EXPECT_NE(name.rfind(".-o.png.tmp", 0), 0u) << name;
}

}  // namespace
