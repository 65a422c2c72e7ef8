// The help topics: the table, and every option word a command accepts
// documented in its topic text.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/frontdocs.h"
#include "support/files.h"

namespace {

// Some tests below read source and guide files from the tree while they run, so the tree must
// still be in place, two levels above the test data directory.
const std::string kSourceDir = std::string(TV_TEST_DATA) + "/../..";

std::string ReadSource(const std::string& relative) { return tvtest::ReadAll(kSourceDir + "/" + relative); }

TEST(HelpTopics, TableOfTopicsAndFirstLines)
{
    // The list is in table order, which is not strictly alphabetical: "pathsdiff", "psgdiff" and
    // "tsplotsdiff" each stand before their shorter relative. Entries are compared by position, so
    // a new topic must be added here at the same place.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"calc", "VGR CALCULATION"},
        {"checknf", "CHECK FOR NETWORK PARAMETERS"},
        {"checkupdate", "   -checkupdate"},
        {"chname", "   -chname"},
        {"cons", "CONSENSUS VGR"},
        {"genlabs", "   -genlabs"},
        {"getguide", "   -getguide"},
        {"mpdet", "SHORTEST PATHS DETERMINANTS"},
        {"msa2labs", "   -msa2labs"},
        {"pathsdiff", "SHORTEST PATHS DIFFERENCE"},
        {"paths", "SHORTEST COMMUNICATION PATHS"},
        {"psgdiff", "NETWORK DIFFERENCE"},
        {"psg", "NETWORK REPRESENTATION"},
        {"vgrinfo", "   -vgrinfo"},
        {"tsplotsdiff", "PLOTS OF DIFFERENCE IN TRAJECTORY NETWORK STATISTICS"},
        {"tsplots", "PLOTS OF TRAJECTORY NETWORK STATISTICS"},
        {"version", "   -version"},
    };
    const std::vector<HelpTopic>& topics = HelpTopics();
    ASSERT_EQ(topics.size(), expected.size());
    for (std::size_t i = 0; i < topics.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(topics[i].sWord, expected[i].first);
        const std::string_view text = topics[i].sText;
        EXPECT_EQ(text.substr(0, text.find('\n')), expected[i].second);
        // A chapter, not a stub: more than its first line, and no trailing
        // line break (-help adds two).
        EXPECT_GT(text.size(), expected[i].second.size() + 100);
        EXPECT_NE(text.back(), '\n');
        // Pointers are compared, not texts, so HelpTopics must hand out the same lasting table on
        // each call and FindHelpTopic must point into it. Both the plain and the dashed word have
        // to lead to the same entry.
        EXPECT_EQ(FindHelpTopic(expected[i].first), &topics[i]);
        EXPECT_EQ(FindHelpTopic("-" + expected[i].first), &topics[i]);
    }
}

// Declared ahead because the tests that use it come before its definition.
bool Documents(std::string_view text, const std::string& option);

TEST(HelpTopics, CommandWordsFindTheTopicThatDocumentsThem)
{
    // A missing topic becomes the word "none", so a failed lookup shows up as an ordinary text
    // mismatch instead of a null pointer being read.
    auto topic = [](const std::string& word) {
        const HelpTopic* t = FindHelpTopic(word);
        return t == nullptr ? std::string("none") : std::string(t->sWord);
    };
    // Topic words come first ("psgdiff" is a topic and a command word).
    for (const auto& [word, expected] : std::vector<std::pair<std::string, std::string>>{
             {"psgdiff", "psgdiff"}, {"vgrdiff", "psgdiff"}, {"-netsimil", "psgdiff"}, {"vgr", "psg"},
             {"-shell2D", "psg"}, {"shell2ddiff", "psg"}, {"tsdiffplots", "tsplotsdiff"}, {"calcvgr", "calc"},
             {"-lcsprof", "calc"}, {"calccons", "cons"}, {"writepdb", "vgrinfo"}, {"-txt2bin", "vgrinfo"}})
        EXPECT_EQ(topic(word), expected) << word;
    // Matching is exact, and the commands without a text have no topic.
    for (const char* word : {"PSG", "--psg", "psg ", "", "-", "shell2", "Shell2d", "help", "-devcall", "logo"})
        EXPECT_EQ(FindHelpTopic(word), nullptr) << word;
}

