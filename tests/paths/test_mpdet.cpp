// Path determinants: job ranges, the choice of the combined links, the
// comparison of meta-paths, the table, and each candidate's lost links
// against a separate path run on the network without that link.
#include <gtest/gtest.h>

#include "netfile/analysis_loader.h"
#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "paths/mpdet_driver.h"
#include "paths/path_options.h"
#include "e2e/shipped_network.h"
#include "paths_fixtures.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/lists.h"
#include "util/strings.h"
#include "util/format.h"

namespace {

using pathtest::InDir;

// Ranges include both ends. The size is items / jobs rounded down, but at least 1, so 26 over 8
// gives seven ranges of 3 and a last one of 5 (21 to 25). With fewer items than jobs, 3 over 8,
// only three ranges come out, and no items give no range.
TEST(MPDetJobs, ContiguousRangesLastTakesTheRest)
{
    struct Case {
        std::int64_t items, jobs;
        std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    };
    const std::vector<Case> cases = {
        {5, 2, {{0, 1}, {2, 4}}},
        {3, 8, {{0, 0}, {1, 1}, {2, 2}}},
        {1, 1, {{0, 0}}},
        {0, 4, {}},
        {26, 8, {{0, 2}, {3, 5}, {6, 8}, {9, 11}, {12, 14}, {15, 17}, {18, 20}, {21, 25}}},
        {4, 1, {{0, 3}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::int64_t, std::int64_t>> got;
        for (const MPDetJob& j : SplitMPDetJobs(c.items, c.jobs)) got.emplace_back(j.iBeg, j.iEnd);
        EXPECT_EQ(got, c.ranges) << c.items << " over " << c.jobs;
    }
}

std::vector<MPDetResult> WithCounts(const std::vector<std::int64_t>& counts)
{
    std::vector<MPDetResult> r(counts.size());
    for (std::size_t k = 0; k < counts.size(); ++k) r[k].iNumPertLinks = counts[k];
    return r;
}

// In {3, 1, 2, 3, 0}, links 0 and 3 tie at 3 and keep index order, then comes 2. Asking for five
// returns four, because a link with a count of 0 is left out even when there is room.
TEST(MPDetCombo, LargestCountFirstIndexOrderWithinTies)
{
    using V = std::vector<std::size_t>;
    EXPECT_EQ(ChooseComboLinks(WithCounts({3, 1, 2, 3, 0}), 3), (V{0, 3, 2}));
    EXPECT_EQ(ChooseComboLinks(WithCounts({3, 1, 2, 3, 0}), 5), (V{0, 3, 2, 1}));
    EXPECT_EQ(ChooseComboLinks(WithCounts({0, 0}), 5), V{});
    EXPECT_EQ(ChooseComboLinks(WithCounts({}), 5), V{});
}

// A link is lost if the reference has it and the new meta-path doesn't; the order of the new list
// doesn't matter, and added links count in iNew but not in the score. The score is -100 times the
// lost share of the reference, and vsLost keeps the order of the reference.
TEST(MPDetCompare, LostLinksCountAndScore)
{
    const std::vector<std::string> ref = {"a", "b", "c"};
    MPDetResult same = CompareMetaPaths(ref, {"c", "b", "a"});
    EXPECT_EQ(same.iNumPertLinks, 0);
    EXPECT_EQ(same.fPertScore, 0.0f);
    EXPECT_TRUE(same.vsLost.empty());

    MPDetResult onlyAdds = CompareMetaPaths(ref, {"a", "b", "c", "d"});
    EXPECT_EQ(onlyAdds.iNumPertLinks, 0);
    EXPECT_EQ(onlyAdds.fPertScore, 0.0f);
    EXPECT_EQ(onlyAdds.iKept, 3);
    EXPECT_EQ(onlyAdds.iNew, 1);

    MPDetResult one = CompareMetaPaths(ref, {"a", "c", "d"});
    EXPECT_EQ(one.iNumPertLinks, 1);
    // Exact on purpose: 1/3 rounded to float and then multiplied by 100 gives 33.333336, while
    // 100/3 in float gives 33.333332. A change in the order of the arithmetic would show here.
    EXPECT_EQ(one.fPertScore, -33.333336f);
    EXPECT_EQ(FloatToString(one.fPertScore), "-33.3333");
    EXPECT_EQ(one.vsLost, std::vector<std::string>{"b"});
    EXPECT_EQ(one.iKept, 2);
    EXPECT_EQ(one.iNew, 1);

    MPDetResult all = CompareMetaPaths(ref, {});
    EXPECT_EQ(all.fPertScore, -100.0f);
    EXPECT_EQ(all.vsLost, ref);

    // An empty reference has nothing to lose: never a 0/0 score.
    MPDetResult none = CompareMetaPaths({}, {"a"});
    EXPECT_EQ(none.fPertScore, 0.0f);
    EXPECT_EQ(none.iNumPertLinks, 0);
}

// The second candidate lost nothing and gets no row, and N counts the printed rows only, so the
// combination is number 3. The largest count, 3, sets the number of AffectedLinks columns, and
// shorter rows are filled with "-". A combination has "-" in the columns that describe a single
// link.
TEST(MPDetTable, RowsFilledUpToTheLargestCount)
{
    VGRClass net = pathtest::LinksNet({{"A:1", "A:2"}, {"A:2", "A:3"}, {"A:3", "A:4"}});
    net.vsHubs = {"A:2"};
    net.RebuildIndexes();
    const std::string l12 = MakeLinkKey("A:1", "A:2"), l23 = MakeLinkKey("A:2", "A:3"), l34 = MakeLinkKey("A:3", "A:4");
    net.mLinkRec[l12] = 12.5f;
    net.mLinkFreq[l12] = 100.0f;
    net.mLinkForce[l12] = 9.8f;
    net.mNodeOutVal["A:1"] = 0.25f;

    MPDetOutcome o;
    o.vsCandidates = {l12, l23, l34};
    o.vCandidates = {CompareMetaPaths({l12, l23, l34}, {l23, l34}), {}, CompareMetaPaths({l12, l23, l34}, {})};
    o.vvsCombinations = {{l12, l34}};
    o.vCombinations = {CompareMetaPaths({l12, l23, l34}, {l23})};
    EXPECT_EQ(BuildMPDetTable(net, o),
              "N,Link,IsNode1Hub?,IsNode2Hub?,Node1OutVal,Node2OutVal,Freq,Force,Rec,PertScore,NumPertLinks,"
              "AffectedLinks,AffectedLinks,AffectedLinks\n"
              "1,A:1-A:2,No,Yes,0.25,-,100,9.8,12.5,-33.3333,1,A:1-A:2,-,-\n"
              "2,A:3-A:4,No,No,-,-,0,1,0,-100,3,A:1-A:2,A:2-A:3,A:3-A:4\n"
              "3,A:1-A:2 A:3-A:4,-,-,-,-,-,-,-,-66.6667,2,A:1-A:2,A:3-A:4,-\n");

    // Nothing lost anywhere: the header alone, with one affected-link column.
    MPDetOutcome quiet;
    quiet.vsCandidates = {l12};
    quiet.vCandidates = {MPDetResult{}};
    EXPECT_EQ(BuildMPDetTable(net, quiet),
              "N,Link,IsNode1Hub?,IsNode2Hub?,Node1OutVal,Node2OutVal,Freq,Force,Rec,PertScore,NumPertLinks,"
              "AffectedLinks\n");
}

// A real network cut to the links among its first kCutNodes nodes (a stretch
// of the chain with its contacts), with the reference path run of -mpdet
// done on it: big enough for many candidates and combinations, small enough
// for a path run per candidate.
constexpr std::size_t kCutNodes = 40;

struct Reference {
    VGRClass net;
    PathsFilter filter;
};

// The options are scanned from inside the load, because their defaults depend on the network being
// loaded; the callback leaves the result in scan for use afterwards. The selection is cut and both
// thresholds are set before MetaPathInMemory, so that the reference run sees the small network
// with the right limits.
Reference PrepareReference(const std::string& vgr, const std::vector<std::string>& options)
{
    Reference r;
    std::vector<std::string> words{vgr};
    words.insert(words.end(), options.begin(), options.end());
    PathsScan scan;
    LoadRequest request;
    request.applyOverrides = [&](AnalysisOptions& opts) { scan = ScanPathsOptions(words, opts); };
    LoadAnalysisNetwork(r.net, vgr, request);
    const std::vector<std::string> kept(r.net.vsNodes.begin(),
                                        r.net.vsNodes.begin() + std::min(kCutNodes, r.net.vsNodes.size()));
    std::vector<std::string> links;
    // A link stays only if both of its ends are among the kept nodes; one that leaves the stretch
    // would bring in a node from outside.
    for (const std::string& l : r.net.vsSeleLinks) {
        auto [a, b] = LinkEnds(l);
        if (VecContains(kept, std::string(a)) && VecContains(kept, std::string(b))) links.push_back(l);
    }
    r.net.vsSeleLinks = links;
    r.filter = scan.filter;
    r.net.fMinRec = scan.settings.fMinRec;
    r.net.fMinCorr = r.filter.fMinCorr;
    MetaPathInMemory(r.net, r.filter, false);
    return r;
}

// The network files are copied once for the whole suite, and the parameter sets share the
// directory. It is held by pointer so that it ends in TearDownTestSuite and not at some point
// during program exit.
class MPDetOnRealNetwork : public ::testing::TestWithParam<std::vector<std::string>> {
protected:
    static void SetUpTestSuite()
    {
        SetDefaultEnv();
        dir_ = new InDir;
        std::string why;
        ASSERT_TRUE(tvtest::CopyNetworkFiles("1a8o", dir_->Path(), &why)) << why;  // what -calc -pdb 1a8o.pdb writes
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    static InDir* dir_;
};
InDir* MPDetOnRealNetwork::dir_ = nullptr;

// For each candidate: a separate path run, with its files, on a copy of the
// network whose selection lacks the link; its meta-path is compared with the
// reference by plain scans.
TEST_P(MPDetOnRealNetwork, EveryRowMatchesASeparateRunWithoutTheLink)
{
    Reference ref = PrepareReference("1a8o.vgr", GetParam());
    const std::vector<std::string> reference = SelectMetaPathLinks(ref.net, ref.filter.sMPSelMode);
    ASSERT_FALSE(reference.empty());
    const MPDetOutcome got = RunMPDeterminants(ref.net, 4, 3, ref.filter, false);
    ASSERT_EQ(got.vsCandidates.size(), got.vCandidates.size());
    // Guards against an empty success: with few or no candidates the loop below would check next
    // to nothing.
    ASSERT_GT(got.vsCandidates.size(), 10u);
    std::int64_t perturbing = 0;
    for (std::size_t k = 0; k < got.vsCandidates.size(); ++k) {
        VGRClass without(ref.net);
        // Output names start with the base name, so the files of this run can't overwrite those of
        // the network in the shared directory.
        without.sBaseName = "oracle";
        without.vsSeleLinks.clear();
        for (const std::string& l : ref.net.vsSeleLinks)
            if (l != got.vsCandidates[k]) without.vsSeleLinks.push_back(l);
        PathsSearchOptions files;  // tables on, charts off
        files.bDrawPlots = false;
        files.iThreads = 2;
        files.bKeepPaths = ref.filter.fSimRank < 100.0f;
        AcceptedPaths accepted = CalcPathsRun(without, ref.filter, files);
        CalcMetaPath(without, ref.filter.sMetaPathsType, ref.filter.sMPSelMode, MetaPathOutput{});
        if (ref.filter.fSimRank < 100.0f) PathsRecRank(without, ref.filter, accepted, MetaPathOutput{});
        const std::vector<std::string> now = SelectMetaPathLinks(without, ref.filter.sMPSelMode);
        // Collected in the order of the reference, since the comparison with vsLost is by
        // position.
        std::vector<std::string> lost;
        for (const std::string& l : reference) {
            bool found = false;
            for (const std::string& m : now) found = found || m == l;
            if (!found) lost.push_back(l);
        }
        EXPECT_EQ(got.vCandidates[k].vsLost, lost) << k;
        // At least one candidate must lose a link, or the loop would only have compared empty
        // lists.
        perturbing += lost.empty() ? 0 : 1;
    }
    EXPECT_GT(perturbing, 0);

    // -linkcmb 3: at most 4 combinations, each of the chosen links.
    EXPECT_LE(got.vvsCombinations.size(), 4u);
    const std::string table = BuildMPDetTable(ref.net, got);
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    std::int64_t n = 0, combos = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.rfind(std::to_string(++n) + ",", 0), 0u) << line;
        // The third field is Yes or No for a single link and "-" for a combination, which tells
        // the two kinds of row apart.
        if (Split(line, ",")[2] == "-") ++combos;
        else EXPECT_EQ(combos, 0) << "a candidate row after a combination row";
    }
    EXPECT_LE(combos, 4);

    // The same table on one thread and on many.
    EXPECT_EQ(BuildMPDetTable(ref.net, RunMPDeterminants(ref.net, 1, 3, ref.filter, false)), table);
    EXPECT_EQ(BuildMPDetTable(ref.net, RunMPDeterminants(ref.net, 7, 3, ref.filter, false)), table);
}

// The three sets cover the defaults, a weighted search with a sequence stride, and ranking: only
// -simrank 40 brings fSimRank below 100 and so takes the PathsRecRank step.
INSTANTIATE_TEST_SUITE_P(Options, MPDetOnRealNetwork,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-weighttype", "force", "-seqstep", "3"},
                                           std::vector<std::string>{"-simrank", "40"}));

}  // namespace
