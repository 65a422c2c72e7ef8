// A signal during -calc ends tarvelix with 128 + the signal number and leaves
// nothing behind: no running zendok, no scratch directory, no network file.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/processes.h"
#include "support/run_binary.h"
#include "support/snapshot.h"

namespace fs = std::filesystem;

namespace {

using tvtest::Alive;

TEST(Interrupt, SignalDuringCalcStopsZendokAndCleansUp)
{
    const struct {
        int sig;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        tvtest::TempDir tmp, work, io;
        // A zendok stand-in that tells its pid and then waits.
        const std::string fake = io.file("fake-zendok");
        const std::string pidFile = io.file("zendok.pid");
        tvtest::WriteAll(fake, "#!/bin/sh\necho $$ > \"" + pidFile + ".new\"\nmv \"" + pidFile + ".new\" \"" +
                                   pidFile + "\"\nexec sleep 60\n");
        ::chmod(fake.c_str(), 0755);
        fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));

        ::setenv("TMPDIR", tmp.str().c_str(), 1);
        const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", fake, "-calc", "-pdb", "x.pdb"}, work.str(),
                                        io.file("out"), io.file("err"));
        ::unsetenv("TMPDIR");
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(pidFile)) << "the stand-in zendok never started";
        const pid_t zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        EXPECT_FALSE(fs::is_empty(tmp.path())) << "no scratch directory while zendok runs";

        ::kill(pid, c.sig);
        EXPECT_EQ(tvtest::WaitFor(pid), c.status) << tvtest::ReadAll(io.file("err"));
        EXPECT_FALSE(Alive(zendok)) << "zendok still running after signal " << c.sig;
        if (Alive(zendok)) ::kill(zendok, SIGKILL);
        EXPECT_TRUE(fs::is_empty(tmp.path())) << "scratch files left behind";
        EXPECT_FALSE(fs::exists(work.file("x.vgr")));
        for (const auto& e : fs::directory_iterator(work.path()))
            EXPECT_EQ(e.path().filename(), "x.pdb") << "left in the working directory";
    }
}

// A signal after -calc has put the structure's ligand list into place, while
// the elastic-network run is going: the ligand list and the network of an
// earlier run are left as they were, and nothing else is left behind.
TEST(Interrupt, SignalDuringCalcLeavesTheEarlierOutputs)
{
    const struct {
        int sig;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        tvtest::TempDir work, io;
        // zendok itself for every run but the elastic network, which tells its
        // pid and waits.
        const std::string fake = io.file("fake-zendok");
        const std::string pidFile = io.file("zendok.pid");
        tvtest::WriteAll(fake, "#!/bin/sh\ncase \" $* \" in\n*\" -ia enm \"*)\n  echo $$ > \"" + pidFile +
                                   ".new\"\n  mv \"" + pidFile + ".new\" \"" + pidFile +
                                   "\"\n  exec sleep 60;;\nesac\nexec \"" + TV_ZENDOK_BIN + "\" \"$@\"\n");
        ::chmod(fake.c_str(), 0755);
        fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));
        tvtest::WriteAll(work.file("x.pdb.lig_info"), "an earlier ligand list\n");
        tvtest::WriteAll(work.file("x.vgr"), "an earlier network\n");
        const tvtest::Snapshot before = tvtest::TakeSnapshot(work.path(), false);

        const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", fake, "-calc", "-pdb", "x.pdb"}, work.str(),
                                        io.file("out"), io.file("err"));
        ASSERT_GT(pid, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(pidFile)) << "the elastic-network run never started: " << tvtest::ReadAll(io.file("err"));
        EXPECT_NE(tvtest::ReadAll(work.file("x.pdb.lig_info")), "an earlier ligand list\n")
            << "the ligand list is put into place before the elastic network";

        ::kill(pid, c.sig);
        EXPECT_EQ(tvtest::WaitFor(pid), c.status) << tvtest::ReadAll(io.file("err"));
        const pid_t zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        if (Alive(zendok)) ::kill(zendok, SIGKILL);
        EXPECT_EQ(tvtest::TakeSnapshot(work.path(), false), before);
    }
}

// tarvelix killed outright (SIGKILL, which it cannot watch) takes the zendok
// it started with it. The zendok here is the real one, held at its start by
// an input that never comes (a fifo nobody writes).
TEST(Interrupt, ZendokEndsWhenTarvelixIsKilled)
{
    tvtest::TempDir work, io;
    const std::string fifo = io.file("never");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string pidFile = io.file("zendok.pid");
    const std::string wrapper = io.file("held-zendok");
    tvtest::WriteAll(wrapper, "#!/bin/sh\necho $$ > \"" + pidFile + ".new\"\nmv \"" + pidFile + ".new\" \"" +
                                  pidFile + "\"\nexec \"" + TV_ZENDOK_BIN + "\" -conv -imol \"" + fifo +
                                  "\" -omol \"" + io.file("out.pdb") + "\"\n");
    ::chmod(wrapper.c_str(), 0755);
    fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));

    const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", wrapper, "-calc", "-pdb", "x.pdb"}, work.str(),
                                    io.file("out"), io.file("err"));
    ASSERT_GT(pid, 0);
    const std::string zendokExe = fs::canonical(TV_ZENDOK_BIN).string();
    pid_t zendok = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (zendok < 0 && fs::exists(pidFile)) zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
        std::error_code ec;
        if (zendok > 0 && fs::read_symlink("/proc/" + std::to_string(zendok) + "/exe", ec).string() == zendokExe) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(zendok, 0) << "zendok never started: " << tvtest::ReadAll(io.file("err"));

    ::kill(pid, SIGKILL);
    EXPECT_EQ(tvtest::WaitFor(pid), 128 + SIGKILL);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (Alive(zendok) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(Alive(zendok)) << "zendok outlived the tarvelix that started it";
    if (Alive(zendok)) ::kill(zendok, SIGKILL);
}

}  // namespace
