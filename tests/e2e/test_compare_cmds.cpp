// End-to-end runs of -cons/-calccons and -netsimil: hand-made networks with
// known averages and similarities, and real networks computed by -calc from
// the NMR models of 1lcd and from the adenylate kinase trajectory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/run_binary.h"
#include "support/outputs.h"

namespace fs = std::filesystem;

namespace {

// One row of the LINKS section. Text writes the two ends in the order given and sets both closing
// percentages to 100, so the strength is the only number a test can vary.
struct Link {
    std::string a, b;
    float force;
};

// A network in the text form: every node with its one-letter code taken from
// its id, hub rows for every node (frequency 100 for the listed hubs), and
// extra section text for correlations and statistics.
struct TextNet {
    std::string name;
    float imin = 0.0f;
    // The ids must have the form A:P:K2, with the one-letter code right after the last colon and
    // the residue number after it; Text cuts them apart by position.
    std::vector<std::string> nodes;
    std::vector<Link> links;
    // Ids listed here must also stand in nodes: Text walks the nodes and looks them up here, so a
    // hub without a node leaves no trace.
    std::vector<std::string> hubs;
    // This text and trjstats go into the file unchanged, directly before an END line, so any rows
    // given must end with a newline.
    std::string corr;      // rows of the CORR section
    std::string trjstats;  // rows of the TRJSTATS section after SAMPLING
};

std::string Num(float v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Builds the whole text network in the fixed section order HEADER, MAP, LINKS, HUBS, CORR,
// TRJSTATS. Nothing is validated, so a test can only rely on links whose ends are listed as nodes.
std::string Text(const TextNet& n)
{
    // Only the name of a structure file: the hand-made tests write no such file, which is why
    // ConsensusFilterOfAnAnalysis expects a message about missing coordinates for a.pdb.
    const std::string pdb = n.name + ".pdb";
    std::ostringstream s;
    s << "VGR 3.0\nBEG HEADER\nNAME " << n.name << "\nTYPE VGR\nMOL " << pdb << "\nNFR 1\nImin " << Num(n.imin)
      << "\nNODES " << n.nodes.size() << "\nNETs " << n.name << "\nPDBs " << pdb << "\nEND HEADER\nBEG MAP\n";
    for (const std::string& id : n.nodes) {
        // For A:P:K2 the last colon is at 3, so the code is the one character at 4, K, and the
        // number written in the next line is the rest from 5 on, 2.
        const std::string code = id.substr(id.rfind(':') + 1, 1);
        s << id << ' ' << pdb << " RES " << code << " 6.25 A P " << id.substr(id.rfind(':') + 2) << " CA\n";
    }
    s << "END MAP\nBEG LINKS\n";
    for (const Link& l : n.links) s << l.a << ' ' << l.b << ' ' << Num(l.force) << " 100 100\n";
    s << "END LINKS\nBEG HUBS\n";
    // Non-hubs get a row as well, with 0 0, so the section has as many rows as there are nodes.
    for (const std::string& id : n.nodes) {
        bool hub = false;
        for (const std::string& h : n.hubs) hub = hub || h == id;
        s << id << (hub ? " 100 100\n" : " 0 0\n");
    }
    s << "END HUBS\nBEG CORR\n" << n.corr << "END CORR\nBEG TRJSTATS\nSAMPLING 1\n" << n.trjstats
      << "END TRJSTATS\n";
    return s.str();
}

using tvtest::FilesIn;

// Splits at newlines. A final newline adds no empty last line and an empty text gives no lines, so
// sizes can be compared with the number of rows written.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

using tvtest::Words;

using tvtest::BlockRows;

// Returns the rest of the first line that starts with the key and a blank. The blank keeps a key
// from matching a longer one, as NET would match NETs. The search covers the whole text, but the
// header comes first. A missing key gives a marker text, which then shows up in the failed
// comparison.
std::string HeaderValue(const std::string& text, const std::string& key)
{
    for (const std::string& line : Lines(text))
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "<none>";
}

// ---- Consensus of two hand-made networks ----

// a: Imin 2, hub K2, node W5 of its own; b: Imin 3.
TextNet NetA()
{
    TextNet a{"a", 2.0f, {"A:P:D1", "A:P:K2", "A:P:L3", "A:P:S4", "A:P:W5"}, {}, {"A:P:K2"}, "", ""};
    // NetB lacks these links except K2-S4, so their consensus strength is half the value here: 4
    // gives 2 and 6 gives 3, one on either side of the mean Imin 2.5. Changing a strength moves
    // the expected rows of several tests.
    a.links = {{"A:P:D1", "A:P:K2", 4.0f},
               {"A:P:K2", "A:P:L3", 6.0f},
               {"A:P:K2", "A:P:S4", 3.0f},
               {"A:P:K2", "A:P:W5", 3.0f},
               {"A:P:L3", "A:P:W5", 2.5f}};
    // The first pair also stands in NetB, the second cannot, as W5 is no node there. The two cover
    // averaging over both inputs and over one.
    a.corr = "A:P:D1 A:P:K2 0.5\nA:P:D1 A:P:W5 0.5\n";
    a.trjstats = "RANGE Links 1 5 1\n";
    return a;
}

// Shares four nodes with NetA and has a single link, K2-S4, with the same strength 3. It lists no
// hub, so K2 is a hub in one input of two.
TextNet NetB()
{
    TextNet b{"b", 3.0f, {"A:P:D1", "A:P:K2", "A:P:L3", "A:P:S4"}, {{"A:P:K2", "A:P:S4", 3.0f}}, {}, "", ""};
    b.corr = "A:P:D1 A:P:K2 0.25\n";
    b.trjstats = "RANGE Links 0 4 2\n";
    return b;
}

// GoogleTest builds a new fixture object for each test, so each one starts with a new directory
// holding only a.vgr and b.vgr. The tests compare the full set of file names afterwards, so a file
// added to SetUp must be added to those sets too.
class ConsRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvtest::WriteAll(dir.file("a.vgr"), Text(NetA()));
        tvtest::WriteAll(dir.file("b.vgr"), Text(NetB()));
    }
    // Runs in the test directory, so file names on the command line are relative and appear in
    // messages just as they were passed.
    tvtest::RunResult Run(const std::vector<std::string>& words) { return tvtest::Tarvelix(words, dir.str()); }
    std::string Read(const std::string& name) const { return tvtest::ReadAll(dir.file(name)); }

