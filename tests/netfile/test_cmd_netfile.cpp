// Default analysis options of network files, the refresh of a network file
// with its own frame statistics, and the network-file command handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "netfile/analysis_defaults.h"
#include "netfile/binnet.h"
#include "netfile/cmd_netfile.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "support/guard.h"

namespace {

// A small single-structure network: a chain of six residues with a hub, a
// ligand and a water.
VGRClass SmallNet(const std::string& name)
{
    VGRClass v;
    v.sName = name;
    v.sType = "VGR";
    v.iNumOfFrames = 1;
    // The structure name doubles as the outer key of mNodeAttribs below, so the attributes of a
    // node are reached as structure, node id, attribute. It must be set before the loop that fills
    // them.
    v.sMol = name + ".pdb";
    v.vsPdbs = {name + ".pdb"};
    v.vsNets = {name};
    v.iNumOfNets = 1;
    v.fImin = 3.0f;
    const std::vector<std::vector<std::string>> nodes = {
        {"A:A:K1", "LYS", "K"}, {"A:A:E2", "GLU", "E"}, {"A:A:L3", "LEU", "L"}, {"A:A:F4", "PHE", "F"},
        {"A:A:I5", "ILE", "I"}, {"A:A:?6", "HEM", "?"}, {"A:A:?7", "HOH", "?"}};
    for (const auto& n : nodes) {
        v.vsNodes.push_back(n[0]);
        auto& at = v.mNodeAttribs[v.sMol][n[0]];
        at["mol3"] = n[1];
        at["mol1"] = n[2];
        at["chn"] = "A";
        at["seg"] = "A";
    }
    v.iNumOfNodes = static_cast<int>(nodes.size());
    // The four containers share one key per link, the one MakeLinkKey returns. The force of 5 lies
    // above the Imin of 3 set earlier, and the frequency is 100 because the network has a single
    // frame.
    auto link = [&](const std::string& a, const std::string& b) {
        std::string key = MakeLinkKey(a, b);
        v.vsLinks.push_back(key);
        v.mLinkForce[key] = 5.0f;
        v.mLinkFreq[key] = 100.0f;
        v.mLinkCons[key] = 100.0f;
    };
    // L3 ends up in five links, the ligand ?6 in two and the remaining nodes in one each. The
    // refresh test relies on these counts: its one hub is L3, and ?6 has 2 links.
    link("A:A:L3", "A:A:K1");
    link("A:A:L3", "A:A:E2");
    link("A:A:L3", "A:A:F4");
    link("A:A:L3", "A:A:I5");
    link("A:A:L3", "A:A:?6");
    link("A:A:?6", "A:A:?7");
    v.iNumOfLinks = static_cast<int>(v.vsLinks.size());
    return v;
}

// Gives each test default settings and a temporary working directory, so the tests can use bare
// file names. dir is declared before cwd_ because cwd_ is built from its path. cwd_ is optional so
// that it can be entered in SetUp and left in TearDown, while dir still exists.
class NetfileDefaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetDefaultEnv();
        cwd_.emplace(dir.path());
    }
    void TearDown() override
    {
        cwd_.reset();
        // Some tests set vgrenv.sOutFormat, which is global; resetting it here keeps that choice
        // from reaching the next test.
        SetDefaultEnv();
    }
    // Writes the network in the given form under fileName.
    static void Write(VGRClass v, const std::string& fileName, bool text)
    {
        // v is the function's own copy, so the caller's network keeps the file name it had.
        v.sFileName = fileName;
        if (text)
            WriteTextNetwork(v);
        else
            SaveBinaryNetwork(v, 1);
    }
    tvtest::TempDir dir;
    std::optional<tvtest::InDirectory> cwd_;
};

