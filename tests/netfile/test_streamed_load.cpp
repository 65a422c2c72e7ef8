// The streamed loads and saves of the network file: the correlation pairs are
// handed on (or taken in) one by one while the rest of the network comes out
// as the whole load and save make it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "netfile/binnet.h"
#include "netfile/fdstream.h"
#include "netfile/loadparams.h"
#include "netfile/loadsteps.h"
#include "netfile/textnet.h"
#include "network/vgrclass.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "util/linkkey.h"

namespace {

using Pairs = std::vector<std::pair<std::string, float>>;

const LoadParams kPlain{"no", true, "", "", -1.0f, -1.0f};

std::string SmallText() { return tvtest::ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr"); }

Pairs PairsOf(const VGRClass& net)
{
    Pairs out;
    net.mLinkCorr.ForEachEntry([&out](const std::string& key, float v) { out.emplace_back(key, v); });
    return out;
}

// The small network with many more correlation pairs, of residues that are
// no nodes, so that the pair buffer grows several times.
VGRClass ManyPairs(int nodes)
{
    VGRClass net;
    net.Clear();
    ParseTextNetwork(net, SmallText(), "small.vgr", kPlain);
    CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::Last);
    net.mLinkCorr.ForEachEntry([&builder](const std::string& key, float v) { builder.AddKey(key, v); });
    for (int a = 0; a < nodes; ++a)
        for (int b = a + 1; b < nodes; ++b)
            builder.Add("N" + std::to_string(a), "N" + std::to_string(b), static_cast<float>(a - b) / 7.0f);
    net.mLinkCorr = builder.Finish();
    return net;
}

struct Collect : CorrPairsReceiver {
    void Begin(VGRClass& net) override
    {
        ++begun;
        nodesAtBegin = net.vsNodes;
    }
    void Pair(std::string_view key, float value) override { pairs.emplace_back(std::string(key), value); }
    int begun = 0;
    std::vector<std::string> nodesAtBegin;
    Pairs pairs;
};

// The binary file as the streamed load reads it: the stream after the magic.
bool Stream(const std::string& file, VGRClass& net, Collect& got)
{
    std::istringstream in(file.substr(5));
    return StreamBinaryNetwork(net, in, file.size(), "s.vgr", kPlain, got);
}

}  // namespace