    tvtest::TempDir dir;
};

// Runs one bad command line after another in the same directory. That works only because none may
// leave anything behind, which is checked after each run.
TEST_F(ConsRun, RefusedCommandLinesWriteNothing)
{
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // The cases also fix the order of the checks: -imin foo without any network is reported as a
    // bad value, not as too few files. The ./b.vgr case shows that an output is matched with an
    // input even when the two paths are spelled differently.
    const Case cases[] = {
        {{"-cons", "-vgr", "a.vgr"},
         "error: -cons command needs at very least 2 .vgr files selected with the -vgr option, 1 passed\n"},
        {{"-calccons"}, "error: -cons command needs at very least 2 .vgr files selected with the -vgr option, 0 passed\n"},
        {{"-calccons", "-imin", "foo"},
         "error: invalid values passed to -imin option; ``foo''; valid values are: avgval (default), avglnk\n"},
        {{"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-sharednodes", "Yes"},
         "error: invalid values passed to -sharednodes option; ``Yes''; valid values are: no (default), yes\n"},
        {{"-cons", "-vgr", "a.vgr", "-vgr", "missing.vgr"},
         "unable to open vgr file: missing.vgr: No such file or directory\n"},
        // Every input is opened before the information file is begun.
        {{"-info", "yes", "-cons", "-vgr", "a.vgr", "-vgr", "missing.vgr", "-sharednodes", "yes", "-name", "c"},
         "unable to open vgr file: missing.vgr: No such file or directory\n"},
        {{"-info", "yes", "-cons", "-vgr", "a.vgr", "-vgr", "missing.vgr", "-name", "c"},
         "unable to open vgr file: missing.vgr: No such file or directory\n"},
        {{"-info", "yes", "-cons", "-vgr", "a.vgr", "-vgr", "b.vgr,missing.lab", "-name", "c"},
         "unable to open lab file: missing.lab: No such file or directory\n"},
        // No output replaces an input, network or labels file.
        {{"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "a"},
         "error: output file a.vgr would replace input file a.vgr\n"},
        {{"-cons", "-vgr", "a.vgr", "-vgr", "./b.vgr", "-name", "b"},
         "error: output file b.vgr would replace input file ./b.vgr\n"},
        {{"-cons", "-vgr", "a.vgr,b.vgr", "-vgr", "a.vgr", "-name", "b"},
         "error: output file b.vgr would replace input file b.vgr\n"},
        {{"-info", "yes", "-cons", "-vgr", "a.vgr", "-vgr", "b.vgr,z_cons.info", "-name", "z"},
         "error: output file z_cons.info would replace input file z_cons.info\n"},
        // The name is stored in the network, whose text form reads it back
        // up to its first blank.
        {{"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "two words"},
         "error: -name gives an invalid network name: ``two words''; a network name holds no blanks\n"},
        {{"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", ""}, "error: -name gives an empty network name: ``''\n"},
    };
    // The contents are kept because the list of names alone would not show an input that was
    // overwritten in place.
    const std::string a = Read("a.vgr"), b = Read("b.vgr");
    for (const Case& c : cases) {
        const tvtest::RunResult r = Run(c.words);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Comparing the complete set also catches temporary files, not just the expected output
        // names.
        EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"a.vgr", "b.vgr"})) << c.err;
        EXPECT_TRUE(Read("a.vgr") == a && Read("b.vgr") == b) << c.err;
    }
}

TEST_F(ConsRun, ADamagedInputLeavesNoInfoFile)
{
    // A run that fails writes nothing: neither the network nor the
    // information file, however many inputs were loaded before the damaged
    // one.
    tvtest::WriteAll(dir.file("bad.vgr"), "VGR 3.0\nBEG HEADER\nNAME bad\n");
    // Both settings of -sharednodes are run, since the promise to write nothing must hold for
    // either.
    for (const char* shared : {"no", "yes"}) {
        const tvtest::RunResult r =
            Run({"-info", "yes", "-cons", "-vgr", "a.vgr", "-vgr", "bad.vgr", "-sharednodes", shared, "-name", "c"});
        EXPECT_EQ(r.status, 1) << shared;
        // Only the name of the damaged file is required; the wording of the message is left open.
        EXPECT_NE(r.err.find("bad.vgr"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.file("c_cons.info"))) << shared;
        EXPECT_FALSE(fs::exists(dir.file("c.vgr")));
    }
}

