// Network similarity: the measures on the worked example and on degenerate
// link sets, the fast measure against the literal loops on random networks,
// the links file and the command's option checks.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "compare/cmd_netsimil.h"
#include "compare/netsimil.h"
#include "expect_fatal.h"
#include "literal.h"
#include "netfile/reference_trj.h"
#include "randnet.h"
#include "support/run_binary.h"
#include "util/error.h"
#include "util/format.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

// Resets the global settings around each test. PreselectedLinksLimitTheSet turns on
// vgrenv.bDebugFlag, and the extra stderr line this brings would break the tests that compare
// stderr exactly.
class NetSimilTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
};

// MakeLinkKey gives one key for a link whichever end comes first, so these constants also match
// keys built from the swapped nodes.
const std::string kA = MakeLinkKey("A:P:L1", "A:P:K2");
const std::string kB = MakeLinkKey("A:P:K2", "A:P:D3");
const std::string kC = MakeLinkKey("A:P:D3", "A:P:S4");
const std::string kD = MakeLinkKey("A:P:S4", "A:P:L1");

// A network selecting the given links with the given strengths; every link
// also has a frequency of twice its strength.
VGRClass Selecting(const std::vector<std::pair<std::string, float>>& links)
{
    VGRClass net;
    for (const auto& [key, force] : links) {
        net.vsLinks.push_back(key);
        net.vsSeleLinks.push_back(key);
        net.mLinkForce[key] = force;
        net.mLinkFreq[key] = 2.0f * force;
    }
    return net;
}

// The two networks share kB at equal strength and kC at 30 against 15; kA is only in the first and
// kD only in the second. The mode "both" therefore compares four links, and the reference mode the
// three of Net1.
VGRClass Net1() { return Selecting({{kA, 10.0f}, {kB, 20.0f}, {kC, 30.0f}}); }
VGRClass Net2() { return Selecting({{kB, 20.0f}, {kC, 15.0f}, {kD, 5.0f}}); }

struct MeasureCase {
    std::string testMode, similType, valueType;
    std::string expected;  // as the result file writes it
};

TEST_F(NetSimilTest, WorkedExample)
{
    // In "both" mode the strengths over kA to kD are (10, 20, 30, 0) and (0, 20, 15, 5). The
    // cosine is 850 / (sqrt(1400) * sqrt(650)) = 0.891042, and lratio is 2 common links of 4.
    // wratio averages the smaller over the larger value, (0 + 1 + 0.5 + 0) / 4 = 0.375, and
    // lwratio is the mean of these two ratios. For isdiff the differences 10, 0, 15, 5 average
    // 7.5, half of the largest, which leaves 1 - 0.5.
    const MeasureCase cases[] = {
        {"both", "cos", "force", "0.891042"},   {"both", "lratio", "force", "0.5"},
        {"both", "wratio", "force", "0.375"},   {"both", "lwratio", "force", "0.4375"},
        {"both", "isdiff", "force", "0.5"},     {"ref", "cos", "force", "0.908688"},
        {"ref", "lratio", "force", "0.666667"}, {"ref", "wratio", "force", "0.5"},
        {"ref", "lwratio", "force", "0.583333"}, {"ref", "isdiff", "force", "0.444444"},
        {"both", "cos", "pres", "0.666667"},    {"both", "lratio", "pres", "0.5"},
        {"both", "wratio", "pres", "0.5"},      {"both", "lwratio", "pres", "0.5"},
        {"both", "isdiff", "pres", "0.5"},
        // frequencies are twice the strengths: the ratios and the cosine stay
        {"both", "cos", "freq", "0.891042"},    {"both", "wratio", "freq", "0.375"},
        // any word other than "both" is the reference mode
        {"x", "lratio", "force", "0.666667"},
    };
    // In reference mode kD drops out: the cosine becomes 850 / (sqrt(1400) * 25) = 0.908688,
    // wratio 1.5 / 3, and isdiff 1 - (25 / 3) / 15 = 0.444444. With "pres" each value is 1 or 0,
    // so the cosine in "both" mode is 2 / (sqrt(3) * sqrt(3)).
    const VGRClass n1 = Net1(), n2 = Net2();
    for (const MeasureCase& c : cases) {
        EXPECT_EQ(FloatToString(CalcNetSimil(c.testMode, c.similType, c.valueType, {}, n1, n2)), c.expected)
            << c.testMode << " " << c.similType << " " << c.valueType;
    }
}

