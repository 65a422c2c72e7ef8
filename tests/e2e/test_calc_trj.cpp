// End-to-end runs of -calc on a trajectory (the real adenylate kinase
// trajectory of the shared data, through the zendok of the build).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/shipped_network.h"
#include "support/inflate.h"
#include "support/processes.h"
#include "support/run_binary.h"
#include "support/outputs.h"
#include "zendok/dcd_bytes.h"

namespace fs = std::filesystem;

namespace {

const std::string kTrjDir = std::string(TV_TEST_DATA) + "/trajectory";
const std::string kPdb = kTrjDir + "/adk_open.pdb";
const std::string kDcd = kTrjDir + "/adk_dims.dcd";

using tvtest::FilesIn;

using tvtest::BlockRows;
using tvtest::Words;


int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A zendok stand-in that passes every run to the real zendok except the one
// whose arguments hold `failWord`: that one exits with `status` without
// doing anything.
std::string FailingZendok(const tvtest::TempDir& dir, const std::string& failWord, int status)
{
    std::string path = dir.file("zendok-wrapper");
    tvtest::WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = \"" + failWord + "\" ]; then exit " +
                               std::to_string(status) + "; fi\ndone\nexec \"" + std::string(TV_ZENDOK_BIN) +
                               "\" \"$@\"\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

class CalcTrjRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kPdb) && fs::exists(kDcd)) << "no trajectory data under " << kTrjDir;
        ::setenv("TMPDIR", tmp.str().c_str(), 1);
        Prepare(work);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            EXPECT_TRUE(FilesIn(tmp.str()).empty()) << "scratch files left behind";
        }
        ::unsetenv("TMPDIR");
    }
    static void Prepare(const tvtest::TempDir& dir)
    {
        fs::copy_file(kPdb, dir.file("adk_open.pdb"));
        fs::copy_file(kDcd, dir.file("adk_dims.dcd"));
    }
    // The same with the first three frames of the trajectory only, for runs
    // whose outcome does not depend on how many frames there are.
    static void PrepareShort(const tvtest::TempDir& dir)
    {
        static const std::vector<unsigned char> dcd = [] {
            std::vector<std::vector<float>> frames;
            const int32_t atoms = dcdtest::ReadSimpleDcd(kDcd, frames);
            frames.resize(std::min<std::size_t>(frames.size(), 3));
            return dcdtest::MakeDcd({}, atoms, frames);
        }();
        fs::copy_file(kPdb, dir.file("adk_open.pdb"));
        dcdtest::WriteBytes(dir.file("adk_dims.dcd"), dcd);
    }
    static tvtest::RunResult Calc(const tvtest::TempDir& dir, std::vector<std::string> extra = {},
                                  std::vector<std::string> global = {})
    {
        std::vector<std::string> words = global;
        for (const char* w : {"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd"}) words.push_back(w);
        words.insert(words.end(), extra.begin(), extra.end());
        return tvtest::Tarvelix(words, dir.str());
    }
    // Each zendok run of the trajectory calculation failing in turn on `threads`
    // threads: the calculation fails naming that run, with how it ended and its
    // command line, and leaves no network behind.
    static void ExpectEveryFailingRunNamed(const char* threads, bool debug = true)
    {
        struct Case {
            std::string word;  // the argument that marks the failing run
            int status;
        } cases[] = {{"VGR", 3}, {"rmsd", 0}, {"rmsd", 2}};
        for (const Case& c : cases) {
            const std::string what = c.word + " -tnum " + threads + (debug ? " -debug" : "");
            tvtest::TempDir dir;
            PrepareShort(dir);
            tvtest::TempDir bin;
            std::string wrapper = FailingZendok(bin, c.word, c.status);
            tvtest::RunResult r =
                Calc(dir, {"-deltrj", "no"}, {"-zendok", wrapper, "-tnum", threads, "-debug", debug ? "yes" : "no"});
            EXPECT_EQ(r.status, 1) << what;
            // The run is named with how it ended, and under -debug its command line.
            const std::string ending = c.status == 0 ? std::string(" without writing its results (exit status 0)")
                                                     : " with exit status " + std::to_string(c.status);
            const std::string named = "error: zendok run failed" + ending;
            const std::size_t at = r.err.find(debug ? named + "; command line: " + wrapper : named + "\n");
            ASSERT_NE(at, std::string::npos) << what << r.err;
            const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
            if (debug) {
                EXPECT_EQ(CountOf(" " + line + " ", " " + c.word + " "), 1) << what << ": " << line;
            }
            EXPECT_EQ(FilesIn(dir.str()).count("adk_open.vgr"), 0u) << what;
            EXPECT_EQ(FilesIn(dir.str()).count("adk_open.trj"), 0u) << what;
        }
    }
    tvtest::TempDir tmp;
    tvtest::TempDir work;
};