TEST(StreamedLoad, BinaryHandsOnThePairsOfTheWholeLoadAndLoadsTheRest)
{
    // Without a structure every pair stays; with one, pairs naming no node go.
    VGRClass unmapped = ManyPairs(40);
    unmapped.vsPdbs.clear();
    struct Case {
        const char* name;
        VGRClass net;
    } cases[] = {{"no structure: every pair", std::move(unmapped)}, {"pairs of no node left out", ManyPairs(40)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EncodeBinaryNetwork(c.net);
        VGRClass whole;
        LoadBinaryNetworkBytes(whole, file, "s.vgr", kPlain);
        VGRClass streamed;
        Collect got;
        ASSERT_TRUE(Stream(file, streamed, got));
        EXPECT_EQ(got.begun, 1);
        EXPECT_EQ(got.nodesAtBegin, whole.vsNodes);
        EXPECT_EQ(got.pairs, PairsOf(whole));
        // Everything else, the members after the pairs too, as the whole load has it.
        whole.mLinkCorr.clear();
        EXPECT_EQ(NetworkToArchive(streamed), NetworkToArchive(whole));
        EXPECT_EQ(streamed.vsHubs, whole.vsHubs);
        EXPECT_EQ(streamed.iNumOfLinks, whole.iNumOfLinks);
    }
}

TEST(StreamedLoad, PairsOutOfOrderAreLeftToTheWholeLoad)
{
    VGRClass net = ManyPairs(0);
    net.vsPdbs.clear();
    const std::string sep(1, kLinkKeySep);
    struct Case {
        const char* name;
        std::vector<std::string> keys;
    } cases[] = {{"descending", {"B" + sep + "C", "A" + sep + "B"}}, {"a key twice", {"A" + sep + "B", "A" + sep + "B"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CorrPairsArchive pairs(1);
        for (const auto& k : c.keys) pairs.Add(k, 0.5f);
        const std::string file = EncodeBinaryNetwork(net, std::move(pairs), 1);
        VGRClass streamed;
        Collect got;
        EXPECT_FALSE(Stream(file, streamed, got));
        EXPECT_EQ(got.pairs.size(), 1u);
        // The whole load takes the file: it sorts, and keeps the first of a key.
        VGRClass whole;
        LoadBinaryNetworkBytes(whole, file, "s.vgr", kPlain);
        EXPECT_EQ(whole.mLinkCorr.size(), std::string(c.name) == "descending" ? 2u : 1u);
    }
}

TEST(StreamedLoad, BinaryDamageRaises)
{
    const std::string file = EncodeBinaryNetwork(ManyPairs(30));
    // Cut in the pairs, cut in the members after them (the checksum too),
    // and a byte changed near the end of the stream.
    std::string flipped = file;
    flipped[flipped.size() - 6] ^= 0x5a;
    for (const std::string& bad : {file.substr(0, file.size() / 2), file.substr(0, file.size() - 3), flipped}) {
        VGRClass streamed;
        Collect got;
        EXPECT_ANY_THROW(Stream(bad, streamed, got));
    }
}

TEST(StreamedSave, PairsTakenInOneByOneGiveTheArchiveOfTheWholeSave)
{
    for (int nodes : {0, 3, 300}) {
        SCOPED_TRACE(nodes);
        const VGRClass net = ManyPairs(nodes);
        CorrPairsArchive pairs(2);
        net.mLinkCorr.ForEachEntry([&pairs](const std::string& key, float v) { pairs.Add(key, v); });
        EXPECT_EQ(pairs.Count(), net.mLinkCorr.size());
        VGRClass without = net;
        without.mLinkCorr.clear();
        EXPECT_EQ(DecompressString(EncodeBinaryNetwork(without, std::move(pairs), 2).substr(5)),
                  NetworkToArchive(net));
    }
}

TEST(StreamedLoad, TextHandsOnTheRowsOfTheWholeLoad)
{
    const std::string text = SmallText();
    VGRClass whole;
    whole.Clear();
    ParseTextNetwork(whole, text, "t.vgr", kPlain);
    VGRClass streamed;
    streamed.Clear();
    Pairs got;
    std::istringstream in(text);
    ASSERT_TRUE(StreamTextNetwork(streamed, in, "t.vgr", kPlain,
                                  [&got](std::string_view key, float v) { got.emplace_back(std::string(key), v); }));
    EXPECT_EQ(got, PairsOf(whole));
    whole.mLinkCorr.clear();
    EXPECT_EQ(NetworkToArchive(streamed), NetworkToArchive(whole));
    EXPECT_EQ(FormatTextNetwork(streamed), FormatTextNetwork(whole));

    // Rows out of order: the whole load sorts them.
    std::string swapped = text;
    const std::string first = "A::K11         A:P:D10        0.8125         \n";
    const std::size_t at = swapped.find(first);
    ASSERT_NE(at, std::string::npos);
    swapped.erase(at, first.size());
    swapped.insert(swapped.find("END CORR"), first);
    VGRClass again;
    again.Clear();
    std::istringstream in2(swapped);
    EXPECT_FALSE(StreamTextNetwork(again, in2, "t.vgr", kPlain, [](std::string_view, float) {}));
}

TEST(NodeNameTable, HoldsWhatWasInsertedAndNothingElse)
{
    NodeNameTable table;
    EXPECT_FALSE(table.Contains("A::K11"));
    EXPECT_FALSE(table.Contains(""));
    // Enough names for the table to grow several times; each inserted twice.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 3000; ++i) table.Insert("A::K" + std::to_string(i));
    for (int i = 0; i < 3000; ++i) EXPECT_TRUE(table.Contains("A::K" + std::to_string(i))) << i;
    for (const char* absent : {"", "A::K", "A::K3000", "A::K-1", "A::K01", "B::K1", "A::K1 "})
        EXPECT_FALSE(table.Contains(absent)) << absent;
    table.Insert("");
    EXPECT_TRUE(table.Contains(""));
}

TEST(CorrPairsOfNodes, KeepsThePairsOfTwoNodes)
{
    const std::string sep(1, kLinkKeySep);
    CorrPairsOfNodes ofNodes({"A", "B", "D"});
    // In key order, as a load asks: the first end repeats, then changes.
    const std::vector<std::pair<std::string, bool>> asked = {
        {"A" + sep + "B", true}, {"A" + sep + "C", false}, {"A" + sep + "D", true},
        {"C" + sep + "D", false}, {"C" + sep + "E", false}, {"D" + sep + "D", true},
        {"D" + sep + "Z", false}, {"D", false},
    };
    for (const auto& [key, kept] : asked) EXPECT_EQ(ofNodes.Keeps(key), kept) << key;
}

// The pairs kept are those whose two ends are in the set of nodes, looked up
// literally, and a key rises when it is above the one before as strings
// compare, whatever the order of the keys: all pairs of a set of names in
// key order (the case of a network file, with runs of one first end and gaps
// where a name is no node), the same shuffled, and keys of one end, of an end
// repeated, of empty ends or of three pieces, and a key given twice.
TEST(CorrPairsOfNodes, KeepsWhatALiteralLookupOfBothEndsKeeps)
{
    std::mt19937 random(20261216);
    const std::string sep(1, kLinkKeySep);
    for (int round = 0; round < 40; ++round) {
        // Names of a few letters, so that some are prefixes of others.
        std::vector<std::string> names;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i) {
            std::string name;
            for (std::size_t n = random() % 4; n > 0; --n) name.push_back("AB:?1"[random() % 5]);
            names.push_back(name);
        }
        std::vector<std::string> nodes;
        for (const auto& name : names)
            if (random() % 3 != 0) nodes.push_back(name);
        if (round % 2 == 0 && !nodes.empty()) nodes.push_back(nodes.front());  // a node listed twice
        const std::set<std::string> literal(nodes.begin(), nodes.end());
        std::vector<std::string> keys;
        for (const auto& a : names)
            for (const auto& b : names)
                if (!(b < a)) keys.push_back(a + sep + b);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        if (round % 4 == 1) std::shuffle(keys.begin(), keys.end(), random);
        if (round % 4 == 3) {
            // Keys no writer writes, among the others.
            for (const auto& a : names) {
                keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(random() % (keys.size() + 1)), a);
                keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(random() % (keys.size() + 1)),
                            a + sep + a + sep + names[random() % names.size()]);
            }
        }
        if (round % 8 == 5 && !keys.empty()) keys.insert(keys.begin() + 1, keys.front());  // a key twice
        CorrPairsOfNodes ofNodes(nodes);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::string& key = keys[i];
            const auto [first, second] = LinkEnds(key);
            const bool kept = literal.count(std::string(first)) > 0 && literal.count(std::string(second)) > 0;
            ASSERT_EQ(ofNodes.Keeps(key), kept) << "round " << round << ": " << key;
            ASSERT_EQ(ofNodes.Rose(), i == 0 || keys[i - 1] < key) << "round " << round << ": " << key;
            ASSERT_EQ(ofNodes.LastKey(), key);
        }
    }
}

