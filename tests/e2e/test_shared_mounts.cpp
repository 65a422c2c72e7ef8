// Runs on the file systems users share, mounted for real by the test: sshfs
// (FUSE, with no stable inode numbers: a link gets a number of its own) to an
// sftp-server of the test's own, and FAT through fusefat (no modes, no hard links,
// no unnamed files). There the README's sequence writes what it writes in a
// local directory, byte for byte; a run that fails puts every earlier file
// back; a batch of runs over one name, runs killed at a step and run again,
// and runs of two nodes (each with its own host name and its own sshfs mount
// of one directory) leave one whole set and nothing hidden, and no run
// waits for a lease that nobody renews.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/shipped_network.h"
#include "e2e/stand_in_drawing.h"
#include "support/files.h"
#include "support/made_once.h"
#include "support/mounts.h"
#include "support/outputs.h"
#include "support/run_binary.h"
#include "support/run_env.h"

namespace fs = std::filesystem;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;
using tvtest::DirFiles;

// sshfs as mounted by default, sshfs without its caches (-o cache=no), and
// fusefat.
enum class Kind { Sshfs, SshfsUncached, Fat };

std::string KindName(Kind k)
{
    return k == Kind::Sshfs ? "sshfs" : k == Kind::SshfsUncached ? "sshfs_uncached" : "fusefat";
}

// The commands of the README's sequence.
const std::vector<std::vector<std::string>> kSequence = {
    {"-calc", "-pdb", "1a8o.pdb"},
    {"-vgrinfo", "1a8o.vgr"},
    {"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"},
    {"-paths", "1a8o.vgr"},
};
const std::vector<std::string> kCalc = {"-calc", "-pdb", "1a8o.pdb"};

// A bound on a run that only catches a hang: a run waiting for a lease that
// nobody renews (60 s) exceeds it.
constexpr std::chrono::seconds kRunBound{40};

// The environment of every run: no drawing program (pictures are left out,
// with a warning), no syncs.
Env RunVars(Env more = {})
{
    Env vars{{"PATH", "/nonexistent"}, {"TARVELIX_TEST_FSYNC", "0"}};
    vars.insert(vars.end(), more.begin(), more.end());
    return vars;
}

// The names of the hidden entries of a directory (kept copies, temporary
// files, journals, claims).
std::vector<std::string> Hidden(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& [name, bytes] : tvtest::FilesWithBytes(dir))
        if (name[0] == '.') names.push_back(name);
    return names;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names) text += " " + n;
    return text;
}

// A directory's files as two runs' outputs compare: a binary network by its
// text form (-bin2txt, beside a copy in a directory of its own) without the
// date it was made, every other file by its bytes. A network met before is
// not converted again.
DirFiles Comparable(const DirFiles& files)
{
    static std::map<std::string, std::string> converted;
    DirFiles out = files;
    for (auto& [name, bytes] : out) {
        if (bytes.rfind("VGR3X", 0) != 0) continue;
        if (const auto it = converted.find(bytes); it != converted.end()) {
            bytes = it->second;
            continue;
        }
        const std::string network = bytes;
        tvtest::TempDir conv;
        tvtest::WriteAll(conv.file("net.vgr"), bytes);
        tvtest::RunEnv env({{"PATH", "/nonexistent"}, {"TARVELIX_TEST_FSYNC", "0"}});
        const tvtest::RunResult r = tvtest::Tarvelix({"-bin2txt", "net.vgr"}, conv.str());
        bytes = r.status == 0 ? tvtest::WithoutDate(tvtest::ReadAll(conv.file("net_txt.vgr")))
                              : "unreadable network: " + r.err;
        if (r.status == 0) converted[network] = bytes;
    }
    return out;
}

// The names whose bytes differ between two directories' files.
std::string Differences(const DirFiles& wantFiles, const DirFiles& gotFiles)
{
    const DirFiles want = Comparable(wantFiles), got = Comparable(gotFiles);
    std::string text;
    for (const auto& [name, bytes] : want)
        if (got.count(name) == 0) text += " missing:" + name;
        else if (got.at(name) != bytes) text += " differs:" + name;
    for (const auto& [name, bytes] : got)
        if (want.count(name) == 0) text += " extra:" + name;
    return text;
}

