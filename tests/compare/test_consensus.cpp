// Consensus networks: the accumulation and averaging rules on small inputs,
// the fast accumulator against the literal steps on random inputs, the file
// run and the command's option scan.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "compare/cmd_cons.h"
#include "compare/consensus.h"
#include "expect_fatal.h"
#include "literal.h"
#include "netfile/netio.h"
#include "netfile/zlibtext.h"
#include "randnet.h"
#include "support/run_binary.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

// Every test starts and ends with the default environment, because some tests below write to the
// global vgrenv (the correlation floor, the output format) and a value left there would change the
// results of the tests that run after them.
class ConsensusTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
};

// Expected keys go through the same MakeLinkKey as the networks under test, so the tests do not
// depend on how a key is spelled.
std::string K(const std::string& a, const std::string& b) { return MakeLinkKey(a, b); }

// Needs net.vsPdbs to hold at least one structure, since the attributes are filed under the first
// one. The id must have the form chain:segment:letter+number, as in A:P:D1.
void AddNode(VGRClass& net, const std::string& id, const std::string& mol1)
{
    net.vsNodes.push_back(id);
    auto& rec = net.mNodeAttribs[net.vsPdbs[0]][id];
    rec["mol1"] = mol1;
    rec["mol3"] = "RES";
    rec["chn"] = id.substr(0, id.find(':'));
    // Skips the last colon and the one-letter code after it: in A:P:D1 the colon is at index 3, so
    // the position starts at index 5 and is "1".
    rec["pos"] = id.substr(id.rfind(':') + 2);
}

// Storing and selecting a link are separate: each link gets a force and a frequency, but only a
// selected one enters vsSeleLinks. The consensus treats the two differently, so the tests need
// stored links that are not selected. Nothing here checks for a repeated key, so add a pair once
// per network.
void AddLink(VGRClass& net, const std::string& a, const std::string& b, float force, float freq, bool selected)
{
    const std::string key = K(a, b);
    net.vsLinks.push_back(key);
    net.mLinkForce[key] = force;
    net.mLinkFreq[key] = freq;
    if (selected) net.vsSeleLinks.push_back(key);
}

// A network named <name> with structure <name>.pdb and the nodes D1, K2, L3
// and S4, without links.
VGRClass FourNodes(const std::string& name, float imin)
{
    VGRClass net;
    net.sName = name;
    net.sType = "VGR";
    net.iNumOfFrames = 1;
    net.sMol = name + ".pdb";
    net.fImin = imin;
    // Has to be set before the loop below, because AddNode reads vsPdbs[0].
    net.vsPdbs = {net.sMol};
    net.sMapPdb = net.sMol;
    net.mStoredPdbs[net.sMol] = "coords " + name;
    // id[4] is the letter behind the four characters "A:P:", so A:P:K2 gets the mol1 code K.
    for (const char* id : {"A:P:D1", "A:P:K2", "A:P:L3", "A:P:S4"}) AddNode(net, id, std::string(1, id[4]));
    return net;
}

// Network a (Imin 2) and network b (Imin 3) as the loader leaves them. Node
// A:P:W5 is in a only.
VGRClass NetA()
{
    VGRClass a = FourNodes("a", 2.0f);
    AddNode(a, "A:P:W5", "W");
    AddLink(a, "A:P:D1", "A:P:K2", 4.0f, 100.0f, true);    // alone: average 2 < 2.5
    AddLink(a, "A:P:K2", "A:P:L3", 6.0f, 100.0f, true);    // alone: average 3 >= 2.5
    AddLink(a, "A:P:L3", "A:P:S4", 3.0f, 100.0f, true);    // in both, selected here only
    AddLink(a, "A:P:D1", "A:P:S4", 2.0f, 40.0f, false);    // selected nowhere, average 2.5
    // The only stored link that goes when the shared-nodes mode drops A:P:W5.
    AddLink(a, "A:P:S4", "A:P:W5", 9.0f, 100.0f, true);    // touches the node of a only
    a.vsHubs = {"A:P:K2"};
    a.mHubFreq["A:P:K2"] = 80.0f;
    a.mLinkCorr[K("A:P:D1", "A:P:K2")] = 0.6f;
    // This pair is not a link in either network, and it touches the node of a only. It shows that
    // correlations are kept without a link, and that the shared-nodes mode removes them along with
    // the node.
    a.mLinkCorr[K("A:P:L3", "A:P:W5")] = 0.9f;
    a.mLinkCorr[K("A:P:K2", "A:P:S4")] = 0.2f;
    a.mTrjStatsRange["Links"] = {1.0f, 5.0f, 1.0f};
    a.mTrjStatsSingle["Links"][3.0f] = 40.0f;
    a.mTrjStatsSingle["Links"][4.0f] = 60.0f;
    a.mTrjStatsLigStat["A:P:?9"] = {"A:P:?9Links"};
    return a;
}