TEST_F(NetfileDefaults, SelectorWordsGiveTheirKinds)
{
    AnalysisOptions p = GetDefaultOptions("pdb", false);
    EXPECT_EQ(p.fMinFreq, 100.0f);
    EXPECT_EQ(p.fMinCorr, 0.7f);
    EXPECT_EQ(p.fMinRec, 10.0f);
    EXPECT_EQ(p.sMergeClust, "imin");
    AnalysisOptions t = GetDefaultOptions("trj", false);
    EXPECT_EQ(t.fMinFreq, 50.0f);
    EXPECT_EQ(t.fMinCorr, 0.8f);
    EXPECT_EQ(t.fMinRec, 20.0f);
    EXPECT_EQ(t.sMergeClust, "imin2");
    // The consensus defaults are requested by kind here, not through a selector word. They share
    // fMinCorr and sMergeClust with "pdb", and only fMinFreq (0 against 100) tells the two apart
    // in these checks.
    AnalysisOptions c = DefaultOptionsOfKind(kConsensusNet);
    EXPECT_EQ(c.fMinFreq, 0.0f);
    EXPECT_EQ(c.fMinCorr, 0.7f);
    EXPECT_EQ(c.sMergeClust, "imin");
    // These fields do not depend on the kind, so one set of expected values serves the three
    // option sets.
    for (const AnalysisOptions& o : {p, t, c}) {
        EXPECT_TRUE(o.bGlyFlag);
        EXPECT_EQ(o.iSeqStep, 1);
        EXPECT_EQ(o.iPairStep, 1);
        EXPECT_EQ(o.fMinCons, 0.0f);
        EXPECT_EQ(o.fSimRank, 100.0f);
        EXPECT_EQ(o.sCorrMode, "11t");
        EXPECT_EQ(o.sWeightType, "no");
        EXPECT_EQ(o.sMetaPathsType, "relrec");
        EXPECT_EQ(o.sMPSelMode, "link");
    }
}

TEST_F(NetfileDefaults, DebugLogListsEveryField)
{
    // The first capture shows that the call prints nothing when the flag is false.
    // GetCapturedStderr ends a capture, so the second call needs its own.
    testing::internal::CaptureStderr();
    GetDefaultOptions("trj", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    GetDefaultOptions("trj", true);
    // The whole output is compared, so the order of the lines and the padding before the colons
    // count too. Numbers appear in short form: 50 and 0.8, without trailing zeros.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "{GetDefaultOptions} Selector      : trj\n"
              "{GetDefaultOptions} Single Frame  : 1\n"
              "{GetDefaultOptions} bGlyFlag      : 1\n"
              "{GetDefaultOptions} iSeqStep      : 1\n"
              "{GetDefaultOptions} iPairStep     : 1\n"
              "{GetDefaultOptions} fMinCons      : 0\n"
              "{GetDefaultOptions} fMinFreq      : 50\n"
              "{GetDefaultOptions} fMinCorr      : 0.8\n"
              "{GetDefaultOptions} fMinRec       : 20\n"
              "{GetDefaultOptions} fSimRank      : 100\n"
              "{GetDefaultOptions} sMergeClust   : imin2\n"
              "{GetDefaultOptions} sCorrMode     : 11t\n"
              "{GetDefaultOptions} sWeightType   : no\n"
              "{GetDefaultOptions} sMetaPathsType: relrec\n"
              "{GetDefaultOptions} sMPSelMode    : link\n");
}

// The header reader against the full loader, on both forms and every kind.
TEST_F(NetfileDefaults, HeaderKindEqualsTheKindOfTheLoadedNetwork)
{
    struct Case {
        int frames;
        std::string type;
        int kind;
    };
    // The frame count decides before the type does: one frame gives kind 0 even for "CNS". With
    // another count, "CNS" gives 2 and other types give 1, which covers the count of 0 and the
    // empty type.
    const std::vector<Case> cases = {{1, "CNS", 0}, {4, "CNS", 2}, {4, "VGR", 1}, {1, "VGR", 0},
                                     {0, "VGR", 1}, {250, "CNS", 2}, {7, "", 1}};
    int n = 0;
    for (const auto& c : cases)
        for (bool text : {true, false}) {
            // No writer makes NFR 0 or an empty TYPE: the text loader refuses them.
            if (text && (c.frames < 1 || c.type.empty())) continue;
            VGRClass v = SmallNet("n");
            v.iNumOfFrames = c.frames;
            v.sType = c.type;
            if (!text) v.vsNets = {"a", "b", "c"};
            // n advances only for files really written, so skipped cases leave no gap: five text
            // files and seven binary ones, k0.vgr to k11.vgr.
            std::string file = "k" + std::to_string(n++) + ".vgr";
            Write(v, file, text);
            NetworkKindFields f = ReadNetworkKindFields(file);
            VGRClass loaded;
            LoadNetwork(loaded, file, {"no", true, "", "", -1.0f, -1.0f});
            // Agreement with the loader alone would miss an error that both readers share, so the
            // kind is also compared with the value written in the table.
            EXPECT_EQ(f.iNumOfFrames, loaded.iNumOfFrames) << file;
            EXPECT_EQ(f.sType, loaded.sType) << file;
            EXPECT_EQ(NetworkKindOf(f.iNumOfFrames, f.sType), c.kind) << file;
            // Here the selector is a file name, so the options must follow from the kind stored in
            // that file. fMinFreq is the telling field, since sMergeClust is the same for single
            // structures and consensus networks.
            AnalysisOptions o = GetDefaultOptions(file, false);
            EXPECT_EQ(o.fMinFreq, DefaultOptionsOfKind(c.kind).fMinFreq) << file;
            EXPECT_EQ(o.sMergeClust, DefaultOptionsOfKind(c.kind).sMergeClust) << file;
        }
}

