// zendok run through a wrapper of the user's (-zendok WRAPPER) that starts
// it as a child instead of becoming it (nice, a script that sets the library
// path, time): the same results as zendok itself, and the zendok still ends
// with the tarvelix that started it when that is killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/outputs.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

struct Wrapper {
    std::string what;
    std::string body;  // the script after "#!/bin/sh\n"; ZENDOK stands for the program
};

// Wrappers that keep running beside the zendok they start.
std::vector<Wrapper> Wrappers(const tvtest::TempDir& bin)
{
    std::vector<Wrapper> w = {
        {"nice", "nice ZENDOK \"$@\"\n"},
        {"library path", "LD_LIBRARY_PATH='" + bin.str() +
                             "'${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}\nexport LD_LIBRARY_PATH\nZENDOK \"$@\"\n"
                             "status=$?\nexit $status\n"},
        {"subshell", "( ZENDOK \"$@\" )\n"},
    };
    if (fs::exists("/usr/bin/time")) w.push_back({"time", "/usr/bin/time -o '" + bin.file("time.txt") + "' ZENDOK \"$@\"\n"});
    return w;
}

std::string WriteWrapper(const tvtest::TempDir& bin, const std::string& name, const std::string& head,
                         const Wrapper& w)
{
    std::string body = w.body;
    const std::string program = "'" + fs::canonical(TV_ZENDOK_BIN).string() + "'";
    for (std::size_t at = body.find("ZENDOK"); at != std::string::npos; at = body.find("ZENDOK", at + program.size()))
        body.replace(at, 6, program);
    const std::string path = bin.file(name);
    tvtest::WriteAll(path, "#!/bin/sh\n" + head + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

// The files of a directory and their text, the date line of a network
// (the time of the run) taken out.
std::map<std::string, std::string> FileContents(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = tvtest::WithoutLinesBeginning(tvtest::ReadAll(e.path()), "DATE ");
    return files;
}

void PrepareInputs(const tvtest::TempDir& dir)
{
    fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
    fs::copy_file(std::string(TV_TEST_DATA) + "/trajectory/adk_open.pdb", dir.file("adk_open.pdb"));
    fs::copy_file(std::string(TV_TEST_DATA) + "/trajectory/adk_dims.dcd", dir.file("adk_dims.dcd"));
}


// Runs the calculation of `words` with zendok itself and through each of
// the wrappers whose names `which` lists (all when empty): the same
// outputs, byte for byte but for the date of the network.
void ExpectSameThroughWrappers(const std::vector<std::string>& words, const std::vector<std::string>& which)
{
    tvtest::TempDir ref;
    PrepareInputs(ref);
    std::vector<std::string> direct = {"-fmt", "txt", "-zendok", TV_ZENDOK_BIN};
    direct.insert(direct.end(), words.begin(), words.end());
    const tvtest::RunResult expected = tvtest::Tarvelix(direct, ref.str());
    ASSERT_EQ(expected.status, 0) << expected.err;
    const auto expectedFiles = FileContents(ref.path());

    tvtest::TempDir bin;
    const std::vector<Wrapper> wrappers = Wrappers(bin);
    for (std::size_t k = 0; k < wrappers.size(); ++k) {
        const Wrapper& w = wrappers[k];
        if (!which.empty() && std::find(which.begin(), which.end(), w.what) == which.end()) continue;
        SCOPED_TRACE(w.what);
        tvtest::TempDir dir;
        PrepareInputs(dir);
        std::vector<std::string> wrapped = {"-fmt", "txt", "-zendok", WriteWrapper(bin, "zendok-" + std::to_string(k), "", w)};
        wrapped.insert(wrapped.end(), words.begin(), words.end());
        const tvtest::RunResult r = tvtest::Tarvelix(wrapped, dir.str());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected.out);
        EXPECT_EQ(r.err, expected.err);
        const auto files = FileContents(dir.path());
        for (const auto& [name, text] : expectedFiles) {
            const auto it = files.find(name);
            EXPECT_TRUE(it != files.end() && it->second == text) << name << " differs";
        }
        EXPECT_EQ(files.size(), expectedFiles.size());
    }
}

}  // namespace

