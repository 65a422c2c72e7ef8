// The thread count tarvelix hands zendok: that of -tnum, for the elastic
// network and the trajectory network alike, with zendok's libraries started
// without a pool of their own.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/inflate.h"
#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace {

// A zendok that notes its command line and OpenBLAS's start-up thread count,
// one line per run, then runs the real one.
std::string WriteRecordingZendok(const tvtest::TempDir& dir)
{
    const std::string path = dir.file("zendok-rec");
    tvtest::WriteAll(path, "#!/bin/sh\necho \"blas=${OPENBLAS_NUM_THREADS:-unset} $*\" >> '" + dir.file("runs.txt") +
                               "'\nexec '" + std::string(TV_ZENDOK_BIN) + "' \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

std::vector<std::string> RunsWith(const std::string& runs, const std::string& word)
{
    std::vector<std::string> out;
    std::istringstream in(runs);
    std::string l;
    while (std::getline(in, l))
        if (l.find(word) != std::string::npos) out.push_back(l);
    return out;
}

}  // namespace

TEST(ZendokThreads, TnumReachesTheElasticNetwork)
{
    for (const char* tnum : {"", "3"}) {
        SCOPED_TRACE(std::string("-tnum ") + tnum);
        tvtest::TempDir dir, bin;
        std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
        const std::string zendok = WriteRecordingZendok(bin);
        std::vector<std::string> words = {"-zendok", zendok};
        if (*tnum) words.insert(words.end(), {"-tnum", tnum});
        words.insert(words.end(), {"-calc", "-pdb", "p.pdb"});
        const tvtest::RunResult r = tvtest::Tarvelix(words, dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string runs = tvtest::ReadAll(bin.file("runs.txt"));
        const std::vector<std::string> enm = RunsWith(runs, "-ia enm");
        ASSERT_EQ(enm.size(), 1u) << runs;
        EXPECT_NE(enm[0].find(std::string("--THREADS ") + (*tnum ? tnum : "1")), std::string::npos) << enm[0];
        // Every run, the conversion too, starts OpenBLAS on one thread.
        EXPECT_EQ(RunsWith(runs, "blas=1 ").size(), RunsWith(runs, "blas=").size()) << runs;
    }
}

TEST(ZendokThreads, TnumReachesTheTrajectoryNetwork)
{
    tvtest::TempDir dir, bin;
    const std::string pdb = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb");
    tvtest::WriteAll(dir.file("t.pdb"), pdb);
    // Two frames of the structure's atoms (alternate location blank or A).
    std::vector<float> xyz;
    std::istringstream in(pdb);
    std::string l;
    while (std::getline(in, l))
        if ((l.rfind("ATOM  ", 0) == 0 || l.rfind("HETATM", 0) == 0) && l.size() > 54 && (l[16] == ' ' || l[16] == 'A'))
            for (int c = 0; c < 3; ++c) xyz.push_back(std::stof(l.substr(30 + 8 * static_cast<std::size_t>(c), 8)));
    std::vector<float> moved = xyz;
    for (std::size_t k = 0; k < moved.size(); ++k) moved[k] += 0.1f * static_cast<float>(k % 3);
    dcdtest::WriteBytes(dir.file("t.dcd"), dcdtest::MakeDcd({}, static_cast<int32_t>(xyz.size() / 3), {xyz, moved}));
    const std::string zendok = WriteRecordingZendok(bin);
    const tvtest::RunResult r =
        tvtest::Tarvelix({"-zendok", zendok, "-tnum", "2", "-calc", "-pdb", "t.pdb", "-trj", "t.dcd"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string runs = tvtest::ReadAll(bin.file("runs.txt"));
    const std::vector<std::string> vgr = RunsWith(runs, "-ia VGR");
    ASSERT_EQ(vgr.size(), 1u) << runs;
    EXPECT_NE(vgr[0].find("--THREADS 2"), std::string::npos) << vgr[0];
    EXPECT_EQ(RunsWith(runs, "blas=1 ").size(), RunsWith(runs, "blas=").size()) << runs;
}

namespace {

// `copies` copies of 1osm in a row along x, each shifted by the width of the
// protein less 8 A (so that neighbours touch: their closest CA atoms are 3 A
// apart), each copy its own chain (A, B, ...) and the serials renumbered: one
// connected elastic network of 185 CA atoms a copy. Returns the serials of
// the CA atoms, one per line.
std::string WriteTiledPorins(const std::string& path, int copies)
{
    std::vector<std::string> atoms;
    std::istringstream in(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1osm.pdb"));
    std::string l;
    float lo = 1e30f, hi = -1e30f;
    while (std::getline(in, l))
        if (l.rfind("ATOM  ", 0) == 0) {
            atoms.push_back(l);
            const float x = std::stof(l.substr(30, 8));
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    const float width = hi - lo - 8.0f;
    std::ostringstream pdb, sele;
    int serial = 0;
    for (int k = 0; k < copies; ++k)
        for (const std::string& a : atoms) {
            ++serial;
            char head[32], x[16];
            std::snprintf(head, sizeof head, "ATOM  %5d", serial);
            const float moved = std::stof(a.substr(30, 8)) + static_cast<float>(k) * width;
            std::snprintf(x, sizeof x, "%8.3f", static_cast<double>(moved));
            pdb << head << a.substr(11, 10) << static_cast<char>('A' + k) << a.substr(22, 8) << x << a.substr(38) << '\n';
            if (a.substr(12, 4) == " CA ") sele << serial << '\n';
        }
    pdb << "END\n";
    tvtest::WriteAll(path, pdb.str());
    return sele.str();
}

// The thread counts compared, each run in a directory of its own, both at
// once: one thread, and a count that splits nothing evenly.
const std::vector<std::string> kThreadCounts = {"1", "3"};

struct ThreadRun {
    tvtest::TempDir dir;
    std::string threads;
    int status = -1;
    std::string err;
};

// Starts `words(threads)` with `program` in the directory of every run, the
// runs side by side, and waits for them all.
void RunSideBySide(std::vector<ThreadRun>& runs, const std::string& program,
                   const std::function<std::vector<std::string>(const std::string&)>& words)
{
    std::vector<pid_t> pids;
    for (ThreadRun& run : runs) {
        std::vector<std::string> argv = words(run.threads);
        argv.insert(argv.begin(), program);
        pids.push_back(tvtest::Start(argv, run.dir.str(), run.dir.file("stdout"), run.dir.file("stderr")));
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].status = pids[k] < 0 ? -1 : tvtest::WaitFor(pids[k]);
        runs[k].err = tvtest::ReadAll(runs[k].dir.file("stderr"));
    }
}

}  // namespace

// One piece of 2,035 atoms (6,105 unknowns, past the 6,000 from which the
// BLAS was once given several threads): the correlations and the modes are
// the same bytes on any thread count.
TEST(ZendokThreads, ElasticNetworkIsTheSameOnAnyThreadCount)
{
    std::vector<ThreadRun> runs(kThreadCounts.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].threads = kThreadCounts[k];
        const std::string sele = WriteTiledPorins(runs[k].dir.file("tile.pdb"), 11);
        ASSERT_EQ(std::count(sele.begin(), sele.end(), '\n'), 2035);
        tvtest::WriteAll(runs[k].dir.file("sele.txt"), sele);
    }
    RunSideBySide(runs, TV_ZENDOK_BIN, [](const std::string& threads) {
        return std::vector<std::string>{"-nopbc", "-ia", "enm", "--TITLE", "t", "--INTYPE", "kovacs", "--CORREL",
                                        "1-10", "--PRINT", "--ABSCORR", "yes", "--RESCALECORR", "no", "--SELE",
                                        "sele.txt", "-imol", "tile.pdb", "-itrj", "tile.pdb", "-otxt", "/dev/null",
                                        "--THREADS", threads};
    });
    const std::vector<std::string> outputs = {"t-corrpairs_fr1.txt", "t-eigval_fr1.txt", "t-eigvec_fr1.txt"};
    std::vector<std::string> first;
    for (const std::string& name : outputs) first.push_back(tvtest::ReadAll(runs[0].dir.file(name)));
    for (const ThreadRun& run : runs) {
        SCOPED_TRACE("--THREADS " + run.threads);
        ASSERT_EQ(run.status, 0) << run.err;
        // Every piece has six rigid-body modes: fewer than 12 trivial modes
        // in all make one piece of the 2,220 atoms.
        const std::string eigval = tvtest::ReadAll(run.dir.file("t-eigval_fr1.txt"));
        const std::string head = "# mode eigenvalue (modes 1..";
        ASSERT_EQ(eigval.rfind(head, 0), 0u) << eigval.substr(0, 80);
        EXPECT_LT(std::stoi(eigval.substr(head.size())), 12) << eigval.substr(0, 80);
        if (&run == &runs[0]) continue;  // the files compared with
        for (std::size_t k = 0; k < outputs.size(); ++k)
            EXPECT_TRUE(tvtest::ReadAll(run.dir.file(outputs[k])) == first[k]) << outputs[k] << " differs from the one of 1 thread";
    }
}

// Six copies of the porin through -calc: its 1,086 nodes (one CA atom each) make
// one piece of 3,258 unknowns (a dense factor of more tiles a side than the
// threads compared, past the order from which the tiles split a Cholesky
// call) and about 590,000 pairs (several blocks of the correlation output),
// and the stored network, written on the threads of -tnum, is the same on
// any -tnum once inflated (its correlations as the floats read, which no
// printed rounding hides). The test above holds the factorisation at the
// full size.
TEST(ZendokThreads, StoredNetworkIsTheSameOnAnyTnum)
{
    std::vector<ThreadRun> runs(kThreadCounts.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        runs[k].threads = kThreadCounts[k];
        WriteTiledPorins(runs[k].dir.file("tile.pdb"), 6);
    }
    RunSideBySide(runs, TV_TARVELIX_BIN, [](const std::string& threads) {
        return std::vector<std::string>{"-tnum", threads, "-calc", "-pdb", "tile.pdb"};
    });
    std::string first;
    for (const ThreadRun& run : runs) {
        SCOPED_TRACE("-tnum " + run.threads);
        ASSERT_EQ(run.status, 0) << run.err;
        bool whole = false;
        std::string content = tvtest::InflatedArchive(tvtest::ReadAll(run.dir.file("tile.vgr")), whole);
        ASSERT_TRUE(whole) << "tile.vgr is no whole binary network";
        content = tvtest::ArchiveWithoutDate(content);
        if (&run == &runs[0]) {
            // The count of nodes as the archive holds it, ahead of the count
            // and the first of their ids.
            std::string nodes(4 + 8 + 8, '\0');
            const uint32_t count = 1086, id = 5;
            std::memcpy(&nodes[0], &count, 4);
            std::memcpy(&nodes[4], &count, 4);
            std::memcpy(&nodes[12], &id, 4);
            EXPECT_NE(content.find(nodes + "A::A1"), std::string::npos) << "not one network of 1,086 nodes";
            first = std::move(content);
            continue;  // the network compared with
        }
        EXPECT_TRUE(content == first) << "tile.vgr differs from the one of 1 thread";
    }
}

// Under -debug the elastic-network run says whether its factorisation's
// BLAS calls reach the tiles, and on how many threads: those of -tnum, at
// most the processors the run may use (taskset), not the machine's.
TEST(ZendokThreads, DebugSaysWhetherTheTilesAreInUse)
{
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    const int usable = CPU_COUNT(&mask);
    int first = 0;
    while (!CPU_ISSET(first, &mask)) ++first;
    struct Case {
        std::vector<std::string> prefix;
        int threads;
    };
    std::vector<Case> cases = {{{}, std::min(4, usable)}};
    if (std::filesystem::exists("/usr/bin/taskset")) cases.push_back({{"/usr/bin/taskset", "-c", std::to_string(first)}, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix.empty() ? "as it is" : "taskset");
        tvtest::TempDir dir;
        std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1a8o.pdb", dir.file("p.pdb"));
        std::vector<std::string> argv = c.prefix;
        for (const char* w : {TV_TARVELIX_BIN, "-debug", "yes", "-tnum", "4", "-calc", "-pdb", "p.pdb"}) argv.push_back(w);
        const tvtest::RunResult r = tvtest::Run(argv, dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string expected =
            "zendok: debug: the BLAS tiles are in use, on " + std::to_string(c.threads) + " thread(s), ";
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
    }
}
