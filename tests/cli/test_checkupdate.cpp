// The update check with a stub downloader first on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/frontdocs.h"
#include "support/run_binary.h"

namespace {

// The address ends in a slash and the expected request below is this text followed directly by the
// file name, so a slash lost here would change the arguments the stub records.
const char* const kAddress = "http://updates.example/tarvelix/";

// Runs the check in a fresh working directory with a stub wget made of the
// given shell body first on PATH (or no wget at all when the body is empty).
class CheckUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An unset PATH is kept as empty text, because building a std::string from a null pointer
        // is undefined; TearDown then sets PATH to empty instead of unsetting it.
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        cwd_.emplace(work_.path());
    }
    void TearDown() override
    {
        // The working-directory object ends here, ahead of the temporary directories, which live
        // until the fixture itself is destroyed.
        cwd_.reset();
        setenv("PATH", oldPath_.c_str(), 1);
    }

    // The stub writes its arguments to the file "args" before it runs the body, so they are on
    // record even when the body fails, is killed or hangs. Both files lie in bin_, not in work_,
    // and so do not disturb the empty-directory check in Run.
    void StubWget(const std::string& body)
    {
        const std::string stub = bin_.file("wget");
        tvtest::WriteAll(stub, "#!/bin/sh\necho \"$@\" > '" + bin_.file("args") + "'\n" + body + "\n");
        // Without the execute bit the PATH search would pass over the stub and might find the
        // machine's own wget.
        chmod(stub.c_str(), 0755);
        // The saved PATH is used rather than the current one, so repeated calls in a loop do not
        // pile up entries. Keeping it behind bin_ lets the stub bodies find programs such as
        // sleep.
        setenv("PATH", (bin_.str() + ":" + oldPath_).c_str(), 1);
    }
    // This hides wget only while bin_ holds no stub. StubWget leaves its file there, so within one
    // test a case without wget has to come before the cases that write one.
    void NoWget() { setenv("PATH", bin_.str().c_str(), 1); }

    struct Outcome {
        int status;
        std::string out;
        std::string err;
    };
    Outcome Run(const std::string& address = kAddress, int limitMs = 15000)
    {
        UpdateCheckSettings settings;
        settings.sAddress = address;
        settings.sDownloadPage = "http://updates.example/download";
        settings.iTimeLimitMs = limitMs;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = CheckForUpdate(settings);
        // Members in a braced list are initialised from left to right. Fetching the texts also
        // ends both captures, which must happen before the next Run starts new ones.
        Outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
        // Nothing is ever left in the working directory.
        EXPECT_TRUE(std::filesystem::is_empty(work_.path()));
        return o;
    }
    std::string StubArgs() const { return tvtest::ReadAll(bin_.file("args")); }

    tvtest::TempDir work_, bin_;
    std::string oldPath_;
    std::optional<tvtest::InDirectory> cwd_;
};

// The output is compared to the character, with its spelling and blank lines, so a change of
// wording in the command has to be made here too. The build number that decides the comparisons
// below is 8055.
const std::string kNewer =
    "\nA new version of tarvelix is available\n"
    "Your version is: 1.0.8055 - 2022-12-12\n"
    "The latest version is: <line>\n"
    "Please, consider to update your version to get\n"
    "dowloading the lastest version from:\n"
    "\nhttp://updates.example/download\n\n";
const std::string kLatest = "\nYou are already using the latest available version of Tarvelix\n\n";
const std::string kCannot = "\nerror: unable to check for update\n";

// Only the third field of the version decides. Against build 8055, 0.1.9000 counts as newer
// although its first fields are lower, while 2.0.8000 does not. A line that cannot be read as a
// version prints nothing at all, not even an error.
TEST_F(CheckUpdate, ComparesOnlyTheBuildNumbers)
{
    struct Case {
        std::string text;  // what the server sends
        std::string out;   // "<line>" stands for its first line
    };
    const std::vector<Case> cases = {
        {"tarvelix 1.0.8056 - 2023-01-10\n", kNewer},
        {"tarvelix 1.0.8056 - 2023-01-10\nsecond line\n", kNewer},
        {"tarvelix 0.1.9000", kNewer},
        {"tarvelix 1.0.8055 - 2022-12-12\n", kLatest},
        {"tarvelix 1.1.8000\n", kLatest},
        {"tarvelix 2.0.8000\n", kLatest},
        {"tarvelix 1.0.x8060\n", kLatest},  // no leading digits: build 0
        {"hello 1.0.9999\n", ""},            // no program word
        {"", ""},
        {"tarvelix\n", ""},                  // no version word
        {"tarvelix 1.0\n", ""},              // fewer than three fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StubWget("printf '%s' '" + c.text + "'");
        const Outcome o = Run();
        std::string out = c.out;
        // The placeholder is 6 characters long. For a text without a line break find gives npos,
        // and substr then takes the whole text, as with "tarvelix 0.1.9000".
        if (const auto at = out.find("<line>"); at != std::string::npos)
            out.replace(at, 6, c.text.substr(0, c.text.find('\n')));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, out);
        EXPECT_EQ(o.err, "");
        // The final line break comes from the stub's echo. The "-O -" makes wget write to standard
        // output, which is how the check gets the text without leaving a file behind.
        EXPECT_EQ(StubArgs(), "-q -O - http://updates.example/tarvelix/tarvelix_latest_version.txt\n");
    }
}

// In the second case the stub prints a newer version and then exits with 8, so the exit status
// must outweigh the text received. In the third the shell kills itself and leaves no exit code. In
// the last, exec turns the shell into the sleep, so one process is left to stop when the 300 ms
// limit runs out.
TEST_F(CheckUpdate, AFailedDownloadIsReportedWithStatusZero)
{
    struct Case {
        const char* name;
        std::string body;  // "" : no wget on PATH
        int limitMs;
    };
    const std::vector<Case> cases = {
        {"no wget", "", 15000},
        {"wget fails", "echo 'tarvelix 1.0.9999'; exit 8", 15000},
        {"wget killed", "kill -9 $$", 15000},
        {"wget hangs", "exec sleep 30", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.body.empty())
            NoWget();
        else
            StubWget(c.body);
        const Outcome o = Run(kAddress, c.limitMs);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, kCannot);
    }
}

TEST_F(CheckUpdate, WithoutAnAddressNothingRuns)
{
    StubWget("echo 'tarvelix 1.0.9999'");
    const Outcome o = Run("");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, kCannot);
    // The stub writes "args" before anything else, so the missing file shows that wget was not
    // started, and not merely that its answer was ignored.
    EXPECT_FALSE(std::filesystem::exists(bin_.file("args")));
}

}  // namespace
