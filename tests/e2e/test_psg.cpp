// The structure-graph command (-psg, also -vgr) run through the binary on
// networks calculated from shipped structures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_once.h"
#include "run_together.h"
#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/outputs.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;
using tvtest::Lines;

// Splits on each separator and keeps empty fields, so n separators give n + 1 fields: "a,,b" gives
// "a", "", "b", and an empty line gives one empty field. The column-count checks depend on this.
// Quotes get no special treatment, so a separator inside a quoted value would still split it.
std::vector<std::string> Fields(const std::string& line, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last field has no separator after it, so it is stored here. A line ending in the
    // separator therefore gets an empty last field, which keeps its column count right.
    out.push_back(cur);
    return out;
}

// The value column of the -vgrinfo table for a key ("Name", "Mol", "Imin").
std::string VgrInfoValue(const std::string& table, const std::string& key)
{
    // The blank added to the key makes the match cover the whole word: "Mol " does not match a
    // line that begins with "Mol3". The first matching line wins.
    for (const std::string& line : Lines(table))
        if (line.rfind(key + " ", 0) == 0) {
            std::string v = line.substr(key.size());
            return v.substr(v.find_first_not_of(' '));
        }
    // A missing key gives "?" rather than "", so it cannot compare equal to a property that is
    // itself empty.
    return "?";
}

// Networks calculated on first use, once per test program run.
class Networks {
public:
    // The object is built on the first call and lives until the program ends, so the calculated
    // networks outlast the single tests that copy them.
    static Networks& Get()
    {
        static Networks nets;
        return nets;
    }
    // The path of <stem>.vgr, calculated when first asked unless the setup
    // of the suite did it; "" when it cannot be made.
    std::string Path(const std::string& stem)
    {
        // The shared directory for the trajectory network is called "adk_trj", while the file in
        // it still carries the stem: "adk_open" leads to <shared>/adk_open.vgr. A network found
        // this way gets no entry in ok_ and starts no calculation.
        if (const std::string shared = tvtest::SharedNetworkDir(stem == "adk_open" ? "adk_trj" : stem); !shared.empty())
            return shared + "/" + stem + ".vgr";
        auto it = ok_.find(stem);
        // Calc runs only when the stem has no entry yet. A result of false is stored too, so a
        // calculation that failed is not repeated by every later test that asks for the same
        // network.
        if (it == ok_.end()) it = ok_.emplace(stem, Calc(stem)).first;
        return it->second ? dir_.file(stem + ".vgr") : "";
    }

private:
    // Returns true when the binary exits with 0; the caller builds the name <stem>.vgr on that
    // basis. It must not run twice for one stem, since copy_file throws when the target already
    // exists. Path keeps to this through ok_.
    bool Calc(const std::string& stem)
    {
        if (stem == "adk_open") {
            const std::string trjDir = std::string(TV_TEST_DATA) + "/trajectory/";
            // Missing trajectory inputs give false here, which Path turns into "". A missing
            // structure in the branch below throws from copy_file instead.
            if (!fs::exists(trjDir + "adk_open.pdb") || !fs::exists(trjDir + "adk_dims.dcd")) return false;
            fs::copy_file(trjDir + "adk_open.pdb", dir_.file("adk_open.pdb"));
            fs::copy_file(trjDir + "adk_dims.dcd", dir_.file("adk_dims.dcd"));
            return tvtest::Tarvelix({"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd"}, dir_.str()).status == 0;
        }
        fs::copy_file(std::string(TV_TEST_DATA) + "/" + stem + ".pdb", dir_.file(stem + ".pdb"));
        return tvtest::Tarvelix({"-calc", "-pdb", stem + ".pdb"}, dir_.str()).status == 0;
    }
    // All networks calculated here share this directory and are kept apart by their stems, so two
    // inputs must not have the same stem.
    tvtest::TempDir dir_;
    // One entry for each stem already tried: true when its calculation succeeded, false when it
    // did not.
    std::map<std::string, bool> ok_;
};

// googletest builds a new fixture object for each test, so the files in work belong to one test.
// Tests usually call Use to bring in a network, Run to start the binary there, and Read or Exists
// to look at what it left.
class PsgRun : public ::testing::Test {
protected:
    // Copies the network (only the network) into the working directory; false
    // when it could not be calculated (the caller's assertion ends the test).
    [[nodiscard]] bool Use(const std::string& stem)
    {
        const std::string path = Networks::Get().Path(stem);
        if (path.empty()) return false;
        // The test gets its own copy, so it may rename or change the file without affecting other
        // tests. copy_file throws on an existing target, so a test calls this once for a stem.
        fs::copy_file(path, work.file(stem + ".vgr"));
        return true;
    }
    // The binary starts in work, so the relative names in the words, and the outputs it names
    // itself, are resolved there.
    tvtest::RunResult Run(const std::vector<std::string>& words) { return tvtest::Tarvelix(words, work.str()); }
    std::string Read(const std::string& name) const { return tvtest::ReadAll(work.file(name)); }
    bool Exists(const std::string& name) const { return fs::exists(work.file(name)); }
    // Many tests chart the correlations of the same network under the same
    // name: gnuplot draws each once in a run of the suite.
    const tvtest::GnuplotDrawnOnce drawnOnce_;
    tvtest::TempDir work;
};

TEST_F(PsgRun, BothWordsWithoutArgumentsFail)
{
    // Both spellings must give the same text, which names -vgr even when the user typed -psg.
    for (const char* word : {"-psg", "-vgr"}) {
        auto r = Run({word});
        EXPECT_EQ(r.status, 1) << word;
        EXPECT_EQ(r.err, "error: -vgr needs at very least 1 argument; a zendok vgr output file\n") << word;
    }
}

// The options follow "-psg 1a8o.vgr" on the command line. The message is the whole of standard
// error without its final newline, which the test adds.
struct BadOptionCase {
    std::vector<std::string> options;
    std::string message;
};

