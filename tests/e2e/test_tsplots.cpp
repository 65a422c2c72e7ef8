// End-to-end runs of -tsplots and -tsdiffplots: the messages of the binary,
// and pictures (as gnuplot plots them, without their pixels) and tables from
// trajectory networks of the adenylate kinase trajectory of the shared data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;
using tvtest::Lines;

const std::string kData = std::string(TV_TEST_DATA) + "/trjplots";
const std::string kTrjDir = std::string(TV_TEST_DATA) + "/trajectory";

std::vector<std::string> Fields(const std::string& line, char sep)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    if (sep == ' ') {
        while (in >> field) fields.push_back(field);
    } else {
        while (std::getline(in, field, sep)) fields.push_back(field);
    }
    return fields;
}

// The sum of one column of a distribution table (header skipped).
double ColumnSum(const std::string& csv, std::size_t column)
{
    double sum = 0.0;
    const std::vector<std::string> lines = Lines(csv);
    for (std::size_t k = 1; k < lines.size(); ++k) sum += std::stod(Fields(lines[k], ',').at(column));
    return sum;
}

// The sum of every cell of a matrix file.
double MatrixSum(const std::string& text)
{
    double sum = 0.0;
    const std::vector<std::string> lines = Lines(text);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> f = Fields(lines[k], ' ');
        for (std::size_t i = 1; i < f.size(); ++i) sum += std::stod(f[i]);
    }
    return sum;
}

// Width and height from the IHDR chunk of a PNG file; {0, 0} for anything
// that is not a PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::string& path)
{
    const std::string bytes = tvtest::ReadAll(path);
    static const std::string kSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&bytes](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

}  // namespace

TEST(TsPlotsBinary, MessagesOfBadCommandLines)
{
    tvtest::TempDir dir;
    fs::copy_file(kData + "/wt.vgr", dir.file("wt.vgr"));
    fs::copy_file(kData + "/mut.vgr", dir.file("mut.vgr"));
    const std::string kNameHint =
        "\nYou can get a list of available stat name using the following command:\n  tarvelix -vgrinfo wt.vgr\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"-tsplots"},
         "-tsplots needs at very least three parameters, a vgr file name as first paramenter and at least -dist or "
         "-surf option; 0 passed\n"},
        {{"-tsplots", "wt.vgr", "-dist"},
         "-tsplots needs at very least three parameters, a vgr file name as first paramenter and at least -dist or "
         "-surf option; 2 passed\n"},
        {{"-tsplots", "x.vgr", "-name", "r"}, "error: -tsplots needs at least a -dist or -surf oprion to plot, none passed\n"},
        {{"-tsplots", "wt.vgr", "-smoothsurf", "TRUE", "-dist", "Nope", "-bad", "x"},
         "error: invalid value passed to -smoothsurf option, valid values are: yes, true, no and false; TRUE passed\n"},
        {{"-tsplots", "wt.vgr", "-dist", "Links", "-surf", "Links"},
         "error: -surf needs a pair of stat names separated by a ',' character (e.g. -surf Links,Hubs); -surf Links "
         "passed\n"},
        {{"-tsplots", "wt.vgr", "-dist", "Links", "-nosuch", "1"}, "error: unknown/invalid option passed: ``-nosuch''\n"},
        {{"-tsplots", "-dist", "Links", "wt.vgr"}, "error: invalid option #1 ``Links''\n"},
        {{"-tsplots", "nope.vgr", "-dist", "Links"}, "unable to open vgr file: nope.vgr: No such file or directory\n"},
        {{"-tsplots", "wt.vgr", "-dist", "Nope"},
         "error: stat name Nope passed to -dist option is not present in passed vgr file wt.vgr" + kNameHint},
        {{"-tsdiffplots"}, "error: you need to pass a .vgr file to -vgr1\n"},
        {{"-tsdiffplots", "-vgr1"}, "error: you need to pass a .vgr file to -vgr1\n"},
        {{"-tsdiffplots", "-vgr1", "wt.vgr"}, "error: you need to pass a .vgr file to -vgr2\n"},
        {{"-tsdiffplots", "-name", "n", "-dist", "Links"}, "error: you need to pass a .vgr file to -vgr1\n"},
        {{"-tsdiffplots", "wt.vgr", "-vgr1", "wt.vgr"}, "error: invalid option #0 ``wt.vgr''\n"},
        {{"-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr"},
         "error: -tsdiffplots needs at least a -dist or -surf oprion, none passed\n"},
        {{"-tsdiffplots", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-surf", "Links,Hubs", "-smoothsurf", "TRUE"},
         "error: invalid value passed to -smoothsurf option, valid values are: yes, true, no and false; TRUE passed\n"},
    };
    for (const Case& c : cases) {
        const tvtest::RunResult r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 1) << c.words[0] << " " << c.words.size();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"wt.vgr", "mut.vgr"}));
    }
}

