// Perturbation values of hubs and links, and their distribution and surface
// writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "support/run_binary.h"
#include "trjplots/scratch_cwd.h"
#include "trjplots/perturbations.h"
#include "util/error.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace fs = std::filesystem;

namespace {

using PertFiles = tvtest::ScratchCwdTest;

// Standard error without the lines of pictures that could not be drawn.
std::string WithoutDrawWarnings(const std::string& err)
{
    std::string out;
    std::size_t at = 0;
    while (at < err.size()) {
        // find returns npos when the last line has no newline; the minimum then ends that line at
        // the end of the text.
        const std::size_t end = std::min(err.find('\n', at), err.size());
        // The + 1 keeps the newline with its line, so the lines that stay join up unchanged. For a
        // last line without one, substr stops at the end of the text.
        const std::string line = err.substr(at, end - at + 1);
        if (line.rfind("warning: unable to draw ", 0) != 0) out += line;
        at = end + 1;
    }
    return out;
}

// Builds the expected file from its percentages: entry k becomes the row of bin k * 10, so eleven
// entries give the rows 0 to 100. A "25" as second entry gives the row "10,25".
std::string PertTable(const std::vector<std::string>& pcn)
{
    std::string out = "Pert,Pcn\n";
    for (std::size_t k = 0; k < pcn.size(); ++k) out += std::to_string(k * 10) + "," + pcn[k] + "\n";
    return out;
}

}  // namespace

TEST_F(PertFiles, DistributionOfFourValues)
{
    // 12 rounds to bin 10, 18 to 20 and 33 to 30. 250 lies beyond the last row but still counts in
    // the whole of four items, so the filled rows hold 25 each and sum to 75, not 100.
    WritePertDist("p_dist.csv", "p_dist.png", "Hubs Freq Perturbation", "%",
                  {{"a", 12.0f}, {"b", 18.0f}, {"c", 33.0f}, {"d", 250.0f}});
    EXPECT_EQ(Read("p_dist.csv"), PertTable({"0", "25", "25", "25", "0", "0", "0", "0", "0", "0", "0"}));
}

TEST_F(PertFiles, DistributionBinsOfSingleValues)
{
    // A bin takes values from 5 below it up to, but not including, 5 above it: 94.9 goes to 90 and
    // 95 to 100. The lowest edge differs: -4.9 still goes to 0, but -5 is in no row, as a half
    // rounded away from zero gives bin -10.
    struct Case {
        float value;
        int bin;  // -1: in no written row
    } cases[] = {{4.9f, 0},   {-4.9f, 0},  {0.0f, 0},    {5.0f, 10},  {94.9f, 90},
                 {95.0f, 100}, {104.9f, 100}, {105.0f, -1}, {-5.0f, -1}, {14.99f, 10}};
    for (const Case& c : cases) {
        WritePertDist("one.csv", "one.png", "x", "%", {{"item", c.value}});
        // A single item is the whole, so its row must hold 100. For bin -1 all eleven rows stay 0:
        // no other row may take the item in.
        std::vector<std::string> pcn(11, "0");
        if (c.bin >= 0) pcn[static_cast<std::size_t>(c.bin / 10)] = "100";
        EXPECT_EQ(Read("one.csv"), PertTable(pcn)) << c.value;
    }
}

TEST_F(PertFiles, DistributionOfNothingIsZeroEverywhere)
{
    WritePertDist("none.csv", "none.png", "x", "%", {});
    EXPECT_EQ(Read("none.csv"), PertTable(std::vector<std::string>(11, "0")));
}

TEST_F(PertFiles, DistributionFileThatCannotBeWritten)
{
    // A directory under the output's name makes opening it for writing fail, whatever rights the
    // user running the test has.
    fs::create_directory(dir_.file("taken.csv"));
    try {
        WritePertDist("taken.csv", "taken.png", "x", "%", {{"a", 1.0f}});
        ADD_FAILURE() << "no error";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "unable to write file: taken.csv: Is a directory");
    }
}

