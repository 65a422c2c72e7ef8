// Rows of a text network that no writer of this program makes are refused by
// every command that loads the network, with the line and the reason; every
// network the program writes, in either form, loads back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "network_replay.h"
#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/damaged_rows.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA;

}  // namespace

// Runs every command that loads a network on the one file net.vgr of a
// directory: each refuses it with `expected` on standard error, status 1,
// nothing on standard output and no file written.
static void ExpectEveryLoaderRefuses(const std::string& file, const std::string& content, const std::string& expected,
                              const std::string& name)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file(file), content);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-vgrinfo", file}, {"-bin2txt", file}, {"-txt2bin", file}, {"-psg", file}, {"-paths", file}}) {
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1) << name << " " << words[0];
        EXPECT_EQ(r.err, expected) << name << " " << words[0];
        EXPECT_EQ(r.out, "") << name << " " << words[0];
        EXPECT_EQ(tvtest::FilesOf(dir.str()), std::set<std::string>{file}) << name << " " << words[0];
    }
}

// Runs ExpectEveryLoaderRefuses on the cases of the table named in `chosen`,
// each of which must be there.
static void ExpectChosenRefused(const std::vector<tvtest::DamagedNetwork>& cases, const std::set<std::string>& chosen)
{
    std::size_t run = 0;
    for (const tvtest::DamagedNetwork& c : cases) {
        if (chosen.count(c.name) == 0) continue;
        ++run;
        ExpectEveryLoaderRefuses("net.vgr", c.content, c.message + "\n", c.name);
    }
    EXPECT_EQ(run, chosen.size());
}

// The loader refuses every damaged row of the table in-process (the loader's
// tests); each command that loads a network shows that refusal as it is, on a
// header line, a MAP row, a file cut inside one, a CORR row and a PAIR row
// (which -psg and -paths pass over).
TEST(TextNetworkRows, EveryCommandRefusesADamagedRowWithItsLine)
{
    std::vector<tvtest::DamagedNetwork> cases;
    ASSERT_NO_FATAL_FAILURE(tvtest::MakeDamagedRows(cases));
    const std::set<std::string> chosen = {"no Imin line", "MAP row cut after its Chn", "file cut inside a Param",
                                          "correlation listed twice", "NUL byte in a PAIR row"};
    ExpectChosenRefused(cases, chosen);
}

// A damaged row of the trajectory statistics, of each kind, is refused with
// its line by every command that reads a network, those that leave out the
// joint tables at load (-vgrinfo, -writepdb, -psg, -paths, -shell2ddiff,
// -pathsdiff) included: status 1 and nothing written.
TEST(TextNetworkRows, EveryCommandRefusesADamagedStatisticsRow)
{
    std::vector<tvtest::DamagedNetwork> cases;
    ASSERT_NO_FATAL_FAILURE(tvtest::MakeDamagedRows(cases));
    const std::set<std::string> chosen = {"PAIR count not a number", "RANGE value zz",       "PAIR row cut short",
                                          "SINGLE row without its last field", "PAIR row repeated",
                                          "SINGLE rows out of order", "RANGE Min above Max", "RANGE Step 0"};
    const std::string N = "net.vgr";
    const std::vector<std::vector<std::string>> commands = {
        {"-vgrinfo", N},
        {"-bin2txt", N},
        {"-txt2bin", N},
        {"-fmt", "bin", "-chname", N, "renamed"},
        {"-fmt", "txt", "-vgrmod", N, "name", "renamed"},
        {"-writepdb", "-vgr", N},
        {"-psg", N},
        {"-shell2d", N, "-root", "A::K11"},
        {"-paths", N},
        {"-mpdet", N},
        {"-fmt", "txt", "-cons", "-vgr", N, "-vgr", N, "-name", "cns"},
        {"-psgdiff", "-vgr1", N, "-vgr2", N},
        {"-shell2ddiff", "-vgr1", N, "-vgr2", N, "-root", "A::K11"},
        {"-netsimil", "-vgr1", N, "-vgr2", N},
        {"-pathsdiff", "-vgr1", N, "-vgr2", N},
        {"-tsplots", N, "-dist", "Links"},
        {"-tsdiffplots", "-vgr1", N, "-vgr2", N, "-dist", "Links"},
    };
    std::size_t run = 0;
    for (const tvtest::DamagedNetwork& c : cases) {
        if (chosen.count(c.name) == 0) continue;
        ++run;
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file(N), c.content);
        for (const std::vector<std::string>& words : commands) {
            std::string shown = c.name + ":";
            for (const std::string& w : words) shown += " " + w;
            SCOPED_TRACE(shown);
            const auto r = tvtest::Tarvelix(words, dir.str());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message + "\n");
            EXPECT_EQ(tvtest::FilesOf(dir.str()), std::set<std::string>{N});
        }
    }
    EXPECT_EQ(run, chosen.size());
}