TEST_F(NetfileDefaults, TextHeaderKeysAreReadAsTheTextReaderReadsThem)
{
    const std::vector<std::string> texts = {
        // no TYPE line: the reader's "VGR"
        "# comment\n\nVGR 3.0\nBEG HEADER\nNAME x\nNFR 3\nEND HEADER\n",
        // keys after the header, outside every block, still count
        "VGR 3.0\nNAME x\nBEG MAP\nEND MAP\nNFR 5\nTYPE CNS\n",
        // keys inside blocks and stored structure texts do not (a TRJSTATS
        // section holds rows of its own kinds only, and a statistic may be
        // named after a key)
        "VGR 3.0\nNAME x\nNFR 2\nTYPE VGR\nBEG LINKS\nTYPE CNS 1 2 3\nEND LINKS\nBEG COORD a.pdb\nNFR 1\n"
        "REMARK TYPE CNS\nEND COORD a.pdb\nBEG TRJSTATS\nRANGE NFR 1 1 1\nEND TRJSTATS\n",
    };
    // Every section, empty, after the lines under test, so that the file loads.
    const std::string sections =
        "BEG HEADER\nImin 0\nNODES 0\nEND HEADER\nBEG MAP\nEND MAP\nBEG LINKS\nEND LINKS\nBEG HUBS\nEND HUBS\n"
        "BEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n";
    int n = 0;
    for (const auto& t : texts) {
        std::string file = "t" + std::to_string(n++) + ".vgr";
        // The tested lines go first because the appended sections bring a second HEADER block.
        // That block holds neither NFR nor TYPE, so it cannot change the two values compared
        // below.
        tvtest::WriteAll(file, t + sections);
        NetworkKindFields f = ReadNetworkKindFields(file);
        VGRClass loaded;
        LoadNetwork(loaded, file, {"no", true, "", "", -1.0f, -1.0f});
        // The loader is the reference, so no expected values are listed. In the third text the
        // values that count are NFR 2 and TYPE VGR; a reader that ignored block limits and kept
        // the last match would return 1 and CNS.
        EXPECT_EQ(f.iNumOfFrames, loaded.iNumOfFrames) << t;
        EXPECT_EQ(f.sType, loaded.sType) << t;
    }
}

TEST_F(NetfileDefaults, UnreadableFilesEndTheProgram)
{
    // EXPECT_EXIT runs the statement in a child process, so its exit does not end the test run.
    // The text is a regular expression matched against the child's standard error.
    EXPECT_EXIT(tvtest::Guard([&] { GetDefaultOptions("missing.vgr", false); }), ::testing::ExitedWithCode(1),
                "unable to open vgr file: missing.vgr");
    tvtest::WriteAll("junk.vgr", "not a network\n");
    EXPECT_EXIT(tvtest::Guard([&] { GetDefaultOptions("junk.vgr", false); }), ::testing::ExitedWithCode(1),
                "error: invalid or corrupted file: junk.vgr");
    // After the magic, 78 DA is a valid zlib header (0x78DA is 30938, or 31 times 998). The
    // failure therefore has to come from the compressed data, which stops after two bytes.
    tvtest::WriteAll("short.vgr", std::string("VGR3X") + "\x78\xda\x01\x02");
    EXPECT_EXIT(tvtest::Guard([&] { GetDefaultOptions("short.vgr", false); }), ::testing::ExitedWithCode(1),
                "error: invalid or corrupted file: short.vgr");
    // A whole binary file cut in its header.
    Write(SmallNet("n"), "full.vgr", false);
    std::string bytes = tvtest::ReadAll("full.vgr");
    // Twelve bytes keep the five of the magic, the two of the zlib header and five of compressed
    // data, so the stream starts correctly and then runs out.
    tvtest::WriteAll("cut.vgr", bytes.substr(0, 12));
    EXPECT_EXIT(tvtest::Guard([&] { GetDefaultOptions("cut.vgr", false); }), ::testing::ExitedWithCode(1),
                "error: invalid or corrupted file: cut.vgr");
}