TEST_F(NetSimilTest, ReferenceModeIgnoresLinksOfTheSecondNetworkOnly)
{
    // Twenty links that Net1 lacks. Were they counted, lratio would fall from 2/3 to 2/23, and
    // their strengths would lengthen the second vector of the cosine.
    VGRClass more = Net2();
    for (int i = 0; i < 20; ++i) {
        const std::string key = MakeLinkKey("B:X:L" + std::to_string(i), "B:X:K" + std::to_string(i));
        more.vsSeleLinks.push_back(key);
        more.mLinkForce[key] = 7.0f;
    }
    for (const char* type : {"cos", "lratio", "wratio", "lwratio", "isdiff"})
        EXPECT_EQ(CalcNetSimil("ref", type, "force", {}, Net1(), more),
                  CalcNetSimil("ref", type, "force", {}, Net1(), Net2()))
            << type;
}

TEST_F(NetSimilTest, PreselectedLinksLimitTheSet)
{
    // A link of neither network has to leave the set altogether; counted as a link without values,
    // it would enlarge the denominator.
    const std::string kNone = MakeLinkKey("Z:Z:L9", "Z:Z:K9");
    // Makes CalcNetSimil write the size of its set to stderr, so that each case checks the
    // denominator as well as the ratio.
    vgrenv.bDebugFlag = true;
    struct Case {
        std::string testMode;
        std::vector<std::string> presel;
        std::string lratio;  // common links over the set
        std::string debugCount;
    };
    // In the third case all three links stay and kB and kC are common, hence 2/3. In the last one
    // kB alone is left, hence 1/1.
    const Case cases[] = {
        {"both", {kD, kA, kNone}, "0", "2"},       // D only in net2, A only in net1
        {"ref", {kD, kA, kNone}, "0", "1"},        // D dropped
        {"both", {kB, kD, kC}, "0.666667", "3"},
        {"ref", {kB, kNone}, "1", "1"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const float r = CalcNetSimil(c.testMode, "lratio", "force", c.presel, Net1(), Net2());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FloatToString(r), c.lratio) << c.testMode;
        EXPECT_EQ(err, "{CalcNetSimil} there are " + c.debugCount + " unique links\n");
    }
}