// Checks the consensus section by section. The text format is asked for so that HeaderValue and
// BlockRows can read the result.
TEST_F(ConsRun, AveragesOfTwoNetworks)
{
    const tvtest::RunResult r = Run({"-fmt", "txt", "-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "c"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"a.vgr", "b.vgr", "c.vgr"}));
    const std::string c = Read("c.vgr");
    EXPECT_EQ(HeaderValue(c, "NAME"), "c");
    EXPECT_EQ(HeaderValue(c, "TYPE"), "CNS");
    // Here the frame count is the number of networks averaged, not a sum of frames taken from a
    // trajectory.
    EXPECT_EQ(HeaderValue(c, "NFR"), "2");
    // The default avgval takes the mean of the two input values: (2 + 3) / 2.
    EXPECT_EQ(HeaderValue(c, "Imin"), "2.5");
    EXPECT_EQ(HeaderValue(c, "NETs"), "a b");
    using Row = std::vector<std::string>;
    // A link missing from an input counts as strength 0: D1-K2 is (4 + 0) / 2 = 2, K2-W5 is 3 / 2
    // = 1.5 and L3-W5 is 2.5 / 2 = 1.25. K2-S4 is (3 + 3) / 2 = 3. The closing columns are 50 for
    // a link of one input, but K2-L3 is raised to 100 because its mean reaches Imin.
    EXPECT_EQ(BlockRows(c, "LINKS"), (std::vector<Row>{
                                       {"A:P:D1", "A:P:K2", "2", "50", "50"},      // a only, 2 < 2.5
                                       {"A:P:K2", "A:P:L3", "3", "100", "100"},    // a only, 3 >= 2.5
                                       {"A:P:K2", "A:P:S4", "3", "100", "100"},    // both
                                       {"A:P:K2", "A:P:W5", "1.5", "50", "50"},
                                       {"A:P:L3", "A:P:W5", "1.25", "50", "50"},
                                   }));
    // K2 is a hub with 100 in a and 0 in b, which averages to 50. W5 exists only in a and still
    // gets its row.
    EXPECT_EQ(BlockRows(c, "HUBS"), (std::vector<Row>{{"A:P:D1", "0", "0"},
                                                    {"A:P:K2", "50", "50"},
                                                    {"A:P:L3", "0", "0"},
                                                    {"A:P:S4", "0", "0"},
                                                    {"A:P:W5", "0", "0"}}));
    // A missing correlation counts as 0, like a missing link: (0.5 + 0.25) / 2 = 0.375 and (0.5 +
    // 0) / 2 = 0.25.
    EXPECT_EQ(BlockRows(c, "CORR"), (std::vector<Row>{{"A:P:D1", "A:P:K2", "0.375"}, {"A:P:D1", "A:P:W5", "0.25"}}));
    const auto stats = BlockRows(c, "TRJSTATS");
    // Both inputs say SAMPLING 1, yet the consensus carries 0, so the value is not copied from
    // them.
    EXPECT_NE(std::find(stats.begin(), stats.end(), Row{"SAMPLING", "0"}), stats.end());
    // The range spans both inputs: from 1 to 5 in a and from 0 to 4 in b give 0 to 5. The last
    // number is 1, where a has 1 and b has 2.
    EXPECT_NE(std::find(stats.begin(), stats.end(), Row{"RANGE", "Links", "0", "5", "1"}), stats.end());

    // The consensus is a network like any other.
    const tvtest::RunResult info = Run({"-vgrinfo", "c.vgr"});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Type              CNS"), std::string::npos) << info.out;
}

// Ties three outputs together: the information file, the debug line on standard error and the Imin
// stored in the network.
TEST_F(ConsRun, InfoFileAndDebugLine)
{
    const tvtest::RunResult r = Run({"-info", "yes", "-calccons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "c",
                                     "-imin", "avglnk", "-debug", "yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    // One row per input in command-line order: a running label, the path as passed, the name
    // stored in the network and its structure file.
    EXPECT_EQ(Read("c_cons.info"), "Net1 a.vgr a a.pdb\nNet2 b.vgr b b.pdb\n");
    // -debug after the command word is a global option all the same.
    EXPECT_NE(r.err.find("[i] Imin is "), std::string::npos) << r.err;
    const tvtest::RunResult info = Run({"-vgrinfo", "c.vgr"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The 12 skips the length of the marker "[i] Imin is ", and the next line cuts the value at
    // the end of its line, so further debug output does not matter.
    const std::string printed = r.err.substr(r.err.find("[i] Imin is ") + 12);
    const std::string value = printed.substr(0, printed.find('\n'));
    // The printed value is compared with the one read back from the file. The test thus needs no
    // number for avglnk and only demands that the two agree.
    EXPECT_NE(info.out.find("Imin              " + value + "\n"), std::string::npos) << info.out << value;
}

// W5 stands in a only, so it goes, and everything that touches it goes too: the links K2-W5 and
// L3-W5 leave 3 of 5, and the pair D1-W5 leaves 1 of 2 correlations.
TEST_F(ConsRun, SharedNodesDropANodeOfOneInput)
{
    const tvtest::RunResult r =
        Run({"-fmt", "txt", "-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "c", "-sharednodes", "yes"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string c = Read("c.vgr");
    EXPECT_EQ(HeaderValue(c, "NODES"), "4");
    EXPECT_EQ(c.find("A:P:W5"), std::string::npos);
    EXPECT_EQ(BlockRows(c, "LINKS").size(), 3u);
    EXPECT_EQ(BlockRows(c, "CORR").size(), 1u);
    // Dropping a node does not touch the ranges: the row is the same as in AveragesOfTwoNetworks.
    const auto stats = BlockRows(c, "TRJSTATS");
    EXPECT_NE(std::find(stats.begin(), stats.end(), std::vector<std::string>{"RANGE", "Links", "0", "5", "1"}),
              stats.end());
}

TEST_F(ConsRun, ConsensusFilterOfAnAnalysis)
{
    // K2-L3 stands in one of the two inputs, but its mean strength 3 reaches
    // the consensus Imin 2.5: its consensus is 100, like that of K2-S4 which
    // both inputs select, and -cons 100 keeps both. Cluster merging then adds
    // the links of consensus 50 that join D1 and W5. The charts are plotted
    // by gnuplot itself, without their pixels: a word of it, or a chart it
    // could not draw, would show on standard error.
    const tvtest::GnuplotWithoutPixels plotting;
    // The consensus is made once and both cases read it; the csv files of the first case are
    // overwritten by the second.
    ASSERT_EQ(Run({"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "c"}).status, 0);
    struct Case {
        std::string merge;
        std::vector<std::string> links;
    };
    // Node1-Node2 is the head row of the csv file. The passing links join K2, L3 and S4, so D1 and
    // W5 stand outside. D1 comes in by D1-K2. W5 has two links of consensus 50, and only the
    // stronger, K2-W5 with 1.5, is added; L3-W5 with 1.25 is not.
    const Case cases[] = {
        {"no", {"Node1-Node2", "A:P:K2-A:P:L3", "A:P:K2-A:P:S4"}},
        {"imin", {"Node1-Node2", "A:P:K2-A:P:L3", "A:P:K2-A:P:S4", "A:P:D1-A:P:K2", "A:P:K2-A:P:W5"}},
    };
    for (const Case& c : cases) {
        const tvtest::RunResult r = Run({"-out3d", "pml", "-psg", "c.vgr", "-cons", "100", "-mergeclust", c.merge});
        ASSERT_EQ(r.status, 0) << r.err;
        // The message is expected in full, so a word from the plotting program would fail the
        // comparison as well.
        EXPECT_EQ(r.err, "missing coordinate data for file: a.pdb\n") << c.merge;  // no structure file
        std::vector<std::string> links;
        for (const std::string& line : Lines(Read("c_links.csv"))) {
            // Starts with one empty field, so back() is valid from the first character. Each comma
            // opens a new field and empty fields are kept; quoting is not handled.
            std::vector<std::string> f(1);
            for (char ch : line) {
                if (ch == ',')
                    f.emplace_back();
                else
                    f.back().push_back(ch);
            }
            // Fields 1 and 2 hold the two nodes. at() throws on a row with fewer than three
            // fields, so a malformed file fails the test instead of reading past the end.
            links.push_back(f.at(1) + "-" + f.at(2));
        }
        // Compared as an ordered list: links added by merging must come after those that passed
        // the filter.
        EXPECT_EQ(links, c.links) << c.merge;
    }
    // The help says so.
    const tvtest::RunResult help = Run({"-help", "psg"});
    // The help is matched with its line breaks and indents, so rewrapping that paragraph means
    // changing this text as well.
    EXPECT_NE(help.out.find("the consensus of a link is the percentage of the source networks\n"
                            "                        that select it, raised to 100 when its mean strength reaches the\n"
                            "                        consensus Imin; a link must reach the Imin to pass, so every link\n"
                            "                        of a consensus network that passes has consensus 100. -mergeclust\n"
                            "                        then adds the links that join clusters, whatever their frequency\n"
                            "                        and consensus (-mergeclust no adds none)."),
              std::string::npos)
        << help.out;
}

// A labels file after a comma belongs to that one network, while -labfile applies to both. The
// node names of the consensus show which inputs were labelled.
TEST_F(ConsRun, LabelsFilesReachTheirNetworks)
{
    tvtest::WriteAll(dir.file("k.lab"), "A:P:K2 K2lab\n");
    struct Case {
        std::vector<std::string> options;
        bool labelled, plain;  // node K2 under its label, under its id
    };
    // In the first case only a is labelled, so the same residue enters under two names and the
    // consensus holds both K2lab and A:P:K2. Labelling both inputs, by either route, leaves the
    // label alone.
    const Case cases[] = {
        {{"-vgr", "a.vgr,k.lab", "-vgr", "b.vgr"}, true, true},
        {{"-vgr", "a.vgr,k.lab", "-vgr", "b.vgr,k.lab"}, true, false},
        {{"-labfile", "k.lab", "-vgr", "a.vgr", "-vgr", "b.vgr"}, true, false},
        {{"-vgr", "a.vgr,k.lab", "-vgr", "b.vgr", "-labfile", ""}, false, true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"-fmt", "txt", "-cons", "-name", "c"};
        // The case's options go behind five fixed words, so words[5] and words[6] in the messages
        // below are the first option and its value.
        words.insert(words.end(), c.options.begin(), c.options.end());
        const tvtest::RunResult r = Run(words);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> nodes;
        // The HUBS section has a row for each node, so its first column serves as the list of
        // nodes.
        for (const auto& row : BlockRows(Read("c.vgr"), "HUBS")) nodes.insert(row[0]);
        EXPECT_EQ(nodes.count("K2lab"), c.labelled ? 1u : 0u) << words[5] << words[6];
        EXPECT_EQ(nodes.count("A:P:K2"), c.plain ? 1u : 0u) << words[5] << words[6];
    }
}

TEST_F(ConsRun, AConsensusThatCannotBeWritten)
{
    const tvtest::RunResult r = Run({"-cons", "-vgr", "a.vgr", "-vgr", "b.vgr", "-name", "nodir/c"});
    EXPECT_EQ(r.status, 1);
    // The missing directory is reported, not created, and the set of files below shows that no
    // partial output stays in the working directory.
    EXPECT_EQ(r.err, "error: unable to write file: nodir/c.vgr: No such file or directory\n");
    EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"a.vgr", "b.vgr"}));
}

// ---- Similarity of hand-made networks ----

// Network 1 selects A, B, C with strengths 10, 20, 30; network 2 selects B,
// C, D with 20, 15, 5.
TextNet Simil1()
{
    // In terms of the letters above, A is L1-K2, B is K2-D3 and C is D3-S4.
    return {"n1", 1.0f, {"A:P:L1", "A:P:K2", "A:P:D3", "A:P:S4"},
            {{"A:P:L1", "A:P:K2", 10.0f}, {"A:P:K2", "A:P:D3", 20.0f}, {"A:P:D3", "A:P:S4", 30.0f}}, {}, "", ""};
}

// Shares B and C with the first network and adds D, the link S4-L1, which is written with the
// later node first.
TextNet Simil2()
{
    return {"n2", 1.0f, {"A:P:L1", "A:P:K2", "A:P:D3", "A:P:S4"},
            {{"A:P:K2", "A:P:D3", 20.0f}, {"A:P:D3", "A:P:S4", 15.0f}, {"A:P:S4", "A:P:L1", 5.0f}}, {}, "", ""};
}

class NetSimilRun : public ConsRun {
protected:
    void SetUp() override
    {
        tvtest::WriteAll(dir.file("n1.vgr"), Text(Simil1()));
        tvtest::WriteAll(dir.file("n2.vgr"), Text(Simil2()));
    }
    // The value of the last "Net Similarity" line of a result file.
    std::string Similarity(const std::string& file) const
    {
        // Each matching line overwrites the last, so a file with several results gives the final
        // one. The 17 below is the length of the label. Without any such line the marker text
        // remains and the comparison fails visibly.
        std::string value = "<none>";
        for (const std::string& line : Lines(Read(file)))
            if (line.rfind("Net Similarity : ", 0) == 0) value = line.substr(17);
        return value;
    }
};

// Checks the measures against numbers that can be worked out by hand from the two small networks.
TEST_F(NetSimilRun, WorkedExample)
{
    struct Case {
        std::vector<std::string> options;
        std::string value;
    };
    // Over A, B, C, D the strengths are 10 20 30 0 and 0 20 15 5. Cosine: 850 / (sqrt(1400) *
    // sqrt(650)) = 0.891042. With ref only the links of network 1 count, so D drops out: 850 /
    // (sqrt(1400) * 25) = 0.908688. isdiff: the differences 10 0 15 5 have mean 7.5 on a range
    // from 0 to 15, so 1 - 0.5. pres: two common links over sqrt(3) * sqrt(3).
    const Case cases[] = {
        {{}, "0.891042"},
        {{"-testmode", "ref"}, "0.908688"},
        {{"-similtype", "isdiff"}, "0.5"},
        {{"-similtype", "wratio", "-testmode", "ref"}, "0.5"},
        {{"-valuetype", "pres"}, "0.666667"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        const tvtest::RunResult r = Run(words);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Similarity("netsimil.dat"), c.value) << c.value;
    }
    // Each run replaces netsimil.dat, so the file now belongs to the last case of the loop, the
    // one with pres. Reordering the cases changes the last two lines expected here; the other
    // settings are the defaults.
    EXPECT_EQ(Read("netsimil.dat"),
              "Net1           : n1.vgr\n"
              "Net1 Min Freq  : 100\n"
              "Net1 Min Cons  : 0\n"
              "Net1 Merge Type: imin\n"
              "Net1 Gly Flag  : Yes\n"
              "Net2           : n2.vgr\n"
              "Net2 Min Freq  : 100\n"
              "Net2 Min Cons  : 0\n"
              "Net2 Merge Type: imin\n"
              "Net2 Gly Flag  : Yes\n"
              "Sele Links File: \n"
              "Sele Links Num : 0\n"
              "\n"
              "Test Mode      : both\n"
              "Similarity Type: cos\n"
              "Value Type     : pres\n"
              "Net Similarity : 0.666667\n");
}

TEST_F(NetSimilRun, NetworksWithoutACommonLinkAreNotAlike)
{
    const std::vector<std::string> nodes{"A:P:K1", "A:P:K2", "A:P:K3", "A:P:K4", "A:P:K5"};
    // Replaces the n1.vgr of SetUp with one over five nodes, so that n3 can have links without
    // sharing any.
    tvtest::WriteAll(dir.file("n1.vgr"), Text({"n1", 1.0f, nodes,
                                               {{"A:P:K1", "A:P:K2", 10.0f}, {"A:P:K2", "A:P:K3", 20.0f},
                                                {"A:P:K3", "A:P:K4", 30.0f}},
                                               {}, "", ""}));
    tvtest::WriteAll(dir.file("n3.vgr"),
                     Text({"n3", 1.0f, nodes, {{"A:P:K4", "A:P:K5", 7.0f}, {"A:P:K1", "A:P:K5", 9.0f}}, {}, "", ""}));
    struct Case {
        std::string vgr2, similType, valueType, value;
    };
    // isdiff scales the mean difference between the smallest and the largest one. When the
    // differences are equal that range is 0 and the scaling would divide 0 by 0, so these cases
    // fix the result: 0 when each difference is 1, and 1 when each is 0.
    const Case cases[] = {
        // every difference is 1 (pres) or the strength itself
        {"n3.vgr", "isdiff", "pres", "0"},
        {"n3.vgr", "lratio", "pres", "0"},
        {"n3.vgr", "cos", "pres", "0"},
        {"n3.vgr", "isdiff", "force", "0.643478"},  // differences 10 20 30 7 9: 1 - (15.2 - 7) / (30 - 7)
        // a network against itself: every difference is 0
        {"n1.vgr", "isdiff", "pres", "1"},
        {"n1.vgr", "isdiff", "force", "1"},
    };
    for (const Case& c : cases) {
        const tvtest::RunResult r = Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", c.vgr2, "-similtype", c.similType,
                                         "-valuetype", c.valueType});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Similarity("netsimil.dat"), c.value) << c.vgr2 << " " << c.similType << " " << c.valueType;
    }
}

// -allsim writes a result for each pairing of 2 test modes, 5 similarity types and 3 value types
// into one file. Readers of that file depend on the order, so it is checked block by block.
TEST_F(NetSimilRun, AllThirtyCombinationsInOrder)
{
    const tvtest::RunResult r =
        Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-allsim", "yes", "-name", "r", "-freq", "50"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With -name r the result goes to r_netsimil.dat, and the default name must not appear beside
    // it.
    EXPECT_FALSE(fs::exists(dir.file("netsimil.dat")));
    const std::vector<std::string> lines = Lines(Read("r_netsimil.dat"));
    // The 12 lines describing the networks and the links file come once. Each result then takes 5
    // lines: a blank, mode, type, value and similarity. That makes 162, and being an ASSERT it
    // guards the indexing below.
    ASSERT_EQ(lines.size(), 12u + 30u * 5u);
    EXPECT_EQ(lines[1], "Net1 Min Freq  : 50");
    std::vector<std::string> order;
    // The value type changes fastest and the test mode slowest, so the index of a block is 15 *
    // mode + 3 * type + value.
    for (const char* m : {"ref", "both"})
        for (const char* t : {"cos", "lratio", "wratio", "lwratio", "isdiff"})
            for (const char* v : {"pres", "freq", "force"}) order.push_back(std::string(m) + t + v);
    for (std::size_t i = 0; i < 30; ++i) {
        const std::size_t at = 12 + 5 * i;
        EXPECT_EQ(lines[at], "");
        // The labels are padded to 17 characters, so cutting them off leaves the three bare words,
        // joined as in order.
        EXPECT_EQ(lines[at + 1].substr(17) + lines[at + 2].substr(17) + lines[at + 3].substr(17), order[i]);
    }
    // Block 17 is 15 * 1 + 3 * 0 + 2, and its fourth line after the blank holds the result. It
    // equals the default run of WorkedExample: -freq 50 changes nothing, as the hand-made links
    // have frequency 100.
    EXPECT_EQ(lines[12 + 5 * 17 + 4], "Net Similarity : 0.891042");  // both/cos/force
}

TEST_F(NetSimilRun, LinksFileNamesOneLink)
{
    tvtest::WriteAll(dir.file("links.txt"), "A:P:L1 A:P:K2\nA:P:K2 A:P:L1\n# comment\nA:P:L1 A:P:K2\nA:P:L1\n");
    const tvtest::RunResult r =
        Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-linksfile", "links.txt", "-similtype", "lratio"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "warning: line 5 of links file links.txt names fewer than two nodes: skipped\n");
    const std::string out = Read("netsimil.dat");
    EXPECT_NE(out.find("Sele Links File: links.txt\nSele Links Num : 1\n"), std::string::npos) << out;
    EXPECT_EQ(Similarity("netsimil.dat"), "0");  // A is in network 1 only
}

TEST_F(NetSimilRun, EmptyLinkSetWarnsAndGivesZero)
{
    // Names nodes that neither network has. Nothing is left to compare, which must end in a
    // warning and a plain 0 with status 0, not in a failure or a nan.
    tvtest::WriteAll(dir.file("links.txt"), "X:X:L1 X:X:L2\n");
    const tvtest::RunResult r = Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-linksfile", "links.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "warning: no links to compare\n");
    EXPECT_EQ(Similarity("netsimil.dat"), "0");
}

TEST_F(NetSimilRun, RefusedCommandLines)
{
    // The trajectory is needed for real here: the cases that pass it must fail because of the
    // options beside it, not because it is missing.
    tvtest::WriteAll(dir.file("run.trj"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/trj/run13.trj"));
    struct Case {
        std::vector<std::string> words;
        std::string err;
        int status;
    };
    // Most cases differ from a valid command line in one place. Those with two faults fix which is
    // reported first: a missing .vgr comes before a bad -freq or -similtype, but a bad -freq comes
    // before a missing .trj. The bad -gly2 value is the one that ends with status 2.
    const Case cases[] = {
        {{"-netsimil"}, "error: -netsimil needs at very least 2 tarvelix files\n", 1},
        {{"-netsimil", "-vgr1", "run.trj", "-vgr2", "n2.vgr"}, "error: trj files can only be passed to -vgr2 option\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-gly2", "maybe"},
         "error: invalid value passed to -gly2: ``maybe'', valid values are: yes, true, no, false\n", 2},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-frameimin", "yes"},
         "error: -frameimin option can be used only if -vgr2 is a trj file\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "run.trj", "-allsim", "yes", "-valuetype", "force"},
         "error: -allsim can not be used if a trj file is passed to -vgr2\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "run.trj", "-valuetype", "freq"},
         "error: if a trj file is passed to -vgr2 -valuetype can not be set to freq\n", 1},
        // an unreadable input is reported before the options are checked
        {{"-netsimil", "-vgr1", "missing.vgr", "-vgr2", "n2.vgr", "-freq", "abc"},
         "unable to open vgr file: missing.vgr: No such file or directory\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "missing.vgr", "-similtype", "jaccard"},
         "unable to open vgr file: missing.vgr: No such file or directory\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-freq", "abc"},
         "error: -freq needs a real number: ``abc`` passed\n", 1},
        // beyond the range of a number, as for the other commands' -freq and -cons
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-cons2", "1e999"},
         "error: -cons2 needs a real number: ``1e999`` passed\n", 1},
        // a trajectory is opened after the option checks
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "none.trj", "-freq", "abc"},
         "error: -freq needs a real number: ``abc`` passed\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-linksfile", "none.txt"},
         "error: unable to open links file: none.txt\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr"},
         "error: -netsimil command needs a .vgr file selected with the -vgr1 option and a .vgr or .trj file selected "
         "with the -vgr2 option, -vgr2 missing\n",
         1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "none.trj"},
         "error: unable to open trj file: none.trj: No such file or directory\n", 1},
        {{"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "n2.vgr", "-name", "nodir/r"},
         "error: unable to open output file: nodir/r_netsimil.dat: No such file or directory\n", 1},
    };
    for (const Case& c : cases) {
        const tvtest::RunResult r = Run(c.words);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        // Besides the inputs nothing may exist, so the result file must not be begun before the
        // checks are over.
        EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"n1.vgr", "n2.vgr", "run.trj"})) << c.err;
    }
}

