// The analysis loader (kind from the bytes, defaults, overrides), the single
// refreshed save, and the text reader's refusal of cut files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "netfile/analysis_defaults.h"
#include "netfile/analysis_loader.h"
#include "netfile/binnet.h"
#include "netfile/netio.h"
#include "netfile/textnet.h"
#include "netfile/netfixtures.h"
#include "support/run_binary.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

class AnalysisLoader : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
};

// The network the program calculates from a real structure of the test data
// (1a8o, 5a7u or 1osm), in the binary form; each calculated once.
const VGRClass& CalculatedNetwork(const std::string& name)
{
    static std::map<std::string, VGRClass> nets;
    if (const auto it = nets.find(name); it != nets.end()) return it->second;
    tvtest::TempDir work;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/" + name + ".pdb", work.file(name + ".pdb"));
    const auto r = tvtest::Tarvelix({"-calc", "-pdb", name + ".pdb"}, work.str());
    EXPECT_EQ(r.status, 0) << r.err;
    VGRClass& net = nets[name];
    LoadNetwork(net, work.file(name + ".vgr"), {"no", true, "", "", -1.0f, -1.0f});
    return net;
}

TEST_F(AnalysisLoader, SaveOnceEqualsSaveThenRefresh)
{
    std::vector<VGRClass> nets;
    for (const std::string name : {"1a8o", "5a7u", "1osm"}) nets.push_back(CalculatedNetwork(name));
    // The three kinds: a trajectory and a consensus network get other defaults
    // at the reload (merge, minimums), and so other statistics.
    VGRClass trj = nftest::SmallNetwork();
    trj.iNumOfFrames = 20;
    VGRClass cns = trj;
    cns.sType = "CNS";
    nets.push_back(nftest::SmallNetwork());
    nets.push_back(trj);
    nets.push_back(cns);
    for (const std::string fmt : {"txt", "bin"}) {
        vgrenv.sOutFormat = fmt;
        for (std::size_t k = 0; k < nets.size(); ++k) {
            VGRClass net = nets[k];
            net.sFileName = dir.file("twice");  // completed to twice.vgr by both
            SaveNetwork(net, vgrenv.sOutFormat, 1);
            RefreshNetworkFile(dir.file("twice.vgr"), vgrenv.sOutFormat, false, 1);
            net.sFileName = dir.file("once");
            SaveNetworkRefreshed(net, vgrenv.sOutFormat, false, 1);
            const std::string twice = tvtest::ReadAll(dir.file("twice.vgr"));
            const std::string once = tvtest::ReadAll(dir.file("once.vgr"));
            ASSERT_FALSE(once.empty());
            EXPECT_TRUE(once == twice) << fmt << " network " << k << ": " << once.size() << " vs " << twice.size();
            EXPECT_EQ(IsTextNetworkContent(once), fmt == "txt");
            // Handing the network over gives the same file.
            VGRClass given = net;
            given.sFileName = dir.file("given");
            SaveNetworkRefreshed(std::move(given), vgrenv.sOutFormat, false, 1);
            EXPECT_TRUE(tvtest::ReadAll(dir.file("given.vgr")) == twice) << fmt << " network " << k;
        }
    }
}

