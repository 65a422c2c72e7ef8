// The filter record, the automatic pair stride and the option scanner.
#include <gtest/gtest.h>

#include <fstream>

#include "network/analysis_options.h"
#include "paths/path_options.h"
#include "paths_fixtures.h"
#include "util/error.h"
#include "util/linkkey.h"

namespace {

// The pair put in beforehand shows that SetDefaults also clears old content. The lists are
// compared in order because the option scanner's messages print the allowed values in that same
// order.
TEST(PathsFilterDefaults, HoldTheDefaultsAndAllowedValuesInOrder)
{
    PathsFilter f;
    f.vvsNodePairs = {{"x", "y"}};
    f.SetDefaults();
    EXPECT_EQ(f.iSeqStep, 1);
    EXPECT_EQ(f.iPairStep, 1);
    EXPECT_FLOAT_EQ(f.fMinCorr, 0.7f);
    EXPECT_EQ(f.fMinScore + f.fMinHubs + f.fMinNoI, 0.0f);
    EXPECT_EQ(f.fSimRank, 100.0f);
    EXPECT_EQ(f.vsCorrModes, (std::vector<std::string>{"11t", "12t", "a1t", "a2t", "lnk", "all", "pre"}));
    EXPECT_EQ(f.vsWeightTypes,
              (std::vector<std::string>{"no", "force", "freq", "cons", "corr", "forcecorr", "freqcorr"}));
    EXPECT_EQ(f.vsMetaPathsTypes, (std::vector<std::string>{"relrec", "realrec", "betcent", "clscent"}));
    EXPECT_EQ(f.vsMPSelModes, (std::vector<std::string>{"link", "node", "both"}));
    // The four chosen modes joined: "11t", "no", "relrec" and "link", each the first entry of its
    // list.
    EXPECT_EQ(f.sCorrMode + f.sWeightType + f.sMetaPathsType + f.sMPSelMode, "11tnorelreclink");
    EXPECT_TRUE(f.vvsNodePairs.empty());
}

// Below 500 nodes the stride is 1. From 500 it starts at 10 and doubles with each further hundred,
// so 900 to 999 nodes give 10 * 2 * 2 * 2 * 2 = 160, and from 1000 on it stays at 320. The cases
// sit on the edges of the steps, where a wrong comparison would show.
TEST(PathsFilterDefaults, AutomaticPairStrideByNodeCount)
{
    const std::pair<int, int> cases[] = {{0, 1},    {499, 1},   {500, 10},  {599, 10},   {600, 20},  {699, 20},
                                         {700, 40}, {799, 40},  {800, 80},  {900, 160},  {999, 160}, {1000, 320},
                                         {5000, 320}};
    for (auto [nodes, stride] : cases) EXPECT_EQ(GetPathsFilterAutoPairStep(nodes, false), stride) << nodes;
}

AnalysisOptions TrjDefaults()
{
    return DefaultOptionsOfKind(kTrajectoryNet);
}

// Puts the network file in front, as the scanner expects it as the first word. The defaults come
// in as an argument, so the tests can name a network file that they never create.
PathsScan Scan(std::vector<std::string> options)
{
    options.insert(options.begin(), "net.vgr");
    return ScanPathsOptions(options, TrjDefaults());
}

// Returns the message of the expected failure. If the scan succeeds, "no error" comes back, which
// matches none of the expected messages, so a bad value that is accepted fails the comparison. An
// exception of another type isn't caught and fails the test as well.
std::string ScanError(const std::vector<std::string>& options)
{
    try {
        Scan(options);
    } catch (const FatalError& e) {
        EXPECT_EQ(e.Status(), 1);
        return e.what();
    }
    return "no error";
}

TEST(PathOptions, BadValuesGiveTheirMessages)
{
    // The whole text has to match, down to the quotes: messages about numbers close the value with
    // two backquotes, those about choices with two apostrophes. -corrscore reports under the name
    // -score, as both set the same threshold. Two blanks between pairs make an empty pair in the
    // middle, hence the empty value in that message. -seqstep cuts off a fraction, so 0.5 becomes
    // 0 and is refused, whereas -pairstep refuses a fraction outright.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-cons", "x"}, "error: -cons needs a real number: ``x`` passed"},
        {{"-corr", "1e3"}, "error: -corr needs a real number: ``1e3`` passed"},
        {{"-corrmode", "ALL"},
         "error: invalid value passed to -corrmode option: ``ALL''; valid values are: 11t, 12t, a1t, a2t, lnk, all, pre"},
        {{"-corrscore", "a"}, "error: -score needs a real number: ``a`` passed"},
        {{"-freq", "1,2"}, "error: -freq needs a real number: ``1,2`` passed"},
        {{"-gly", "maybe"}, "error: invalid value passed to -gly: ``maybe'', valid values are: yes, true, no, false"},
        {{"-hubs", "h"}, "error: -hubs needs a real number: ``h`` passed"},
        {{"-mergeclust", "all"},
         "error: invalid value passed to -mergeclust: ``all'', valid values are: no, freq, imin, imin2"},
        {{"-mp2d", "1"}, "error: invalid value passed to -mp2d: ``1'', valid values are: yes, true, no, false"},
        {{"-mpselmode", "links"},
         "error: invalid value passed to -mpselmode option: ``links''; valid values are: link, node, both"},
        {{"-mptype", "rec"},
         "error: invalid value passed to -mptype option: ``rec''; valid values are: relrec, realrec, betcent, clscent"},
        {{"-noi", "n"}, "error: -noi needs a real number: ``n`` passed"},
        {{"-pair", "A,B,C"},
         "error: invalid value passed to -pair option: ``A,B,C''; valid values are two nodes separated by a coma "
         "character (i.e. A:A:R135,A:A:K295)"},
        {{"-pair", "AB"},
         "error: invalid value passed to -pair option: ``AB''; valid values are two nodes separated by a coma "
         "character (i.e. A:A:R135,A:A:K295)"},
        {{"-pair", "A,B  C,D"},
         "error: invalid value passed to -pair option: ``''; valid values are two nodes separated by a coma "
         "character (i.e. A:A:R135,A:A:K295)"},
        {{"-pairstep", "x"}, "error: -pairstep needs an integer number >= 0: ``x`` passed"},
        {{"-pairstep", "1.5"}, "error: -pairstep needs an integer number >= 0: ``1.5`` passed"},
        {{"-rec", "r"}, "error: -rec needs a real number: ``r`` passed"},
        {{"-score", "s"}, "error: -score needs a real number: ``s`` passed"},
        {{"-seqstep", "0"}, "error: -seqstep needs an integer number > 0: ``0`` passed"},
        {{"-seqstep", "0.5"}, "error: -seqstep needs an integer number > 0: ``0.5`` passed"},
        // Strides beyond the int range are refused, never wrapped (to 1 and to
        // the automatic 0 here).
        {{"-seqstep", "4294967297"}, "error: -seqstep needs an integer number > 0: ``4294967297`` passed"},
        {{"-pairstep", "4294967296"},
         "error: -pairstep needs an integer number >= 0: ``4294967296`` passed, which is too large: the largest stride "
         "is 2147483647"},
        {{"-simrank", "0"}, "error: -simrank needs a real number in the interval (0,100]: ``0`` passed"},
        {{"-simrank", "100.5"}, "error: -simrank needs a real number in the interval (0,100]: ``100.5`` passed"},
        {{"-simrank", "abc"}, "error: -simrank needs a real number in the interval (0,100]: ``abc`` passed"},
        {{"-weighttype", "Force"},
         "error: invalid value passed to -weighttype option: ``Force''; valid values are: no, force, freq, cons, corr, "
         "forcecorr, freqcorr"},
        {{"-writeptable", "always"},
         "error: invalid value passed to -writeptable: ``always'', valid values are: true, yes, false, no, auto"},
        {{"-bogus", "1"}, "error: unknown/invalid option passed: ``-bogus''"},
        // Applied in byte order of the words: -cons fails before -simrank.
        {{"-simrank", "0", "-cons", "x"}, "error: -cons needs a real number: ``x`` passed"},
    };
    for (const auto& [options, message] : cases) EXPECT_EQ(ScanError(options), message) << options[0];
}