TEST_F(PsgRun, BadOptionsFailBeforeAnyOutput)
{
    ASSERT_TRUE(Use("1a8o"));
    // Some rows hold two bad options and so fix which one is reported. The results agree with
    // options taken in alphabetical order, not as typed: -cons comes before -gly, -freq before
    // -zzz, and -a before -freq. A change to the order of the checks shows up here.
    const std::vector<BadOptionCase> cases = {
        {{"-gly", "TRUE", "-cons", "x"}, "error: -cons needs a real number: ``x`` passed"},
        {{"-mergeclust", "IMIN"}, "error: invalid value passed to -mergeclust: ``IMIN'', valid values are: no, freq, "
                                  "imin, imin2"},
        {{"-foo", "1"}, "error: unknown/invalid option passed: ``-foo''"},
        {{"-gly", "TRUE"}, "error: invalid values passed to -gly option: valid values are: yes, no, true and false; "
                           "``TRUE''"},
        {{"-freq", "1e3"}, "error: -freq needs a real number: ``1e3`` passed"},
        {{"-zzz", "1", "-freq", "x"}, "error: -freq needs a real number: ``x`` passed"},
        {{"-a", "1", "-freq", "x"}, "error: unknown/invalid option passed: ``-a''"},
        {{"1a8o"}, "error: invalid option #1 ``1a8o''"},
        {{"-name"}, "error: missing value for option #1 ``-name''"},
    };
    // Taken once, after the network was copied in. Each case is compared with this same set, so a
    // file left by one failing run would also show in the cases after it.
    const std::set<std::string> before = FilesIn(work.str());
    for (const BadOptionCase& tc : cases) {
        std::vector<std::string> words{"-psg", "1a8o.vgr"};
        words.insert(words.end(), tc.options.begin(), tc.options.end());
        auto r = Run(words);
        EXPECT_EQ(r.status, 1) << tc.message;
        EXPECT_EQ(r.err, tc.message + "\n");
        EXPECT_EQ(FilesIn(work.str()), before) << tc.message;
    }
}