VGRClass NetB()
{
    // Nothing is selected here and there are no hubs, so every owner entry and hub count in a
    // consensus of a and b comes from a. The forces are picked to meet the Imin exactly: D1-S4 is
    // 2 in a and 3 in b, average 2.5.
    VGRClass b = FourNodes("b", 3.0f);
    AddLink(b, "A:P:L3", "A:P:S4", 3.0f, 50.0f, false);
    AddLink(b, "A:P:D1", "A:P:S4", 3.0f, 60.0f, false);
    b.mLinkCorr[K("A:P:D1", "A:P:K2")] = 0.2f;
    b.mTrjStatsRange["Links"] = {0.0f, 4.0f, 2.0f};
    b.mTrjStatsSingle["Links"][4.0f] = 100.0f;
    b.mTrjStatsLigStat["A:P:?9"] = {"A:P:?9Hubs", "A:P:?9Links"};
    return b;
}

// Runs the accumulator as a whole: construct, add each input once, finish. The order of the inputs
// matters to the result: the first one gives sMol, and the lists of networks and structures follow
// it.
VGRClass Consensus(const std::vector<VGRClass>& inputs, const std::string& mode = "avgval", bool shared = false,
                   const ConsensusSettings& settings = {})
{
    // The number of inputs is handed over before the first network is added, so it must equal the
    // number of Add calls below.
    ConsensusAccumulator acc("c", static_cast<std::int64_t>(inputs.size()), mode, shared, settings);
    for (const VGRClass& net : inputs) acc.Add(net);
    return acc.Finish();
}

TEST_F(ConsensusTest, HeaderOfTheConsensus)
{
    const VGRClass c = Consensus({NetA(), NetB()});
    EXPECT_EQ(c.sName, "c");
    EXPECT_EQ(c.sType, "CNS");
    // Derived from the name "c" although nothing is saved here; sFileName stays empty.
    EXPECT_EQ(c.sSourceFile, "c.vgr");
    EXPECT_EQ(c.sFileName, "");
    EXPECT_EQ(c.sMol, "a.pdb");  // the first input's
    EXPECT_EQ(c.sTrj, "-");
    EXPECT_EQ(c.sLab, "-");
    EXPECT_EQ(c.sSele, "-");
    EXPECT_EQ(c.iNumOfFrames, 2);
    EXPECT_EQ(c.iNumOfNets, 2);
    EXPECT_EQ(c.vsNets, (std::vector<std::string>{"a", "b"}));
    EXPECT_FLOAT_EQ(c.fImin, 2.5f);
    EXPECT_EQ(c.fMinFreq, 100.0f);
    EXPECT_EQ(c.fMinCons, 100.0f);
    EXPECT_EQ(c.iTrjStatsSampling, 0);
    // Network a has a hub, yet the list stays empty. What is known about hubs is in the mHubCons,
    // mHubFreq and mHubOwner maps instead.
    EXPECT_TRUE(c.vsHubs.empty());
    EXPECT_EQ(c.vsPdbs, (std::vector<std::string>{"a.pdb", "b.pdb"}));
    EXPECT_EQ(c.mStoredPdbs.at("b.pdb"), "coords b");
    // The union of the inputs' nodes: the five of a, to which b adds none. The links work the same
    // way, as both links of b are also in a.
    EXPECT_EQ(c.iNumOfNodes, 5);
    EXPECT_EQ(c.iNumOfLinks, 5);
}