// The single-structure calculation: a conversion and an elastic-network run.
TEST(ZendokWrappers, CalcThroughAWrapperThatDoesNotExecGivesTheSameOutputs)
{
    ExpectSameThroughWrappers({"-calc", "-pdb", "p.pdb"}, {});
}

// The trajectory calculation on four threads: several zendok runs at once.
TEST(ZendokWrappers, TrajectoryCalcThroughAWrapperGivesTheSameOutputs)
{
    ExpectSameThroughWrappers({"-tnum", "4", "-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-deltrj", "no"},
                              {"nice"});
}

// tarvelix killed outright (SIGKILL, which it cannot watch) takes the zendok
// it started with it, and the guardian it ran under, whether a wrapper
// became zendok or runs beside it. The zendok is the real one, held at its
// start by an input that never comes (a fifo nobody writes).
TEST(ZendokWrappers, ZendokEndsWhenTarvelixIsKilled)
{
    tvtest::TempDir bin;
    std::vector<Wrapper> wrappers = Wrappers(bin);
    wrappers.push_back({"exec", "exec ZENDOK \"$@\"\n"});
    const std::string zendokExe = fs::canonical(TV_ZENDOK_BIN).string();
    int n = 0;
    for (const Wrapper& w : wrappers) {
        SCOPED_TRACE(w.what);
        tvtest::TempDir work, io;
        const std::string fifo = io.file("never");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const std::string pidFile = io.file("wrapper.pid");
        // The wrapper tells its pid; the conversion it runs waits on the fifo.
        const std::string head = "echo $$ > '" + pidFile + ".new'\nmv '" + pidFile + ".new' '" + pidFile +
                                 "'\nset -- -conv -imol '" + fifo + "' -omol '" + io.file("out.pdb") + "'\n";
        const std::string wrapper = WriteWrapper(bin, "held-" + std::to_string(n++), head, w);
        fs::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", work.file("x.pdb"));

        const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", wrapper, "-calc", "-pdb", "x.pdb"}, work.str(),
                                        io.file("out"), io.file("err"));
        ASSERT_GT(pid, 0);
        pid_t shell = -1, zendok = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline && tvtest::Alive(pid)) {
            if (shell < 0 && fs::exists(pidFile)) shell = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
            if (shell > 0) zendok = tvtest::RunningBelow(shell, zendokExe);
            if (zendok > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (zendok < 0) {
            ::kill(pid, SIGKILL);
            tvtest::WaitFor(pid);
            ADD_FAILURE() << "zendok never ran: " << tvtest::ReadAll(io.file("err"));
            continue;
        }
        // The wrapper is the program its guardian started.
        const pid_t guardian = tvtest::ParentOf(shell);
        ASSERT_GT(guardian, 1);
        const tvtest::ProcessWatch zendokWatch(zendok), shellWatch(shell), guardianWatch(guardian);
        // Let zendok reach the fifo.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(tvtest::Alive(zendok)) << tvtest::ReadAll(io.file("err"));

        ::kill(pid, SIGKILL);
        EXPECT_EQ(tvtest::WaitFor(pid), 128 + SIGKILL);
        // Their end is waited for itself; the bound catches only a hang (a
        // niced zendok on a loaded machine may take seconds to be run).
        constexpr std::chrono::seconds kHang(60);
        EXPECT_TRUE(zendokWatch.EndsWithin(kHang)) << "zendok outlived the tarvelix that started it";
        EXPECT_TRUE(shellWatch.EndsWithin(kHang)) << "the wrapper outlived the tarvelix that started it";
        EXPECT_TRUE(guardianWatch.EndsWithin(kHang)) << "the guardian outlived the tarvelix that started it";
        if (tvtest::Alive(zendok)) ::kill(zendok, SIGKILL);
        if (tvtest::Alive(shell)) ::kill(shell, SIGKILL);
    }
}