TEST_F(PsgRun, MissingFileIsReportedBeforeBadOptions)
{
    // The value x for -freq is an error in its own right, as the table of bad options shows.
    // Seeing the file's message alone proves that the file is opened first.
    auto r = Run({"-psg", "none.vgr", "-freq", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unable to open vgr file: none.vgr: No such file or directory\n");
}

TEST_F(PsgRun, DebugLineShowsTheLastRepeatedValue)
{
    ASSERT_TRUE(Use("1a8o"));
    fs::rename(work.file("1a8o.vgr"), work.file("tiny.vgr"));
    // -freq is given twice, and the 60 in the expected line is the later value. An implementation
    // that kept the first would print 40.
    auto r = Run({"-psg", "tiny.vgr", "-freq", "40", "-freq", "60", "-debug", "yes"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto at = r.err.find("\n[i] calling vgrNet.LoadNetwork with params: tiny.vgr, 60, 0, imin, 1, \n");
    ASSERT_NE(at, std::string::npos) << r.err;
    // The search starts at the position of the call line, so the message about the loaded network
    // must come after it and not merely be somewhere in the output.
    EXPECT_NE(r.err.find("\n[i] network loaded\n", at), std::string::npos);
}

// A gnuplot on the PATH that draws into the file its script names with the
// given shell lines ($out is the file).
class PsgFakeGnuplot : public PsgRun {
protected:
    // Writes a shell script named gnuplot. It reads the plot script from its standard input, and
    // sed prints just the name between the quotes of the "set output" line into $out. The given
    // lines then run with $out set. Calling it again replaces the earlier script.
    void Install(const std::string& draw)
    {
        fs::create_directories(bin.path());
        const std::string fake = bin.file("gnuplot");
        // Three layers of escaping meet here. After C++ has halved the backslashes, the shell
        // turns \$ inside the double quotes into a plain $, which sed then reads as the end of the
        // line.
        tvtest::WriteAll(fake, "#!/bin/sh\nout=$(sed -n \"s/^set output '\\(.*\\)'\\$/\\1/p\")\n" + draw + "\n");
        // The file needs its execute bit, or the search along the PATH could not start it as a
        // program.
        fs::permissions(fake, fs::perms::owner_all);
    }
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        // The value is copied before setenv runs, because the pointer from getenv may stop being
        // valid once the variable changes. An unset PATH is kept as an empty string.
        oldPath_ = path ? path : "";
        ::setenv("PATH", (bin.str() + ":" + oldPath_).c_str(), 1);
    }
    // The environment belongs to the whole process, so without this the later tests in the same
    // program would still look for gnuplot in this test's directory.
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }
    tvtest::TempDir bin;
    std::string oldPath_;
};

TEST_F(PsgFakeGnuplot, OnlyAWholePictureIsKeptAndItsWarningsArePassedOn)
{
    ASSERT_TRUE(Use("1a8o"));
    // The doubled backslashes leave the octal escapes to the shell's printf. The bytes start with
    // the PNG signature and end with the IEND chunk, which the cut-short picture of the first case
    // lacks.
    const std::string wholePng = "printf '\\211PNG\\r\\n\\032\\n\\000\\000\\000\\000IEND\\256B`\\202' > \"$out\"";
    const std::string png = "1a8o_corrpairs_dist.png";
    const struct {
        std::string draw;
        // Whether the picture must exist after the run.
        bool kept;
        std::string said;  // on standard error about the picture
    } cases[] = {
        // A full disk: the picture is cut short, gnuplot says nothing and exits 0.
        {"printf '\\211PNG\\r\\n\\032\\n' > \"$out\"; head -c 12000 /dev/zero >> \"$out\"", false,
         "warning: unable to draw " + png + ": gnuplot left a truncated picture\n"},
        {wholePng + "; echo 'cannot plot' >&2; exit 1", false,
         "warning: unable to draw " + png + ": gnuplot exited with status 1 (cannot plot)\n"},
        // A warning of a gnuplot that drew its picture is no failure.
        {wholePng + "; echo 'Warning: empty y range [0:0], adjusting to [0:1]' >&2", true,
         png + ": Warning: empty y range [0:0], adjusting to [0:1]\n"},
    };
    for (const auto& c : cases) {
        Install(c.draw);
        // Removes a picture from an earlier case, so that the check on its existence speaks about
        // this run alone.
        fs::remove(work.file(png));
        auto r = Run({"-psg", "1a8o.vgr"});
        // A picture that cannot be drawn is a warning and no failure of the command: the exit
        // status is 0 in all three cases, and the table behind the chart is written as well.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        if (c.kept) {
            EXPECT_EQ(r.err.find("unable to draw"), std::string::npos) << r.err;
        }
        EXPECT_EQ(Exists(png), c.kept) << c.draw;
        EXPECT_TRUE(Exists("1a8o_corrpairs_dist.csv"));
        // Neither a kept nor a rejected picture may leave a temporary file behind, so no name may
        // contain ".tmp".
        for (const std::string& f : FilesIn(work.str())) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
    }
}

// A text network of `groups` separate communities, each five nodes that are
// all linked to each other (every node a hub), with its structure embedded.
std::string ManyCommunitiesNetwork(int groups)
{
    // Pads the text with blanks to the column width. Text that already fills the column still gets
    // one blank, so neighbouring columns cannot run together: "A::K325" has 7 characters and gets
    // 8 blanks.
    auto col = [](const std::string& text, std::size_t width = 15) {
        return text + std::string(text.size() < width ? width - text.size() : 1, ' ');
    };
    const int nodes = groups * 5;
    // Nodes are counted from 0 in the loops but named from 1, so node 0 is A::K1. The Pos column
    // and the residue numbers of the ATOM records use the same i + 1 and must stay in step with
    // it.
    auto node = [](int i) { return "A::K" + std::to_string(i + 1); };
    std::string t = "VGR 3.0\nBEG HEADER\nAGENT TARVELIX 1.0.8055 - 2022-12-12\nDATE 15-12-2026 03:04:05\nNAME many\n"
                    "TYPE VGR\nMOL many.pdb\nTRJ \nNFR 1\nSELE /*/*\nLAB -\nImin 3\nNODES " +
                    std::to_string(nodes) + "\nNETs many\nPDBs many.pdb\nEND HEADER\nBEG MAP\n#Node" +
                    std::string(10, ' ') + col("PDB", 11);
    for (const char* h : {"Mol3", "Mol1", "Param", "Chn", "Seg", "Pos", "Atm"}) t += col(h);
    t += "\n";
    for (int i = 0; i < nodes; ++i) {
        t += col(node(i)) + col("many.pdb", 11);
        // The values follow the order of the column names above: Mol3, Mol1, Param, Chn, Seg, Pos,
        // Atm. The empty string is the Seg column and becomes 15 blanks, which keeps the later
        // columns in place.
        for (const std::string& f : {std::string("LYS"), std::string("K"), std::string("6.25"), std::string("A"),
                                     std::string(), std::to_string(i + 1), std::string("CA")})
            t += col(f);
        t += "\n";
    }
    t += "END MAP\nBEG LINKS\n#Node1         Node2          Force          Freq           Cons\n";
    // Pairs with a < b give 10 links in a group of five, and none goes from one group to another.
    // Group 1 links nodes 5 to 9, that is A::K6 to A::K10. With 65 groups there are 650 links, the
    // number the test expects.
    for (int g = 0; g < groups; ++g)
        for (int a = 0; a < 5; ++a)
            for (int b = a + 1; b < 5; ++b)
                t += col(node(g * 5 + a)) + col(node(g * 5 + b)) + col("10") + col("100") + "100\n";
    t += "END LINKS\nBEG HUBS\n#Hub           Freq           Cons\n";
    for (int i = 0; i < nodes; ++i) t += col(node(i)) + col("100") + "100\n";
    t += "END HUBS\nBEG CORR\n#Node1         Node2          Corr\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n"
         "BEG COORD many.pdb\n";
    for (int i = 0; i < nodes; ++i) {
        char atom[100];
        // The widths put the fields into the fixed columns of a PDB ATOM record; the four-digit
        // residue number holds up to 9999 nodes. The atoms lie on a grid 50 wide, so no two share
        // a place: node 324 gets x = 24 and, by integer division, y = 6.
        std::snprintf(atom, sizeof atom, "ATOM  %5d  CA  LYS A%4d    %8.3f%8.3f%8.3f  1.00 20.00           C\n", i + 1,
                      i + 1, static_cast<double>(i % 50), static_cast<double>(i / 50), 0.0);
        t += atom;
    }
    return t + "END\nEND COORD many.pdb\n";
}

TEST_F(PsgRun, InfoFilesKeepCommunityNumbersAboveTheColourPalette)
{
    // 65 groups of five make 325 nodes, which takes the community numbers up to 65.
    tvtest::WriteAll(work.file("many.vgr"), ManyCommunitiesNetwork(65));
    auto r = Run({"-color", "comm", "-size", "fix", "-out3d", "pv", "-info", "yes", "-psg", "many.vgr",
                  "-mergeclust", "no"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The Comm column of the link table, row by row, against the link script's side file.
    std::vector<std::string> comms, tubes;
    const auto table = Lines(Read("many_links.csv"));
    // Row 0 holds the column names. Comm is the last column, so back() finds it without a fixed
    // index.
    for (std::size_t i = 1; i < table.size(); ++i) comms.push_back(Fields(table[i], ',').back());
    for (const std::string& row : Lines(Read("many_links.pv.info")))
        if (row.rfind("Tube,", 0) == 0) tubes.push_back(Fields(row, ',').back());
    // 65 groups with 10 links each. The test stops here on a wrong count, which also keeps
    // comms.back() below from being called on an empty vector.
    ASSERT_EQ(comms.size(), 650u);
    // Comparing the vectors also checks the order: tube number i must belong to link row i and
    // carry the same community.
    EXPECT_EQ(tubes, comms);
    EXPECT_EQ(comms.back(), "65");
    // Every node of community 63 and above says so in the community script's side file.
    std::map<std::string, int> spheres;
    for (const std::string& row : Lines(Read("many_comms.pv.info")))
        if (row.rfind("Sphere,", 0) == 0) ++spheres[Fields(row, ',').back()];
    // operator[] adds a missing community with the count 0. Such a gap fails this line.
    for (const char* c : {"62", "63", "64", "65"}) EXPECT_EQ(spheres[c], 5) << c;
    EXPECT_EQ(spheres.size(), 65u);
    // No correlations: gnuplot warns about the empty y range but draws, and
    // its warning is passed on after the picture's name.
    if (fs::exists("/usr/bin/gnuplot")) {
        EXPECT_EQ(r.err.find("unable to draw"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("many_corrpairs_dist.png: Warning: empty y range [0:0], adjusting to [0:1]\n"),
                  std::string::npos)
            << r.err;
        EXPECT_GT(fs::file_size(work.file("many_corrpairs_dist.png")), 0u);
    }
}

// The tables of a default run, checked against each other and -vgrinfo.
class PsgDefaultRun : public PsgRun, public ::testing::WithParamInterface<const char*> {};

// The default run writes tables that describe the same network in different ways. The property
// table is read first, and its counts are then checked against what the rows of the link, hub and
// community outputs add up to.
TEST_P(PsgDefaultRun, TablesAndScripts)
{
    const std::string stem = GetParam();
    ASSERT_TRUE(Use(stem));
    auto r = Run({"-psg", stem + ".vgr"});
    ASSERT_EQ(r.status, 0) << r.err;

    for (const char* suffix : {"_info.csv", "_hubs.csv", "_links.csv", "_comm.txt", "_corrpairs_dist.csv",
                               "_corrpairs_dist_info.csv", "_comms.vmd", "_links.vmd", "_hlinks.vmd", "_hubs.vmd", "_comms.pml", "_links.pml",
                               "_hlinks.pml", "_hubs.pml"})
        EXPECT_TRUE(Exists(stem + suffix)) << suffix;
    // The run had no -info option, so none of the side files may appear.
    for (const char* suffix : {"_links.info", "_hlinks.info", "_comm.info", "_hubs.info"})
        EXPECT_FALSE(Exists(stem + suffix)) << suffix;
    if (fs::exists("/usr/bin/gnuplot")) {
        EXPECT_GT(fs::file_size(work.file(stem + "_corrpairs_dist.png")), 0u);
    }

    // Property table: keys in order, values as -vgrinfo shows them.
    auto info = Lines(Read(stem + "_info.csv"));
    std::vector<std::string> keys;
    std::map<std::string, std::string> prop;
    for (std::size_t i = 1; i < info.size(); ++i) {
        auto f = Fields(info[i], ',');
        keys.push_back(f[0]);
        // A row without a second field is stored as an empty value, so a missing value shows up as
        // a failed comparison and not as a read past the end.
        prop[f[0]] = f.size() > 1 ? f[1] : "";
    }
    // The keys are compared from the vector, which keeps the order of the file; the map would have
    // sorted them.
    EXPECT_EQ(keys, (std::vector<std::string>{"NetName", "PDBFile", "NetFile", "MinFreq", "MinCons", "MergeClust",
                                              "Gly", "Imin", "LNodes", "Links", "Hubs", "HLinks", "Communities",
                                              "CommNodes", "CommLinks"}));
    const std::string vgrinfo = Run({"-vgrinfo", stem + ".vgr"}).out;
    EXPECT_EQ(prop["NetName"], VgrInfoValue(vgrinfo, "Name"));
    EXPECT_EQ(prop["PDBFile"], VgrInfoValue(vgrinfo, "Mol"));
    EXPECT_EQ(prop["Imin"], VgrInfoValue(vgrinfo, "Imin"));
    // The trajectory network has other defaults than the two single structures: 50 and imin2 in
    // place of 100 and imin.
    const bool trj = stem == "adk_open";
    EXPECT_EQ(prop["MinFreq"], trj ? "50" : "100");
    EXPECT_EQ(prop["MergeClust"], trj ? "imin2" : "imin");

    // Link table: one row per selected link, 9 columns, Node1 < Node2.
    auto links = Lines(Read(stem + "_links.csv"));
    // The extra 1 is the header row. The loop below can therefore use its index as the expected
    // number in the first column.
    ASSERT_EQ(links.size(), std::stoul(prop["Links"]) + 1);
    std::set<std::string> linkedNodes;
    long long hubLinks = 0;
    for (std::size_t i = 1; i < links.size(); ++i) {
        auto f = Fields(links[i], ',');
        ASSERT_EQ(f.size(), 9u) << links[i];
        EXPECT_EQ(f[0], std::to_string(i));
        // This compares text and not residue numbers: "A::K10" sorts before "A::K9".
        EXPECT_LT(f[1], f[2]);
        linkedNodes.insert(f[1]);
        linkedNodes.insert(f[2]);
        // Columns 5 and 6 tell whether each end is a hub. A link between two hubs counts once, as
        // HLinks counts links and not their ends.
        if (f[5] == "Yes" || f[6] == "Yes") ++hubLinks;
    }
    EXPECT_EQ(std::to_string(linkedNodes.size()), prop["LNodes"]);
    EXPECT_EQ(std::to_string(hubLinks), prop["HLinks"]);

    auto hubs = Lines(Read(stem + "_hubs.csv"));
    EXPECT_EQ(hubs.size(), std::stoul(prop["Hubs"]) + 1);
    for (std::size_t i = 1; i < hubs.size(); ++i) EXPECT_EQ(Fields(hubs[i], ',').size(), 6u);

    // Community report: one block per community, links adding up.
    const std::string comm = Read(stem + "_comm.txt");
    long long blocks = 0, commLinks = 0;
    for (const std::string& line : Lines(comm)) {
        // Both labels are padded to 13 characters, so substr(13) starts at the value. The blocks
        // must be numbered 1, 2, 3 and so on in the order of the report.
        if (line.rfind("Comm       : ", 0) == 0) {
            EXPECT_EQ(line.substr(13), std::to_string(++blocks));
        }
        if (line.rfind("Links      : ", 0) == 0) commLinks += std::stoll(line.substr(13));
    }
    EXPECT_EQ(std::to_string(blocks), prop["Communities"]);
    EXPECT_EQ(std::to_string(commLinks), prop["CommLinks"]);

    // Correlation pairs: 12 or 22 rows, percentages adding up to 100.
    auto dist = Lines(Read(stem + "_corrpairs_dist.csv"));
    // A header and 11 or 21 rows. The longer table starts at -1 and the shorter one at 0, which
    // the check on the first row ties to the row count.
    ASSERT_TRUE(dist.size() == 12 || dist.size() == 22) << dist.size();
    EXPECT_EQ(dist[0], "Corr,Pairs");
    EXPECT_EQ(Fields(dist[1], ',')[0], dist.size() == 22 ? "-1" : "0");
    double sum = 0;
    for (std::size_t i = 1; i < dist.size(); ++i) sum += std::stod(Fields(dist[i], ',')[1]);
    // The percentages are printed with limited digits, so their sum may miss 100 by a little.
    EXPECT_NEAR(sum, 100.0, 0.01);

    for (const char* suffix : {"_info.csv", "_hubs.csv", "_links.csv", "_comm.txt", "_corrpairs_dist.csv"}) {
        const std::string text = Read(stem + suffix);
        // A plain text search over the whole table, headers included. A new label that contains
        // "nan" or "inf", such as "info", would fail here without any bad number.
        EXPECT_EQ(text.find("nan"), std::string::npos) << suffix;
        EXPECT_EQ(text.find("inf"), std::string::npos) << suffix;
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, PsgDefaultRun, ::testing::Values("1a8o", "1hvr", "adk_open"));

TEST_F(PsgRun, OutValuesAddTheirColumns)
{
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-name", "plain"}).status, 0);
    // The hub is taken from a first run, so the test does not depend on a fixed node name. at(1)
    // throws if the table has no hub row.
    const std::string firstHub = Fields(Lines(Read("plain_hubs.csv")).at(1), ',')[1];
    // The second line names a node the network does not have; the run must still exit with 0.
    tvtest::WriteAll(work.file("vals.txt"), firstHub + " 7.5\nnot_a_node 3\n");
    auto r = Run({"-psg", "1a8o.vgr", "-outval", "vals.txt", "-name", "ov"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto hubs = Lines(Read("ov_hubs.csv"));
    EXPECT_EQ(hubs[0], "N,Hub,OutValue,Freq,Force,Clust,Comm");
    EXPECT_EQ(Fields(hubs[1], ',')[2], "7.5");
    auto links = Lines(Read("ov_links.csv"));
    EXPECT_EQ(links[0], "N,Node1,Node2,OutValue1,OutValue2,Freq,Force,IsNode1Hub?,IsNode2Hub?,Clust,Comm");
    for (std::size_t i = 1; i < links.size(); ++i) {
        auto f = Fields(links[i], ',');
        ASSERT_EQ(f.size(), 11u);
        // A node without a given value shows "0", so with one value in the file each cell is
        // either 7.5 or 0, depending on whether the node is the chosen hub.
        EXPECT_EQ(f[3], f[1] == firstHub ? "7.5" : "0");
        EXPECT_EQ(f[4], f[2] == firstHub ? "7.5" : "0");
    }
}

TEST_F(PsgRun, InfoFilesOnlyWithTheGlobalOption)
{
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-info", "yes"}).status, 0);
    // The number of tab-separated fields in every row of each side file.
    const std::map<std::string, std::size_t> fields = {
        {"_links.info", 14}, {"_hlinks.info", 14}, {"_comm.info", 9}, {"_hubs.info", 8}};
    for (const auto& [suffix, n] : fields) {
        auto rows = Lines(Read("1a8o" + suffix));
        EXPECT_FALSE(rows.empty()) << suffix;
        for (const std::string& row : rows) ASSERT_EQ(Fields(row, '\t').size(), n) << suffix << ": " << row;
    }
    // The side file has no header row and the table has one, hence the 1 added on the left: both
    // describe the same links.
    EXPECT_EQ(Lines(Read("1a8o_links.info")).size() + 1, Lines(Read("1a8o_links.csv")).size());
}

TEST_F(PsgRun, OnlyTheChosenScriptFormat)
{
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-out3d", "pml", "-psg", "1a8o.vgr"}).status, 0);
    for (const std::string& name : FilesIn(work.str())) EXPECT_EQ(name.find(".vmd"), std::string::npos) << name;
    EXPECT_TRUE(Exists("1a8o_hubs.pml"));
}

TEST_F(PsgRun, NameOptionNamesEveryOutputButThePdb)
{
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-name", "out"}).status, 0);
    for (const std::string& name : FilesIn(work.str()))
        if (name != "1a8o.vgr" && name != "1a8o.pdb") {
            // rfind with position 0 tests the start of the name, so this demands the prefix
            // "out_".
            EXPECT_EQ(name.rfind("out_", 0), 0u) << name;
        }
    EXPECT_TRUE(Exists("1a8o.pdb"));
}

// A network whose NAME and stored structure name climb out of the directory.
TEST_F(PsgRun, NamesFromInsideTheFileStayInTheWorkingDirectory)
{
    ASSERT_TRUE(Use("1a8o"));
    // The text form of the network can be edited as a string, which the change of the NAME line
    // below needs.
    ASSERT_EQ(Run({"-fmt", "txt", "-bin2txt", "1a8o.vgr"}).status, 0);
    std::string text = Read("1a8o_txt.vgr");
    // The newlines at both ends make the match cover a whole line, so a longer name or the same
    // words elsewhere are not replaced.
    const std::string nameLine = "\nNAME 1a8o_txt\n";
    auto at = text.find(nameLine);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, nameLine.size(), "\nNAME ../../evil\n");
    // The run takes place two levels down, so a name starting with ../../ would put its files into
    // work itself, where the listing below would show them.
    fs::create_directories(work.file("a/b"));
    tvtest::WriteAll(work.file("a/b/evil.vgr"), text);
    // Differs from the structure stored in the network, so the run meets a file of the same name
    // that it must leave alone and warn about.
    const std::string own = "my own structure\n";
    tvtest::WriteAll(work.file("a/b/1a8o.pdb"), own);

    auto r = tvtest::Tarvelix({"-psg", "evil.vgr"}, work.file("a/b"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesIn(work.str()), (std::set<std::string>{"1a8o.vgr", "1a8o_txt.vgr", "a"}));
    EXPECT_EQ(FilesIn(work.file("a")), (std::set<std::string>{"b"}));
    EXPECT_TRUE(fs::exists(work.file("a/b/evil_info.csv")));
    EXPECT_EQ(tvtest::ReadAll(work.file("a/b/1a8o.pdb")), own);
    EXPECT_NE(r.err.find("warning: 1a8o.pdb exists and differs from the structure stored in evil.vgr; left "
                         "unchanged\n"),
              std::string::npos)
        << r.err;
}

// The scripts of every viewer, written by one run, read by the real programs:
// PyMOL runs the .pml, tclsh sources the .vmd with stand-ins for the VMD
// commands, node runs the .pv with stand-ins for pv. Every atom a script
// names must be in the structure file written beside it.
TEST_F(PsgRun, ScriptsPassTheViewerPrograms)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts are not looked at
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-out3d", "pml,vmd,pv", "-psg", "1a8o.vgr"}).status, 0);
    // The checks: each viewer runs every script of its kind.
    std::vector<std::string> scripts, vmd, pml;
    std::vector<std::pair<std::string, std::string>> pv;
    for (const char* set : {"_comms", "_links", "_hlinks", "_hubs"}) {
        const std::string base = std::string("1a8o") + set;
        // A viewer whose program is not installed is left out, so the number of scripts checked
        // depends on the machine.
        if (fs::exists("/usr/bin/tclsh")) vmd.push_back(base + ".vmd");
        if (fs::exists("/usr/bin/node")) pv.push_back({base + ".pv", "1a8o.pdb"});
        if (fs::exists("/usr/bin/python3")) pml.push_back(base + ".pml");
    }
    // The call fills scripts, and results[i] belongs to scripts[i]; the loop below relies on that
    // pairing.
    const std::vector<tvtest::RunResult> results = tvtest::RunViewerChecks(vmd, pml, pv, work.str(), scripts);
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string& script = scripts[i];
        const tvtest::RunResult& r = results[i];
        EXPECT_EQ(r.status, 0) << script << ": " << r.err;
        // The file ending selects the check. The size is tested first, because size() - 4 would
        // wrap round for a shorter name.
        if (script.size() > 4 && script.compare(script.size() - 4, 4, ".vmd") == 0) {
            EXPECT_NE(r.out.find(" misses 0\n"), std::string::npos) << script << ": " << r.out;
        } else if (script.size() > 3 && script.compare(script.size() - 3, 3, ".pv") == 0) {
            EXPECT_NE(r.out.find(" misses 0 "), std::string::npos) << script << ": " << r.out;
        } else {
            const std::string all = r.out + r.err;
            EXPECT_EQ(all.find("Error"), std::string::npos) << script;
            EXPECT_EQ(all.find("Traceback"), std::string::npos) << script;
            EXPECT_NE(all.find("this is " + script), std::string::npos) << script;
            // Every node selection finds its atom in the structure written beside the script.
            EXPECT_EQ(all.find("defined with 0 atoms"), std::string::npos) << script;
            // Together with the line above, this shows that selections were really made: a script
            // that selected nothing would also print no "0 atoms".
            EXPECT_NE(all.find("defined with 1 atoms"), std::string::npos) << script;
        }
    }
}

TEST_F(PsgRun, StoredPdbIsWrittenWhenAbsent)
{
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr"}).status, 0);
    EXPECT_NE(Read("1a8o.pdb").find("ATOM"), std::string::npos);
    // A second run finds its own copy and says nothing about it.
    auto r = Run({"-psg", "1a8o.vgr"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

TEST_F(PsgRun, MappingStructureAndLabelsOptions)
{
    ASSERT_TRUE(Use("1a8o"));
    auto r = Run({"-psg", "1a8o.vgr", "-pdb", "nothere.pdb", "-name", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    // An unknown structure name is no error: the run falls back to the stored 1a8o.pdb, says so
    // and exits with 0.
    EXPECT_NE(r.err.find("mapping file nothere.pdb is not present in passed network, using 1a8o.pdb instead"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(Exists("1a8o.pdb"));
    EXPECT_FALSE(Exists("nothere.pdb"));

    // A labels file renames the nodes in every table.
    const std::string node = Fields(Lines(Read("m_links.csv")).at(1), ',')[1];
    tvtest::WriteAll(work.file("n.lab"), node + " Renamed\n");
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-labfile", "n.lab", "-name", "l"}).status, 0);
    const std::string links = Read("l_links.csv");
    EXPECT_NE(links.find(",Renamed,"), std::string::npos);
    // The commas on both sides restrict the search to a whole field, so a longer node name that
    // contains this one does not count.
    EXPECT_EQ(links.find("," + node + ","), std::string::npos);
}

TEST_F(PsgRun, KindComesFromTheFileWhateverItsName)
{
    ASSERT_TRUE(Use("1a8o"));
    // The new name has no extension and reads like a trajectory. The expected 100 and imin are
    // still the defaults of a single structure, where a trajectory network would show 50 and
    // imin2.
    fs::rename(work.file("1a8o.vgr"), work.file("trj"));
    ASSERT_EQ(Run({"-psg", "trj", "-name", "k"}).status, 0);
    EXPECT_NE(Read("k_info.csv").find("\nMinFreq,100\nMinCons,0\nMergeClust,imin\nGly,Yes\n"), std::string::npos);
    // The options replace the defaults and the table shows what the load used.
    ASSERT_EQ(Run({"-psg", "trj", "-name", "o", "-freq", "99.5", "-cons", "0", "-mergeclust", "no", "-gly", "false"})
                  .status,
              0);
    const std::string info = Read("o_info.csv");
    EXPECT_NE(info.find("\nMinFreq,99.5\nMinCons,0\nMergeClust,no\nGly,No\n"), std::string::npos) << info;
}

// ---- 2D shells ----

struct ShellMessageCase {
    std::vector<std::string> words;  // after the tarvelix word
    std::string message;
    // Given for each case because the exit status is not the same throughout: the bad -gly2 value
    // ends with 2, while the bad -gly1 value ends with 1.
    int status;
};

TEST_F(PsgRun, ShellCommandMessages)
{
    ASSERT_TRUE(Use("1a8o"));
    // Several cases hold two errors and fix which is reported. A bad -radius comes before an
    // unknown root, a missing file before a bad -freq, and -pert before -radius. The radius
    // 99999999999 does not fit in 32 bits and gets the same message as 1.5.
    const std::vector<ShellMessageCase> cases = {
        {{"-shell2d", "1a8o.vgr"}, "error: -shell2D needs at very least 2 argument; a vgr file and a root node", 1},
        {{"-shell2D"}, "error: -shell2D needs at very least 2 argument; a vgr file and a root node", 1},
        {{"-shell2d", "1a8o.vgr", "-radius", "3"},
         "error: needs at least one root node defined with -root option, none passed", 1},
        {{"-shell2d", "1a8o.vgr", "-root", "X:X:Z9"}, "no root node(s) in passed network", 1},
        {{"-shell2d", "1a8o.vgr", "-root", "X:X:Z9", "-radius", "1.5"},
         "error: -radius needs an integer number >= 0: ``1.5`` passed", 1},
        {{"-shell2d", "1a8o.vgr", "-root", "X", "-radius", "99999999999"},
         "error: -radius needs an integer number >= 0: ``99999999999`` passed", 1},
        {{"-shell2d", "1a8o.vgr", "-root", "X", "-pdb", "x.pdb", "-bogus", "1"},
         "error: unknown/invalid option passed: ``-bogus''", 1},
        {{"-shell2d", "none.vgr", "-root", "X", "-freq", "x"},
         "unable to open vgr file: none.vgr: No such file or directory", 1},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", "A::Q155", "-gly2", "maybe"},
         "error: invalid values passed to -gly2 option; ``maybe''", 2},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", "A::Q155", "-gly1", "maybe"},
         "error: invalid values passed to -gly1 option; ``maybe''", 1},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", "A::Q155", "-pdb", "x.pdb"},
         "error: unknown/invalid option passed: ``-pdb''", 1},
        {{"-shell2Ddiff", "-vgr1", "1a8o.vgr", "-root", "A::Q155", "-mergeclust2", "IMIN"},
         "error: invalid value passed to -mergeclust2: ``IMIN'', valid values are: no, freq, imin", 1},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-root", "A", "-pert", "x", "-radius", "x"},
         "error: -pert needs a real number: ``x`` passed", 1},
        {{"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", "X"}, "no root node(s) in passed networks",
         1},
        {{"-shell2ddiff", "-root", "A"},
         "error: -shell2ddiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, -vgr1 and -vgr2 "
         "missing",
         1},
        {{"-shell2ddiff"}, "error: needs at least one root node defined with -root option, none passed", 1},
    };
    const std::set<std::string> before = FilesIn(work.str());
    for (const ShellMessageCase& tc : cases) {
        auto r = Run(tc.words);
        EXPECT_EQ(r.status, tc.status) << tc.message;
        EXPECT_EQ(r.err, tc.message + "\n");
        EXPECT_EQ(FilesIn(work.str()), before) << tc.message;
    }
}

TEST_F(PsgRun, ShellsAroundAHubOfARealNetwork)
{
    // The tables are compared; the pictures are put in place by stand-ins
    // (the shell drawings of both commands are drawn by neato in the tests of
    // the help topics' output files).
    const tvtest::StandInDrawing drawing({"gnuplot", "dot", "neato"});
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-name", "hubs"}).status, 0);
    const std::string hub = Fields(Lines(Read("hubs_hubs.csv")).at(1), ',')[1];
    std::map<int, std::size_t> rowsByRadius;
    for (int radius : {2, 3}) {
        // The leading plus sign checks that "+2" is read as the number 2. Both rounds write the
        // same file names, so the table is read before the next run replaces it.
        auto r = Run({"-shell2d", "1a8o.vgr", "-root", hub, "-radius", "+" + std::to_string(radius)});
        ASSERT_EQ(r.status, 0) << r.err;
        auto rows = Lines(Read("1a8o_shell2d.csv"));
        ASSERT_GT(rows.size(), 1u);
        EXPECT_EQ(rows[0], "Node1,Node2,LinkForce,LinkFreq,Comm,IsNode1Hub?,IsNode2Hub?,Node1Value,Node2Value,"
                           "Node1Layer,Node2Layer");
        for (std::size_t i = 1; i < rows.size(); ++i) {
            auto f = Fields(rows[i], ',');
            ASSERT_EQ(f.size(), 11u);
            EXPECT_LE(std::stoi(f[9]), radius);
            // Columns 9 and 10 are the layers of the two linked nodes. A neighbour of a node in
            // layer 1 can be in layer 0, 1 or 2, so a larger gap would mean wrong layers.
            EXPECT_LE(std::abs(std::stoi(f[9]) - std::stoi(f[10])), 1);
        }
        rowsByRadius[radius] = rows.size();
        EXPECT_EQ(Read("1a8o_shell2d.png").substr(0, 4), "\x89PNG");
        EXPECT_FALSE(Exists("1a8o_shell2d.dot"));
    }
    // The shell of radius 3 contains that of radius 2, so its table cannot have fewer rows.
    EXPECT_GE(rowsByRadius[3], rowsByRadius[2]);

    // A radius far beyond the network's extent ends at once with the same
    // output.
    ASSERT_EQ(Run({"-shell2d", "1a8o.vgr", "-root", hub, "-radius", "1000", "-name", "far"}).status, 0);
    ASSERT_EQ(Run({"-shell2d", "1a8o.vgr", "-root", hub, "-radius", "100000000", "-name", "huge"}).status, 0);
    // Both radii reach past the last node, so the tables must be equal.
    EXPECT_EQ(Read("far.csv"), Read("huge.csv"));

    // Radius 0: nothing drawn, a table of its header only.
    ASSERT_EQ(Run({"-shell2d", "1a8o.vgr", "-root", hub, "-radius", "0", "-name", "zero"}).status, 0);
    EXPECT_EQ(Lines(Read("zero.csv")).size(), 1u);

    // A name that a shell would interpret is only a file name.
    const std::string odd = "a b'$(touch x)";
    ASSERT_EQ(Run({"-shell2d", "1a8o.vgr", "-root", hub, "-name", odd}).status, 0);
    EXPECT_TRUE(Exists(odd + ".csv"));
    EXPECT_TRUE(Exists(odd + ".png"));
    EXPECT_FALSE(Exists("x"));
}

TEST_F(PsgRun, ShellTablesCarryTheOutValues)
{
    const tvtest::StandInDrawing drawing({"gnuplot", "dot", "neato"});  // the pictures are not looked at
    ASSERT_TRUE(Use("1a8o"));
    ASSERT_EQ(Run({"-psg", "1a8o.vgr", "-name", "hubs"}).status, 0);
    const std::string hub = Fields(Lines(Read("hubs_hubs.csv")).at(1), ',')[1];
    tvtest::WriteAll(work.file("one.txt"), hub + " 9\n");
    tvtest::WriteAll(work.file("two.txt"), hub + " 4.5\n");

    ASSERT_EQ(Run({"-color", "consurf", "-shell2d", "1a8o.vgr", "-root", hub, "-radius", "1", "-outval", "one.txt"})
                  .status,
              0);
    auto rows = Lines(Read("1a8o_shell2d.csv"));
    ASSERT_GT(rows.size(), 1u);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        auto f = Fields(rows[i], ',');
        EXPECT_EQ(f[7], f[0] == hub ? "9" : "0") << rows[i];
        EXPECT_EQ(f[8], f[1] == hub ? "9" : "0") << rows[i];
    }

    ASSERT_EQ(Run({"-shell2ddiff", "-vgr1", "1a8o.vgr", "-vgr2", "1a8o.vgr", "-root", hub, "-radius", "1", "-outval",
                   "one.txt", "-outval2", "two.txt", "-name", "d"})
                  .status,
              0);
    auto diff = Lines(Read("d.csv"));
    // Both sides of the comparison are the same network, so each link is shared and the table has
    // as many rows as the single shell of the same root and radius.
    ASSERT_EQ(diff.size(), rows.size());
    for (std::size_t i = 1; i < diff.size(); ++i) {
        auto f = Fields(diff[i], ',');
        EXPECT_EQ(f[2], "Shared");
        // Columns 13 to 16 hold the first node's value in network 1 and in network 2, then the
        // same pair for the second node. A row that starts at the hub reads 9, 4.5, 0, 0.
        EXPECT_EQ(f[13], f[0] == hub ? "9" : "0") << diff[i];
        EXPECT_EQ(f[14], f[0] == hub ? "4.5" : "0") << diff[i];
        EXPECT_EQ(f[15], f[1] == hub ? "9" : "0") << diff[i];
        EXPECT_EQ(f[16], f[1] == hub ? "4.5" : "0") << diff[i];
    }
}

TEST_F(PsgRun, ShellDiffOfATrajectoryUnderTwoFrequencyCuts)
{
    // The tables are compared, the pictures not looked at (the shell
    // drawings of both commands are drawn by neato in the tests of the help
    // topics' output files).
    const tvtest::StandInDrawing drawing({"gnuplot", "dot", "neato"});
    ASSERT_TRUE(Use("adk_open"));
    ASSERT_EQ(Run({"-psg", "adk_open.vgr", "-name", "hubs"}).status, 0);
    const std::string hub = Fields(Lines(Read("hubs_hubs.csv")).at(1), ',')[1];
    // -freq sets both networks, -freq1 then network 1: in either order.
    for (const auto& order : std::vector<std::vector<std::string>>{{"-freq", "40", "-freq1", "60"},
                                                                   {"-freq1", "60", "-freq", "40"}}) {
        std::vector<std::string> words{"-shell2ddiff", "-vgr1", "adk_open.vgr", "-vgr2", "adk_open.vgr",
                                       "-root", hub, "-mergeclust", "no", "-radius", "2"};
        words.insert(words.end(), order.begin(), order.end());
        auto r = Run(words);
        ASSERT_EQ(r.status, 0) << r.err;
        auto rows = Lines(Read("shell2ddiff.csv"));
        ASSERT_GT(rows.size(), 1u);
        bool net2Only = false;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            auto f = Fields(rows[i], ',');
            ASSERT_EQ(f.size(), 19u);
            const float freq2 = std::stof(f[6]);
            EXPECT_GE(freq2, 40.0f) << rows[i];
            // With the lower cut, network 2 holds every link of network 1, so a row is either
            // shared or belongs to network 2. A link at 70 percent is shared; one at 50 is in
            // network 2 alone.
            if (f[2] == "Shared") {
                EXPECT_GE(std::stof(f[5]), 60.0f) << rows[i];
            } else {
                EXPECT_EQ(f[2], "adk_open") << rows[i];
                EXPECT_EQ(f[3], "0");
                // Both networks come from the same file, so the name in column 2 cannot tell them
                // apart. The frequency below 60 shows that network 1 had to drop the link.
                EXPECT_LT(freq2, 60.0f) << rows[i];
                net2Only = true;
            }
        }
        // Without such a row the checks in the else branch would pass without having run.
        EXPECT_TRUE(net2Only) << "links between 40 and 60 percent belong to network 2 only";
    }
}

}  // namespace