namespace {

// The text form of the lig24 network, and the same with lines among its
// PAIR rows that the whole load passes over (a comment, an empty line).
std::vector<std::pair<std::string, std::string>> PairRowTexts()
{
    VGRClass net;
    LoadBinaryNetworkBytes(net, tvtest::ReadAll(std::string(TV_TEST_DATA) + "/ligstats/lig24_base.bin"), "l.vgr",
                           kPlain);
    const std::string text = FormatTextNetwork(net);
    std::vector<std::pair<std::string, std::string>> out{{"as written", text}};
    const std::size_t row = text.find("\nPAIR ", text.find("\nPAIR ") + 1000);
    for (const char* line : {"# a comment", ""}) {
        std::string t = text;
        t.insert(row + 1, std::string(line) + "\n");
        out.emplace_back(*line ? "a comment among the rows" : "an empty line among the rows", t);
    }
    return out;
}

}  // namespace

// The streamed text load leaves the PAIR rows in the file: walked, they are
// the whole load's tables; rows that are not one run of lines leave the file
// to the whole load.
TEST(StreamedLoad, TextLeavesThePairRowsInTheFile)
{
    for (const auto& [what, text] : PairRowTexts()) {
        SCOPED_TRACE(what);
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("t.vgr"), text);
        std::uint64_t size = 0;
        const std::shared_ptr<const SharedFd> fd = OpenRegularFile(dir.file("t.vgr"), size);
        ASSERT_NE(fd, nullptr);
        FdInStream in(fd, 0);
        VGRClass streamed;
        streamed.Clear();
        const bool taken = StreamTextNetwork(streamed, in, "t.vgr", kPlain, [](std::string_view, float) {}, fd);
        EXPECT_EQ(taken, what == std::string("as written"));
        if (!taken) continue;
        VGRClass whole;
        whole.Clear();
        ParseTextNetwork(whole, text, "t.vgr", kPlain);
        ASSERT_GT(whole.mTrjStatsPair.size(), 100u);
        EXPECT_EQ(streamed.mTrjStatsPair.size(), whole.mTrjStatsPair.size());
        whole.mLinkCorr.clear();
        EXPECT_TRUE(NetworkToArchive(streamed) == NetworkToArchive(whole));
    }
}