// The defaults of the network kind win over those of the bare filter: fMinCorr is 0.8 here, while
// PathsFilter::SetDefaults alone gives 0.7.
TEST(PathOptions, OnlyTheFileTakesTheDefaultsOfItsKind)
{
    PathsScan s = Scan({});
    EXPECT_EQ(s.settings.sNetFile, "net.vgr");
    EXPECT_FLOAT_EQ(s.filter.fMinCorr, 0.8f);
    EXPECT_FLOAT_EQ(s.settings.fMinFreq, 50.0f);
    EXPECT_FLOAT_EQ(s.settings.fMinRec, 20.0f);
    EXPECT_EQ(s.settings.sMergeClust, "imin2");
    EXPECT_EQ(s.settings.sTableMode, "auto");
    EXPECT_FALSE(s.settings.bDrawMetaPath);
    EXPECT_EQ(s.filter.sMetaPathsType, "relrec");
}

// Many options go through one scan to show how they act on each other as well as their own values.
// The option words are applied in byte order, which settles who wins when two of them set the same
// field.
TEST(PathOptions, ValuesAndLists)
{
    pathtest::InDir dir;
    {
        // Each stream is a temporary, destroyed at the end of its statement, so the text is on
        // disk before the scan opens the file.
        std::ofstream("noi.txt") << "A:A:K1 x\nA:A:K2\n";
        std::ofstream("out.txt") << "B:B:L3 1.5\n";
        std::ofstream("pairs.txt") << "# comment\nA:A:R2 A:A:R1\nC D\n";
    }
    PathsScan s = Scan({"-noifile", "noi.txt", "-outval", "out.txt", "-corrscore", "20", "-score", "30", "-pair",
                        "A:A:R1,A:A:R2", "-pairsfile", "pairs.txt", "-pass", "A,B,A", "-tail", "A,B", "-seqstep",
                        "2.9", "-simrank", "100", "-corr", "5", "-pairstep", "0", "-writeptable", "no", "-mp2d",
                        "true", "-gly", "false"});
    // -outval comes after -noifile in byte order, and its nodes replace K1 and K2 instead of
    // joining them.
    EXPECT_EQ(s.filter.vsNoINodes, (std::vector<std::string>{"B:B:L3"}));
    EXPECT_EQ(s.settings.sOutValFile, "out.txt");
    // -corrscore 20 and -score 30 set the same field; -score is applied later and its 30 stays.
    EXPECT_EQ(s.filter.fMinScore, 30.0f);
    // The file names the -pair pair again with its ends swapped. Both spellings give one key, so
    // it is kept once; the comment line is skipped and C D is added.
    EXPECT_EQ(s.filter.vsPairs, (std::vector<std::string>{MakeLinkKey("A:A:R1", "A:A:R2"), MakeLinkKey("C", "D")}));
    EXPECT_EQ(s.filter.vsPassNodes, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(s.filter.vsTailNodes, (std::vector<std::string>{"A", "B"}));
    // 2.9 is cut down to 2, not rounded to 3.
    EXPECT_EQ(s.filter.iSeqStep, 2);
    // 100 is the closed end of the interval (0,100] and is accepted.
    EXPECT_EQ(s.filter.fSimRank, 100.0f);
    // A correlation threshold above 1 passes through unchanged, as the scanner sets no upper limit
    // at this value.
    EXPECT_EQ(s.filter.fMinCorr, 5.0f);
    // Zero is a valid pair stride and means the automatic one, so the scan keeps it as it is.
    EXPECT_EQ(s.filter.iPairStep, 0);
    // The table mode is stored in one spelling: "no" becomes "false".
    EXPECT_EQ(s.settings.sTableMode, "false");
    EXPECT_TRUE(s.settings.bDrawMetaPath);
    EXPECT_FALSE(s.settings.bGlyFlag);

    // The same pair in both directions inside one value also leaves a single key.
    PathsScan p = Scan({"-pair", "B,A A,B"});
    EXPECT_EQ(p.filter.vsPairs, (std::vector<std::string>{MakeLinkKey("A", "B")}));
    PathsScan q = Scan({"-pair", "A,B C,D"});
    EXPECT_EQ(q.filter.vsPairs.size(), 2u);
}

// Every -pair is searched, in the order given, as the pairs of one
// blank-separated value are; a pair given twice is searched once.
TEST(PathOptions, EveryPairGivenIsSearchedInOrder)
{
    const auto key = MakeLinkKey;
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> pairs;
    } cases[] = {
        {"two options", {"-pair", "B::M844,A::L691", "-pair", "B::I748,A::D781"},
         {key("A::L691", "B::M844"), key("A::D781", "B::I748")}},
        {"one blank-separated value", {"-pair", "B::M844,A::L691 B::I748,A::D781"},
         {key("A::L691", "B::M844"), key("A::D781", "B::I748")}},
        {"the later pair first", {"-pair", "B::I748,A::D781", "-pair", "A::L691,B::M844"},
         {key("A::D781", "B::I748"), key("A::L691", "B::M844")}},
        {"among other options", {"-pair", "C,D", "-corr", "0.5", "-pair", "E,F", "-pair", "A,B"},
         {key("C", "D"), key("E", "F"), key("A", "B")}},
        {"a pair repeated", {"-pair", "C,D", "-pair", "D,C", "-pair", "A,B"}, {key("C", "D"), key("A", "B")}},
        {"with a pairs file's pairs after them", {"-pair", "C,D", "-pairsfile", "pairs.txt", "-pair", "A,B"},
         {key("C", "D"), key("A", "B"), key("E", "F")}},
    };
    pathtest::InDir dir;
    // Only the last case reads this file, but it is written once before the loop, and its relative
    // name is found because the scan runs in the test's directory.
    std::ofstream("pairs.txt") << "E F\n";
    for (const auto& c : cases) EXPECT_EQ(Scan(c.options).filter.vsPairs, c.pairs) << c.name;
}

}  // namespace
