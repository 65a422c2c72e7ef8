// A run killed in a container that shares the directory and the kernel but
// has a host name of its own (a new UTS namespace): the same boot is the
// same kernel, so the next run outside undoes it by its lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/stand_in_drawing.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> HiddenEntries(const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
}

TEST(RunIdentity, ARunKilledUnderAnotherHostNameOfThisKernelIsUndone)
{
    if (geteuid() != 0) GTEST_SKIP() << "a new UTS namespace needs root";
    tvtest::TempDir work;
    if (tvtest::Run({"/usr/bin/unshare", "-u", "/usr/bin/true"}, work.str()).status != 0)
        GTEST_SKIP() << "unshare -u is not allowed here";
    fs::copy_file(std::string(TV_TEST_DATA) + "/netcmd/net.vgr", work.file("net.vgr"));
    // The pictures are outputs like the others; what they show is not looked at.
    tvtest::StandInGnuplot gnuplot;
    const std::string program = tvtest::ProgramToRun(TV_TARVELIX_BIN);
    const auto first = tvtest::Tarvelix({"-psg", "net.vgr"}, work.str());
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string earlier = tvtest::ReadAll(work.file("pdz3_links.csv"));

    // Killed as it replaces its third file (an exchange of names), in a namespace named tv-container.
    const auto killed = tvtest::Run({"/usr/bin/env", "LD_PRELOAD=" TV_KILL_SHIM, "TV_KILL_AT=renameat2:3",
                                     "PATH=/nonexistent", "/usr/bin/unshare", "-u", "/usr/bin/sh", "-c",
                                     "/usr/bin/hostname tv-container && exec \"$0\" \"$@\"", program, "-psg",
                                     "net.vgr"},
                                    work.str());
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    ASSERT_FALSE(HiddenEntries(work).empty());

    const auto next = tvtest::Tarvelix({"-psg", "net.vgr"}, work.str());
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find("note: undid an unfinished run (pid "), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("another host"), std::string::npos) << next.err;
    EXPECT_TRUE(HiddenEntries(work).empty());
    EXPECT_EQ(tvtest::ReadAll(work.file("pdz3_links.csv")), earlier);
}

}  // namespace