TEST_F(PertFiles, SurfaceCountsSkippedItemsInTheWhole)
{
    testing::internal::CaptureStderr();
    // h4 has a y value but no x value. The other three meet in the one cell at (20, 5) with 100 /
    // 4 each, so it holds 75.
    CalcAndPlotSurf("s.dat", "s.png", "s_info.dat", "Hubs Freq Perturbation", "External Values", "%",
                    {"h1", "h2", "h3", "h4"}, {{"h1", 20.0f}, {"h2", 20.0f}, {"h3", 20.0f}},
                    {{"h1", 5.0f}, {"h2", 5.0f}, {"h3", 5.0f}, {"h4", 5.0f}}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Read("s.dat"), "1 20 \n5 75 \n");
    // The first 44 characters are the header and the leading six fields of the first basin. What
    // follows them is not compared.
    EXPECT_EQ(Read("s_info.dat").substr(0, 44), "Basin,MinX,MaxX,MinY,MaxY,Pop\n1,20,20,5,5,75");
    const auto beg = err.find("BEG s.dat\n");
    const auto warn = err.find("CalcAndPlotSurf: warning, x data does not have a value for item h4; skipping\n");
    const auto end = err.find("END s.dat\n");
    ASSERT_NE(beg, std::string::npos) << err;
    ASSERT_NE(warn, std::string::npos) << err;
    ASSERT_NE(end, std::string::npos) << err;
    EXPECT_LT(beg, warn);
    EXPECT_LT(warn, end);
}

TEST_F(PertFiles, SurfaceGridStepsByOneUpToTheLargestValue)
{
    testing::internal::CaptureStderr();
    // "gone" is listed twice and has neither an x nor a y value. Each listing counts among the
    // five items and brings its own warning, and the missing x value alone is reported, since the
    // item is skipped there.
    CalcAndPlotSurf("g.dat", "g.png", "g_info.dat", "x", "y", "%", {"a", "b", "c", "gone", "gone"},
                    {{"a", 0.0f}, {"b", 2.0f}, {"c", 2.0f}}, {{"a", 1.0f}, {"b", 3.0f}, {"c", 1.0f}}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    // Five items: each counted one is 20 %; the largest values have their cells.
    EXPECT_EQ(Read("g.dat"), "3 0 1 2 \n1 20 0 20 \n2 0 0 0 \n3 0 0 20 \n");
    const std::string xWarn = "CalcAndPlotSurf: warning, x data does not have a value for item gone; skipping\n";
    EXPECT_EQ(WithoutDrawWarnings(err), "BEG g.dat\n" + xWarn + xWarn + "END g.dat\n");

    testing::internal::CaptureStderr();
    // b has an x value only and is skipped, yet column 1 is there: the axis comes from the x
    // values given, not from the items counted. a is one of two items and gives 50. The leading 1
    // in the file is the number of rows, not of columns.
    CalcAndPlotSurf("y.dat", "y.png", "y_info.dat", "x", "y", "%", {"a", "b"}, {{"a", 0.0f}, {"b", 1.0f}},
                    {{"a", 1.0f}}, false);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "CalcAndPlotSurf: warning, y data does not have a value for item b; skipping\n"),
              std::string::npos);
    EXPECT_EQ(Read("y.dat"), "1 0 1 \n1 50 0 \n");
}

TEST_F(PertFiles, SurfaceOfNothingHasNoCells)
{
    testing::internal::CaptureStderr();
    CalcAndPlotSurf("e.dat", "e.png", "e_info.dat", "x", "y", "%", {}, {}, {}, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Read("e.dat"), "0 \n");
    EXPECT_FALSE(Exists("e_info.dat"));
    EXPECT_NE(err.find("warning: the surface e.dat has no cell"), std::string::npos) << err;

    // Items without values in empty maps: warnings, no division by zero.
    testing::internal::CaptureStderr();
    CalcAndPlotSurf("w.dat", "w.png", "w_info.dat", "x", "y", "%", {"a"}, {}, {{"a", 1.0f}}, false);
    testing::internal::GetCapturedStderr();
    // The y value of a still makes a row, but without x values there are no columns, so the row
    // holds just its bin.
    EXPECT_EQ(Read("w.dat"), "1 \n1 \n");
}