// Forces are averaged over all inputs, with a missing link counting as 0, and the average is held
// against the consensus Imin of 2.5. A link that reaches it gets frequency and consensus 100,
// whatever the inputs stored: L3-S4 has 100 and 50 but ends at 100, not 75. A link below it keeps
// the averaged frequency and the share of inputs that selected it: D1-K2 has force 4 / 2 = 2,
// frequency 100 / 2 = 50 and consensus 1 of 2 = 50.
TEST_F(ConsensusTest, LinkValuesAgainstTheConsensusImin)
{
    const VGRClass c = Consensus({NetA(), NetB()});
    struct Case {
        std::string key;
        float freq, force, cons;
        std::string owner;
    };
    // The owner text lists the inputs that selected the link, each as name, force in brackets and
    // a trailing space. Network b stores L3-S4 without selecting it and so is not named.
    const Case cases[] = {
        // selected in a only, average 2 below 2.5: count-based consensus
        {K("A:P:D1", "A:P:K2"), 50.0f, 2.0f, 50.0f, "a (4) "},
        // selected in a only, average 3 reaches 2.5
        {K("A:P:K2", "A:P:L3"), 100.0f, 3.0f, 100.0f, "a (6) "},
        // stored in both, selected in one
        {K("A:P:L3", "A:P:S4"), 100.0f, 3.0f, 100.0f, "a (3) "},
        // selected nowhere, average exactly the Imin
        {K("A:P:D1", "A:P:S4"), 100.0f, 2.5f, 100.0f, ""},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.key);
        EXPECT_EQ(c.mLinkFreq.at(t.key), t.freq);
        EXPECT_EQ(c.mLinkForce.at(t.key), t.force);
        EXPECT_EQ(c.mLinkCons.at(t.key), t.cons);
        EXPECT_EQ(c.mLinkOwner.at(t.key), t.owner);
    }
}

TEST_F(ConsensusTest, AverageLinkImin)
{
    // Capturing has to begin before the run, as the Imin line is written to stderr while the
    // consensus is computed.
    testing::internal::CaptureStderr();
    ConsensusSettings settings;
    settings.bDebug = true;
    const VGRClass c = Consensus({NetA(), NetB()}, "avglnk", false, settings);
    const std::string err = testing::internal::GetCapturedStderr();
    // The inputs' Imin values play no part: the critical Imin of the averages.
    const VGRClass ref = literal::Consensus("c", {NetA(), NetB()}, "avglnk", false);
    EXPECT_EQ(c.fImin, ref.fImin);
    // The value is formatted as a double through a default stream, so the expected text has the
    // stream's usual six significant digits. Changing the number format of the debug line breaks
    // this match.
    std::ostringstream line;
    line << "[i] Imin is " << static_cast<double>(c.fImin) << "\n";
    EXPECT_NE(err.find(line.str()), std::string::npos) << err;
}

