// The programs as they run on Linux 4.18 (RHEL 8 and its rebuilds) and in
// containers under an older seccomp profile: every system call added after
// 4.18 answers ENOSYS (the kernel has none) or EPERM (the engine's profile
// refuses it), through the launcher tests/shim/old_kernel. The README's
// sequence, a rerun over an earlier set, a run killed and undone by the next
// and the kill table's main rows give exactly what they give without the
// profile; so do runs under `ulimit -n 16`. Every run is bounded: a run that
// would hang fails at its bound.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/drawn_once.h"
#include "e2e/plain_run.h"
#include "e2e/shipped_network.h"
#include "e2e/stand_in_drawing.h"
#include "support/files.h"
#include "support/inflate.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

// Far beyond what any of these runs takes, far below CTest's bound.
constexpr std::chrono::seconds kRunBound{120};

const std::vector<const char*> kProfiles = {"enosys", "eperm"};

// Why the launcher cannot filter system calls here ("" when it can): a
// kernel or a container without seccomp.
const std::string& SeccompMissing()
{
    static const std::string why = [] {
        tvtest::WithLauncher none({});
        const auto r = tvtest::RunWithin({TV_OLD_KERNEL, "enosys", "--report"}, ".", kRunBound);
        return r.status == 0 ? std::string() : "seccomp is not available here: " + r.err;
    }();
    return why;
}

// tarvelix with the given words in `dir`, under the profile ("" for none)
// and an optional limit of open files.
tvtest::RunResult Tarvelix(const std::string& profile, const std::vector<std::string>& words, const std::string& dir,
                           int nofile = -1)
{
    std::vector<std::string> launcher;
    if (!profile.empty() || nofile >= 0) launcher = {TV_OLD_KERNEL, profile.empty() ? "none" : profile};
    if (nofile >= 0) {
        launcher.push_back("-n");
        launcher.push_back(std::to_string(nofile));
    }
    tvtest::WithLauncher with(launcher);
    std::vector<std::string> argv{TV_TARVELIX_BIN};
    argv.insert(argv.end(), words.begin(), words.end());
    return tvtest::RunWithin(argv, dir, kRunBound);
}

// The differences between the files of two directories, "" when there is
// none: the same names, the same bytes (a network's DATE line aside), and
// no hidden file left in either.
std::string Differences(const std::string& want, const std::string& got)
{
    const tvtest::DirFiles a = tvtest::FilesWithBytes(want), b = tvtest::FilesWithBytes(got);
    std::string why;
    for (const auto& [name, bytes] : b) {
        if (name[0] == '.') why += " hidden file " + name + ";";
        if (a.count(name) == 0) why += " " + name + " only under the profile;";
    }
    for (const auto& [name, bytes] : a) {
        if (name[0] == '.') why += " hidden file " + name + " in the plain run;";
        const auto it = b.find(name);
        if (it == b.end()) {
            why += " " + name + " missing;";
            continue;
        }
        const bool bNetwork = fs::path(name).extension() == ".vgr";
        if (bNetwork ? tvtest::NetworkWithoutDate(bytes) != tvtest::NetworkWithoutDate(it->second) : bytes != it->second)
            why += " " + name + " differs;";
    }
    return why;
}

// A directory holding the files of the shared calculation of `name` (or of
// one made here when the suite has none).
void CopyNetwork(const std::string& name, const std::string& into)
{
    std::string why;
    ASSERT_TRUE(tvtest::CopyNetworkFiles(name, into, &why)) << why;
}

void CopyNetwork(const std::string& name, const tvtest::TempDir& into) { CopyNetwork(name, into.str()); }

using tvtest::PlainResult;
using tvtest::PlainRunOver1a8o;

// The inputs of a calculation alone: the structure (and the trajectory).
void CopyInputs(const std::string& name, const tvtest::TempDir& into)
{
    if (name == "adk_trj") {
        for (const char* f : {"adk_open.pdb", "adk_dims.dcd"})
            fs::copy_file(std::string(TV_TEST_DATA) + "/trajectory/" + f, into.file(f));
    } else {
        fs::copy_file(std::string(TV_TEST_DATA) + "/" + name + ".pdb", into.file(name + ".pdb"));
    }
}

std::string Said(const tvtest::RunResult& r) { return "status " + std::to_string(r.status) + "\n" + r.err; }