namespace {

// A network with the given hubs (id, frequency), selected links (key,
// frequency) and degrees.
VGRClass PertNet(const std::vector<std::pair<std::string, float>>& hubs,
                 const std::vector<std::pair<std::string, float>>& links, const std::map<std::string, int>& degrees)
{
    VGRClass net;
    for (const auto& [hub, freq] : hubs) {
        net.vsHubs.push_back(hub);
        net.mHubFreq[hub] = freq;
    }
    for (const auto& [link, freq] : links) {
        net.vsSeleLinks.push_back(link);
        net.vsLinks.push_back(link);
        net.mLinkFreq[link] = freq;
    }
    // The degrees are taken as given and not counted from the links, so a test can let the two
    // differ.
    net.mNodeDegree = degrees;
    return net;
}

}  // namespace

TEST(Perturbations, FrequencyLossOfHubsAndLinks)
{
    const std::string ab = MakeLinkKey("A", "B"), ac = MakeLinkKey("A", "C"), bc = MakeLinkKey("B", "C"),
                      cd = MakeLinkKey("C", "D"), ce = MakeLinkKey("C", "E");
    // C has four links here but a stored degree of 5, so its share below shows that the division
    // uses the stored degree.
    const VGRClass net = PertNet({{"A", 80}, {"B", 60}, {"C", 80}}, {{ab, 50}, {ac, 40}, {bc, 30}, {cd, 20}, {ce, 10}},
                                 {{"A", 2}, {"B", 2}, {"C", 5}});
    // C is no hub of the compared network; cd is not selected there but
    // keeps its stored frequency.
    VGRClass cmp = PertNet({{"A", 60}, {"B", 80}}, {{ab, 25}, {ac, 40}, {bc, 31}, {ce, 5}}, {});
    cmp.mHubFreq["C"] = 90;
    cmp.mLinkFreq[cd] = 20;

    std::vector<std::string> hubLinks;
    // With a place to store them, the call finds the hub links itself among the given links; the
    // empty list before it is not the one used.
    const PertMaps maps = CalcScopePerturbations(net, cmp, net.vsHubs, net.vsSeleLinks, {}, &hubLinks);
    // A loses 20 of 80, which is 25 %. B rises from 60 to 80, and a gain counts as 0. C is missing
    // from the compared hub list, so its stored 90 is ignored and the loss is 100.
    EXPECT_EQ(maps.mHubsFreqPert, (std::map<std::string, float>{{"A", 25}, {"B", 0}, {"C", 100}}));
    // ab loses 25 of 50 and ce 5 of 10. bc rises by 1 and gives 0. cd has the same frequency in
    // both networks but is not selected in cmp, so it counts as lost entirely.
    EXPECT_EQ(maps.mLinksFreqPert, (std::map<std::string, float>{{ab, 50}, {ac, 0}, {bc, 0}, {cd, 100}, {ce, 50}}));
    EXPECT_EQ(hubLinks, net.vsSeleLinks);  // every link touches a hub
    EXPECT_EQ(maps.mHLinksFreqPert, maps.mLinksFreqPert);
    // A: ab drops (1 of 2). B: ab drops (1 of 2). C: cd and ce drop (2 of 5).
    EXPECT_EQ(maps.mHubHLinksPert, (std::map<std::string, float>{{"A", 50}, {"B", 50}, {"C", 40}}));
}

TEST(Perturbations, HubLinksOfTheWholeNetworkAndHubsWithoutDegree)
{
    const std::string xy = MakeLinkKey("X", "Y"), hx = MakeLinkKey("H", "X");
    const VGRClass net = PertNet({{"H", 100}, {"L", 50}}, {{xy, 100}, {hx, 100}}, {{"H", 1}});
    const VGRClass cmp = PertNet({}, {}, {});
    std::vector<std::string> hubLinks;
    const PertMaps maps = CalcScopePerturbations(net, cmp, net.vsHubs, net.vsSeleLinks, {}, &hubLinks);
    EXPECT_EQ(hubLinks, std::vector<std::string>{hx});
    EXPECT_EQ(maps.mHLinksFreqPert, (std::map<std::string, float>{{hx, 100}}));
    // L has no selected link: 0, not 0 / 0.
    EXPECT_EQ(maps.mHubHLinksPert, (std::map<std::string, float>{{"H", 100}, {"L", 0}}));

    // A node scope counts only the hub links it is given.
    const PertMaps scope = CalcScopePerturbations(net, cmp, {"H"}, {hx}, {}, nullptr);
    // hx touches H and drops, but the given list of hub links is empty and the null pointer means
    // that none are searched for. H keeps its entry with 0, and hx still appears among the plain
    // links.
    EXPECT_EQ(scope.mHubHLinksPert, (std::map<std::string, float>{{"H", 0}}));
    EXPECT_TRUE(scope.mHLinksFreqPert.empty());
    EXPECT_EQ(scope.mLinksFreqPert, (std::map<std::string, float>{{hx, 100}}));

    // No hubs at all: empty hub maps.
    const PertMaps none = CalcScopePerturbations(cmp, cmp, {}, {}, {}, &hubLinks);
    EXPECT_TRUE(none.mHubsFreqPert.empty());
    EXPECT_TRUE(none.mHubHLinksPert.empty());
}

