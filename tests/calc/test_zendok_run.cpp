#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "calc/zendok_run.h"
#include "util/error.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"

namespace fs = std::filesystem;

namespace {

TEST(ZendokRun, ProgramLookup)
{
    SetDefaultEnv();
    vgrenv.sZendokPath = "/opt/x/zendok";
    EXPECT_EQ(FindZendokProgram(), "/opt/x/zendok");
    vgrenv.sZendokPath = "./zendok";
    EXPECT_EQ(FindZendokProgram(), "./zendok");

    // A bare name is taken from beside the running executable when it is there.
    fs::path self = fs::read_symlink("/proc/self/exe");
    std::string name = "tv-fake-zendok-" + std::to_string(::getpid());
    std::string beside = (self.parent_path() / name).string();
    vgrenv.sZendokPath = name;
    EXPECT_EQ(FindZendokProgram(), name);  // not there: left to the PATH search
    tvtest::WriteAll(beside, "#!/bin/sh\nexit 3\n");
    ::chmod(beside.c_str(), 0755);
    EXPECT_EQ(FindZendokProgram(), beside);
    EXPECT_EQ(RunZendok({"-conv"}, "").iStatus, 3);
    fs::remove(beside);
    SetDefaultEnv();
    EXPECT_EQ(vgrenv.sZendokPath, "zendok");
}

TEST(ZendokRun, ScratchDirGoneOnScopeAndError)
{
    tvtest::TempDir base;
    ::setenv("TMPDIR", base.str().c_str(), 1);
    {
        ScratchDir s;
        EXPECT_EQ(s.Path().rfind(base.str(), 0), 0u);
        tvtest::WriteAll(s.File("x.txt"), "x");
        EXPECT_TRUE(fs::exists(s.File("x.txt")));
    }
    EXPECT_TRUE(fs::is_empty(base.path()));
    EXPECT_THROW(
        {
            ScratchDir s;
            tvtest::WriteAll(s.File("y.txt"), "y");
            Fail("error: stop");
        },
        FatalError);
    EXPECT_TRUE(fs::is_empty(base.path()));
    ::unsetenv("TMPDIR");
}

TEST(ZendokRun, CheckedRunNeedsStatusZeroAndFreshResults)
{
    tvtest::TempDir dir;
    std::string prog = dir.file("z");
    // Writes the file named by its last argument when its first is "write".
    tvtest::WriteAll(prog, "#!/bin/sh\n[ \"$1\" = write ] && echo new > \"$2\"\nexit 0\n");
    ::chmod(prog.c_str(), 0755);
    SetDefaultEnv();
    vgrenv.sZendokPath = prog;
    std::string result = dir.file("out.txt");
    RunZendokChecked({"write", result}, dir.str(), {result});
    EXPECT_EQ(tvtest::ReadAll(result), "new\n");
    // A stale result from an earlier run is not taken for a fresh one.
    EXPECT_EXIT(tvtest::Guard([&] { RunZendokChecked({"skip", result}, dir.str(), {result}); }),
                ::testing::ExitedWithCode(1), "^error: zendok run failed without writing its results \\(exit status 0\\)\n$");
    SetDefaultEnv();
}

// A failing run names its cause: zendok's first error line (said once, in the
// error, not also passed through), or the program that is missing. What a
// successful run writes on standard error passes through.
TEST(ZendokRun, FailureNamesTheCause)
{
    tvtest::TempDir dir;
    std::string prog = dir.file("z");
    tvtest::WriteAll(prog,
                     "#!/bin/sh\necho progress\necho 'reading input' >&2\n"
                     "printf 'zendok: error: no atoms in x.pdb\\r\\nzendok: error: second\\n' >&2\nexit 2\n");
    ::chmod(prog.c_str(), 0755);
    SetDefaultEnv();
    vgrenv.sZendokPath = prog;
    testing::internal::CaptureStderr();
    ZendokOutcome run = RunZendok({"-conv", "a b"}, dir.str());
    std::string passed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.iStatus, 2);
    EXPECT_EQ(run.sFirstError, "zendok: error: no atoms in x.pdb");
    EXPECT_EQ(passed, "");
    try {
        FailZendokRun(run);
        ADD_FAILURE() << "no error thrown";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "error: zendok run failed with exit status 2\nzendok: error: no atoms in x.pdb");
        EXPECT_EQ(e.Status(), 1);
    }
    // Under -debug the first line names the whole command line too.
    vgrenv.bDebugFlag = true;
    try {
        FailZendokRun(run);
        ADD_FAILURE() << "no error thrown";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "error: zendok run failed with exit status 2; command line: " + prog +
                                             " -conv 'a b'\nzendok: error: no atoms in x.pdb");
    }
    vgrenv.bDebugFlag = false;

    // Without any line that speaks of an error, the first line with text.
    tvtest::WriteAll(prog, "#!/bin/sh\necho >&2\necho '  segmentation fault  ' >&2\necho later >&2\nexit 139\n");
    testing::internal::CaptureStderr();
    run = RunZendok({}, dir.str());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ZendokFailureCause(run), "segmentation fault");

    // A run that succeeds passes its warnings through as written.
    tvtest::WriteAll(prog, "#!/bin/sh\necho 'zendok: warning: 3 atoms renamed' >&2\nexit 0\n");
    testing::internal::CaptureStderr();
    run = RunZendok({}, dir.str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "zendok: warning: 3 atoms renamed\n");
    EXPECT_EQ(run.iStatus, 0);

    vgrenv.sZendokPath = dir.file("nowhere/zendok");
    run = RunZendok({"-conv"}, dir.str());
    EXPECT_FALSE(run.bStarted);
    EXPECT_EQ(ZendokFailureCause(run), "error: zendok not found: " + dir.file("nowhere/zendok"));
    SetDefaultEnv();
}