TEST(HelpTopics, EveryCommandWordFindsATopicThatNamesIt)
{
    // These words must find no topic at all; a text written for one of them makes this test fail
    // until the word is taken off the list.
    const std::set<std::string> undocumented = {"-help", "--help", "-h", "help", "-devcall", "-logo"};
    for (const CommandRow& row : CommandTable())
        for (const std::string& w : row.vsWords) {
            const HelpTopic* topic = FindHelpTopic(w);
            if (undocumented.count(w)) {
                EXPECT_EQ(topic, nullptr) << w;
                continue;
            }
            ASSERT_NE(topic, nullptr) << w;
            // Cutting off the first character turns "-calc" into "calc". The dashless "help" would
            // lose a letter here, but it has already left the loop through the list above.
            EXPECT_EQ(FindHelpTopic(w.substr(1)), topic) << w;
            EXPECT_TRUE(Documents(topic->sText, w)) << w << " in " << topic->sWord;
        }
}

TEST(HelpTopics, TextsFitAPageAndHaveNoTabs)
{
    for (const HelpTopic& t : HelpTopics()) {
        // The stream needs a std::string, so the view is copied. The braces keep the line from
        // being read as a function declaration.
        std::istringstream in{std::string(t.sText)};
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            // The length is counted in bytes, so a character stored in several bytes uses up more
            // than one of the 92.
            EXPECT_LE(line.size(), 92u) << t.sWord << " line " << number;
            EXPECT_EQ(line.find('\t'), std::string::npos) << t.sWord << " line " << number;
            // getline removes only the line feed, so a text saved with Windows line ends would
            // still show its carriage return here.
            EXPECT_EQ(line.find('\r'), std::string::npos) << t.sWord << " line " << number;
        }
    }
}

// True when the text names the option word as a word of its own (not as the
// start of a longer option word such as -freq1 for -freq).
bool Documents(std::string_view text, const std::string& option)
{
    // Every occurrence is tried, not just the first. For "-freq" in "-freq1 -freq" the match at 0
    // is followed by "1" and refused; the search goes on from 1, finds the one at 7, which ends at
    // the end of the text, and returns true.
    for (std::size_t at = text.find(option); at != std::string_view::npos; at = text.find(option, at + 1)) {
        const std::size_t end = at + option.size();
        // Only letters and digits count as part of a word. A dash in front does not block a match,
        // so "--help" also documents "-help", and a dash behind does not either. The cast is
        // needed because isalnum is undefined for negative char values.
        const bool startOk = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])));
        const bool endOk = end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])));
        if (startOk && endOk) return true;
    }
    return false;
}

// The option words a scanner in the tree compares its option against.
std::set<std::string> ScannedWords(const std::string& source)
{
    const std::string text = ReadSource(source);
    std::set<std::string> words;
    // Finds comparisons such as opt == "-pdb" in the source text. The backslash before the closing
    // quote is there for C++: a bracket directly followed by a quote would end the raw string too
    // early.
    const std::regex compared(R"((?:opt|option|word)\s*==\s*"(-[A-Za-z0-9]+)\")");
    // Finds table rows in which the option word is followed by a lambda, that is, by an opening
    // square bracket after the comma.
    const std::regex tabled(R"(\{"(-[A-Za-z0-9]+)\",\s*\[)");
    const std::regex counted(R"(opts\.count\("(-[A-Za-z0-9]+)\"\))");
    // Group 1 is the option word without its quotes. The iterators refer to text and to the regex
    // without copying them, so both have to outlive the inner loop, as they do here.
    for (const std::regex& re : {compared, counted, tabled})
        for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) words.insert((*it)[1]);
    return words;
}

// One scanner source and the topic that has to describe its options. Several scanners may share a
// topic, as the two for "psgdiff" do.
struct Scanner {
    std::string topic;
    std::string source;                // scanner source in the tree ("" for a list)
    // A guard against an empty walk: if a source were rewritten so that the patterns no longer
    // matched, no words would be found and the documentation check would pass without testing
    // anything.
    std::set<std::string> vsRequired;  // words the walk must find there
};