TEST_F(AnalysisLoader, DefaultsOfTheKindThenTheOverrides)
{
    struct Case {
        int frames;
        std::string type;
        bool text;
    } cases[] = {{1, "VGR", true}, {1, "CNS", false}, {12, "VGR", false}, {12, "CNS", true}};
    for (const auto& c : cases) {
        VGRClass v = nftest::SmallNetwork();
        v.iNumOfFrames = c.frames;
        v.sType = c.type;
        v.sFileName = dir.file("k.vgr");
        if (c.text)
            WriteTextNetwork(v);
        else
            SaveBinaryNetwork(v, 1);
        const AnalysisOptions want = GetDefaultOptions(dir.file("k.vgr"), false);
        VGRClass viaOld;
        LoadNetwork(viaOld, dir.file("k.vgr"), {want.sMergeClust, want.bGlyFlag, "", "", want.fMinFreq, want.fMinCons});

        VGRClass net;
        const AnalysisOptions got = LoadAnalysisNetwork(net, dir.file("k.vgr"));
        EXPECT_EQ(got.fMinFreq, want.fMinFreq) << c.frames << c.type;
        EXPECT_EQ(got.sMergeClust, want.sMergeClust) << c.frames << c.type;
        nftest::ExpectSameDerived(net, viaOld);

        LoadRequest request;
        request.applyOverrides = [](AnalysisOptions& o) {
            o.fMinFreq = 0.0f;
            o.sMergeClust = "no";
        };
        const AnalysisOptions over = LoadAnalysisNetwork(net, dir.file("k.vgr"), request);
        EXPECT_EQ(over.fMinFreq, 0.0f);
        EXPECT_EQ(over.fMinCons, want.fMinCons);
        EXPECT_EQ(net.fMinFreq, 0.0f);
        EXPECT_EQ(net.sMergeClust, "no");

        // The debug flag of the request, not the global one, logs the
        // defaults of the file's kind as GetDefaultOptions logs them.
        vgrenv.bDebugFlag = true;
        testing::internal::CaptureStderr();
        LoadAnalysisNetwork(net, dir.file("k.vgr"));
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("{GetDefaultOptions}"), std::string::npos);
        vgrenv.bDebugFlag = false;
        testing::internal::CaptureStderr();
        GetDefaultOptions(dir.file("k.vgr"), true);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find("{GetDefaultOptions} Selector      : " + dir.file("k.vgr") + "\n"), std::string::npos);
        request.bDebug = true;
        testing::internal::CaptureStderr();
        LoadAnalysisNetwork(net, dir.file("k.vgr"), request);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), logged) << c.frames << c.type;
    }
    try {
        VGRClass net;
        LoadAnalysisNetwork(net, dir.file("none.vgr"));
        ADD_FAILURE() << "loaded";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unable to open vgr file: " + dir.file("none.vgr") + ": No such file or directory");
        EXPECT_EQ(e.Status(), 1);
    }
}

// Where a text network may be cut and still be a whole network: after its
// last section and between whole stored structures nothing but structures
// is missing, which no count tells.
bool CutLeavesWholeSections(const std::string& text, std::size_t at)
{
    const std::size_t trj = text.find("END TRJSTATS\n");
    if (at < trj + 13) return false;
    if (at > text.rfind("END COORD ") + 10) return true;  // the closing name is not read
    return text.compare(at, 10, "BEG COORD ") == 0;
}

TEST_F(AnalysisLoader, CutTextNetworksDoNotLoad)
{
    // A real text network: the program's text form of a calculated one, the
    // smallest, whose every section holds rows.
    vgrenv.sOutFormat = "txt";
    VGRClass calc = CalculatedNetwork("5a7u");
    calc.sFileName = dir.file("real.vgr");
    SaveNetwork(calc, vgrenv.sOutFormat, 1);
    const std::string text = tvtest::ReadAll(dir.file("real.vgr"));
    ASSERT_GT(text.size(), 10000u);
    VGRClass whole;
    LoadNetworkFromMemory(whole, text, "real.vgr", {"no", true, "", "", -1.0f, -1.0f});
    ASSERT_GT(whole.mLinkCorr.size(), 100u);

    std::vector<std::size_t> offsets = {0, 8, 300, text.size() / 2, text.rfind("END COORD ") - 5};
    for (std::size_t at = 1; at < text.size(); at += text.size() / 150) offsets.push_back(at);
    // Line ends, where a cut leaves whole lines: every section's last ones
    // and a spread of the others.
    std::size_t line = 0;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1), ++line) {
        const bool sectionEnd = text.compare(at + 1, 4, "END ") == 0;
        if (sectionEnd || line % 11 == 0) offsets.push_back(at + 1);
    }
    int tried = 0;
    for (std::size_t at : offsets) {
        if (CutLeavesWholeSections(text, at)) continue;
        ++tried;
        VGRClass net;
        try {
            LoadNetworkFromMemory(net, text.substr(0, at), "cut.vgr", {"no", true, "", "", -1.0f, -1.0f});
            ADD_FAILURE() << "a cut at " << at << " of " << text.size() << " loaded";
        } catch (const FatalError& e) {
            const std::string what = e.what();
            // The file named, then why: on a line of its own, or after the
            // number of the row that is cut.
            const std::string file = "error: invalid or corrupted file: cut.vgr";
            EXPECT_EQ(what.rfind(file, 0), 0u) << at << ": " << what;
            const std::string rest = what.substr(std::min(what.size(), file.size()));
            EXPECT_TRUE(rest.size() > 1 && (rest[0] == '\n' || rest.rfind(": line ", 0) == 0)) << at << ": " << what;
        }
    }
    EXPECT_GT(tried, 300);
}