TEST_F(NetSimilRun, MergeByFrequencyOnATrajectoryIsRefusedAndWritesNothing)
{
    tvtest::WriteAll(dir.file("run.trj"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/trj/run13.trj"));
    // The inputs are sound and the option value is a valid word; only its use with a trajectory is
    // refused. The message names -mergeclust without the digit of the option passed.
    const tvtest::RunResult r = Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "run.trj", "-mergeclust2", "freq"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "-mergeclust can not be freq with a trj frame\n");
    EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"n1.vgr", "n2.vgr", "run.trj"}));
}

TEST_F(NetSimilRun, DamagedTrajectoriesAreRefused)
{
    const std::string full = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/trj/run13.trj");
    std::string badIndex = full;
    // The row is put just before the end marker of frame 9, so the frame stays well formed and
    // only the node index 7 is wrong.
    badIndex.insert(badIndex.find("END FRM 9\n"), "7 1 9.0\n");
    std::string random;
    // The seed is fixed and the C++ standard defines the sequence of mt19937, so the same 4000
    // bytes are made in each run and a failure can be repeated.
    std::mt19937 rng(26);
    for (int i = 0; i < 4000; ++i) random.push_back(static_cast<char>(rng() % 256));
    struct Case {
        std::string name, content, err;
    };
    // The header keeps announcing 13 frames while the text is cut at different places, and only
    // frames with their end marker count. The first cut keeps the newline after the BEG FRM 13
    // line and three characters of the next row, leaving 12; the cut before frame 8 leaves 7. A
    // map without its END MAP counts as no map.
    const Case cases[] = {
        // cut inside a row of frame 13, as head -c leaves it
        {"cut.trj", full.substr(0, full.find('\n', full.find("BEG FRM 13 ")) + 4),
         "error: trj file cut.trj holds 12 complete frames, its header announces 13\n"},
        // cut at the end of a row
        {"cutrow.trj", full.substr(0, full.find("END FRM 13")),
         "error: trj file cutrow.trj holds 12 complete frames, its header announces 13\n"},
        // cut between frames
        {"cutfrm.trj", full.substr(0, full.find("BEG FRM 8 ")),
         "error: trj file cutfrm.trj holds 7 complete frames, its header announces 13\n"},
        {"empty.trj", "", "error: trj file empty.trj holds no node map\n"},
        {"random.trj", random, "error: trj file random.trj holds no node map\n"},
        {"map.trj", full.substr(0, full.find("END MAP")), "error: trj file map.trj holds no node map\n"},
        {"index.trj", badIndex,
         "error: frame row names a node index missing from the map of trj file index.trj: 7 1 9.0\n"},
    };
    for (const Case& c : cases) {
        tvtest::WriteAll(dir.file(c.name), c.content);
        const tvtest::RunResult r = Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", c.name});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(FilesIn(dir.str()), (std::set<std::string>{"n1.vgr", "n2.vgr", c.name})) << c.name;
        // Removed at the end of each round, because the set of files expected in the next one
        // names only that case's own trajectory.
        fs::remove(dir.file(c.name));
    }
    // A sound trajectory that announces no frame and holds none gives the
    // head row alone.
    tvtest::WriteAll(dir.file("none.trj"), "# Frame Num     : 0\n\nBEG MAP\n1 A:P:L1\nEND MAP\n");
    const tvtest::RunResult r = Run({"-netsimil", "-vgr1", "n1.vgr", "-vgr2", "none.trj"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("netsimil.dat"), "Frame          NetSimilarity  \n");
}

// Runs a similarity against each frame, with the Imin handling of -frameimin both off and on. The
// values are checked for form and range, not against fixed numbers.
TEST_F(NetSimilRun, OneRowPerFrameOfATrajectory)
{
    tvtest::WriteAll(dir.file("run.trj"), tvtest::ReadAll(std::string(TV_TEST_DATA) + "/trj/run13.trj"));
    // The first network uses the node ids of the trajectory.
    TextNet ref{"ref", 3.0f, {"A:P:L1", "A:P:K2", "A:P:G3", "A:P:E4", "A:P:R5"}, {}, {}, "", ""};
    ref.links = {{"A:P:L1", "A:P:K2", 5.0f}, {"A:P:L1", "A:P:E4", 5.0f}, {"A:P:K2", "A:P:G3", 4.0f}};
    tvtest::WriteAll(dir.file("ref.vgr"), Text(ref));
    for (const char* imin : {"no", "yes"}) {
        const tvtest::RunResult r =
            Run({"-netsimil", "-vgr1", "ref.vgr", "-vgr2", "run.trj", "-similtype", "lratio", "-frameimin", imin});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = Lines(Read("netsimil.dat"));
        // One head row and 13 frames. The ASSERT also guards the indexing of the first two lines.
        ASSERT_EQ(lines.size(), 14u);
        EXPECT_EQ(lines[0], "Frame          NetSimilarity  ");
        EXPECT_EQ(lines[1].substr(0, 15), "1              ");
        // Two columns of 15 characters each, with the blanks after the value kept.
        EXPECT_EQ(lines[1].size(), 30u);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> w = Words(lines[i]);
            ASSERT_EQ(w.size(), 2u) << lines[i];
            EXPECT_EQ(w[0], std::to_string(i));
            const float v = std::stof(w[1]);
            // Written as one condition that must be true: comparisons with nan are false, so a nan
            // fails here too.
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << lines[i];
        }
    }
}