TEST(HelpTopics, EveryOptionOfTheScannersInTheTreeIsDocumented)
{
    const std::vector<Scanner> scanners = {
        {"calc", "calc/cmd_calc.cpp", {"-pdb", "-trj", "-deltrj"}},
        {"checknf", "calc/cmd_checknf.cpp", {"-pdb", "-param", "-paramdb"}},
        {"vgrinfo", "netfile/cmd_netfile.cpp", {"-vgr", "-pdb"}},  // -writepdb is described there
        {"msa2labs", "netfile/msalabels.cpp", {"-msa", "-seq2pdb"}},
        {"psg", "netfile/loadopts.cpp", {"-outval", "-freq", "-gly"}},
        {"paths", "paths/path_options.cpp", {"-pairstep", "-writeptable", "-weighttype"}},
        {"cons", "compare/cmd_cons.cpp", {"-imin"}},
        {"tsplots", "trjplots/tscommon.cpp", {"-dist", "-surf"}},
        {"psgdiff", "compare/cmd_vgrdiff.cpp", {"-perttype", "-pert", "-vgr2"}},
        {"psgdiff", "compare/cmd_netsimil.cpp", {"-similtype", "-allsim"}},
    };
    for (const Scanner& s : scanners) {
        SCOPED_TRACE(s.source);
        const std::set<std::string> words = ScannedWords(s.source);
        for (const std::string& w : s.vsRequired) EXPECT_TRUE(words.count(w)) << "the walk did not find " << w;
        // The check goes one way only: each word found in the source must be in the text, while an
        // option described in the text but absent from the source goes unnoticed.
        const HelpTopic* topic = FindHelpTopic(s.topic);
        ASSERT_NE(topic, nullptr);
        for (const std::string& w : words) EXPECT_TRUE(Documents(topic->sText, w)) << w << " in topic " << s.topic;
    }
}

TEST(HelpTopics, GlobalOptionsAreDocumentedInTheGuide)
{
    const std::string source = ReadSource("cli/globalopts.cpp");
    // The test depends on this exact spelling in the source. The list runs from here to the first
    // "};" after it, so option-like strings elsewhere in that source are not picked up.
    const std::size_t from = source.find("kOptions = {");
    ASSERT_NE(from, std::string::npos);
    const std::string list = source.substr(from, source.find("};", from) - from);
    std::string guide = ReadSource("docs/guide.ms");
    // The guide writes its dashes as a backslash and a minus, which would hide "-tnum" from a
    // plain search. Erasing the backslash leaves the minus at the same position, and the search
    // continues from there.
    for (std::size_t at = guide.find("\\-"); at != std::string::npos; at = guide.find("\\-", at)) guide.erase(at, 1);
    std::set<std::string> words;
    const std::regex quoted(R"("(-[A-Za-z0-9]+)\")");
    for (std::sregex_iterator it(list.begin(), list.end(), quoted), end; it != end; ++it) words.insert((*it)[1]);
    // Shows that the cut-out list really held options; with an empty set the loop below would have
    // nothing to check.
    EXPECT_TRUE(words.count("-tnum") && words.count("-out3D"));
    for (const std::string& w : words) EXPECT_TRUE(Documents(guide, w)) << w;
}