TEST_F(AnalysisLoader, CutTextNetworksSayWhy)
{
    const std::string text = FormatTextNetwork(nftest::SmallNetwork());
    // The line of the first line that begins with `start`, counted from 1.
    auto lineOf = [&text](const std::string& start) {
        const std::size_t at = text.find("\n" + start);
        EXPECT_NE(at, std::string::npos) << start;
        return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 2;
    };
    // The text up to the line that begins with `start`.
    auto upTo = [&text](const std::string& start) { return text.substr(0, text.find("\n" + start) + 1); };
    const std::string withoutHubs = upTo("BEG HUBS") + text.substr(text.find("BEG CORR"));
    // The header line "NODES 6" with another value.
    auto nodes = [&text](const std::string& value) {
        std::string t = text;
        t.replace(t.find("NODES "), 7, "NODES " + value);
        return t;
    };
    const std::string fewerNodes = nodes("9");
    // A seventh node with its MAP and HUBS rows, the header still stating 6.
    std::string moreRows = text;
    moreRows.insert(moreRows.find("END MAP"),
                    "A:P:T15        small.pdb   THR            T              6.25           A              P    "
                    "          15             CA             \n");
    moreRows.insert(moreRows.find("END HUBS"), "A:P:T15        0              0              \n");
    const int nodesLine = lineOf("NODES ");
    const int hubsLine = lineOf("BEG HUBS");
    const std::string hubsHold = ", the HUBS section of line " + std::to_string(hubsLine) + " holds ";
    struct Case {
        std::string name, content;
        int line;  // the line the message names
        std::string reason;
    } cases[] = {
        // Cut inside a section: the last line is where the file ends.
        {"header", upTo("END HEADER"), lineOf("END HEADER") - 1,
         "the file ends before the END HEADER line that closes the HEADER section: the file is cut short"},
        {"map", upTo("END MAP"), lineOf("END MAP") - 1,
         "the file ends before the END MAP line that closes the MAP section: the file is cut short"},
        {"coord", upTo("END COORD"), lineOf("END COORD") - 1,
         "the file ends before the END COORD line that closes the COORD section of small.pdb: the file is cut "
         "short"},
        // Cut between sections, or one left out: the line where it was expected.
        {"after a section", upTo("BEG CORR"), lineOf("END HUBS"),
         "the file ends after END HUBS, without the CORR section (no BEG CORR line): the file is cut short"},
        {"hubs", withoutHubs, lineOf("END LINKS"), "the HUBS section is missing (no BEG HUBS line after END LINKS)"},
        // NODES against the rows of the nodes.
        {"nodes", fewerNodes, nodesLine, "the header states NODES 9" + hubsHold + "6 nodes (a row for each node)"},
        {"fewer nodes than rows", nodes("3"), nodesLine,
         "the header states NODES 3" + hubsHold + "6 nodes (a row for each node)"},
        {"a node more in the MAP and HUBS", moreRows, nodesLine,
         "the header states NODES 6, the HUBS section of line " + std::to_string(hubsLine + 1) +
             " holds 7 nodes (a row for each node)"},
        {"negative nodes", nodes("-5"), nodesLine, "the header states NODES -5, which is not a number of nodes"},
        {"word", nodes("abc"), nodesLine, "the header states NODES abc, which is not a number of nodes"},
        {"trailing letters", nodes("6x"), nodesLine, "the header states NODES 6x, which is not a number of nodes"},
        {"signed", nodes("+6"), nodesLine, "the header states NODES +6, which is not a number of nodes"},
        {"too large", nodes("99999999999"), nodesLine,
         "the header states NODES 99999999999, which is not a number of nodes"},
        {"no value", nodes(""), nodesLine, "the header states NODES , which is not a number of nodes"},
    };
    for (const auto& c : cases) {
        VGRClass net;
        try {
            LoadNetworkFromMemory(net, c.content, "t.vgr", {"no", true, "", "", -1.0f, -1.0f});
            ADD_FAILURE() << c.name << " loaded";
        } catch (const FatalError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "error: invalid or corrupted file: t.vgr: line " + std::to_string(c.line) + ": " + c.reason)
                << c.name;
        }
    }
    // The count of the HUBS rows loads, and so does the 0 of a consensus network.
    for (const std::string& value : {std::string("6"), std::string("0")}) {
        VGRClass net;
        LoadNetworkFromMemory(net, nodes(value), "t.vgr", {"no", true, "", "", -1.0f, -1.0f});
        EXPECT_EQ(net.vsNodes.size(), 6u) << value;
    }
}

}  // namespace