TEST_F(NetSimilTest, DegenerateSetsGiveNumbers)
{
    const VGRClass empty;
    // The link kA is selected with strength 0, so wratio meets 0 against 0. That pair counts as
    // full agreement, and with 10 against 10 for kB the mean is 1.
    const VGRClass zeros = Selecting({{kA, 0.0f}, {kB, 10.0f}});
    const VGRClass single1 = Selecting({{kA, 4.0f}}), single2 = Selecting({{kA, 9.0f}});
    struct Case {
        std::string name;
        VGRClass n1, n2;
        std::vector<std::string> presel;
        std::string testMode, similType, valueType;
        std::string expected;  // as the result file writes it
        bool warns;
    };
    // These inputs would otherwise divide by zero. An empty set gives 0 and a warning. Networks
    // without any difference give an isdiff of 1, while differences that are all equal but not
    // zero give 0. A zero vector against a nonzero one has cosine 0, two zero vectors have cosine
    // 1.
    const std::vector<Case> cases = {
        {"no selected links", empty, empty, {}, "both", "cos", "force", "0", true},
        {"no selected links", empty, empty, {}, "both", "isdiff", "pres", "0", true},
        {"no selected links", empty, Net2(), {}, "ref", "lwratio", "force", "0", true},
        {"preselection outside both", Net1(), Net2(), {MakeLinkKey("Q:Q:L1", "Q:Q:L2")}, "both", "wratio", "force",
         "0", true},
        {"identical networks", Net1(), Net1(), {}, "both", "isdiff", "force", "1", false},
        {"identical networks", Net1(), Net1(), {}, "both", "cos", "force", "1", false},
        {"identical, present everywhere", Net1(), Net1(), {}, "both", "isdiff", "pres", "1", false},
        {"a single link, same strength", single1, single1, {}, "both", "isdiff", "force", "1", false},
        {"a single link, other strengths", single1, single2, {}, "both", "isdiff", "force", "0", false},
        // every link in one network only: every difference is 1
        {"no common link", Net1(), Selecting({{kD, 7.0f}}), {}, "both", "isdiff", "pres", "0", false},
        {"every difference 5", Selecting({{kA, 10.0f}, {kB, 20.0f}}), Selecting({{kA, 15.0f}, {kB, 25.0f}}), {},
         "both", "isdiff", "force", "0", false},
        {"zero strength in both", zeros, zeros, {}, "both", "wratio", "force", "1", false},
        {"zero strength in both", zeros, zeros, {}, "both", "lwratio", "force", "1", false},
        {"nothing of net1 in net2", Net1(), Selecting({{kD, 3.0f}}), {}, "ref", "cos", "force", "0", false},
        {"both vectors zero", Selecting({{kA, 0.0f}}), Selecting({{kA, 0.0f}}), {}, "both", "cos", "force", "1",
         false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        const float r = CalcNetSimil(c.testMode, c.similType, c.valueType, c.presel, c.n1, c.n2);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(FloatToString(r), c.expected) << c.name << " " << c.similType;
        // The warning belongs to the empty set, not to a result of 0: the other cases that expect
        // 0 must leave stderr empty.
        EXPECT_EQ(err, c.warns ? "warning: no links to compare\n" : "") << c.name;
    }
}

TEST_F(NetSimilTest, FastMeasureEqualsTheLiteralLoopsOnRandomNetworks)
{
    const char* modes[] = {"ref", "both"};
    const char* types[] = {"cos", "lratio", "wratio", "lwratio", "isdiff"};
    const char* values[] = {"pres", "freq", "force"};
    testing::internal::CaptureStderr();  // the warnings of empty sets
    for (unsigned seed = 0; seed < 300; ++seed) {
        // A generator per seed lets a failing seed be repeated without running those before it.
        std::mt19937 rng(seed);
        const std::vector<std::string> pool = randnet::NodePool(rng, 3 + static_cast<int>(rng() % 18));
        VGRClass n1 = randnet::Network(rng, pool, 0);
        VGRClass n2 = randnet::Network(rng, pool, 1);
        // A link selected twice must weigh in the fast measure just as it does in the literal
        // loops. Seed 0 gets both this and the link without values.
        if (seed % 11 == 0 && !n1.vsSeleLinks.empty()) n1.vsSeleLinks.push_back(n1.vsSeleLinks[0]);
        if (seed % 13 == 0) n2.vsSeleLinks.push_back("A:P:L1\x07Z:Z:K99");  // selected, no values
        std::vector<std::string> presel;
        // Only odd seeds preselect, so even seeds cover the empty list. The candidates come from
        // vsLinks rather than vsSeleLinks and may thus name links that are not selected.
        if (seed % 2 == 1) {
            for (const std::string& k : n1.vsLinks)
                if (rng() % 3 == 0) presel.push_back(k);
            // The draw stands before the duplicate check, so each link uses up one random number
            // whether or not it is already listed.
            for (const std::string& k : n2.vsLinks)
                if (rng() % 3 == 0 && !VecContains(presel, k)) presel.push_back(k);
            presel.push_back("nowhere\x07none");
        }
        for (const char* m : modes)
            for (const char* t : types)
                for (const char* v : values) {
                    const float fast = CalcNetSimil(m, t, v, presel, n1, n2);
                    const float slow = literal::NetSimil(m, t, v, presel, n1, n2);
                    // The comparison is exact, so the fast measure has to round as the literal
                    // loops do. A NaN fails here too, since it equals nothing; two equal
                    // infinities would pass, which the next check catches.
                    EXPECT_TRUE(fast == slow) << "seed " << seed << " " << m << " " << t << " " << v << ": "
                                              << fast << " vs " << slow;
                    EXPECT_TRUE(std::isfinite(fast));
                }
        // Leaves after all 30 combinations of the failing seed have been reported. A return
        // instead of the break would skip the call below that ends the capture of stderr.
        if (HasFailure()) break;
    }
    testing::internal::GetCapturedStderr();
}

// Against every frame of random trajectories, by the link numbers of the
// file: the same numbers as CalcNetSimil against the frame network, for a
// reference holding links of early, late and no frames (some twice) and
// preselected links of either.
TEST_F(NetSimilTest, TrajectoryFramesEqualTheNetworkMeasureOnRandomTrajectories)
{
    const char* modes[] = {"ref", "both"};
    const char* types[] = {"cos", "lratio", "wratio", "lwratio", "isdiff"};
    const char* values[] = {"pres", "freq", "force"};
    tvtest::TempDir dir;
    testing::internal::CaptureStderr();  // the warnings of empty sets
    for (unsigned seed = 0; seed < 40; ++seed) {
        std::mt19937 rng(seed);
        const std::string file = dir.file("s" + std::to_string(seed) + ".trj");
        tvtest::WriteAll(file, reftrj::RandomTrajectory(500 + seed, false));
        const std::string merge = seed % 2 ? "imin2" : "no";
        std::vector<std::string> pool;
        {
            // A first reading collects the links of every frame. A link found in several frames
            // enters the pool once for each, which is how net1 can come to select it twice.
            TrjClass all;
            all.OpenTrj(file, "-");
            while (all.ReadTrjFrame(false, merge, true, false, false))
                pool.insert(pool.end(), all.vgrFrame.vsLinks.begin(), all.vgrFrame.vsLinks.end());
        }
        pool.push_back("nowhere\x07none");
        VGRClass net1;
        for (const std::string& key : pool) {
            if (rng() % 3 != 0) continue;
            net1.vsSeleLinks.push_back(key);
            // Strengths run from 0 to 5.9 and frequencies from 0 to 99, zero included. A key
            // picked twice keeps the values drawn last.
            net1.mLinkForce[key] = static_cast<float>(rng() % 60) / 10.0f;
            net1.mLinkFreq[key] = static_cast<float>(rng() % 100);
        }
        std::vector<std::string> presel;
        if (seed % 3 == 1) {
            for (const std::string& key : pool)
                if (rng() % 4 == 0 && !VecContains(presel, key)) presel.push_back(key);
        }
        // Every measure follows the frames of one reading of the file (a
        // measure only reads the frame it is given).
        struct Measure {
            const char *m, *t, *v;
        };
        std::vector<Measure> measures;
        // A deque builds its elements in place and does not move them as it grows, so this needs
        // no copy or move of TrjNetSimil.
        std::deque<TrjNetSimil> simils;
        for (const char* m : modes)
            for (const char* t : types)
                for (const char* v : values) {
                    measures.push_back({m, t, v});
                    simils.emplace_back(m, t, v, presel, net1);
                }
        TrjClass trj;
        trj.OpenTrj(file, "-");
        // The seed also varies two of the reading flags, so the agreement is tested under
        // different ways of building the frame.
        for (int k = 0; trj.ReadTrjFrame(seed % 4 == 3, merge, seed % 5 != 0, false, false); ++k)
            for (std::size_t i = 0; i < measures.size(); ++i) {
                const auto [m, t, v] = measures[i];
                const float byNumber = simils[i].Frame(trj);
                // Has to run before the next ReadTrjFrame, because both results must describe the
                // frame that trj holds now.
                const float byKey = CalcNetSimil(m, t, v, presel, net1, trj.vgrFrame);
                EXPECT_TRUE(byNumber == byKey) << "seed " << seed << " frame " << k << " " << m << " " << t << " "
                                               << v << ": " << byNumber << " vs " << byKey;
            }
        if (HasFailure()) break;
    }
    testing::internal::GetCapturedStderr();
}

// ---- Links file ----

TEST_F(NetSimilTest, LinksFileLines)
{
    tvtest::TempDir dir;
    const std::string file = dir.file("links.txt");
    tvtest::WriteAll(file,
                     "# comment\n"
                     "A:P:L1 A:P:K2\n"
                     "\n"
                     "A:P:K2 A:P:L1 extra words\n"
                     "   \n"
                     "A:P:L1\n"
                     " # A:P:D3\n"
                     "A:P:L1   A:P:K2\n"
                     "A:P:D3\tA:P:S4");  // no line end on the last line
    testing::internal::CaptureStderr();
    const std::vector<std::string> links = ReadLinksFile(file);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(links, (std::vector<std::string>{kA, MakeLinkKey("#", "A:P:D3"), kC}));
    EXPECT_EQ(err,
              "warning: line 5 of links file " + file + " names fewer than two nodes: skipped\n"
              "warning: line 6 of links file " + file + " names fewer than two nodes: skipped\n");
}

TEST_F(NetSimilTest, LinksFileThatCannotBeOpened)
{
    tvtest::ExpectFatal([] { ReadLinksFile("/nonexistent/links.txt"); },
                        "error: unable to open links file: /nonexistent/links.txt");
}

// ---- Options ----

TEST(NetSimilArgsTest, ErrorsInByteOrderOfTheOptionWords)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
        int status;
    };
    // Where two options are wrong, the one whose word sorts first is reported, not the one given
    // first: -allsim before -testmode, -freq1 before -freq2. Values are matched in exact case, and
    // numbers may not have an exponent.
    const Case cases[] = {
        {{"-similtype", "jaccard"},
         "error: invalid -similtype option; valid values are: cos, lratio, wratio, lwratio and isdiffjaccard passed", 1},
        {{"-testmode", "x", "-allsim", "maybe"},
         "error: invalid -allsim option; valid values are: yes, true, no, false, maybe passed", 1},
        {{"-testmode", "REF"}, "error: invalid -testmode option; valid values are: ref and both, REF passed", 1},
        {{"-valuetype", "weight"},
         "error: invalid -valuetype option; valid values are: pres, freq and force, weight passed", 1},
        {{"-frameimin", "YES"}, "error: invalid -frameimin option; valid values are: yes, true, no, false, YES passed",
         1},
        {{"-freq", "1e3"}, "error: -freq needs a real number: ``1e3`` passed", 1},
        {{"-freq2", "x", "-freq1", "y"}, "error: -freq1 needs a real number: ``y`` passed", 1},
        {{"-cons2", "1.2.3"}, "error: -cons2 needs a real number: ``1.2.3`` passed", 1},
        {{"-mergeclust1", "IMIN"},
         "error: invalid value passed to -mergeclust1: ``IMIN'', valid values are: no, freq, imin, imin2", 1},
        {{"-gly", "Yes"}, "error: invalid value passed to -gly: ``Yes'', valid values are: yes, true, no, false", 1},
        {{"-gly1", "1"}, "error: invalid value passed to -gly1: ``1'', valid values are: yes, true, no, false", 1},
        {{"-gly2", "1"}, "error: invalid value passed to -gly2: ``1'', valid values are: yes, true, no, false", 2},
        {{"-vgr3", "x.vgr"}, "error: unknown/invalid option passed: ``-vgr3''", 1},
        {{"-zzz", "1", "-allsim", "x"}, "error: invalid -allsim option; valid values are: yes, true, no, false, x passed",
         1},
    };
    for (const Case& c : cases) tvtest::ExpectFatal([&] { ParseNetSimilArgs(c.words); }, c.message, c.status);
}