namespace {

// Four nodes D10 - K11 - ?12 - L13 in a chain, K11 the hub; ?12 is no
// standard residue.
VGRClass ChainNet()
{
    VGRClass net;
    net.sMol = "m.pdb";
    net.vsNodes = {"A:P:D10", "A:P:K11", "A:P:?12", "A:P:L13"};
    const char* codes[] = {"D", "K", "?", "L"};
    for (std::size_t i = 0; i < 4; ++i) net.mNodeAttribs["m.pdb"][net.vsNodes[i]]["mol1"] = codes[i];
    const std::string dk = MakeLinkKey("A:P:D10", "A:P:K11"), kq = MakeLinkKey("A:P:K11", "A:P:?12"),
                      ql = MakeLinkKey("A:P:?12", "A:P:L13");
    net.vsLinks = net.vsSeleLinks = {dk, kq, ql};
    net.mLinkFreq = {{dk, 100}, {kq, 50}, {ql, 80}};
    net.vsHubs = {"A:P:K11"};
    net.mHubFreq = {{"A:P:K11", 100}};
    net.mNodeDegree = {{"A:P:D10", 1}, {"A:P:K11", 2}, {"A:P:?12", 2}, {"A:P:L13", 1}};
    return net;
}

}  // namespace

TEST_F(PertFiles, WholeNetworkAndNodeScopes)
{
    VGRClass net = ChainNet();
    VGRClass cmp = ChainNet();
    cmp.mHubFreq["A:P:K11"] = 50;
    // The link is the last one ChainNet lists. Its frequency of 80 stays in the map, so the loss
    // of 100 comes from the missing selection alone.
    cmp.vsSeleLinks.pop_back();  // ?12-L13 is no selected link there
    cmp.mLinkFreq[MakeLinkKey("A:P:K11", "A:P:?12")] = 25;
    tvtest::WriteAll("vals.txt", "# node value\nA:P:D10 2\nA:P:?12 4\n");
    testing::internal::CaptureStderr();
    CalcPerturbations("pert", "vals.txt", net, cmp, false);
    testing::internal::GetCapturedStderr();

    // The file gives D10 a 2 and K11 nothing, which counts as 0, so half the sum of the two ends
    // is 1. Both links of ?12, which has 4, get 2 in the same way.
    EXPECT_EQ(net.mLinkOutVal.at(MakeLinkKey("A:P:D10", "A:P:K11")), 1.0f);
    EXPECT_EQ(net.mNodeOutVal.at("A:P:K11"), 0.0f);
    std::vector<std::string> hub(11, "0");
    hub[5] = "100";
    EXPECT_EQ(Read("pert_hubsfreqpert_dist.csv"), PertTable(hub));   // 50
    EXPECT_EQ(Read("pert_hubhlinkspert_dist.csv"), PertTable(hub));  // 1 of 2 links drops
    // Links 0, 50 and 100 against their external values 1, 2 and 2.
    const std::vector<std::string> rows = Split(Read("pert_linksfreqpert_vs_outval_surf.dat"), "\n");
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::string> head = Split(rows[0], "");
    // The row count comes first and then the 101 bins from 0 to 100, so the cell of perturbation p
    // is at index p + 1.
    ASSERT_EQ(head.size(), 102u);
    EXPECT_EQ(head[0], "2");
    EXPECT_EQ(head[101], "100");
    const std::vector<std::string> one = Split(rows[1], ""), two = Split(rows[2], "");
    EXPECT_EQ(one[0], "1");
    // Each of the three links weighs 100 / 3. D10-K11 loses nothing and has the value 1; K11-?12
    // loses 50 and ?12-L13 loses 100, both in the row of 2.
    EXPECT_EQ(one[1], "33.3333");
    EXPECT_EQ(two[51], "33.3333");
    EXPECT_EQ(two[101], "33.3333");

    // The node scope of ?12 reaches K11, L13 and D10: the same hub values.
    const std::string node = "pert_A:P:?12";
    EXPECT_EQ(Read(node + "_hubhlinkspert_dist.csv"), PertTable(hub));
    for (const char* kind : {"_hubsfreqpert", "_hubhlinkspert", "_hlinksfreqpert", "_linksfreqpert"}) {
        for (const std::string& prefix : {std::string("pert"), node}) {
            EXPECT_TRUE(Exists(prefix + kind + "_dist.csv")) << prefix << kind;
            EXPECT_TRUE(Exists(prefix + kind + "_vs_outval_surf.dat")) << prefix << kind;
            EXPECT_TRUE(Exists(prefix + kind + "_vs_outval_surf_info.dat")) << prefix << kind;
        }
    }
    EXPECT_FALSE(Exists("pert_A:P:D10_hubsfreqpert_dist.csv"));
}