// Saves a network with leftover statistics, refreshes the file in place and reloads it, once per
// output form. The leftovers must be gone, and the new statistics must describe the network as one
// frame.
TEST_F(NetfileDefaults, RefreshStoresTheNetworkAsItsOwnSingleFrame)
{
    for (const std::string fmt : {"txt", "bin"}) {
        vgrenv.sOutFormat = fmt;
        VGRClass v = SmallNet("pdz");
        // Statistics left from elsewhere are replaced, pairs included.
        v.mTrjStatsSingle["Old"][1.0f] = 100.0f;
        // This leftover sits under two names the refresh computes itself. If old and new tables
        // were merged, the number of pairs would not show it; only the search for 99 and 98 at the
        // end of the loop would.
        v.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "Hubs"}, {{{99.0f, 98.0f}, 100.0f}}}});
        v.iTrjStatsSampling = 5;
        Write(v, "calc_out.vgr", fmt == "txt");
        RefreshNetworkFile("calc_out.vgr", vgrenv.sOutFormat, false, 1);
        // The network's name differs from the file's on purpose: the refresh must write to the
        // path it was given, not to a file named after the network.
        EXPECT_FALSE(std::filesystem::exists("pdz.vgr")) << fmt;
        std::string bytes = tvtest::ReadAll("calc_out.vgr");
        // rfind with position 0 only tests the start of the file. Comparing the two conditions
        // checks both forms at once: binary must begin with the magic and text must not.
        EXPECT_EQ(bytes.rfind("VGR3X", 0) == 0, fmt == "bin");

        VGRClass r;
        LoadNetwork(r, "calc_out.vgr", {"no", true, "", "", -1.0f, -1.0f});
        EXPECT_EQ(r.iTrjStatsSampling, 1);
        // 24 network statistics and 10 for the ligand; the water is none.
        EXPECT_EQ(r.mTrjStatsSingle.size(), 34u) << fmt;
        // Each unordered pair of different statistics is stored once: 34 times 33 over 2 is 561.
        EXPECT_EQ(r.mTrjStatsPair.size(), 34u * 33u / 2u) << fmt;
        EXPECT_EQ(r.mTrjStatsSingle.count("Old"), 0u);
        for (const auto& [name, table] : r.mTrjStatsSingle) {
            ASSERT_EQ(table.size(), 1u) << name;
            EXPECT_EQ(table.begin()->second, 100.0f) << name;
            // Index 2 is the Step, after Min and Max. With one frame a statistic has a single
            // value, yet its Step is 1, because a load refuses a Step of 0.
            EXPECT_EQ(r.mTrjStatsRange[name][2], 1.0f);
        }
        // The ligand's two links, the one to the water included.
        EXPECT_EQ(r.mTrjStatsSingle["A:A:?6Links"].begin()->first, 2.0f);
        // Only L3, with five links, counts as a hub; the ligand's two links are not enough.
        EXPECT_EQ(r.mTrjStatsSingle["Hubs"].begin()->first, 1.0f);
        ASSERT_EQ(r.mTrjStatsLigStat.size(), 1u);
        EXPECT_EQ(r.mTrjStatsLigStat["A:A:?6"].size(), 10u);
        TrjStatPairs::Table linksHubs;
        ASSERT_TRUE(r.mTrjStatsPair.Find("Links", "Hubs", linksHubs));
        EXPECT_EQ(linksHubs.count({99.0f, 98.0f}), 0u);
    }
}

// The steps build on each other: the renames change in.vgr, and the converters name their outputs
// after the network's stored name, not after the input file. That is why again_txt.vgr and
// again_bin.vgr are expected.
TEST_F(NetfileDefaults, HandlersReturnZeroAfterSuccess)
{
    vgrenv.sOutFormat = "txt";
    Write(SmallNet("pdz"), "in.vgr", true);
    EXPECT_EQ(CmdChName({"in.vgr", "renamed"}), 0);
    EXPECT_EQ(CmdVgrMod({"in.vgr", "name", "again"}), 0);
    VGRClass r;
    LoadNetwork(r, "in.vgr", {"no", true, "", "", -1.0f, -1.0f});
    EXPECT_EQ(r.sName, "again");
    EXPECT_EQ(CmdBin2Txt({"in.vgr", "ignored"}), 0);
    EXPECT_TRUE(std::filesystem::exists("again_txt.vgr"));
    EXPECT_EQ(CmdTxt2Bin({"in.vgr"}), 0);
    EXPECT_TRUE(std::filesystem::exists("again_bin.vgr"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(CmdVgrInfo({"again_bin.vgr"}), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The conversion also stores the suffixed name inside the network. The list of nets checked
    // last still says pdz, since renaming a network leaves that list alone.
    EXPECT_NE(out.find("\nName              again_bin\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nEmbeddedPDBs      0\nTrjStats Sampling 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nNets              pdz\n"), std::string::npos) << out;
}

}  // namespace