TEST(HelpTopics, EveryOptionOfTheListedCommandsIsDocumented)
{
    // The option words as the command descriptions name them, for the
    // scanners the walk above cannot read (plain and 1/2-suffixed forms
    // built from one list) and for the commands not in the tree yet.
    const std::vector<std::string> pathOptions = {
        "-name", "-pdb",    "-labfile",  "-freq",   "-cons",      "-mergeclust", "-gly",       "-pair",
        "-pairsfile", "-tail", "-pass",  "-seqstep", "-pairstep", "-weighttype", "-corr",      "-corrmode",
        "-score", "-corrscore", "-hubs", "-noi",    "-noifile",   "-outval",     "-mptype",    "-rec",
        "-mpselmode", "-simrank", "-mp2d", "-writeptable"};
    std::vector<std::string> pathsDiff = {"-vgr1", "-vgr2", "-paths1", "-paths2", "-name", "-pdb1", "-pdb2",
                                          "-writeptable", "-mp2d"};
    // Each of these options exists in three forms, so "-labfile" adds "-labfile", "-labfile1" and
    // "-labfile2". Documents does not accept "-labfile1" as a mention of "-labfile", so each form
    // must be written out in the text.
    for (const char* plain : {"-labfile", "-outval", "-noifile", "-corrmode", "-weighttype", "-mptype",
                              "-mpselmode", "-seqstep", "-pairstep", "-corr", "-hubs", "-noi", "-score",
                              "-corrscore", "-simrank", "-freq", "-cons", "-rec", "-mergeclust", "-gly", "-pass",
                              "-tail", "-pair", "-pairsfile"})
        for (const char* suffix : {"", "1", "2"}) pathsDiff.push_back(std::string(plain) + suffix);
    // The determinants command is held to all the path options plus "-linkcmb", so an option added
    // to the list above is required in both topics.
    std::vector<std::string> mpdet = pathOptions;
    mpdet.push_back("-linkcmb");
    std::vector<std::string> psgdiff = {"-vgr1", "-vgr2", "-name", "-pdb1", "-pdb2", "-pert", "-perttype"};
    for (const char* plain : {"-labfile", "-outval", "-freq", "-cons", "-mergeclust", "-gly"})
        for (const char* suffix : {"", "1", "2"}) psgdiff.push_back(std::string(plain) + suffix);
    // An empty list, as for "genlabs", still checks that the topic exists.
    const std::map<std::string, std::vector<std::string>> topics = {
        {"psg", {"-name", "-outval", "-pdb", "-labfile", "-freq", "-cons", "-mergeclust", "-gly"}},
        {"paths", pathOptions},
        {"mpdet", mpdet},
        {"pathsdiff", pathsDiff},
        {"cons", {"-name", "-vgr", "-labfile", "-imin", "-sharednodes"}},
        {"psgdiff", psgdiff},
        {"tsplots", {"-name", "-smoothsurf", "-labfile", "-dist", "-surf"}},
        {"tsplotsdiff", {"-vgr1", "-vgr2", "-labfile", "-labfile1", "-labfile2", "-dist", "-surf", "-smoothsurf",
                         "-name"}},
        {"genlabs", {}},
    };
    for (const auto& [word, options] : topics) {
        const HelpTopic* topic = FindHelpTopic(word);
        ASSERT_NE(topic, nullptr) << word;
        for (const std::string& option : options)
            EXPECT_TRUE(Documents(topic->sText, option)) << option << " in topic " << word;
    }
}

}  // namespace

namespace {

// Unlike the test that asks FindHelpTopic for the topic of each word, this one has the pairing
// written out, so a command that moves to another topic is noticed even when that topic happens to
// name it.
TEST(HelpTopics, EachTopicNamesEveryWordOfItsCommands)
{
    // Topic -> the first command word of each command it documents; every
    // word of those rows of the command table must appear in the text.
    const std::map<std::string, std::vector<std::string>> documents = {
        {"calc", {"-calc", "-lcsprof"}}, {"checknf", {"-checknf"}},   {"checkupdate", {"-checkupdate"}},
        {"chname", {"-chname"}},         {"cons", {"-cons"}},         {"genlabs", {"-genlabs"}},
        {"getguide", {"-getguide"}},     {"mpdet", {"-mpdet"}},       {"msa2labs", {"-msa2labs"}},
        {"pathsdiff", {"-pathsdiff"}},   {"paths", {"-paths"}},       {"psgdiff", {"-vgrdiff", "-netsimil"}},
        {"psg", {"-vgr", "-shell2d", "-shell2ddiff"}},
        {"vgrinfo", {"-vgrinfo", "-bin2txt", "-txt2bin", "-vgrmod", "-writepdb"}},
        {"tsplotsdiff", {"-tsdiffplots"}}, {"tsplots", {"-tsplots"}}, {"version", {"-version"}},
    };
    for (const auto& [word, commands] : documents) {
        const HelpTopic* topic = FindHelpTopic(word);
        ASSERT_NE(topic, nullptr) << word;
        for (const std::string& command : commands) {
            // The row is used after the loop has ended, so CommandTable must return a lasting
            // table and not a fresh copy. Since no word stands in two rows, at most one row can
            // match.
            const CommandRow* row = nullptr;
            for (const CommandRow& r : CommandTable())
                if (std::find(r.vsWords.begin(), r.vsWords.end(), command) != r.vsWords.end()) row = &r;
            ASSERT_NE(row, nullptr) << command;
            // The aliases come from the table: "-vgr" brings in "-psg", so an alias added to a row
            // must also be named in the text.
            for (const std::string& w : row->vsWords) EXPECT_TRUE(Documents(topic->sText, w)) << w << " in " << word;
        }
    }
}

}  // namespace
