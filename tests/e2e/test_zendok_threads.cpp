// The thread count tarvelix hands zendok: that of -tnum, for the elastic
// network and the trajectory network alike, with zendok's libraries started
// without a pool of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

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