// Damage whose refusal once named another cause (the loader's tests go
// through every case): each command shows the refusal of a text row, of a
// damaged binary file and of a binary file with a value no writer makes.
TEST(TextNetworkRows, RefusalsNameTheTrueCause)
{
    std::string binary;
    {
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("small.vgr"), tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
        ASSERT_EQ(tvtest::Tarvelix({"-txt2bin", "small.vgr"}, dir.str()).status, 0);
        binary = tvtest::ReadAll(dir.file("small_bin.vgr"));
    }
    std::vector<tvtest::DamagedNetwork> cases;
    ASSERT_NO_FATAL_FAILURE(tvtest::MakeMisreadNetworks(cases, binary));
    const std::set<std::string> chosen = {"tabs between the MAP fields", "binary cut short",
                                          "binary with a Param of nan"};
    ExpectChosenRefused(cases, chosen);
}

// What the writers do make stays loadable: a link of a label with itself (two
// residues that share a label and touch), a correlation above 1 (correlations
// of residues that share a label are summed), a negative correlation, a
// frequency of exactly 100, a Param of 0 (a molecule whose code has no factor
// and that touches nothing) and the asterisks of a shared node, and a network
// of no nodes, whose Imin is negative.
TEST(TextNetworkRows, RowsTheWritersMakeStillLoad)
{
    std::vector<std::string> lines = tvtest::Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(lines.size(), 49u);
    lines[33] = "A:P:G14        A:P:G14        5              100            100            ";
    lines[46] = "A::K11         A:P:D10        1.625          ";
    ASSERT_EQ(lines[19].substr(57, 15), "6.25           ");
    ASSERT_EQ(lines[23].substr(57, 15), "6.25           ");
    lines[19].replace(57, 15, "0              ");
    lines[23].replace(57, 15, "*******        ");
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("odd.vgr"), tvtest::JoinLines(lines));
    tvtest::WriteAll(dir.file("none.vgr"),
                     "VGR 3.0\nBEG HEADER\nNAME none\nNFR 1\nImin -1\nNODES 0\nPDBs none.pdb\nEND HEADER\n"
                     "BEG MAP\nEND MAP\n"
                     "BEG LINKS\nEND LINKS\nBEG HUBS\nEND HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n");
    for (const char* file : {"odd.vgr", "none.vgr"}) {
        const auto info = tvtest::Tarvelix({"-vgrinfo", file}, dir.str());
        EXPECT_EQ(info.status, 0) << file << ": " << info.err;
        const auto txt = tvtest::Tarvelix({"-bin2txt", file}, dir.str());
        EXPECT_EQ(txt.status, 0) << file << ": " << txt.err;
    }
    const std::string back = tvtest::ReadAll(dir.file("small_txt.vgr"));
    EXPECT_NE(back.find("\nA:P:G14        A:P:G14        5              100            100            \n"),
              std::string::npos);
    EXPECT_NE(back.find("\nA::K11         A:P:D10        1.625          \n"), std::string::npos);
    EXPECT_NE(back.find("\n" + lines[19] + "\n"), std::string::npos);
    EXPECT_NE(back.find("\n" + lines[23] + "\n"), std::string::npos);
}

// Earlier builds wrote the correlations of every residue of the elastic
// network, also of residues that are no nodes: every loader leaves those
// pairs out with one warning, and what it writes holds the others only.
TEST(TextNetworkRows, CorrelationsOfResiduesThatAreNoNodesAreLeftOut)
{
    // The charts of -psg and -paths are plotted by gnuplot itself: a word of
    // it would show on standard error.
    const tvtest::GnuplotWithoutPixels gnuplot;
    std::vector<std::string> lines = tvtest::Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(lines.size(), 49u);
    ASSERT_EQ(lines[47], "A:P:?501       A:P:L12        -0.333333      ");
    lines.insert(lines.begin() + 47, "A::K11         A:P:X99        0.5            ");
    lines.insert(lines.begin() + 49, "A:P:L12        A:P:X98        0.25           ");
    const std::string warning =
        "warning: 2 correlation pairs of old.vgr name residues that are not nodes of the network; they are left out\n";
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-vgrinfo", "old.vgr"}, {"-bin2txt", "old.vgr"}, {"-txt2bin", "old.vgr"}, {"-psg", "old.vgr"},
             {"-paths", "old.vgr"}}) {
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.vgr"), tvtest::JoinLines(lines));
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
        EXPECT_EQ(r.err, warning) << words[0];
        if (words[0] == "-vgrinfo") {
            EXPECT_NE(r.out.find("\nCorrs             2\n"), std::string::npos) << r.out;
        }
        if (words[0] != "-bin2txt") continue;
        const std::string back = tvtest::ReadAll(dir.file("small_txt.vgr"));
        EXPECT_EQ(back.find("X99"), std::string::npos);
        EXPECT_EQ(back.find("X98"), std::string::npos);
        const auto again = tvtest::Tarvelix({"-vgrinfo", "small_txt.vgr"}, dir.str());
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
    }
}