// A failed run says that zendok failed and how it ended, whether or not
// zendok said why; a run that a signal ended without a line of zendok's own
// never got to its input.
TEST(ZendokRun, FailureNamesZendokAndHowItEnded)
{
    tvtest::TempDir dir;
    const std::string prog = dir.file("z");
    const std::string conversion = "Error while processing input molecule x.pdb: zendok failed";
    struct Case {
        std::string script, firstLine, message;
    };
    const std::vector<Case> cases = {
        {"exit 3", conversion, conversion + " with exit status 3"},
        {"exit 1", "error: zendok run failed", "error: zendok run failed with exit status 1"},
        {"echo 'zendok: error: no frames' >&2; exit 4", conversion,
         conversion + " with exit status 4\nzendok: error: no frames"},
        {"echo 'zendok: error: stopped' >&2; kill -TERM $$", "error: zendok run failed",
         "error: zendok run failed, ended by signal 15 (SIGTERM)\nzendok: error: stopped"},
        {"kill -KILL $$", conversion, "error: zendok run failed, ended by signal 9 (SIGKILL): " + prog},
    };
    SetDefaultEnv();
    vgrenv.sZendokPath = prog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        tvtest::WriteAll(prog, "#!/bin/sh\n" + c.script + "\n");
        ::chmod(prog.c_str(), 0755);
        const ZendokOutcome run = RunZendok({}, dir.str());
        try {
            FailZendokRun(c.firstLine, run);
            ADD_FAILURE() << "no error thrown";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            EXPECT_EQ(e.Status(), 1);
        }
    }
    SetDefaultEnv();
}

}  // namespace

// A run held beside other work says nothing until it is passed on, and then
// says what a run passing its output through would have said.
TEST(ZendokRun, HeldRunSpeaksOnlyWhenPassedOn)
{
    tvtest::TempDir dir;
    std::string prog = dir.file("z");
    tvtest::WriteAll(prog, "#!/bin/sh\necho \"out $2\"\necho \"warning: $2\" >&2\nexit \"$1\"\n");
    ::chmod(prog.c_str(), 0755);
    const std::string shownPath = dir.file("copy.pdb");
    for (int status : {0, 2}) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        ZendokOutcome run = RunZendokHeld({prog, std::to_string(status), shownPath}, "", {{shownPath, "mine.pdb"}});
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << status;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << status;
        EXPECT_EQ(run.iStatus, status);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        PassOnHeldOutput(run);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "out " + shownPath + "\n") << status;
        // Only a run that ended well passes its standard error on; a failed
        // one is reported through its first error line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), status == 0 ? "warning: mine.pdb\n" : "") << status;
        EXPECT_EQ(run.sFirstError, "warning: mine.pdb") << status;
    }
}