TEST_F(PertFiles, NetworkWithoutHubsOrLinks)
{
    // One node and nothing else: the files of the network and of the node must still be written,
    // with zero rows and with surfaces that have no cells.
    VGRClass net;
    net.sMol = "m.pdb";
    net.vsNodes = {"A:P:?1"};
    net.mNodeAttribs["m.pdb"]["A:P:?1"]["mol1"] = "?";
    const VGRClass cmp;
    tvtest::WriteAll("vals.txt", "A:P:?1 3\n");
    testing::internal::CaptureStderr();
    CalcPerturbations("none", "vals.txt", net, cmp, false);
    testing::internal::GetCapturedStderr();
    for (const std::string& prefix : {std::string("none"), std::string("none_A:P:?1")}) {
        EXPECT_EQ(Read(prefix + "_hubsfreqpert_dist.csv"), PertTable(std::vector<std::string>(11, "0")));
        EXPECT_EQ(Read(prefix + "_linksfreqpert_vs_outval_surf.dat"), "0 \n");
    }
}

namespace {

// Steps A to D as written, with linear list searches.
PertMaps LiteralScope(const VGRClass& net, const VGRClass& cmp, const std::vector<std::string>& hubs,
                      const std::vector<std::string>& links, std::vector<std::string> hubLinks, bool wholeNetwork)
{
    auto freq = [](const std::map<std::string, float>& m, const std::string& k) {
        return m.count(k) != 0 ? m.at(k) : 0.0f;
    };
    // A gain or no change gives 0. For frequencies that are not negative, f1 > f2 also means that
    // f1 is above 0, so the division is defined.
    auto loss = [](float f1, float f2) { return f1 > f2 ? (f1 - f2) / f1 * 100.0f : 0.0f; };
    // The list decides, not the map: a frequency stored for a node that is no hub of cmp counts as
    // 0. Links follow the same rule with the selected links.
    auto hubF2 = [&](const std::string& h) { return VecContains(cmp.vsHubs, h) ? freq(cmp.mHubFreq, h) : 0.0f; };
    auto linkF2 = [&](const std::string& l) {
        return VecContains(cmp.vsSeleLinks, l) ? freq(cmp.mLinkFreq, l) : 0.0f;
    };
    PertMaps maps;
    for (const auto& h : hubs) {
        maps.mHubHLinksPert[h] = 0;
        maps.mHubsFreqPert[h] = loss(freq(net.mHubFreq, h), hubF2(h));
    }
    // For the whole network the hub links are rebuilt from links, and a link between two hubs
    // enters once. Otherwise the given list is used as it is.
    if (wholeNetwork) hubLinks.clear();
    for (const auto& l : links) {
        maps.mLinksFreqPert[l] = loss(freq(net.mLinkFreq, l), linkF2(l));
        const auto ends = SplitLink(l);
        if (wholeNetwork && (VecContains(net.vsHubs, ends[0]) || VecContains(net.vsHubs, ends[1])))
            hubLinks.push_back(l);
    }
    for (const auto& l : hubLinks) {
        const float f1 = freq(net.mLinkFreq, l), f2 = linkF2(l);
        // The drop is counted once for each end that is a hub, whatever its size; only the last
        // loop turns counts into shares of the degree.
        if (f1 > f2)
            for (const auto& end : SplitLink(l))
                if (VecContains(net.vsHubs, end)) maps.mHubHLinksPert[end] += 1;
        maps.mHLinksFreqPert[l] = loss(f1, f2);
    }
    for (const auto& h : hubs) {
        const float degree = net.mNodeDegree.count(h) != 0 ? float(net.mNodeDegree.at(h)) : 0.0f;
        maps.mHubHLinksPert[h] = degree > 0 ? maps.mHubHLinksPert[h] / degree * 100.0f : 0.0f;
    }
    return maps;
}

}  // namespace