// Every network file of the tests (those of an earlier build among them) and
// networks freshly written by the program (single structures in both forms, a
// trajectory, a consensus) load and come back byte for byte: text -> text,
// and text -> binary -> text; what the program wrote loads without a word.
// Three tests, one for each group, that run side by side.
TEST(TextNetworkRows, EveryNetworkFileOfTheTestsLoadsBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    for (const auto& e : fs::recursive_directory_iterator(kData)) {
        if (e.path().extension() != ".vgr") continue;
        const std::string name = "data_" + std::to_string(networks.size()) + ".vgr";
        fs::copy_file(e.path(), dir.file(name));
        networks.push_back(name);
    }
    ASSERT_GE(networks.size(), 6u);
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks);
}

// The network of 1a8o in the given form (-fmt), calc_<fmt>.vgr in dir.
static void CalcInForm(const tvtest::TempDir& dir, const std::string& fmt)
{
    if (!fs::exists(dir.file("1a8o.pdb"))) fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    const auto r = tvtest::Tarvelix({"-fmt", fmt, "-calc", "-pdb", "1a8o.pdb", "-name", "calc_" + fmt}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
}

// The binary form is the one of the default words, as this run of the suite
// calculated it once (or calculated here).
TEST(TextNetworkRows, EveryNetworkTheProgramWritesLoadsBackUnchanged)
{
    tvtest::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(tvtest::CalcNetwork(dir, "1a8o"));
    ASSERT_NO_FATAL_FAILURE(CalcInForm(dir, "txt"));
    tvtest::ExpectNetworksLoadBackUnchanged(dir, {"calc_txt.vgr", "1a8o.vgr"}, tvtest::Loads::Quietly);
}

TEST(TextNetworkRows, TheTrajectoryNetworkAndAConsensusTheProgramWritesLoadBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    // The trajectory's network as this run of the suite calculated it once
    // (the same words), or calculated here.
    if (const std::string shared = tvtest::SharedNetworkDir("adk_trj"); !shared.empty()) {
        fs::copy_file(shared + "/adk_open.vgr", dir.file("trj.vgr"));
    } else {
        fs::copy_file(kData + "/trajectory/adk_open.pdb", dir.file("adk_open.pdb"));
        fs::copy_file(kData + "/trajectory/adk_dims.dcd", dir.file("adk_dims.dcd"));
        const auto r = tvtest::Tarvelix({"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-name", "trj"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    networks.push_back("trj.vgr");
    ASSERT_NO_FATAL_FAILURE(tvtest::CalcNetwork(dir, "1a8o"));
    {
        const auto r = tvtest::Tarvelix({"-fmt", "txt", "-cons", "-vgr", "1a8o.vgr", "-vgr", "trj.vgr", "-name",
                                         "cns"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back("cns.vgr");
    }
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks, tvtest::Loads::Quietly);
}

// A network names only its nodes in its correlation rows: pairs of a
// correlation file that name other residues are left out, with a warning,
// and the network written loads.
TEST(TextNetworkRows, CorrelationsOfOtherResiduesAreNotWritten)
{
    tvtest::TempDir dir;
    fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    tvtest::WriteAll(dir.file("pairs.txt"),
                     "1 2 A::?1000 A::?1001 0.5\n1 3 A::?1000 Z::X9 0.7\n3 4 Q::Q1 Z::X9 0.2\n");
    const auto r = tvtest::Tarvelix(
        {"-fmt", "txt", "-calc", "-pdb", "1a8o.pdb", "-corrfile", "pairs.txt", "-name", "cf"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "warning: 2 correlation pairs of pairs.txt name residues that are not nodes of the network; they "
                     "are left out\n");
    const std::string text = tvtest::ReadAll(dir.file("cf.vgr"));
    const std::size_t corr = text.find("BEG CORR\n");
    ASSERT_NE(corr, std::string::npos);
    EXPECT_EQ(text.substr(corr, text.find("END CORR\n") - corr),
              "BEG CORR\n#Node1         Node2          Corr           \n"
              "A::?1000       A::?1001       0.5            \n");
    EXPECT_EQ(tvtest::Tarvelix({"-vgrinfo", "cf.vgr"}, dir.str()).status, 0);
}