TEST_F(CalcTrjRun, WritesTheTrajectoryNetworkAndNothingElse)
{
    tvtest::RunResult r = Calc(work, {}, {"-fmt", "txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(work.str()),
              (std::set<std::string>{"adk_open.pdb", "adk_dims.dcd", "adk_open.pdb.lig_info", "adk_open.vgr"}));
    EXPECT_EQ(tvtest::ReadAll(work.file("adk_open.pdb")), tvtest::ReadAll(kPdb));
    EXPECT_EQ(tvtest::ReadAll(work.file("adk_dims.dcd")), tvtest::ReadAll(kDcd));
    EXPECT_NE(r.out.find("please wait, preparing trajectory files for calculation ..."), std::string::npos);
    EXPECT_NE(r.out.find("please wait, vgr calculation in progress ..."), std::string::npos);
    EXPECT_NE(r.out.find("please wait, correlations calculation in progress ..."), std::string::npos);
    EXPECT_EQ(CountOf(r.out, "zendok VGR: 98 frames"), 1);

    const std::string text = tvtest::ReadAll(work.file("adk_open.vgr"));
    auto header = BlockRows(text, "HEADER");
    bool sawFrames = false;
    for (const auto& row : header)
        if (row.size() == 2 && row[0] == "NFR") {
            EXPECT_EQ(row[1], "98");
            sawFrames = true;
        }
    EXPECT_TRUE(sawFrames);

    auto links = BlockRows(text, "LINKS");
    ASSERT_GT(links.size(), 100u);
    bool partial = false;
    for (const auto& row : links) {
        ASSERT_EQ(row.size(), 5u);
        float freq = std::stof(row[3]);
        EXPECT_GE(freq, 0.0f);
        EXPECT_LE(freq, 100.0f);
        partial = partial || (freq > 0.0f && freq < 100.0f);
    }
    EXPECT_TRUE(partial) << "a trajectory has links present in some frames only";

    auto hubs = BlockRows(text, "HUBS");
    ASSERT_FALSE(hubs.empty());
    for (const auto& row : hubs) {
        float f = std::stof(row[1]);
        EXPECT_GE(f, 0.0f);
        EXPECT_LE(f, 100.0f);
        // Percentages of the 33 frames sampled with step 3 (six digits stored).
        float frames = f * 33.0f / 100.0f;
        EXPECT_NEAR(frames, std::round(frames), 2e-4) << row[0] << " " << row[1];
    }
    EXPECT_GT(BlockRows(text, "CORR").size(), 1000u);  // LMI correlations

    auto stats = BlockRows(text, "TRJSTATS");
    ASSERT_FALSE(stats.empty());
    EXPECT_EQ(stats[0], (std::vector<std::string>{"SAMPLING", "3"}));
    int ranges = 0;
    for (const auto& row : stats)
        if (row[0] == "RANGE") ++ranges;
    EXPECT_GE(ranges, 24);

    tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "adk_open.vgr"}, work.str());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("NFr               98"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Trj               adk_dims.dcd"), std::string::npos);
    EXPECT_NE(info.out.find("TrjStats Sampling 3"), std::string::npos);
}