std::string Structure() { return tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb"); }

using Commands = std::vector<std::vector<std::string>>;
const Commands kCalcOnly = {kCalc};
// The killed runs' command: -psg writes a set of some twenty files and
// starts no zendok (the kill shim would stop that first).
const std::vector<std::string> kPsg = {"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"};
const Commands kCalcThenPsg = {kCalc, kPsg};

// What the commands write in a plain local directory holding 1a8o.pdb, made
// once per run of the suite: -calc alone as the suite's shared calculation
// of 1a8o wrote it (where there is one), a longer sequence as the last
// command writes over what the ones before it wrote.
const DirFiles& LocalOutputs(const Commands& commands)
{
    static std::map<Commands, DirFiles> made;
    if (made.count(commands) == 0) {
        const Commands before(commands.begin(), commands.end() - 1);
        const std::string shared = tvtest::SharedNetworkDir("1a8o");
        DirFiles files;
        if (before.empty() && commands[0] == kCalc && !shared.empty()) {
            files = tvtest::FilesWithBytes(shared);
            files.erase("complete");
        } else {
            std::string name = "local";
            for (const auto& words : commands) name += "_" + words[0].substr(1);
            const std::string dir = tvtest::MadeOnce(name, [&](const std::string& local) {
                for (const auto& [file, bytes] :
                     before.empty() ? DirFiles{{"1a8o.pdb", Structure()}} : LocalOutputs(before))
                    tvtest::WriteAll(local + "/" + file, bytes);
                tvtest::RunEnv env(RunVars());
                const tvtest::RunResult r = tvtest::Tarvelix(commands.back(), local);
                EXPECT_EQ(r.status, 0) << commands.back()[0] << ": " << r.err;
                return r.status == 0;
            });
            if (!dir.empty()) files = tvtest::FilesWithBytes(dir);
        }
        made[commands] = files;
    }
    return made[commands];
}

// A directory on a real mount of the kind asked for, made for one test and
// removed with it (the mount first, then its program and its server, then
// its files). Skip() is the reason it cannot be had here. With bMount
// false, the server's side alone: the directory it serves, mounted
// elsewhere.
class MountedDir {
public:
    explicit MountedDir(Kind kind, bool bMount = true)
    {
        if (kind != Kind::Fat) {
            skip_ = tvtest::MissingForMounts({"sshfs", "fusermount3"});
            if (skip_.empty() && tvtest::SftpServer::Program().empty()) skip_ = "sftp-server is not installed";
            if (!skip_.empty()) return;
            fs::create_directories(Remote());
            fs::create_directories(MountPoint());
            fs::create_directories(base_.file("sftp"));
            server_ = std::make_unique<tvtest::SftpServer>(base_.file("sftp"));
            if (!server_->Error().empty()) {
                error_ = server_->Error();
                return;
            }
            if (bMount)
                mount_ = server_->Mount(Remote(), MountPoint(), nullptr,
                                        kind == Kind::SshfsUncached ? std::vector<std::string>{"cache=no"}
                                                                    : std::vector<std::string>{});
        } else {
            skip_ = tvtest::MissingForMounts({"fusefat", "mkfs.vfat", "fusermount"});
            if (!skip_.empty()) return;
            fs::create_directories(MountPoint());
            mount_ = tvtest::FatMount(base_.str(), MountPoint(), error_);
        }
        if (mount_ && error_.empty()) error_ = mount_->Error();
    }
    const std::string& Skip() const { return skip_; }
    const std::string& Error() const { return error_; }
    std::string Dir() const { return MountPoint(); }
    std::string Remote() const { return base_.file("remote"); }
    const tvtest::SftpServer* Server() const { return server_.get(); }
    const tvtest::TempDir& Base() const { return base_; }
    // Unmounts it (and ends its program) before the test ends.
    void Unmount() { mount_.reset(); }

private:
    std::string MountPoint() const { return base_.file("mnt"); }

    // Destroyed in reverse: the mount, then the server, then the files.
    tvtest::TempDir base_;
    std::unique_ptr<tvtest::SftpServer> server_;
    std::unique_ptr<tvtest::FuseMount> mount_;
    std::string skip_, error_;
};

#define SKIP_OR_FAIL_UNLESS_MOUNTED(m)                                             \
    do {                                                                           \
        if (!(m).Skip().empty()) GTEST_SKIP() << (m).Skip();                       \
        ASSERT_TRUE((m).Error().empty()) << (m).Error();                           \
    } while (0)

// Starts every command at once (from this thread: a start changes the
// working directory for a moment) and waits for all, for at most kRunBound:
// one still running then is killed with what it started, and says so.
std::vector<tvtest::RunResult> RunAllWithin(const std::vector<std::pair<std::vector<std::string>, std::string>>& jobs)
{
    tvtest::TempDir io;
    std::vector<tvtest::RunResult> results(jobs.size());
    std::vector<pid_t> pids;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        pids.push_back(tvtest::Start(jobs[i].first, jobs[i].second, io.file("out" + std::to_string(i)),
                                     io.file("err" + std::to_string(i))));
    const auto deadline = std::chrono::steady_clock::now() + kRunBound;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (pids[i] < 0) continue;
        int st = 0;
        while (waitpid(pids[i], &st, WNOHANG) != pids[i]) {
            if (std::chrono::steady_clock::now() > deadline) {
                tvtest::KillTree(pids[i]);
                waitpid(pids[i], &st, 0);
                results[i].bTimedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        results[i].status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        results[i].err = tvtest::ReadAll(io.file("err" + std::to_string(i)));
        if (results[i].bTimedOut) results[i].err += "\n(killed: still running at the bound)\n";
    }
    return results;
}

// The user's earlier outputs of -calc in dir: other bytes than a run's, and
// older than any mtime a run gives.
DirFiles PutEarlierOutputs(const std::string& dir)
{
    DirFiles earlier{{"1a8o.pdb", Structure()},
                     {"1a8o.vgr", "earlier 1a8o.vgr\n"},
                     {"1a8o.pdb.lig_info", "earlier 1a8o.pdb.lig_info\n"}};
    for (const auto& [name, bytes] : earlier) {
        tvtest::WriteAll(dir + "/" + name, bytes);
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, (dir + "/" + name).c_str(), old, 0);
    }
    return earlier;
}

// The directory as -psg finds it: its inputs (1a8o.pdb and the network
// -calc made) and the user's earlier -psg outputs (other bytes, older).
void PutEarlierPsgOutputs(const std::string& dir)
{
    const DirFiles& inputs = LocalOutputs(kCalcOnly);
    for (const auto& [name, bytes] : LocalOutputs(kCalcThenPsg)) {
        const bool bInput = inputs.count(name) > 0;
        tvtest::WriteAll(dir + "/" + name, bInput ? bytes : "earlier " + name + "\n");
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        if (!bInput) utimensat(AT_FDCWD, (dir + "/" + name).c_str(), old, 0);
    }
}

// ---- Each kind of mount: the sequence, a failed run, a batch ----

class OnMount : public ::testing::TestWithParam<Kind> {};

TEST_P(OnMount, ReadmeSequenceWritesWhatItWritesLocally)
{
    MountedDir m(GetParam());
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    tvtest::WriteAll(m.Dir() + "/1a8o.pdb", Structure());
    tvtest::RunEnv env(RunVars());
    // Twice: the second sequence replaces every file of the first.
    for (int round = 0; round < 2; ++round) {
        for (const auto& words : kSequence) {
            const tvtest::RunResult r = tvtest::RunWithin(
                [&] {
                    std::vector<std::string> argv{TV_TARVELIX_BIN};
                    argv.insert(argv.end(), words.begin(), words.end());
                    return argv;
                }(),
                m.Dir(), kRunBound);
            ASSERT_EQ(r.status, 0) << "round " << round << ", " << words[0] << ": " << r.err;
            EXPECT_EQ(r.err.find("error:"), std::string::npos) << r.err;
        }
        EXPECT_EQ(Differences(LocalOutputs(kSequence), tvtest::FilesWithBytes(m.Dir())), "") << "round " << round;
        EXPECT_EQ(Joined(Hidden(m.Dir())), "") << "round " << round;
    }
    // Nothing hidden on the server either once the mount has gone: a file
    // removed while still open through sshfs is kept as .fuse_hiddenNNNN,
    // which the unmount leaves there.
    if (GetParam() != Kind::Fat) {
        m.Unmount();
        EXPECT_EQ(Joined(Hidden(m.Remote())), "");
    }
}

TEST_P(OnMount, FailedRunPutsEveryEarlierFileBack)
{
    MountedDir m(GetParam());
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    const DirFiles earlier = PutEarlierOutputs(m.Dir());
    // The commit's sync fails: both outputs are published by then, over
    // the earlier files, and the run must undo both.
    tvtest::RunEnv env(RunVars({{"TARVELIX_TEST_FSYNC", "1"}, {"LD_PRELOAD", TV_KILL_SHIM}, {"TV_FAIL_AT", "syncfs:1"}}));
    const tvtest::RunResult r = tvtest::RunWithin({TV_TARVELIX_BIN, "-calc", "-pdb", "1a8o.pdb"}, m.Dir(), kRunBound);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("error: cannot commit the outputs in"), std::string::npos) << r.err;
    EXPECT_EQ(Differences(earlier, tvtest::FilesWithBytes(m.Dir())), "") << r.err;
    EXPECT_EQ(Joined(Hidden(m.Dir())), "") << r.err;
}