// ---- Real networks ----

// The MODEL blocks of a PDB file as separate PDB files model1.pdb, ...
std::vector<std::string> SplitModels(const std::string& pdb, const tvtest::TempDir& dir)
{
    std::vector<std::string> names;
    std::ofstream out;
    for (const std::string& line : Lines(tvtest::ReadAll(pdb))) {
        if (line.rfind("MODEL", 0) == 0) {
            names.push_back("model" + std::to_string(names.size() + 1) + ".pdb");
            out.open(dir.file(names.back()));
        } else if (line.rfind("ENDMDL", 0) == 0) {
            // ENDMDL becomes the END of the single file. The stream must be closed here, since
            // open on an ofstream that is still open fails and later lines would be lost.
            out << "END\n";
            out.close();
        } else if (out.is_open()) {
            out << line << '\n';
        }
    }
    return names;
}

// Takes three models of one structure through the whole chain: a network for each by -calc, their
// consensus, then -vgrinfo, -psg and -netsimil on the result.
TEST(ConsRealData, NmrModelsOf1lcd)
{
    const tvtest::GnuplotWithoutPixels plotting;  // the charts of -psg, plotted without their pixels
    tvtest::TempDir dir;
    const std::vector<std::string> models = SplitModels(std::string(TV_TEST_DATA) + "/1lcd.pdb", dir);
    ASSERT_EQ(models.size(), 3u);
    // The command line for -cons grows inside the loop, so the inputs stand in model order, which
    // the Nets line below repeats.
    std::vector<std::string> words{"-cons", "-name", "lcd"};
    for (const std::string& m : models) {
        const tvtest::RunResult calc = tvtest::Tarvelix({"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", m}, dir.str());
        ASSERT_EQ(calc.status, 0) << calc.err;
        words.push_back("-vgr");
        // -calc names its network after the structure: dropping the 4 characters of .pdb turns
        // model1.pdb into model1.vgr.
        words.push_back(m.substr(0, m.size() - 4) + ".vgr");
    }
    const tvtest::RunResult cons = tvtest::Tarvelix(words, dir.str());
    ASSERT_EQ(cons.status, 0) << cons.err;
    const tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "lcd.vgr"}, dir.str());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Type              CNS\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("NFr               3\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Nets              model1, model2, model3\n"), std::string::npos) << info.out;
    // The consensus is a network like any other for the structure graph.
    const tvtest::RunResult psg = tvtest::Tarvelix({"-psg", "lcd.vgr"}, dir.str());
    ASSERT_EQ(psg.status, 0) << psg.err;
    EXPECT_EQ(psg.err, "");  // every chart drawn
    // The newlines on both sides demand a whole line, so a longer name starting with lcd would not
    // pass.
    EXPECT_NE(tvtest::ReadAll(dir.file("lcd_info.csv")).find("\nNetName,lcd\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("lcd_links.csv")));
    // Each model is the consensus of itself and itself again.
    const tvtest::RunResult self =
        tvtest::Tarvelix({"-netsimil", "-vgr1", "lcd.vgr", "-vgr2", "lcd.vgr", "-similtype", "isdiff"}, dir.str());
    ASSERT_EQ(self.status, 0) << self.err;
    // A network compared with itself has no differences, which isdiff gives as 1.
    EXPECT_NE(tvtest::ReadAll(dir.file("netsimil.dat")).find("Net Similarity : 1\n"), std::string::npos);
}

// The input files are copied once for the whole suite and shared through static members. The tests
// add their results to the same directory, so they must use different output names and leave
// adk_open.vgr and adk_open.trj unchanged.
class AdkTrajectory : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string src = std::string(TV_TEST_DATA) + "/trajectory";
        // Leaving early keeps dir_ null, and leaving after the next check keeps ok_ false. SetUp
        // tells the two apart and reports a different reason for each.
        if (!fs::exists(src + "/adk_dims.dcd")) return;
        dir_ = new tvtest::TempDir();
        // What this run of the suite calculated once (the same words), or
        // calculated here.
        const std::string from = tvtest::NetworkDir("adk_trj_kept");
        if (from.empty()) return;
        for (const char* f : {"adk_open.pdb", "adk_open.vgr", "adk_open.trj"}) fs::copy_file(from + "/" + f, dir_->file(f));
        ok_ = fs::exists(dir_->file("adk_open.vgr")) && fs::exists(dir_->file("adk_open.trj"));
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when no data was found. The
        // reset keeps a later use from reaching a deleted object.
        delete dir_;
        dir_ = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest pass over the test body, so the tests can use dir_
    // without checking it. The pointer is tested first because ok_ says nothing without it.
    void SetUp() override
    {
        ASSERT_NE(dir_, nullptr) << "no trajectory data under " << TV_TEST_DATA << "/trajectory";
        ASSERT_TRUE(ok_) << "the trajectory network could not be calculated";
    }
    static tvtest::TempDir* dir_;
    static bool ok_;
};