// The run on eight threads against the same run on one, the shared
// network of the trajectory kept beside its network (the stored network
// written on the threads of -tnum, compared once inflated).
TEST_F(CalcTrjRun, OneAndEightThreadsGiveTheSameFile)
{
    std::string why;
    const std::string one = tvtest::NetworkDir("adk_trj_kept", &why);
    ASSERT_FALSE(one.empty()) << why;
    tvtest::RunResult many = Calc(work, {"-deltrj", "no"}, {"-tnum", "8", "-debug", "yes"});
    ASSERT_EQ(many.status, 0) << many.err;
    bool whole = false;
    const std::string archive = tvtest::InflatedArchive(tvtest::ReadAll(work.file("adk_open.vgr")), whole);
    ASSERT_TRUE(whole) << "adk_open.vgr is no whole binary network";
    EXPECT_TRUE(tvtest::ArchiveWithoutDate(archive) == tvtest::NetworkWithoutDate(tvtest::ReadAll(one + "/adk_open.vgr")));
    EXPECT_EQ(tvtest::ReadAll(one + "/adk_open.trj"), tvtest::ReadAll(work.file("adk_open.trj")));
    EXPECT_EQ(tvtest::ReadAll(one + "/adk_open.pdb.lig_info"), tvtest::ReadAll(work.file("adk_open.pdb.lig_info")));
    // The runs that go side by side still speak in the order of the run on
    // one thread: preparation, factor report, network, correlations.
    std::size_t at = 0;
    for (const std::string& line :
         {std::string("please wait, preparing trajectory files for calculation ..."),
          std::string("the normalization factor(s) of the following molecule(s)"),
          std::string("please wait, vgr and correlations calculations in progress ..."),
          std::string("zendok VGR: 98 frames, 214 nodes"), std::string("ok"),
          std::string("please wait, reading correlations ...")}) {
        const std::size_t found = many.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "\"" << line << "\" out of order in:\n" << many.out;
        at = found + line.size();
    }
    EXPECT_EQ(CountOf(many.out, "zendok VGR: 98 frames"), 1);
    // The network and correlation runs side by side, the statistics on threads.
    EXPECT_EQ(CountOf(many.out, "please wait, vgr and correlations calculations in progress ..."), 1);
    EXPECT_EQ(many.out.find("please wait, vgr calculation in progress"), std::string::npos);
    EXPECT_EQ(many.out.find("[i] running: " + std::string(TV_ZENDOK_BIN) + " -nopbc -otxt"), std::string::npos);
    // The three rounds of fits and averages in one run: no average run.
    EXPECT_EQ(CountOf(many.out, "[i] running: " + std::string(TV_ZENDOK_BIN) + " -nopbc -ia rmsd "), 1) << many.out;
    EXPECT_EQ(CountOf(many.out, " --ROUNDS 3 "), 1);
    EXPECT_EQ(CountOf(many.out, " -avg "), 0);
    // The first frame and the correlations in that run too.
    EXPECT_EQ(CountOf(many.out, " --REFFRAME 1 "), 1);
    EXPECT_EQ(CountOf(many.out, " --CORROUT "), 1);
    EXPECT_EQ(CountOf(many.out, " CORR "), 0);
    EXPECT_NE(many.err.find("{CalcTrjStats} Num Of Threads  8\n"), std::string::npos);
    EXPECT_NE(many.err.find("{CalcTrjStats} Frames 2 Process33\n"), std::string::npos);
    EXPECT_NE(many.err.find("Thread #8 frame range: 85..97\n"), std::string::npos);
}