namespace {

// Trajectory networks of the adenylate kinase trajectory: statistics over
// every frame ("adk_all.vgr") and over every third ("adk_third.vgr", the
// default sampling), each as this run of the suite calculated it once (the
// same words) or calculated here.
class TsPlotsRealData : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!fs::exists(kTrjDir + "/adk_open.pdb") || !fs::exists(kTrjDir + "/adk_dims.dcd")) return;
        dir_ = new tvtest::TempDir;
        calcError_ = MakeNetwork(true, "adk_all.vgr");
        if (calcError_.empty()) calcError_ = MakeNetwork(false, "adk_third.vgr");
    }
    // The network of the trajectory with statistics over every frame
    // (-trjstatsampling 1) or over every third (the default), saved as
    // `name`; what the calculation said when it failed, else "".
    static std::string MakeNetwork(bool everyFrame, const std::string& name)
    {
        std::string why;
        const std::string from = tvtest::NetworkDir(everyFrame ? "adk_trj_all" : "adk_trj", &why);
        if (from.empty()) return why;
        fs::copy_file(from + "/adk_open.vgr", dir_->file(name));
        return "";
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_NE(dir_, nullptr) << "no trajectory data under " << kTrjDir;
        ASSERT_EQ(calcError_, "");
    }
    static std::string File(const std::string& name) { return dir_->file(name); }
    static void ExpectPicture(const std::string& name)
    {
        EXPECT_EQ(PngSize(File(name)), (std::pair<std::uint32_t, std::uint32_t>{1024, 768})) << name;
    }

    static tvtest::TempDir* dir_;
    static std::string calcError_;
    // gnuplot plots every chart from the tables the run wrote, but draws no
    // pixels (every writer is drawn by the real one in the tests of the
    // charts): the picture is the size its script asks for.
    const tvtest::GnuplotWithoutPixels gnuplot_;
};

tvtest::TempDir* TsPlotsRealData::dir_ = nullptr;
std::string TsPlotsRealData::calcError_;

}  // namespace