TEST(Perturbations, EqualTheListSearchesOnRandomNetworks)
{
    // The fixed seed and the plain rng() % n draws give the same networks on every run and with
    // every standard library.
    std::mt19937 rng(13);
    for (int round = 0; round < 100; ++round) {
        const int numNodes = 3 + int(rng() % 12);
        auto node = [](int i) { return "A:P:N" + std::to_string(i); };
        auto randomNet = [&]() {
            VGRClass net;
            for (int i = 0; i < numNodes; ++i) {
                if (rng() % 3 == 0) {
                    net.vsHubs.push_back(node(i));
                    net.mHubFreq[node(i)] = float(rng() % 11) * 10.0f;
                }
            }
            for (int i = 0; i < numNodes; ++i)
                for (int j = i + 1; j < numNodes; ++j)
                    if (rng() % 3 == 0) {
                        const std::string key = MakeLinkKey(node(i), node(j));
                        net.mLinkFreq[key] = float(rng() % 101);
                        // About a quarter of the links keep a frequency without being selected,
                        // which exercises the rule that such links count as 0 in cmp. Degrees
                        // count selected links only.
                        if (rng() % 4 != 0) {
                            net.vsSeleLinks.push_back(key);
                            ++net.mNodeDegree[node(i)];
                            ++net.mNodeDegree[node(j)];
                        }
                    }
            return net;
        };
        const VGRClass net = randomNet();
        const VGRClass cmp = randomNet();
        std::vector<std::string> hubLinks;
        const PertMaps fast = CalcScopePerturbations(net, cmp, net.vsHubs, net.vsSeleLinks, {}, &hubLinks);
        const PertMaps literal = LiteralScope(net, cmp, net.vsHubs, net.vsSeleLinks, {}, true);
        ASSERT_EQ(fast.mHubsFreqPert, literal.mHubsFreqPert) << round;
        ASSERT_EQ(fast.mHubHLinksPert, literal.mHubHLinksPert) << round;
        ASSERT_EQ(fast.mHLinksFreqPert, literal.mHLinksFreqPert) << round;
        ASSERT_EQ(fast.mLinksFreqPert, literal.mLinksFreqPert) << round;
        // A scope of some hubs and links with their hub links given.
        std::vector<std::string> someHubs, someLinks, someHubLinks;
        for (const auto& h : net.vsHubs)
            if (rng() % 2 == 0) someHubs.push_back(h);
        // Hub links are drawn independently of the links below, so a scope may hold a hub link
        // that is not among its links.
        for (const auto& l : hubLinks)
            if (rng() % 2 == 0) someHubLinks.push_back(l);
        for (const auto& l : net.vsSeleLinks)
            if (rng() % 2 == 0) someLinks.push_back(l);
        const PertMaps part = CalcScopePerturbations(net, cmp, someHubs, someLinks, someHubLinks, nullptr);
        const PertMaps partLiteral = LiteralScope(net, cmp, someHubs, someLinks, someHubLinks, false);
        ASSERT_EQ(part.mHubHLinksPert, partLiteral.mHubHLinksPert) << round;
        ASSERT_EQ(part.mHLinksFreqPert, partLiteral.mHLinksFreqPert) << round;
        ASSERT_EQ(part.mLinksFreqPert, partLiteral.mLinksFreqPert) << round;
    }
}