// The trajectory header is read in the process: a sound one needs no
// zendok run (one that fails every -head run changes nothing), and one that
// does not read is reported as zendok's -head reports it, with nothing
// written.
TEST_F(CalcTrjRun, TheHeaderIsReadInTheProcessAndADamagedOneReportedAsZendokReportsIt)
{
    {
        tvtest::TempDir dir, bin;
        PrepareShort(dir);
        const tvtest::RunResult r = Calc(dir, {"-fmt", "txt"}, {"-zendok", FailingZendok(bin, "-head", 1)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FilesIn(dir.str()).count("adk_open.vgr"), 1u);
    }
    std::vector<std::vector<float>> frames;
    const int32_t atoms = dcdtest::ReadSimpleDcd(kDcd, frames);
    frames.resize(3);
    const std::vector<unsigned char> sound = dcdtest::MakeDcd({}, atoms, frames);
    dcdtest::Layout cellLayout, fixedLayout;
    cellLayout.unitCell = true;
    fixedLayout.fixedAtoms = 1;
    // The bytes of MakeDcd's header: the control record's words from byte 8,
    // the title record's marker at 92, the atom count at 188, the first frame
    // at 196.
    auto with = [](std::vector<unsigned char> bytes, std::size_t at, int32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    auto cut = [](std::vector<unsigned char> bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    std::vector<unsigned char> noSignature = sound;
    std::memcpy(noSignature.data() + 4, "XXXX", 4);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"too short", cut(sound, 50)},
        {"not a dcd file", with(sound, 0, 85)},
        {"no CORD signature", noSignature},
        {"a bad title record", with(sound, 92, 85)},
        {"a bad atom count", with(sound, 188, 0)},
        {"a header that gives other atoms than its records", with(sound, 188, 3000)},
        {"a truncated frame", cut(sound, sound.size() - 5)},
        {"fixed atoms", dcdtest::MakeDcd(fixedLayout, atoms, frames)},
        {"a bad unit-cell record in the first frame", with(dcdtest::MakeDcd(cellLayout, atoms, frames), 196, 47)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // On one thread and on eight in turn, where the network run starts
        // before the header is read.
        const std::string threads = n++ % 2 == 0 ? "1" : "8";
        SCOPED_TRACE(std::string(c.what) + ", -tnum " + threads);
        tvtest::TempDir dir;
        fs::copy_file(kPdb, dir.file("adk_open.pdb"));
        dcdtest::WriteBytes(dir.file("adk_dims.dcd"), c.bytes);
        const tvtest::RunResult head = tvtest::Zendok({"-head", dir.file("adk_dims.dcd")}, dir.str());
        ASSERT_EQ(head.status, 1);
        const tvtest::RunResult r = Calc(dir, {}, {"-tnum", threads});
        EXPECT_EQ(r.status, 1);
        // Adenylate kinase holds CHARMM's HSD, said before the trajectory is read.
        EXPECT_EQ(r.err, tvtest::ForceFieldNamesWarning("HSD (HIS)") + "error: zendok run failed with exit status 1\n" +
                             head.err + "the structure adk_open.pdb holds " + std::to_string(atoms) + " atoms\n");
        EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"adk_open.pdb", "adk_dims.dcd"}));
    }
}