TEST(NetSimilArgsTest, SuffixedFormsOverrideThePlainOnes)
{
    // The same options in two orders must give the same result. The plain -freq 30 fills both
    // inputs and -freq2 70 replaces the second, even where -freq2 comes first.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {"-freq2", "70", "-freq", "30", "-labfile2", "two.lab", "-labfile", "one.lab", "-gly1", "no", "-gly",
              "yes", "-mergeclust", "no", "-cons1", "+5"},
             {"-freq", "30", "-freq2", "70", "-labfile", "one.lab", "-labfile2", "two.lab", "-gly", "yes", "-gly1",
              "no", "-cons1", "+5", "-mergeclust", "no"}}) {
        const NetSimilArgs a = ParseNetSimilArgs(words);
        EXPECT_EQ(a.fMinFreq[0], 30.0f);
        EXPECT_EQ(a.fMinFreq[1], 70.0f);
        EXPECT_EQ(a.sLabFile[0], "one.lab");
        EXPECT_EQ(a.sLabFile[1], "two.lab");
        EXPECT_EQ(a.bGlyFlag[0], false);
        EXPECT_EQ(a.bGlyFlag[1], true);
        EXPECT_EQ(a.fMinCons[0], 5.0f);
        // Only -cons1 was given, so the second input stays unset, which is different from a
        // minimum of 0.
        EXPECT_FALSE(a.fMinCons[1].has_value());
        EXPECT_EQ(a.sMergeClust[0], "no");
        EXPECT_EQ(a.sMergeClust[1], "no");

        AnalysisOptions opts;
        opts.fMinFreq = 50.0f;
        opts.fMinCons = 1.0f;
        opts.sMergeClust = "imin2";
        opts.bGlyFlag = true;
        // Index 1 is the second input. ApplyTo overwrites just the options that were set.
        a.ApplyTo(1, opts);
        EXPECT_EQ(opts.fMinFreq, 70.0f);
        EXPECT_EQ(opts.fMinCons, 1.0f);  // not set for the second input: the kind's default stays
        EXPECT_EQ(opts.sMergeClust, "no");
        EXPECT_TRUE(opts.bGlyFlag);
    }
}

TEST(NetSimilArgsTest, NamesAndTrajectories)
{
    EXPECT_EQ(NetSimilResultFileName(""), "netsimil.dat");
    EXPECT_EQ(NetSimilResultFileName("r"), "r_netsimil.dat");
    // The name must end in ".trj" in lower case, dot included; nothing has to precede it.
    EXPECT_TRUE(IsTrjName("run.trj"));
    EXPECT_TRUE(IsTrjName(".trj"));
    EXPECT_FALSE(IsTrjName("run.TRJ"));
    EXPECT_FALSE(IsTrjName("trj"));
    EXPECT_FALSE(IsTrjName("run.trj.vgr"));
}

}  // namespace
