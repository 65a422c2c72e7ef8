// The -paths handler in process: the table rule by node count, the stride,
// the log and the out-values of the meta-path tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e/stand_in_drawing.h"
#include "netfile/netfixtures.h"
#include "netfile/textnet.h"
#include "paths/cmd_paths.h"
#include "paths_fixtures.h"
#include "util/globalenv.h"

namespace {

using pathtest::InDir;

// A chain of n residues A:P:K1 ... saved as "chain<n>.vgr" in the working
// directory; strong links, full frequency.
std::string SaveChain(int n)
{
    VGRClass net = nftest::SmallNetwork();
    net.sName = "chain" + std::to_string(n);
    net.vsNodes.clear();
    net.vsLinks.clear();
    net.mNodeAttribs.clear();
    net.mLinkForce.clear();
    net.mLinkFreq.clear();
    net.mLinkCons.clear();
    net.mLinkOwner.clear();
    net.mLinkCorr.clear();
    net.mHubFreq.clear();
    net.mHubCons.clear();
    for (int i = 1; i <= n; ++i) nftest::AddNode(net, "small.pdb", "A:P:K" + std::to_string(i), "LYS", "K", "P");
    net.iNumOfNodes = n;
    for (int i = 1; i < n; ++i) {
        std::string a = "A:P:K" + std::to_string(i), b = "A:P:K" + std::to_string(i + 1);
        nftest::AddLink(net, a, b, 10.0f, 100.0f, 100.0f);
        if (i % 3 == 0 && i + 2 <= n) net.mLinkCorr[MakeLinkKey(a, "A:P:K" + std::to_string(i + 2))] = 0.9f;
    }
    net.sFileName = net.sName + ".vgr";
    WriteTextNetwork(net);
    return net.sFileName;
}

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// No drawing program on the PATH for the life of the object: the charts
// are not what a run checks, and gnuplot would take most of its time (each
// chart is then a warning on standard error).
class NoDrawingPrograms {
public:
    explicit NoDrawingPrograms(const std::string& emptyDir) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        std::filesystem::create_directory(emptyDir);
        ::setenv("PATH", emptyDir.c_str(), 1);
    }
    ~NoDrawingPrograms() { ::setenv("PATH", saved_.c_str(), 1); }
    NoDrawingPrograms(const NoDrawingPrograms&) = delete;
    NoDrawingPrograms& operator=(const NoDrawingPrograms&) = delete;

private:
    std::string saved_;
};

TEST(CmdPathsRun, AutoTableModeByNodeCount)
{
    SetDefaultEnv();
    InDir dir;
    const NoDrawingPrograms noDrawing(dir.Path() + "/no-programs");
    const std::string small = SaveChain(699), large = SaveChain(700);
    const std::vector<std::string> quick = {"-pairstep", "5000", "-corr", "0", "-corrmode", "a1t", "-name"};
    // Rows left out are named on standard output, with the number of paths.
    auto leftOut = [](const std::string& name) {
        return " paths found: the rows of " + name +
               "_pathstable.csv are left out, as the network has 700 nodes or more; -writeptable yes writes them\n";
    };
    auto run = [&](const std::string& file, const std::string& name, std::vector<std::string> more = {}) {
        std::vector<std::string> words = {file};
        words.insert(words.end(), quick.begin(), quick.end());
        words.push_back(name);
        words.insert(words.end(), more.begin(), more.end());
        testing::internal::CaptureStdout();
        EXPECT_EQ(CmdPaths(words), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find(leftOut(name)) != std::string::npos, name == "l") << name << ": " << out;
        return dir.Read(name + "_pathstable.csv");
    };
    EXPECT_GT(Lines(run(small, "s")), 1u);
    EXPECT_EQ(run(large, "l"), "\n*** this file has been intentionally left blank ***\n\n");
    EXPECT_GT(Lines(run(large, "r", {"-simrank", "50"})), 1u);
    EXPECT_GT(Lines(dir.Read("r_ranked_pathstable.csv")), 1u);
    EXPECT_GT(Lines(run(large, "t", {"-writeptable", "true"})), 1u);
    EXPECT_EQ(run(large, "f", {"-writeptable", "false"}), "\n*** this file has been intentionally left blank ***\n\n");
}

TEST(CmdPathsRun, LogAndOutValues)
{
    SetDefaultEnv();
    InDir dir;
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    const std::string file = SaveChain(12);
    {
        std::ofstream("vals.txt") << "A:P:K4 2.5\nA:P:K5 1\n";
    }
    ASSERT_EQ(CmdPaths({file, "-corr", "0", "-corrmode", "a1t", "-rec", "0", "-outval", "vals.txt", "-pair",
                        "A:P:K5,A:P:K3 A:P:K3,A:P:K5", "-tail", "A:P:K1", "-pass", "A:P:K4"}),
              0);
    const std::string log = dir.Read("chain12_paths.log");
    EXPECT_NE(log.find("VGR File    : chain12.vgr\nBase Name   : \n\n[ Net Options ]\nMerge Clust : imin\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Pairs       : 1\n  1 A:P:K3 A:P:K5\nTail Nodes  : 1\n  1 A:P:K1\nPass Nodes  : 1\n"
                       "  1 A:P:K4\nNode Pairs  : 0\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Min Corr    : 0\n"), std::string::npos);
    EXPECT_NE(log.find("[ Other Options ]\nOutVal File : vals.txt\n"), std::string::npos);
    // Every accepted path passes K4; the meta-path rows carry the out-values.
    const std::string mp = dir.Read("chain12_metapath.csv");
    EXPECT_NE(mp.find(",A:P:K4,A:P:K5,2.5,1,"), std::string::npos) << mp;
    EXPECT_NE(mp.find(",A:P:K3,A:P:K4,0,2.5,"), std::string::npos) << mp;
}

// The drawings take "auto" colour and size modes as recurrence modes, and the
// run leaves the global settings as the command line gave them.
TEST(CmdPathsRun, AutoDrawingModesLeaveTheGlobalSettingsAlone)
{
    SetDefaultEnv();
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    auto drawings = [] {
        InDir dir;
        EXPECT_EQ(CmdPaths({SaveChain(12), "-corr", "0", "-corrmode", "a1t", "-rec", "0"}), 0);
        return dir.Read("chain12_metapath.pml") + dir.Read("chain12_metapath.vmd");
    };
    const std::string automatic = drawings();
    EXPECT_EQ(vgrenv.sColorMode, "auto");
    EXPECT_EQ(vgrenv.sSizeMode, "auto");
    vgrenv.sColorMode = "rec";
    vgrenv.sSizeMode = "rec";
    EXPECT_FALSE(automatic.empty());
    EXPECT_EQ(automatic, drawings());
}

}  // namespace