namespace {

TEST_F(AnalysisLoader, BigSavesSayPleaseWait)
{
    // A million correlations of 1415 nodes, each with its MAP row.
    VGRClass big = nftest::SmallNetwork();
    std::vector<std::string> nodes;
    for (int k = 0; k < 1415; ++k) {
        const std::string id = "B::N" + std::to_string(10000 + k);
        big.vsNodes.push_back(id);
        big.mNodeAttribs["small.pdb"][id] = {{"mol3", "ASN"}, {"mol1", "N"}, {"chn", "B"}, {"pos", std::to_string(k)}};
        nodes.push_back(id);
    }
    big.iNumOfNodes = static_cast<int>(big.vsNodes.size());
    using Builder = CorrPairsMap::Builder;
    Builder pairs(Builder::Combine::Last, Builder::Ends::Ascending);
    std::vector<std::uint32_t> ids;
    for (const std::string& node : nodes) ids.push_back(pairs.Intern(node));
    for (std::size_t i = 0; i < nodes.size(); ++i)
        for (std::size_t j = i + 1; j < nodes.size(); ++j) pairs.AddIds(ids[i], ids[j], 0.5f);
    for (const auto& [key, value] : big.mLinkCorr) pairs.AddKey(key, value);
    big.mLinkCorr = pairs.Finish();
    ASSERT_GE(big.mLinkCorr.size() + big.vsLinks.size(), 1000000u);
    struct Case {
        const VGRClass* net;
        std::string fmt, out;
    } cases[] = {
        {&big, "bin", "please wait, saving network file " + dir.file("b.vgr") + " ...\n"},
        {&big, "txt", "please wait, saving network file " + dir.file("b.vgr") + " ...\n"},
        {nullptr, "bin", ""},
    };
    const VGRClass small = nftest::SmallNetwork();
    for (const auto& c : cases) {
        vgrenv.sOutFormat = c.fmt;
        VGRClass net = c.net ? *c.net : small;
        net.sFileName = dir.file("b.vgr");
        testing::internal::CaptureStdout();
        SaveNetworkRefreshed(net, vgrenv.sOutFormat, false, 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.fmt;
    }
}

}  // namespace