TEST_P(OnMount, BatchOverOneNameLeavesOneWholeSet)
{
    // On fusefat a claim is made at its name and now and then reads as all
    // zeros while other runs read it: each run reads it again before it
    // judges it, so every run proves and drops its own claims.
    MountedDir m(GetParam());
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    PutEarlierOutputs(m.Dir());
    tvtest::RunEnv env(RunVars());
    const std::vector<tvtest::RunResult> results = RunAllWithin(
        std::vector<std::pair<std::vector<std::string>, std::string>>(8, {{TV_TARVELIX_BIN, "-calc", "-pdb", "1a8o.pdb"}, m.Dir()}));
    for (const auto& r : results) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("lease"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Differences(LocalOutputs(kCalcOnly), tvtest::FilesWithBytes(m.Dir())), "");
    EXPECT_EQ(Joined(Hidden(m.Dir())), "");
}

// gnuplot draws into the file the run opened, and the run reads the picture
// back before it puts it in place: on the mount as in a local directory,
// every picture of -psg and -paths is drawn, whole, with no warning.
TEST_P(OnMount, PicturesAreReadBackAndPutInPlace)
{
    MountedDir m(GetParam());
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    tvtest::TempDir local;
    for (const std::string& dir : {m.Dir(), local.str()})
        for (const auto& [name, bytes] : LocalOutputs(kCalcOnly)) tvtest::WriteAll(dir + "/" + name, bytes);
    tvtest::RunEnv env(RunVars());
    const tvtest::StandInGnuplot gnuplot;
    for (const auto& words : {kPsg, std::vector<std::string>{"-paths", "1a8o.vgr"}}) {
        SCOPED_TRACE(words[0]);
        std::vector<std::string> argv{TV_TARVELIX_BIN};
        argv.insert(argv.end(), words.begin(), words.end());
        const tvtest::RunResult there = tvtest::RunWithin(argv, m.Dir(), kRunBound);
        const tvtest::RunResult here = tvtest::RunWithin(argv, local.str(), kRunBound);
        ASSERT_EQ(here.status, 0) << here.err;
        EXPECT_EQ(there.status, 0) << there.err;
        EXPECT_EQ(there.err, here.err);
        EXPECT_EQ(there.err.find("warning: unable to draw"), std::string::npos) << there.err;
    }
    const DirFiles drawn = tvtest::FilesWithBytes(local.str());
    // The distribution of -psg and five of -paths.
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [](const auto& f) { return f.first.find(".png") != std::string::npos; }),
              6);
    EXPECT_EQ(Differences(drawn, tvtest::FilesWithBytes(m.Dir())), "");
    EXPECT_EQ(Joined(Hidden(m.Dir())), "");
}

