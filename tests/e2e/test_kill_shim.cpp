// The preload library that the kill tests stop runs with (tests/shim): it
// stops a run at the nth call of each kind it watches, makes the nth call
// fail with a given errno, and counts the calls of a whole run.
#include <gtest/gtest.h>

#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

enum class Command { Psg, Calc };

// Runs tarvelix under the library in a directory of its own holding the
// inputs of the command, with the variables given.
tvtest::RunResult RunUnderShim(Command command, const std::vector<std::string>& vars, const tvtest::TempDir& work)
{
    const std::string data = TV_TEST_DATA;
    std::vector<std::string> argv{"/usr/bin/env", "LD_PRELOAD=" TV_KILL_SHIM, "TARVELIX_TEST_FSYNC=1",
                                  "PATH=/nonexistent"};
    argv.insert(argv.end(), vars.begin(), vars.end());
    argv.push_back(tvtest::ProgramToRun(TV_TARVELIX_BIN));
    if (command == Command::Psg) {
        fs::copy_file(data + "/netcmd/net.vgr", work.file("net.vgr"));
        argv.insert(argv.end(), {"-psg", "net.vgr"});
    } else {
        fs::copy_file(data + "/1a8o.pdb", work.file("1a8o.pdb"));
        argv.insert(argv.end(), {"-calc", "-pdb", "1a8o.pdb"});
    }
    return tvtest::Run(argv, work.str());
}

TEST(KillShim, StopsAtEveryKindOfCallItWatches)
{
    const struct Row {
        const char* at;
        Command command;
    } rows[] = {
        {"open:1", Command::Psg},         {"openat:1", Command::Psg},   {"open_create:1", Command::Psg},
        {"open_tmpfile:1", Command::Psg}, {"journal_write:2", Command::Psg}, {"renameat:1", Command::Psg},
        {"syncfs:1", Command::Psg},       {"mkdtemp:1", Command::Calc},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        tvtest::TempDir work;
        const auto r = RunUnderShim(row.command, {std::string("TV_KILL_AT=") + row.at}, work);
        EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
    }
}

// A call made to fail reaches the run as that call's failure, with its
// errno.
TEST(KillShim, FailsTheCallItIsToldTo)
{
    const struct Row {
        const char* at;
        Command command;
        std::string err;  // a part of the run's standard error
    } rows[] = {
        {"renameat:1:28", Command::Psg, std::strerror(ENOSPC)},
        {"renameat:2", Command::Psg, std::strerror(EIO)},
        // Every later one too: the fallback to /tmp fails as well.
        {"mkdtemp:1+", Command::Calc, "error: unable to create a temporary directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        tvtest::TempDir work;
        const auto r = RunUnderShim(row.command, {std::string("TV_FAIL_AT=") + row.at}, work);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << r.err;
    }
    // Only the nth: the second mkdtemp, in /tmp, makes the directory.
    tvtest::TempDir work;
    const auto r = RunUnderShim(Command::Calc, {"TV_FAIL_AT=mkdtemp:1"}, work);
    EXPECT_EQ(r.status, 0) << r.err;
}

// With a pattern, a kill counts only the calls on names that match it: a
// file made at a claim's temporary name (not the journal's nor an output's,
// made before it), and an unnamed file made right after the journal names
// the claim it is to become.
TEST(KillShim, CountsOnlyTheCallsOnTheNamesItIsGiven)
{
    const std::string mine = ".*.tarvelix-claim." + std::to_string(geteuid());
    const struct Row {
        std::vector<std::string> vars;
        std::string left;  // a file the killed run leaves, named by a pattern
        std::string ends;  // the end of the text of a file of that name
    } rows[] = {
        {{"TV_NO_HARD_LINKS=1", "TV_KILL_AT=open_create:1", "TV_KILL_PATH=" + mine + ".tmp*"}, mine + ".tmp*", ""},
        {{"TV_KILL_AT=open_tmpfile:1", "TV_KILL_PATH=" + mine}, ".tarvelix-run.*", ".tarvelix-claim." +
                                                                                   std::to_string(geteuid()) + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.vars[0] + " " + row.vars[1]);
        tvtest::TempDir work;
        const auto r = RunUnderShim(Command::Psg, row.vars, work);
        ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
        std::vector<std::string> texts;
        for (const auto& e : fs::directory_iterator(work.path()))
            if (fnmatch(row.left.c_str(), e.path().filename().c_str(), 0) == 0)
                texts.push_back(tvtest::ReadAll(e.path().string()));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].size() >= row.ends.size() &&
                    texts[0].compare(texts[0].size() - row.ends.size(), std::string::npos, row.ends) == 0)
            << texts[0];
    }
}

TEST(KillShim, CountsEveryKindOfCallOfARun)
{
    tvtest::TempDir work, io;
    const auto r = RunUnderShim(Command::Psg, {"TV_KILL_COUNT=" + io.file("counts")}, work);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, long> counts;
    std::istringstream in(tvtest::ReadAll(io.file("counts")));
    std::string call;
    long n = 0;
    while (in >> call >> n) counts[call] += n;
    // The journal file is made unnamed and written once it has its name.
    EXPECT_GE(counts["openat"], counts["open_create"]);
    for (const char* each : {"open", "openat", "open_create", "open_tmpfile", "journal_write", "renameat", "linkat",
                             "syncfs"})
        EXPECT_GT(counts[each], 0) << each;
    EXPECT_EQ(counts.count("mkdtemp"), 1u);
}

}  // namespace