TEST_F(ConsensusTest, NoDebugLineWithoutTheFlag)
{
    testing::internal::CaptureStderr();
    Consensus({NetA(), NetB()});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A:P:K2 is a hub in one of two inputs, with frequency 80 there: consensus 1 of 2 = 50 and
// frequency 80 / 2 = 40.
TEST_F(ConsensusTest, HubRowsForEveryNode)
{
    const VGRClass c = Consensus({NetA(), NetB()});
    EXPECT_EQ(c.mHubCons.at("A:P:K2"), 50.0f);
    EXPECT_EQ(c.mHubFreq.at("A:P:K2"), 40.0f);
    EXPECT_EQ(c.mHubOwner.at("A:P:K2"), "a ");
    // Nodes that are a hub nowhere still need a row with 0. A missing row would make at() throw
    // and fail the test.
    for (const char* node : {"A:P:D1", "A:P:L3", "A:P:S4", "A:P:W5"}) {
        EXPECT_EQ(c.mHubCons.at(node), 0.0f) << node;
        EXPECT_EQ(c.mHubFreq.at(node), 0.0f) << node;
    }
}

// The values are counts of inputs, not flags: a node in both networks gives 2, while A:P:W5, in a
// only, gives 1. Its charged entry must exist and be 0.
TEST_F(ConsensusTest, ResidueClassesCountInputs)
{
    const VGRClass c = Consensus({NetA(), NetB()});
    EXPECT_EQ(c.mNodeIsCharged.at("A:P:D1"), 2);
    EXPECT_EQ(c.mNodeIsHydrophobic.at("A:P:L3"), 2);
    EXPECT_EQ(c.mNodeIsPolar.at("A:P:S4"), 2);
    EXPECT_EQ(c.mNodeIsHydrophobic.at("A:P:W5"), 1);
    EXPECT_EQ(c.mNodeIsCharged.at("A:P:W5"), 0);
}

TEST_F(ConsensusTest, CorrelationsAveragedThenFloored)
{
    ConsensusSettings settings;
    // The floor is compared with the average, not with each input's value. Otherwise the 0.2 of b
    // for D1-K2 would be dropped before it was averaged.
    settings.fCorrFloor = 0.4f;
    const VGRClass c = Consensus({NetA(), NetB()}, "avgval", false, settings);
    // (0.6 + 0.2) / 2 = 0.4 equals the floor and stays; 0.9 / 2 stays; 0.1 goes.
    EXPECT_EQ(c.mLinkCorr.size(), 2u);
    EXPECT_EQ(c.mLinkCorr.at(K("A:P:D1", "A:P:K2")), (0.6f + 0.2f) / 2.0f);
    EXPECT_EQ(c.mLinkCorr.at(K("A:P:L3", "A:P:W5")), 0.45f);
}

TEST_F(ConsensusTest, TrajectoryStatistics)
{
    const VGRClass c = Consensus({NetA(), NetB()});
    // The inputs are {1, 5, 1} and {0, 4, 2}. The result takes the smaller first value, the larger
    // second value and the smaller third value.
    EXPECT_EQ(c.mTrjStatsRange.at("Links"), (std::vector<float>{0.0f, 5.0f, 1.0f}));
    EXPECT_EQ(c.mTrjStatsSingle.at("Links").at(3.0f), 20.0f);  // one input's only
    // (60 + 100) / 2. As with link forces, the divisor is the number of inputs, which is why the
    // value 40 found in a only becomes 20 above.
    EXPECT_EQ(c.mTrjStatsSingle.at("Links").at(4.0f), 80.0f);
    // Lists are merged in the order in which entries are first seen, without repeats: a brings
    // Links, then b adds Hubs and its own Links is skipped.
    EXPECT_EQ(c.mTrjStatsLigStat.at("A:P:?9"), (std::vector<std::string>{"A:P:?9Links", "A:P:?9Hubs"}));
}

// A:P:W5 is in one of the two inputs, so its node rows, its link to S4 and its correlation with L3
// must all go. That leaves 4 of the 5 links.
TEST_F(ConsensusTest, SharedNodesDropNodesOfSomeInputs)
{
    const VGRClass c = Consensus({NetA(), NetB()}, "avgval", true);
    EXPECT_EQ(c.vsNodes, (std::vector<std::string>{"A:P:D1", "A:P:K2", "A:P:L3", "A:P:S4"}));
    EXPECT_EQ(c.mHubCons.count("A:P:W5"), 0u);
    EXPECT_EQ(c.mNodeIsHydrophobic.count("A:P:W5"), 0u);
    EXPECT_EQ(c.mNodeAttribs.at("a.pdb").count("A:P:W5"), 0u);
    EXPECT_EQ(c.mLinkForce.count(K("A:P:S4", "A:P:W5")), 0u);
    EXPECT_EQ(c.mLinkCorr.count(K("A:P:L3", "A:P:W5")), 0u);
    EXPECT_EQ(c.iNumOfLinks, 4);
    // Header, PDB texts and statistics still come from every input.
    EXPECT_FLOAT_EQ(c.fImin, 2.5f);
    EXPECT_EQ(c.mStoredPdbs.size(), 2u);
    EXPECT_EQ(c.mTrjStatsRange.at("Links"), (std::vector<float>{0.0f, 5.0f, 1.0f}));
}

// Inputs are counted by position, not by name or content. Treating equal names as one network
// would halve the consensus values and shorten the owner text.
TEST_F(ConsensusTest, TheSameInputTwiceCountsTwice)
{
    const VGRClass c = Consensus({NetA(), NetA()});
    EXPECT_EQ(c.vsNets, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(c.mLinkOwner.at(K("A:P:D1", "A:P:K2")), "a (4) a (4) ");
    EXPECT_EQ(c.mLinkCons.at(K("A:P:D1", "A:P:K2")), 100.0f);
    EXPECT_EQ(c.mHubCons.at("A:P:K2"), 100.0f);
    EXPECT_EQ(c.mNodeIsCharged.at("A:P:D1"), 2);
}

// Floats are compared exactly, so a change in the order of additions or divisions in one of the
// two implementations can show up here. Vectors also pin the order of nodes, links and networks.
// The checks do not stop at the first difference, so one run reports every field that differs.
// sFileName, sTrj, sLab and sSele are left out; the header test checks them.
void ExpectSameNetwork(const VGRClass& fast, const VGRClass& slow)
{
    EXPECT_EQ(fast.sName, slow.sName);
    EXPECT_EQ(fast.sType, slow.sType);
    EXPECT_EQ(fast.sMol, slow.sMol);
    EXPECT_EQ(fast.sSourceFile, slow.sSourceFile);
    EXPECT_EQ(fast.fImin, slow.fImin);
    EXPECT_EQ(fast.fMinFreq, slow.fMinFreq);
    EXPECT_EQ(fast.fMinCons, slow.fMinCons);
    EXPECT_EQ(fast.iNumOfFrames, slow.iNumOfFrames);
    EXPECT_EQ(fast.iNumOfNets, slow.iNumOfNets);
    EXPECT_EQ(fast.vsNets, slow.vsNets);
    EXPECT_EQ(fast.vsPdbs, slow.vsPdbs);
    EXPECT_EQ(fast.mStoredPdbs, slow.mStoredPdbs);
    EXPECT_EQ(fast.mNodeAttribs, slow.mNodeAttribs);
    EXPECT_EQ(fast.vsNodes, slow.vsNodes);
    EXPECT_EQ(fast.iNumOfNodes, slow.iNumOfNodes);
    EXPECT_EQ(fast.mNodeDegree, slow.mNodeDegree);
    EXPECT_EQ(fast.mNodeIsCharged, slow.mNodeIsCharged);
    EXPECT_EQ(fast.mNodeIsHydrophobic, slow.mNodeIsHydrophobic);
    EXPECT_EQ(fast.mNodeIsPolar, slow.mNodeIsPolar);
    EXPECT_EQ(fast.mNodeIsOther, slow.mNodeIsOther);
    EXPECT_EQ(fast.vsLinks, slow.vsLinks);
    EXPECT_EQ(fast.iNumOfLinks, slow.iNumOfLinks);
    EXPECT_EQ(fast.mLinkFreq, slow.mLinkFreq);
    EXPECT_EQ(fast.mLinkForce, slow.mLinkForce);
    EXPECT_EQ(fast.mLinkCons, slow.mLinkCons);
    EXPECT_EQ(fast.mLinkOwner, slow.mLinkOwner);
    EXPECT_EQ(fast.mLinkCorr, slow.mLinkCorr);
    EXPECT_EQ(fast.mHubFreq, slow.mHubFreq);
    EXPECT_EQ(fast.mHubCons, slow.mHubCons);
    EXPECT_EQ(fast.mHubOwner, slow.mHubOwner);
    EXPECT_EQ(fast.vsHubs, slow.vsHubs);
    EXPECT_EQ(fast.iTrjStatsSampling, slow.iTrjStatsSampling);
    EXPECT_EQ(fast.mTrjStatsRange, slow.mTrjStatsRange);
    EXPECT_EQ(fast.mTrjStatsSingle, slow.mTrjStatsSingle);
    EXPECT_EQ(fast.mTrjStatsPair, slow.mTrjStatsPair);
    EXPECT_EQ(fast.mTrjStatsLigStat, slow.mTrjStatsLigStat);
}

TEST_F(ConsensusTest, FastAccumulatorEqualsTheLiteralStepsOnRandomInputs)
{
    // Each seed fixes the whole case, so a failure can be repeated from the seed in the trace.
    for (unsigned seed = 0; seed < 300; ++seed) {
        std::mt19937 rng(seed);
        // Pools have 4 to 23 ids and there are 2 to 5 networks, before the repeated one. Small
        // pools make the networks share many nodes and links.
        const int poolSize = 4 + static_cast<int>(rng() % 20);
        const std::vector<std::string> pool = randnet::NodePool(rng, poolSize);
        const int n = 2 + static_cast<int>(rng() % 4);
        std::vector<VGRClass> inputs;
        for (int i = 0; i < n; ++i) inputs.push_back(randnet::Network(rng, pool, i));
        if (seed % 7 == 0) inputs.push_back(inputs[0]);  // a file named twice
        ConsensusSettings settings;
        // The choices depend on the seed modulo 7, 3 and 2, which have no common factor, so any 42
        // seeds in a row cover all their combinations.
        settings.fCorrFloor = seed % 3 == 0 ? 0.25f : 0.0f;
        // The accumulator gets its floor through settings and the literal steps read it from the
        // environment. Both must hold the same value, or the correlations would differ for no real
        // reason.
        vgrenv.fCorrFloor = settings.fCorrFloor;  // the floor of the literal steps
        const std::string mode = seed % 2 == 0 ? "avgval" : "avglnk";
        for (bool shared : {false, true}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (shared ? " shared" : ""));
            ExpectSameNetwork(Consensus(inputs, mode, shared, settings), literal::Consensus("c", inputs, mode, shared));
        }
        // Stops after the first failing seed, once both shared modes have run, to keep the output
        // readable.
        if (HasFailure()) break;
    }
}

// ---- The file run ----

class ConsensusFiles : public ConsensusTest {
protected:
    void SetUp() override
    {
        // The base class sets the environment defaults, so it has to run before the output format
        // is chosen.
        ConsensusTest::SetUp();
        vgrenv.sOutFormat = "txt";
        Save(NetA(), "a.vgr");
        Save(NetB(), "b.vgr");
    }
    // Takes the network by value, because the file name, the compressed texts and the counts are
    // filled in on the copy just for saving.
    void Save(VGRClass net, const std::string& name)
    {
        net.sFileName = dir.file(name);
        // The builders above keep structure texts as plain strings; they are wrapped as small PDB
        // texts and compressed before they are written.
        for (auto& [pdb, text] : net.mStoredPdbs) text = CompressString("ATOM " + text + "\nEND\n");
        net.iNumOfNets = 1;
        net.iNumOfFrames = 1;
        net.iNumOfNodes = static_cast<int>(net.vsNodes.size());
        net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
        // In a single network a hub is present in all of its inputs, hence 100.
        for (const std::string& node : net.vsHubs) net.mHubCons[node] = 100.0f;
        SaveNetwork(net, vgrenv.sOutFormat, 1);
    }
    std::vector<std::string> Inputs() const { return {dir.file("a.vgr"), dir.file("b.vgr")}; }

    // googletest builds a new fixture object for each test, so each test has its own directory
    // object and its own a.vgr and b.vgr.
    tvtest::TempDir dir;
};

TEST_F(ConsensusFiles, SavesTheNetworkAndTheInfoLines)
{
    ConsensusSettings settings;
    settings.bInfoFile = true;
    // The name is passed without an extension: the run adds .vgr for the network and _cons.info
    // for the info lines. The list after the inputs has one label file per input, empty here.
    CalcConsensusNetwork(dir.file("c"), Inputs(), {"", ""}, "avgval", false, settings);
    VGRClass back;
    LoadNetwork(back, dir.file("c.vgr"), {"no", true, "", "", 0.0f, 0.0f});
    EXPECT_EQ(back.sName, dir.file("c"));
    EXPECT_EQ(back.sType, "CNS");
    EXPECT_EQ(back.iNumOfFrames, 2);
    EXPECT_FLOAT_EQ(back.fImin, 2.5f);
    // One line per input, in input order and numbered from 1: the file path, then the name and
    // sMol stored in that network.
    EXPECT_EQ(tvtest::ReadAll(dir.file("c_cons.info")),
              "Net1 " + dir.file("a.vgr") + " a a.pdb\nNet2 " + dir.file("b.vgr") + " b b.pdb\n");
}

TEST_F(ConsensusFiles, NoInfoFileWithoutTheFlag)
{
    CalcConsensusNetwork(dir.file("c"), Inputs(), {"", ""}, "avgval", false, {});
    EXPECT_TRUE(std::filesystem::exists(dir.file("c.vgr")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("c_cons.info")));
}

TEST_F(ConsensusFiles, FailuresNameTheFileAndWriteNoNetwork)
{
    struct Case {
        std::string name;
        std::vector<std::string> inputs;
        bool info;
        std::string message;
    };
    const std::string missing = dir.file("missing.vgr");
    const std::string noDir = dir.file("nodir/c");
    // The last two cases differ only in the info flag, but the message changes from the network
    // file to the info file. The info file is therefore opened before the network is written.
    const Case cases[] = {
        {dir.file("c"), {dir.file("a.vgr"), missing}, false,
         "unable to open vgr file: " + missing + ": No such file or directory"},
        {noDir, Inputs(), false, "error: unable to write file: " + noDir + ".vgr: No such file or directory"},
        {noDir, Inputs(), true, "unable to open text file: " + noDir + "_cons.info: No such file or directory"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.message);
        ConsensusSettings settings;
        settings.bInfoFile = t.info;
        tvtest::ExpectFatal([&] { CalcConsensusNetwork(t.name, t.inputs, {"", ""}, "avgval", false, settings); },
                            t.message);
        EXPECT_FALSE(std::filesystem::exists(t.name + ".vgr"));
    }
}

TEST_F(ConsensusFiles, AnExistingConsensusSurvivesAFailedRun)
{
    CalcConsensusNetwork(dir.file("c"), Inputs(), {"", ""}, "avgval", false, {});
    const std::string before = tvtest::ReadAll(dir.file("c.vgr"));
    // The first input loads and the second does not exist, so the run fails midway. The output
    // must not be opened for writing until all inputs have been read, or the earlier file would be
    // cut short.
    EXPECT_THROW(CalcConsensusNetwork(dir.file("c"), {dir.file("a.vgr"), dir.file("none.vgr")}, {"", ""}, "avgval",
                                      false, {}),
                 FatalError);
    EXPECT_EQ(tvtest::ReadAll(dir.file("c.vgr")), before);
}

// ---- Options ----

TEST(ConsArgs, ValuesOfTheOptions)
{
    struct Case {
        std::vector<std::string> words;
        std::string name;
        std::vector<std::string> nets, labs;
        std::string mode;
        bool shared;
    };
    // A -vgr value is split at commas: the first part is the network, the second its label file,
    // and further parts are dropped. An empty network name is passed on as it is. -labfile
    // replaces the label file of every network, wherever it stands in the list. For -labfile,
    // -imin and -name the last one given counts. -pdb is skipped together with its value.
    const Case cases[] = {
        {{"-vgr", "a.vgr", "-vgr", "b.vgr"}, "consensus", {"a.vgr", "b.vgr"}, {"", ""}, "avgval", false},
        {{"-vgr", "a.vgr", "-vgr", "a.vgr"}, "consensus", {"a.vgr", "a.vgr"}, {"", ""}, "avgval", false},
        {{"-vgr", "a.vgr,x.lab,y.lab", "-vgr", "b.vgr,"}, "consensus", {"a.vgr", "b.vgr"}, {"x.lab", ""}, "avgval",
         false},
        {{"-vgr", ",x.lab", "-vgr", "b.vgr"}, "consensus", {"", "b.vgr"}, {"x.lab", ""}, "avgval", false},
        {{"-vgr", "a.vgr,x.lab", "-vgr", "b.vgr", "-labfile", "z.lab"}, "consensus", {"a.vgr", "b.vgr"},
         {"z.lab", "z.lab"}, "avgval", false},
        {{"-labfile", "y.lab", "-labfile", "z.lab", "-vgr", "a.vgr,x.lab", "-vgr", "b.vgr"}, "consensus",
         {"a.vgr", "b.vgr"}, {"z.lab", "z.lab"}, "avgval", false},
        {{"-vgr", "a.vgr", "-vgr", "b.vgr", "-imin", "avglnk", "-imin", "avgval"}, "consensus", {"a.vgr", "b.vgr"},
         {"", ""}, "avgval", false},
        {{"-vgr", "a.vgr", "-vgr", "b.vgr", "-sharednodes", "true", "-name", "x", "-name", "y"}, "y",
         {"a.vgr", "b.vgr"}, {"", ""}, "avgval", true},
        {{"-vgr", "a.vgr", "-pdb", "x.pdb", "-vgr", "b.vgr", "-sharednodes", "no", "-imin", "avglnk"}, "consensus",
         {"a.vgr", "b.vgr"}, {"", ""}, "avglnk", false},
    };
    for (const Case& t : cases) {
        const ConsArgs a = ParseConsArgs(t.words);
        EXPECT_EQ(a.sConsName, t.name);
        EXPECT_EQ(a.vsNetFiles, t.nets);
        EXPECT_EQ(a.vsLabFiles, t.labs);
        EXPECT_EQ(a.sIminMode, t.mode);
        EXPECT_EQ(a.bSharedNodes, t.shared);
    }
}

TEST(ConsArgs, ErrorsInTheirOrder)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // The -imin value is checked before the number of networks: a bad value with no -vgr at all
    // reports the value. Values are case-sensitive, and with a repeated -imin the last one is
    // judged. The option number in the last message counts from 0, so b.vgr behind -imin and foo
    // is #2.
    const Case cases[] = {
        {{}, "error: -cons command needs at very least 2 .vgr files selected with the -vgr option, 0 passed"},
        {{"-vgr", "a.vgr"}, "error: -cons command needs at very least 2 .vgr files selected with the -vgr option, 1 passed"},
        {{"-imin", "foo"}, "error: invalid values passed to -imin option; ``foo''; valid values are: avgval (default), avglnk"},
        {{"-vgr", "a.vgr", "-vgr", "b.vgr", "-imin", "avgval", "-imin", "AVGLNK"},
         "error: invalid values passed to -imin option; ``AVGLNK''; valid values are: avgval (default), avglnk"},
        {{"-sharednodes", "1", "-imin", "x"},
         "error: invalid values passed to -sharednodes option; ``1''; valid values are: no (default), yes"},
        // The whole list is scanned before any value is looked at.
        {{"-imin", "foo", "b.vgr"}, "error: invalid option #2 ``b.vgr''"},
    };
    for (const Case& t : cases) tvtest::ExpectFatal([&] { ParseConsArgs(t.words); }, t.message);
}

}  // namespace