INSTANTIATE_TEST_SUITE_P(Mounts, OnMount, ::testing::Values(Kind::Sshfs, Kind::SshfsUncached, Kind::Fat),
                         [](const auto& info) { return KindName(info.param); });

// ---- What FUSE keeps hidden of a run's small files ----

// A claim or journal removed while another process has it open (a run
// judging it) is kept by FUSE as .fuse_hiddenNNNN, and the close racing
// that hiding may leave it there for good. Stand-ins for such leftovers
// (copies of a run's claim and journal under hidden names, made while the
// run is stopped before its first publication) go with the run's end, or,
// when the run is killed there, with the undo of the run that follows; a
// hidden claim of another run and a hidden file of no run stay.
enum class Then { Resumed, KilledAndRunAgain };

struct HiddenRow {
    Kind kind;
    Then then;
};

class HiddenOnMount : public ::testing::TestWithParam<HiddenRow> {};

TEST_P(HiddenOnMount, LeftoversOfTheRunGoAndNothingElse)
{
    const HiddenRow& row = GetParam();
    MountedDir m(row.kind);
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    PutEarlierOutputs(m.Dir());
    tvtest::TempDir io;
    std::vector<std::string> calc{TV_TARVELIX_BIN};
    calc.insert(calc.end(), kCalc.begin(), kCalc.end());
    pid_t pid = -1;
    {
        tvtest::RunEnv env(RunVars({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_STOP_AT", "renames:1"}, {"TV_KILL_PATH", "1a8o.vgr"}}));
        pid = tvtest::Start(calc, m.Dir(), io.file("out"), io.file("err"));
    }
    ASSERT_GT(pid, 0);
    const bool bStopped = tvtest::HoldsWithin(
        [&] {
            const std::string stat = tvtest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
            const auto close = stat.rfind(") ");
            return close != std::string::npos && stat[close + 2] == 'T';
        },
        std::chrono::milliseconds(20000));
    if (!bStopped) kill(pid, SIGKILL);
    ASSERT_TRUE(bStopped) << "the run did not stop before its first publication: " << tvtest::ReadAll(io.file("err"));
    const std::string claim = tvtest::ReadAll(m.Dir() + "/.1a8o.vgr.tarvelix-claim." + std::to_string(geteuid()));
    std::string journal;
    for (const std::string& name : Hidden(m.Dir()))
        if (name.rfind(".tarvelix-run.", 0) == 0) journal = tvtest::ReadAll(m.Dir() + "/" + name);
    ASSERT_NE(claim.find("\nowner "), std::string::npos) << claim;
    ASSERT_NE(journal.find("\nowner "), std::string::npos) << journal;
    // Another run's claim: the same process number, another start time.
    std::string other = claim;
    const auto start = other.find(' ', other.find("\nowner ") + 8);
    other.insert(start + 1, "1");
    tvtest::WriteAll(m.Dir() + "/.fuse_hidden0000abcd00000001", claim);
    tvtest::WriteAll(m.Dir() + "/.fuse_hidden0000abcd00000002", journal);
    tvtest::WriteAll(m.Dir() + "/.fuse_hidden0000abcd00000003", other);
    tvtest::WriteAll(m.Dir() + "/.fuse_hidden0000abcd00000004", "a file of no run\n");
    tvtest::RunResult again;
    if (row.then == Then::Resumed) {
        kill(pid, SIGCONT);
        EXPECT_EQ(tvtest::WaitFor(pid), 0) << tvtest::ReadAll(io.file("err"));
    } else {
        kill(pid, SIGKILL);
        tvtest::WaitFor(pid);
        tvtest::RunEnv env(RunVars());
        again = tvtest::RunWithin(calc, m.Dir(), kRunBound);
        EXPECT_EQ(again.status, 0) << again.err;
    }
    EXPECT_EQ(Differences(LocalOutputs(kCalcOnly), tvtest::FilesWithBytes(m.Dir())),
              " extra:.fuse_hidden0000abcd00000003 extra:.fuse_hidden0000abcd00000004")
        << tvtest::ReadAll(io.file("err")) << again.err;
}

INSTANTIATE_TEST_SUITE_P(Mounts, HiddenOnMount,
                         ::testing::Values(HiddenRow{Kind::Sshfs, Then::Resumed}, HiddenRow{Kind::SshfsUncached, Then::Resumed},
                                           HiddenRow{Kind::SshfsUncached, Then::KilledAndRunAgain},
                                           HiddenRow{Kind::Fat, Then::Resumed}, HiddenRow{Kind::Fat, Then::KilledAndRunAgain}),
                         [](const auto& info) {
                             return KindName(info.param.kind) +
                                    (info.param.then == Then::Resumed ? "_resumed" : "_killed_and_run_again");
                         });

// ---- A run killed at a step, then run again ----

struct KillRow {
    Kind kind;
    std::string at;    // TV_KILL_AT
    std::string slow;  // TV_SLOW_AT of the killed run ("": none)
};

class KilledOnMount : public ::testing::TestWithParam<KillRow> {};

// The killed run leaves its journal, kept copies and claims; the next run
// undoes it at once (its process is gone: no lease), then writes a whole set.
// Where inode numbers prove nothing the undo knows the killed run's
// published files by their time, which fusefat sets anew at a rename: the
// row whose renames take over two seconds has each published file's rename
// fall in another of FAT's two-second steps than its writing.
TEST_P(KilledOnMount, RerunLeavesOneWholeSet)
{
    const KillRow& row = GetParam();
    MountedDir m(row.kind);
    SKIP_OR_FAIL_UNLESS_MOUNTED(m);
    PutEarlierPsgOutputs(m.Dir());
    std::vector<std::string> psg{TV_TARVELIX_BIN};
    psg.insert(psg.end(), kPsg.begin(), kPsg.end());
    tvtest::RunResult killed;
    {
        Env shim{{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", row.at}};
        if (!row.slow.empty()) shim.push_back({"TV_SLOW_AT", row.slow});
        tvtest::RunEnv env(RunVars(shim));
        killed = tvtest::RunWithin(psg, m.Dir(), kRunBound);
    }
    ASSERT_EQ(killed.status, 128 + SIGKILL) << "not killed at " << row.at << ": " << killed.err;
    tvtest::RunEnv env(RunVars());
    const auto start = std::chrono::steady_clock::now();
    const tvtest::RunResult r = tvtest::RunWithin(psg, m.Dir(), kRunBound);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("waiting for"), std::string::npos) << r.err;
    EXPECT_LT(took, std::chrono::seconds(20)) << r.err;
    EXPECT_EQ(Differences(LocalOutputs(kCalcThenPsg), tvtest::FilesWithBytes(m.Dir())), "") << r.err;
    EXPECT_EQ(Joined(Hidden(m.Dir())), "") << r.err;
}

std::vector<KillRow> KillRows()
{
    std::vector<KillRow> rows;
    for (Kind kind : {Kind::Sshfs, Kind::Fat})
        for (const char* at : {"journal_write:3", "open_create:4", "renameat:1", "renameat:6", "unlinkat:2"})
            rows.push_back({kind, at, ""});
    rows.push_back({Kind::Fat, "renameat:3", "renameat:2100"});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Mounts, KilledOnMount, ::testing::ValuesIn(KillRows()), [](const auto& info) {
    std::string name = KindName(info.param.kind) + "_" + info.param.at + (info.param.slow.empty() ? "" : "_slow");
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// ---- Two nodes over one directory ----

// Two nodes (their own host names, their own sshfs mounts of one remote
// directory), each running in the directory as its user would there.
class TwoNodes {
public:
    TwoNodes() : m_(Kind::Sshfs, false)
    {
        if (!m_.Skip().empty() || !m_.Error().empty()) return;
        for (const char* p : {"unshare", "nsenter", "hostname", "sleep"})
            if (tvtest::FindProgram(p).empty()) skip_ = std::string("the program ") + p + " is not installed";
        if (!skip_.empty()) return;
        for (int i = 0; i < 2; ++i) {
            const std::string name = i == 0 ? "tvnode-a" : "tvnode-b";
            const std::string point = m_.Base().file(name);
            fs::create_directories(point);
            nodes_[i] = std::make_unique<tvtest::Node>(name, m_.Base().file(name + "-holder"));
            if (!nodes_[i]->Error().empty()) {
                error_ = nodes_[i]->Error();
                return;
            }
            points_[i] = point;
            mounts_[i] = m_.Server()->Mount(m_.Remote(), point, nodes_[i].get());
            if (!mounts_[i]->Error().empty()) {
                error_ = mounts_[i]->Error();
                return;
            }
        }
    }
    ~TwoNodes()
    {
        for (auto& mount : mounts_) mount.reset();
        for (auto& node : nodes_) node.reset();
    }
    std::string Skip() const { return !m_.Skip().empty() ? m_.Skip() : skip_; }
    std::string Error() const { return !m_.Error().empty() ? m_.Error() : error_; }
    // What the remote directory holds, as the server has it.
    std::string Remote() const { return m_.Remote(); }
    // The words that run tarvelix with `command` on the node, in its mount.
    std::vector<std::string> Words(int node, const std::vector<std::string>& command) const
    {
        std::vector<std::string> argv{TV_TARVELIX_BIN};
        argv.insert(argv.end(), command.begin(), command.end());
        return nodes_[node]->Words(argv, points_[node]);
    }
    tvtest::RunResult Run(int node, const std::vector<std::string>& command) const
    {
        return tvtest::RunWithin(Words(node, command), "/", kRunBound);
    }

private:
    MountedDir m_;
    std::string skip_, error_;
    std::unique_ptr<tvtest::Node> nodes_[2];
    std::string points_[2];
    std::unique_ptr<tvtest::FuseMount> mounts_[2];
};

TEST(TwoNodesOverSshfs, BatchesOfBothLeaveOneWholeSet)
{
    TwoNodes nodes;
    SKIP_OR_FAIL_UNLESS_MOUNTED(nodes);
    PutEarlierOutputs(nodes.Remote());
    tvtest::RunEnv env(RunVars());
    std::vector<std::pair<std::vector<std::string>, std::string>> jobs;
    for (int i = 0; i < 8; ++i) jobs.push_back({nodes.Words(i % 2, kCalc), "/"});
    for (const auto& r : RunAllWithin(jobs)) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("lease"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Differences(LocalOutputs(kCalcOnly), tvtest::FilesWithBytes(nodes.Remote())), "");
    EXPECT_EQ(Joined(Hidden(nodes.Remote())), "");
}

TEST(TwoNodesOverSshfs, RunKilledOnOneNodeIsUndoneOnTheOther)
{
    TwoNodes nodes;
    SKIP_OR_FAIL_UNLESS_MOUNTED(nodes);
    PutEarlierPsgOutputs(nodes.Remote());
    {
        tvtest::RunEnv env(RunVars({{"LD_PRELOAD", TV_KILL_SHIM}, {"TV_KILL_AT", "renameat:6"}}));
        const tvtest::RunResult killed = nodes.Run(0, kPsg);
        ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    }
    tvtest::RunEnv env(RunVars());
    const tvtest::RunResult r = nodes.Run(1, kPsg);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("waiting for"), std::string::npos) << r.err;
    EXPECT_EQ(Differences(LocalOutputs(kCalcThenPsg), tvtest::FilesWithBytes(nodes.Remote())), "") << r.err;
    EXPECT_EQ(Joined(Hidden(nodes.Remote())), "") << r.err;
}

}  // namespace