TEST(OldKernelLauncher, RefusesEveryNewerCallAndNoOlderOne)
{
    if (!SeccompMissing().empty()) GTEST_SKIP() << SeccompMissing();
    const struct {
        const char* profile;
        const char* report;
    } rows[] = {
        {"enosys",
         "pidfd_send_signal ENOSYS\nclone3 ENOSYS\nclose_range ENOSYS\nopenat2 ENOSYS\nfaccessat2 ENOSYS\n"
         "epoll_pwait2 ENOSYS\nhighest_ruled ENOSYS\nrseq made\nio_pgetevents made\nstatx made\n"},
        // clone3 answers ENOSYS under EPERM too, or glibc would start no thread.
        {"eperm",
         "pidfd_send_signal EPERM\nclone3 ENOSYS\nclose_range EPERM\nopenat2 EPERM\nfaccessat2 EPERM\n"
         "epoll_pwait2 EPERM\nhighest_ruled EPERM\nrseq made\nio_pgetevents made\nstatx made\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        tvtest::WithLauncher none({});
        const auto r = tvtest::RunWithin({TV_OLD_KERNEL, row.profile, "--report"}, ".", kRunBound);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, std::string(row.report).size()), row.report);
#ifdef __x86_64__
        // Another ABI's calls get the profile's answer as a whole.
        EXPECT_NE(r.out.find(std::string("x32_getpid ") + (row.profile[1] == 'n' ? "ENOSYS" : "EPERM")),
                  std::string::npos)
            << r.out;
#endif
    }
}

class OldKernel : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!SeccompMissing().empty()) GTEST_SKIP() << SeccompMissing();
    }
    std::string Profile() const { return GetParam(); }

    // The network of 1a8o in two directories, and `words` run in the first
    // without the profile: it must draw `picture`.
    void RunPlain(const std::vector<std::string>& words, const std::string& picture)
    {
        const std::string plain = PlainRunOver1a8o(words);
        ASSERT_FALSE(plain.empty());
        tvtest::CopyFiles(plain + "/files", want_.str());
        CopyNetwork("1a8o", work_);
        plain_ = PlainResult(plain);
        ASSERT_EQ(plain_.status, 0) << Said(plain_);
        ASSERT_TRUE(fs::exists(want_.file(picture))) << "nothing drawn: " << plain_.err;
    }
    // `words` under the profile in the second: the status, the messages and
    // the files of the plain run.
    void ExpectSameUnderProfile(const std::vector<std::string>& words)
    {
        const auto r = Tarvelix(Profile(), words, work_.str());
        ASSERT_EQ(r.status, 0) << Said(r);
        EXPECT_EQ(r.out, plain_.out);
        EXPECT_EQ(r.err, plain_.err);
        EXPECT_EQ(Differences(want_.str(), work_.str()), "");
    }

    tvtest::TempDir want_, work_;
    tvtest::RunResult plain_;
};

// -calc and -vgrinfo, then -calc again over the set it wrote (which
// replaces every output).
TEST_P(OldKernel, CalcAndInfoAndARerunOverTheEarlierSet)
{
    tvtest::TempDir want, work;
    CopyNetwork("1a8o", want);
    CopyInputs("1a8o", work);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "rerun over the earlier set");
        const auto r = Tarvelix(Profile(), {"-calc", "-pdb", "1a8o.pdb"}, work.str());
        ASSERT_EQ(r.status, 0) << Said(r);
        EXPECT_EQ(Differences(want.str(), work.str()), "");
    }
    const auto plain = Tarvelix("", {"-vgrinfo", "1a8o.vgr"}, work.str());
    const auto under = Tarvelix(Profile(), {"-vgrinfo", "1a8o.vgr"}, work.str());
    ASSERT_EQ(plain.status, 0) << Said(plain);
    EXPECT_EQ(under.status, 0) << Said(under);
    EXPECT_EQ(under.out, plain.out);
    EXPECT_EQ(under.err, plain.err);
}

// -psg with the real gnuplot; again over its earlier set; then
// a run killed halfway, which the next run undoes before it writes. The runs
// after the first put the same picture in place through the same temporary
// file, drawn by gnuplot once in a run of the suite.
TEST_P(OldKernel, PsgWithPicturesRerunAndAKilledRunUndone)
{
    const std::vector<std::string> psg{"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"};
    ASSERT_NO_FATAL_FAILURE(RunPlain(psg, "1a8o_corrpairs_dist.png"));
    std::optional<tvtest::GnuplotDrawnOnce> drawnOnce;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run" : "rerun over the earlier set");
        if (round == 1) drawnOnce.emplace();
        ASSERT_NO_FATAL_FAILURE(ExpectSameUnderProfile(psg));
    }
    {
        ::setenv("LD_PRELOAD", TV_KILL_SHIM, 1);
        // Killed as it puts its second file over the earlier one (an
        // exchange of names).
        ::setenv("TV_KILL_AT", "renameat2:2", 1);
        const auto killed = Tarvelix(Profile(), psg, work_.str());
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("TV_KILL_AT");
        ASSERT_EQ(killed.status, 128 + SIGKILL) << Said(killed);
    }
    const auto next = Tarvelix(Profile(), psg, work_.str());
    ASSERT_EQ(next.status, 0) << Said(next);
    EXPECT_NE(next.err.find("note: undid an unfinished run"), std::string::npos) << next.err;
    EXPECT_EQ(Differences(want_.str(), work_.str()), "");
}