TEST_F(TsPlotsRealData, OneNetworkDistributionsAndSurface)
{
    const tvtest::RunResult r =
        tvtest::Tarvelix({"-tsplots", "adk_all.vgr", "-dist", "Links", "-dist", "Hubs", "-surf", "Links,Hubs"},
                         dir_->str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    for (const char* stat : {"Links", "Hubs"}) {
        const std::string stem = std::string("adk_open_tsplot_") + stat + "_dist";
        EXPECT_NEAR(ColumnSum(tvtest::ReadAll(File(stem + ".csv")), 1), 100.0, 0.01) << stat;
        EXPECT_NE(tvtest::ReadAll(File(stem + "_info.csv")).find("MostRecValue,"), std::string::npos);
        ExpectPicture(stem + ".png");
    }
    // Every frame has its cell, the frames at each maximum too.
    EXPECT_NEAR(MatrixSum(tvtest::ReadAll(File("adk_open_tsplot_Links_vs_Hubs_surfmat.dat"))), 100.0, 0.01);
    const std::vector<std::string> basins =
        Lines(tvtest::ReadAll(File("adk_open_tsplot_Links_vs_Hubs_surfmat_info.dat")));
    ASSERT_EQ(basins.size(), 4u);
    EXPECT_EQ(basins[1].substr(0, 2), "1,");
    EXPECT_EQ(basins[1].find('-'), std::string::npos) << basins[1];
    ExpectPicture("adk_open_tsplot_Links_vs_Hubs_surfmat.png");
}

TEST_F(TsPlotsRealData, TwoNetworkDistributionsAndSurfaces)
{
    const tvtest::RunResult r = tvtest::Tarvelix({"-tsdiffplots", "-vgr1", "adk_all.vgr", "-vgr2", "adk_third.vgr",
                                                  "-name", "adk", "-dist", "Links", "-surf", "Links,Hubs"},
                                                 dir_->str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string dist = tvtest::ReadAll(File("adk_tsdiffplot_Links_dist.csv"));
    EXPECT_NEAR(ColumnSum(dist, 1), 100.0, 0.01);
    EXPECT_NEAR(ColumnSum(dist, 2), 100.0, 0.01);
    EXPECT_NE(tvtest::ReadAll(File("adk_tsdiffplot_Links_dist_info.csv")).find("Statistic,Net1,Net2\n"),
              std::string::npos);
    ExpectPicture("adk_tsdiffplot_Links_dist.png");
    const std::string stem = "adk_tsdiffplot_Links_vs_Hubs";
    EXPECT_NEAR(MatrixSum(tvtest::ReadAll(File(stem + "_net1_surfmat.dat"))), 100.0, 0.01);
    EXPECT_NEAR(MatrixSum(tvtest::ReadAll(File(stem + "_net2_surfmat.dat"))), 100.0, 0.01);
    for (const char* suffix : {"_net1_surfmat_info.dat", "_net2_surfmat_info.dat", "_overlap_surfmat.dat",
                               "_diff_surfmat.dat"})
        EXPECT_TRUE(fs::exists(File(stem + suffix))) << suffix;
    for (const char* suffix : {"_surfmat_2plt.png", "_surfmat.png", "_diff_surfmat.png"}) ExpectPicture(stem + suffix);
}

// Every statistic of the real network, ligand statistics with their ":" and
// "?" among them: each distribution and each surface holds every frame.
TEST_F(TsPlotsRealData, EveryStatisticHoldsEveryFrame)
{
    tvtest::TempDir work;
    fs::copy_file(File("adk_all.vgr"), work.file("adk_all.vgr"));
    ASSERT_EQ(tvtest::Tarvelix({"-bin2txt", "adk_all.vgr"}, work.str()).status, 0);
    std::vector<std::string> stats;
    for (const std::string& line : Lines(tvtest::ReadAll(work.file("adk_open_txt.vgr")))) {
        // Only a line whose first word begins with RANGE is split (the file
        // has hundreds of thousands of rows).
        const std::size_t first = line.find_first_not_of(" \t\n\v\f\r");
        if (first == std::string::npos || line.compare(first, 5, "RANGE") != 0) continue;
        const std::vector<std::string> f = Fields(line, ' ');
        if (f.size() == 5 && f[0] == "RANGE") stats.push_back(f[1]);
    }
    ASSERT_GT(stats.size(), 20u);
    std::vector<std::string> words{"-tsplots", "adk_all.vgr", "-name", "every"};
    for (const std::string& s : stats) {
        words.push_back("-dist");
        words.push_back(s);
    }
    std::vector<std::string> surfaces;
    for (std::size_t i = 0; i < stats.size(); i += 7) {
        const std::string pair = stats[i] + "," + stats[(i + 3) % stats.size()];
        words.push_back("-surf");
        words.push_back(pair);
        surfaces.push_back(stats[i] + "_vs_" + stats[(i + 3) % stats.size()]);
    }
    // Tables only: no drawing program on the PATH.
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", work.file("no-programs").c_str(), 1);
    const tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& s : stats)
        EXPECT_NEAR(ColumnSum(tvtest::ReadAll(work.file("every_tsplot_" + s + "_dist.csv")), 1), 100.0, 0.01) << s;
    for (const std::string& s : surfaces)
        EXPECT_NEAR(MatrixSum(tvtest::ReadAll(work.file("every_tsplot_" + s + "_surfmat.dat"))), 100.0, 0.01) << s;
}