// Static members that are not inline need this one definition outside the class.
tvtest::TempDir* AdkTrajectory::dir_ = nullptr;
bool AdkTrajectory::ok_ = false;

// Averaging a network with itself gives (x + x) / 2 = x, so the expected values come from the
// input and no table of numbers is needed.
TEST_F(AdkTrajectory, ConsensusOfTheNetworkWithItself)
{
    const tvtest::RunResult cons = tvtest::Tarvelix(
        {"-fmt", "txt", "-cons", "-vgr", "adk_open.vgr", "-vgr", "adk_open.vgr", "-name", "adkc"}, dir_->str());
    ASSERT_EQ(cons.status, 0) << cons.err;
    const tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "adkc.vgr"}, dir_->str());
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Type              CNS\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Nodes             214\n"), std::string::npos) << info.out;
    // The average of a network with itself has the network's own links,
    // strengths and Imin.
    const tvtest::RunResult txt = tvtest::Tarvelix({"-fmt", "txt", "-bin2txt", "adk_open.vgr"}, dir_->str());
    ASSERT_EQ(txt.status, 0) << txt.err;
    // The input is converted to text so that the same readers work on both. The conversion goes to
    // a new file with _txt in its name.
    const std::string own = tvtest::ReadAll(dir_->file("adk_open_txt.vgr"));
    const std::string avg = tvtest::ReadAll(dir_->file("adkc.vgr"));
    EXPECT_EQ(HeaderValue(avg, "Imin"), HeaderValue(own, "Imin"));
    const auto ownLinks = BlockRows(own, "LINKS"), avgLinks = BlockRows(avg, "LINKS");
    // The rows are compared by index, so the counts must agree first. The next check keeps two
    // empty sections from passing as equal.
    ASSERT_EQ(avgLinks.size(), ownLinks.size());
    ASSERT_FALSE(ownLinks.empty());
    for (std::size_t i = 0; i < ownLinks.size(); ++i) {
        ASSERT_EQ(avgLinks[i].size(), 5u);
        // Only the two nodes and the strength are compared. The last two columns are left out,
        // since the consensus fills them by its own rule.
        EXPECT_EQ(std::vector<std::string>(avgLinks[i].begin(), avgLinks[i].begin() + 3),
                  std::vector<std::string>(ownLinks[i].begin(), ownLinks[i].begin() + 3));
    }
    EXPECT_EQ(BlockRows(avg, "CORR"), BlockRows(own, "CORR"));
    const tvtest::StandInGnuplot gnuplot;  // the chart is not looked at
    const tvtest::RunResult psg = tvtest::Tarvelix({"-psg", "adkc.vgr"}, dir_->str());
    ASSERT_EQ(psg.status, 0) << psg.err;
    EXPECT_TRUE(fs::exists(dir_->file("adkc_links.csv")));
    EXPECT_TRUE(fs::exists(dir_->file("adkc_corrpairs_dist.csv")));
}

// The run on real data: the network computed from the trajectory against the frames of that
// trajectory.
TEST_F(AdkTrajectory, SimilarityAgainstEveryFrame)
{
    const tvtest::RunResult r =
        tvtest::Tarvelix({"-netsimil", "-vgr1", "adk_open.vgr", "-vgr2", "adk_open.trj", "-name", "frames"},
                         dir_->str());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(tvtest::ReadAll(dir_->file("frames_netsimil.dat")));
    // One head row and 98 frames.
    ASSERT_EQ(lines.size(), 99u);
    EXPECT_EQ(lines[0], "Frame          NetSimilarity  ");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> w = Words(lines[i]);
        ASSERT_EQ(w.size(), 2u);
        // The rows are numbered from 1 without a gap, so a skipped frame shows up even if the
        // count were right.
        EXPECT_EQ(w[0], std::to_string(i));
        // The text is searched because a nan would be printed as a word, here possibly with a sign
        // before it.
        EXPECT_EQ(w[1].find("nan"), std::string::npos);
    }
}

}  // namespace