TEST_F(CalcTrjRun, AtomCountMismatchWritesNothing)
{
    std::string pdb = tvtest::ReadAll(work.file("adk_open.pdb"));
    std::string extra = "ATOM  99999  CA  ALA X 999      10.000  10.000  10.000  1.00  0.00      XTRA\n";
    std::size_t end = pdb.rfind("END");
    pdb.insert(end == std::string::npos ? pdb.size() : end, extra);
    fs::remove(work.file("adk_open.pdb"));
    tvtest::WriteAll(work.file("adk_open.pdb"), pdb);
    tvtest::TempDir eight;
    Prepare(eight);
    fs::remove(eight.file("adk_open.pdb"));
    tvtest::WriteAll(eight.file("adk_open.pdb"), pdb);
    // On eight threads the network run starts before the count is known: the
    // mismatch is still the one message.
    for (const tvtest::TempDir* dir : {&work, &eight}) {
        tvtest::RunResult r = Calc(*dir, {}, {"-tnum", dir == &work ? "1" : "8"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Error: number of atoms in passed trj file: adk_dims.dcd, differs from that in passed "
                             "pdb file: adk_open.pdb\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("zendok run failed"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("please wait"), std::string::npos) << r.out;
        EXPECT_EQ(FilesIn(dir->str()), (std::set<std::string>{"adk_open.pdb", "adk_dims.dcd"}));
    }
}

TEST_F(CalcTrjRun, CorrFileSkipsPreparationAndCorrelationRuns)
{
    tvtest::WriteAll(work.file("pairs.txt"),
                     "# n1 n2 node1 node2 corr\n1 2 :4AKE:M1 :4AKE:R2 0.9\n\n3 4 :4AKE:I3 :4AKE:M1 -0.75\n");
    tvtest::RunResult r = Calc(work, {"-corrfile", "pairs.txt", "-deltrj", "no"}, {"-fmt", "txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("preparing trajectory files"), std::string::npos);
    EXPECT_EQ(r.out.find("correlations calculation"), std::string::npos);
    EXPECT_EQ(r.err.find("ok"), std::string::npos);
    EXPECT_EQ(FilesIn(work.str()), (std::set<std::string>{"adk_open.pdb", "adk_dims.dcd", "adk_open.pdb.lig_info",
                                                          "adk_open.vgr", "adk_open.trj", "pairs.txt"}));
    auto corr = BlockRows(tvtest::ReadAll(work.file("adk_open.vgr")), "CORR");
    ASSERT_EQ(corr.size(), 2u);
    EXPECT_EQ(corr[0][2], "0.75");  // absolute values
    EXPECT_EQ(corr[1][2], "0.9");
    const std::string trj = tvtest::ReadAll(work.file("adk_open.trj"));
    EXPECT_EQ(CountOf(trj, "BEG FRM"), 98);
    EXPECT_NE(trj.find("# Frame Num     : 98"), std::string::npos);
}

TEST_F(CalcTrjRun, StatisticsOptions)
{
    tvtest::TempDir sampled;
    Prepare(sampled);
    tvtest::RunResult none = Calc(work, {"-calctrjstat", "no"}, {"-fmt", "txt"});
    ASSERT_EQ(none.status, 0) << none.err;
    auto stats = BlockRows(tvtest::ReadAll(work.file("adk_open.vgr")), "TRJSTATS");
    for (const auto& row : stats) EXPECT_TRUE(row[0] == "SAMPLING") << row[0];
    EXPECT_EQ(FilesIn(work.str()).count("adk_open.trj"), 0u);

    tvtest::RunResult two = Calc(sampled, {"-trjstatsampling", "0.4"});
    ASSERT_EQ(two.status, 0) << two.err;
    tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "adk_open.vgr"}, sampled.str());
    EXPECT_NE(info.out.find("TrjStats Sampling 2"), std::string::npos) << info.out;
}

TEST_F(CalcTrjRun, FailingZendokRunsAreReported) { ExpectEveryFailingRunNamed("1"); }

// On more than one thread some runs go side by side: the failure named is
// still the one of the run that failed.
TEST_F(CalcTrjRun, FailingZendokRunsAreReportedOnEightThreads) { ExpectEveryFailingRunNamed("8"); }

// Without -debug the network's results are read beside the preparation runs:
// a failure is reported as it is on one thread.
TEST_F(CalcTrjRun, FailingZendokRunsAreReportedOnEightThreadsWithoutDebug) { ExpectEveryFailingRunNamed("8", false); }

// A run ended in its fits (they fail, or are held until tarvelix gets a
// signal) or at its save, after the correlations, when the aligned trajectory
// is being removed beside it: the run ends as it should, with no scratch
// file and no output left, on one thread and on eight.
TEST_F(CalcTrjRun, ARunEndedInItsFitsOrItsSaveLeavesNothing)
{
    enum class End { FitsFail, Signal, SaveFails };
    const struct {
        End end;
        const char* threads;
        int status;
    } cases[] = {{End::FitsFail, "1", 1}, {End::FitsFail, "8", 1}, {End::Signal, "1", 143},
                 {End::Signal, "8", 143}, {End::SaveFails, "1", 1},   {End::SaveFails, "8", 1}};
    for (const auto& c : cases) {
        const std::string what = "case " + std::to_string(static_cast<int>(c.end)) + ", -tnum " + c.threads;
        tvtest::TempDir dir, io;
        PrepareShort(dir);
        // zendok itself but for the fits, which fail, or tell their pid and wait.
        const std::string fake = io.file("zendok-wrapper"), pidFile = io.file("zendok.pid");
        std::string act = "exec \"" + std::string(TV_ZENDOK_BIN) + "\" \"$@\"";
        if (c.end == End::FitsFail) act = "exit 1";
        if (c.end == End::Signal)
            act = "echo $$ > \"" + pidFile + ".new\"; mv \"" + pidFile + ".new\" \"" + pidFile + "\"; exec sleep 60";
        tvtest::WriteAll(fake, "#!/bin/sh\ncase \" $* \" in\n*\" -ia rmsd \"*) " + act + ";;\nesac\nexec \"" +
                                   TV_ZENDOK_BIN + "\" \"$@\"\n");
        ::chmod(fake.c_str(), 0755);
        std::set<std::string> inputs = {"adk_open.pdb", "adk_dims.dcd"};
        if (c.end == End::SaveFails) {
            fs::create_directory(dir.file("adk_open.vgr"));  // the network cannot take its place
            inputs.insert("adk_open.vgr");
        }
        const pid_t pid = tvtest::Start({TV_TARVELIX_BIN, "-zendok", fake, "-tnum", c.threads, "-calc", "-pdb",
                                         "adk_open.pdb", "-trj", "adk_dims.dcd"},
                                        dir.str(), io.file("out"), io.file("err"));
        ASSERT_GT(pid, 0) << what;
        tvtest::ProcessWatch watch(pid);
        pid_t zendok = -1;
        if (c.end == End::Signal) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_TRUE(fs::exists(pidFile)) << what << ": the fits never started";
            if (fs::exists(pidFile)) zendok = static_cast<pid_t>(std::stol(tvtest::ReadAll(pidFile)));
            ::kill(pid, SIGTERM);
        }
        const bool ended = watch.EndsWithin(std::chrono::seconds(60));
        if (!ended) ::kill(pid, SIGKILL);
        const int status = tvtest::WaitFor(pid);
        ASSERT_TRUE(ended) << what << ": tarvelix did not end";
        EXPECT_EQ(status, c.status) << what << tvtest::ReadAll(io.file("err"));
        if (zendok > 0) {
            EXPECT_TRUE(tvtest::ProcessWatch(zendok).EndsWithin(std::chrono::seconds(30))) << what;
            if (tvtest::Alive(zendok)) ::kill(zendok, SIGKILL);
        }
        // The test's own directories are in TMPDIR too.
        EXPECT_EQ(FilesIn(tmp.str()), (std::set<std::string>{dir.path().filename().string(), io.path().filename().string()}))
            << what << ": scratch files left behind";
        EXPECT_EQ(FilesIn(dir.str()), inputs) << what;
    }
}

TEST_F(CalcTrjRun, SharedLabelsMergeNodesAndLinks)
{
    // Three residues under one label take the place of the second one.
    tvtest::WriteAll(work.file("adk.lab"), ":4AKE:M1 GRP\n:4AKE:R2 GRP\n:4AKE:I3 GRP\n");
    tvtest::RunResult r =
        Calc(work, {"-labfile", "adk.lab", "-sele", "/4AKE/1-60", "-calctrjstat", "no"}, {"-fmt", "txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = tvtest::ReadAll(work.file("adk_open.vgr"));
    auto map = BlockRows(text, "MAP");
    int grp = 0;
    for (const auto& row : map) {
        EXPECT_NE(row[0], ":4AKE:R2");
        if (row[0] != "GRP") continue;
        ++grp;
        ASSERT_EQ(row.size(), 8u);  // empty chain column
        EXPECT_EQ(row[2], "***");
        EXPECT_EQ(row[3], "*");
        EXPECT_EQ(row[4], "*******");
        EXPECT_EQ(row[6], "2");
        EXPECT_EQ(row[7], "CA");
    }
    EXPECT_EQ(grp, 1);
    // Every residue is a node, also those outside the selection.
    EXPECT_EQ(map.size(), 214u - 2u);
    bool outside = false, self = false;
    for (const auto& row : BlockRows(text, "LINKS")) {
        self = self || (row[0] == "GRP" && row[1] == "GRP");  // neighbours in the group: the label with itself
        for (int k = 0; k < 2; ++k)
            if (row[static_cast<std::size_t>(k)].rfind(":4AKE:", 0) == 0 &&
                std::stoi(row[static_cast<std::size_t>(k)].substr(7)) > 60)
                outside = true;
    }
    EXPECT_FALSE(outside) << "links only among the selected residues";
    EXPECT_TRUE(self);
}

}  // namespace