// -paths with its gnuplot pictures and the meta-path graph of graphviz. The
// real graphviz draws; gnuplot, which the -psg run above proves under the
// profile, is the stand-in, started by the run for each of its pictures all
// the same.
TEST_P(OldKernel, PathsWithPictures)
{
    tvtest::StandInGnuplot gnuplot;
    const std::vector<std::string> paths{"-paths", "1a8o.vgr", "-mp2d", "yes"};
    ASSERT_NO_FATAL_FAILURE(RunPlain(paths, "1a8o_mpaths2d.png"));
    ExpectSameUnderProfile(paths);
}

TEST_P(OldKernel, TrajectoryCalculation)
{
    tvtest::TempDir want, work;
    CopyNetwork("adk_trj", want);
    CopyInputs("adk_trj", work);
    const auto r = Tarvelix(Profile(), {"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-tnum", "8"},
                            work.str());
    ASSERT_EQ(r.status, 0) << Said(r);
    EXPECT_EQ(Differences(want.str(), work.str()), "");
}

INSTANTIATE_TEST_SUITE_P(Profiles, OldKernel, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param); });

// The kill table's main rows (tests/e2e/test_journal_kills.cpp), every run
// of them under a profile: this test program again, told the profile, one
// row a test so that they go side by side. Under a profile only the calls
// newer than 4.18 answer otherwise, and the journal's steps and its recovery
// use none of them: a row under a profile kills at the first and the last
// call of each kind; without a profile the rows kill at every step.
struct KillRow {
    const char* profile;
    const char* test;
};

class OldKernelKillTable : public ::testing::TestWithParam<KillRow> {};

TEST_P(OldKernelKillTable, RowHolds)
{
    if (!SeccompMissing().empty()) GTEST_SKIP() << SeccompMissing();
    ::setenv("TV_TEST_PROFILE", GetParam().profile, 1);
    // A stride beyond any count: the first and the last call of each kind.
    ::setenv("TV_TEST_KILL_STRIDE", "1000000", 1);
    tvtest::WithLauncher none({});
    // The row, or the first shard of it, which then takes all its steps.
    const std::string test = GetParam().test;
    const auto r = tvtest::RunWithin(
        {"/proc/self/exe", "--gtest_filter=JournalKills." + test + ":JournalKills/*." + test + "/0", "--gtest_brief=1"},
        ".", std::chrono::seconds(400));
    ::unsetenv("TV_TEST_PROFILE");
    ::unsetenv("TV_TEST_KILL_STRIDE");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

std::vector<KillRow> KillRows()
{
    std::vector<KillRow> rows;
    for (const char* profile : kProfiles)
        for (const char* test : {"EveryStepOfARunLeavesAWholeSet", "ARunWritingTwoDirectoriesCommitsOnce",
                                 "TwoRunsOverOneSetLeaveAWholeSet"})
            rows.push_back({profile, test});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Profiles, OldKernelKillTable, ::testing::ValuesIn(KillRows()), [](const auto& info) {
    return std::string(info.param.profile) + "_" + info.param.test;
});

// `ulimit -n 16`, as a batch system may set it: runs that start zendok,
// gnuplot and graphviz give what they give without the limit.
TEST(LowDescriptorLimit, CalcTrajectoryAndPicturesSucceed)
{
    const struct {
        const char* what;
        const char* network;          // the set the run is compared with
        std::vector<std::string> words;
        bool bOverNetwork;            // starts from the network (else from its inputs)
    } rows[] = {
        {"-calc", "1a8o", {"-calc", "-pdb", "1a8o.pdb"}, false},
        {"-calc -trj", "adk_trj", {"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd"}, false},
        // Its runs of zendok side by side.
        {"-calc -trj -tnum 8", "adk_trj", {"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-tnum", "8"}, false},
        {"-psg with pictures", "1a8o", {"-psg", "1a8o.vgr", "-pdb", "1a8o.pdb"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        tvtest::TempDir want, work;
        if (row.bOverNetwork) {
            ASSERT_EQ(row.network, std::string("1a8o"));
            const std::string made = PlainRunOver1a8o(row.words);
            ASSERT_FALSE(made.empty());
            tvtest::CopyFiles(made + "/files", want.str());
            CopyNetwork(row.network, work);
            const auto plain = PlainResult(made);
            ASSERT_EQ(plain.status, 0) << Said(plain);
        } else {
            CopyNetwork(row.network, want);
            CopyInputs(row.network, work);
        }
        const auto r = Tarvelix("", row.words, work.str(), 16);
        EXPECT_EQ(r.status, 0) << Said(r);
        EXPECT_EQ(Differences(want.str(), work.str()), "");
    }
}

}  // namespace
