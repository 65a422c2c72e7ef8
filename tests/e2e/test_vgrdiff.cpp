// The network difference command (-vgrdiff, also -psgdiff) run through the
// binary: networks calculated from shipped structures, a perturbed copy of
// one of them, and the network of the shared trajectory.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_together.h"
#include "shipped_network.h"
#include "stand_in_drawing.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

// A sorted set of bare names makes two directory states comparable with a single ==.
// Subdirectories are listed as entries but not descended into.
std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// getline drops the newline, so a final newline adds no empty last entry: "a\n\nb\n" gives "a",
// "", "b". The row counts asserted in the tests rely on this.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line, char sep = ',')
{
    // Starting with one empty field makes the field count the separator count plus one: "a,,b"
    // gives three fields and an empty line gives one. Quoting is not understood, so a separator
    // inside quotes still splits.
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Runs of blanks count as one separator, so unlike Fields this cannot report an empty column.
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// Label -> the rest of the row of a summary table.
std::map<std::string, std::string> InfoRows(const std::string& text)
{
    std::map<std::string, std::string> rows;
    for (const auto& line : Lines(text)) {
        // Only the first comma splits, so the value keeps the columns of both networks, as in
        // "50,100", and callers take it apart with Fields. In a line without a comma npos + 1
        // wraps to 0, and the whole line becomes both label and value. A repeated label keeps its
        // last row.
        const auto comma = line.find(',');
        rows[line.substr(0, comma)] = line.substr(comma + 1);
    }
    return rows;
}

bool IsPng(const std::string& path)
{
    const std::string bytes = tvtest::ReadAll(path);
    // The PNG signature is eight bytes with the letters at offset 1. The size test comes first
    // because compare would throw on a file too short to have that offset, and it also rejects a
    // bare signature with nothing after it.
    return bytes.size() > 8 && bytes.compare(1, 3, "PNG") == 0;
}

// Ends in a slash, so file names are appended directly.
const std::string kTrjDir = std::string(TV_TEST_DATA) + "/trajectory/";

// Networks calculated on first use, once per test program run, each in its
// own directory (the trajectory network and the network of its structure
// have one file name).
class Networks {
public:
    static Networks& Get()
    {
        // The function-local static is built at the first call and lives until the program ends,
        // so the paths it hands out outlast the fixture of the test that first asked for them.
        static Networks nets;
        return nets;
    }
    // The path of the network, "" when it cannot be made.
    std::string Path(const std::string& what)
    {
        auto it = made_.find(what);
        // A failed calculation is stored as "" like any other result, so later tests asking for
        // the same network fail at once instead of repeating the run.
        if (it == made_.end()) it = made_.emplace(what, Make(what)).first;
        return it->second;
    }

private:
    std::string Make(const std::string& what)
    {
        // The output file takes the stem of the input structure, while `what` names the directory:
        // "adk_trj" and "adk_one" both end in adk_open.vgr, and "1a8o" gives 1a8o/1a8o.vgr.
        const std::string stem = what == "adk_trj" || what == "adk_one" ? "adk_open" : what;
        // A shared directory, when there is one, replaces the calculation. Its path is returned
        // without checking that the file is there, so a gap shows up only when Use copies it.
        if (const std::string shared = tvtest::SharedNetworkDir(what); !shared.empty()) return shared + "/" + stem + ".vgr";
        const fs::path dir = root_.path() / what;
        fs::create_directories(dir);
        std::vector<std::string> words;
        if (what == "adk_trj" || what == "adk_one") {
            // Both files are required even for "adk_one", which reads only the structure. Missing
            // data gives "" here, whereas the copy in the other branch throws when its structure
            // is absent.
            if (!fs::exists(kTrjDir + "adk_open.pdb") || !fs::exists(kTrjDir + "adk_dims.dcd")) return "";
            fs::copy_file(kTrjDir + "adk_open.pdb", dir / "adk_open.pdb");
            words = {"-calc", "-pdb", "adk_open.pdb"};
            if (what == "adk_trj") {
                fs::copy_file(kTrjDir + "adk_dims.dcd", dir / "adk_dims.dcd");
                words.insert(words.end(), {"-trj", "adk_dims.dcd"});
            }
        } else {
            fs::copy_file(std::string(TV_TEST_DATA) + "/" + what + ".pdb", dir / (what + ".pdb"));
            words = {"-calc", "-pdb", what + ".pdb"};
        }
        // The inputs were copied into `dir` and are named without a path because the program runs
        // there, which is also where its output is looked for.
        if (tvtest::Tarvelix(words, dir.string()).status != 0) return "";
        return (dir / (stem + ".vgr")).string();
    }
    tvtest::TempDir root_;
    std::map<std::string, std::string> made_;
};

// Each test gets a fresh fixture object and so its own `work` directory. Tests can therefore reuse
// names such as a.vgr and compare full directory listings without seeing each other's files.
class VgrDiffRun : public ::testing::Test {
protected:
    // Copies a network into the working directory under `as`; false when it
    // could not be calculated (the caller's assertion ends the test).
    [[nodiscard]] bool Use(const std::string& what, const std::string& as)
    {
        const std::string path = Networks::Get().Path(what);
        if (path.empty()) return false;
        // Tests work on a copy, so commands that edit a network cannot change the cached one that
        // later tests reuse. Overwriting lets a test call this twice with one name.
        fs::copy_file(path, work.file(as), fs::copy_options::overwrite_existing);
        return true;
    }
    // Runs in the work directory, which is why the tests pass plain file names and look for
    // outputs under the same names.
    tvtest::RunResult Run(const std::vector<std::string>& words) { return tvtest::Tarvelix(words, work.str()); }
    std::string Read(const std::string& name) const { return tvtest::ReadAll(work.file(name)); }
    bool Exists(const std::string& name) const { return fs::exists(work.file(name)); }

    // A copy of 1a8o named "mut_txt" in the text form: the strength of every
    // third link halved and one coordinate of its stored structure moved.
    void MakePerturbedCopy(const std::string& as)
    {
        // A failing ASSERT returns only from this helper, not from the test, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE. `as` must not be "m.vgr" or "mut_txt.vgr", since both
        // are deleted at the end.
        ASSERT_TRUE(Use("1a8o", "m.vgr"));
        ASSERT_EQ(Run({"-vgrmod", "m.vgr", "name", "mut"}).status, 0);
        // The text form is written to a new file named after the network's NAME plus "_txt", hence
        // mut_txt.vgr although the input is m.vgr.
        ASSERT_EQ(Run({"-bin2txt", "m.vgr"}).status, 0);
        ASSERT_TRUE(Exists("mut_txt.vgr"));
        std::string out;
        // These track the section being read. inCoord is not cleared again; `moved` is what limits
        // the change to the first ATOM record.
        bool inLinks = false, inCoord = false, moved = false;
        int row = 0;
        for (const std::string& line : Lines(Read("mut_txt.vgr"))) {
            std::string l = line;
            if (line == "BEG LINKS") {
                inLinks = true;
            } else if (line == "END LINKS") {
                inLinks = false;
            } else if (line.rfind("BEG COORD", 0) == 0) {
                // The increment stands last in the condition so that it runs only for real link
                // rows; comments, blank lines and other sections are not counted. Rows 3, 6, 9 and
                // so on are changed.
                inCoord = true;
            } else if (inLinks && !line.empty() && line[0] != '#' && ++row % 3 == 0) {
                auto w = Words(line);
                std::ostringstream s;
                // The row is rebuilt from five words, with only the third, the strength, halved.
                // The two node labels and the last two numbers pass through as text.
                s << w[0] << ' ' << w[1] << ' ' << std::stof(w[2]) / 2 << ' ' << w[3] << ' ' << w[4];
                l = s.str();
            } else if (inCoord && !moved && line.rfind("ATOM  ", 0) == 0) {
                // Index 37 is the last column of the eight-wide x field that starts at index 30.
                // Swapping 9 for 8 and anything else for 9 guarantees a change without altering
                // the width: 11.104 becomes 11.109.
                l[37] = l[37] == '9' ? '8' : '9';  // a digit of x
                moved = true;
            }
            out += l + "\n";
        }
        // More than 30 link rows means at least ten were halved, so the tests that use the copy
        // have something to find.
        ASSERT_GT(row, 30);
        ASSERT_TRUE(moved);
        tvtest::WriteAll(work.file(as), out);
        fs::remove(work.file("mut_txt.vgr"));
        fs::remove(work.file("m.vgr"));
    }

    tvtest::TempDir work;
};

// `message` is the whole expected standard error without its final newline, not a fragment to
// search for.
struct BadCase {
    std::vector<std::string> words;
    std::string message;
    int status;
};

TEST_F(VgrDiffRun, MessagesAndStatusesBeforeAnyOutput)
{
    // The chart drawn before the out-values are read is plotted by gnuplot
    // itself: a word of it would show on standard error.
    const tvtest::GnuplotWithoutPixels plotting;
    ASSERT_TRUE(Use("1a8o", "a.vgr"));
    // Status 2 goes with a word outside an option's fixed choices, 1 with the other errors. Some
    // cases also fix which complaint wins: with none.vgr and "-freq x" together, the unopened file
    // is reported and not the bad number. The missing-file messages name -psgdiff even when the
    // command was given as -vgrdiff.
    const std::vector<BadCase> cases = {
        {{"-vgrdiff"},
         "error: -psgdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, -vgr1 and -vgr2 "
         "missing",
         1},
        {{"-psgdiff", "-vgr1", "a.vgr"},
         "error: -psgdiff command needs 2 .vgr files selected with the -vgr1 and -vgr2 options, -vgr2 missing", 1},
        {{"-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-gly2", "maybe"},
         "error: invalid values passed to -gly2 option; ``maybe''", 2},
        {{"-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-perttype", "both"},
         "error: invalid values passed to -perttype option; ``both''; valid values are: force (default), freq", 2},
        {{"-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-freq", "abc"},
         "error: -freq needs a real number: ``abc`` passed", 1},
        {{"-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-abc", "1", "-cons", "x"},
         "error: unknown/invalid option passed: ``-abc''", 1},
        {{"-vgrdiff", "-vgr1", "none.vgr", "-vgr2", "a.vgr", "-freq", "x"},
         "unable to open vgr file: none.vgr: No such file or directory", 1},
        {{"-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-outval", "none.txt"},
         "unable to open outval file: none.txt: No such file or directory", 1},
    };
    // Taken after the network is copied in, so a.vgr belongs to the baseline. The cases share one
    // directory, and a file left by one of them would also show in the cases after it.
    const std::set<std::string> before = FilesIn(work.str());
    for (const BadCase& tc : cases) {
        auto r = Run(tc.words);
        EXPECT_EQ(r.status, tc.status) << tc.message;
        EXPECT_EQ(r.err, tc.message + "\n");
        // The correlation-pair files come before the out-values are read.
        if (tc.message.find("lab file") == std::string::npos) {
            EXPECT_EQ(FilesIn(work.str()), before) << tc.message;
        }
    }
}

TEST_F(VgrDiffRun, SameNetworkTwice)
{
    // Every chart is plotted by gnuplot itself, from the tables the run wrote.
    const tvtest::GnuplotWithoutPixels plotting;
    ASSERT_TRUE(Use("1a8o", "a.vgr"));
    auto r = Run({"-info", "yes", "-psgdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "please wait, cliques and graphlet counts in progress ...\n");
    const std::string info = Read("vgrdiff_info.csv");
    const auto lines = Lines(info);
    // A header and 23 property rows; adding or removing a property means changing this number.
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0], "Property,1a8o,1a8o");
    const auto rows = InfoRows(info);
    // at() throws for an absent label, so a renamed or dropped row fails the test instead of being
    // compared as an empty string.
    for (const char* spec : {"SpecLinks", "SpecLinks%", "SpecNodes", "SpecNodes%", "SpecHubs", "SpecHubs%"})
        EXPECT_EQ(rows.at(spec), "0,0") << spec;
    for (const char* shared : {"SharedLinks%", "SharedNodes%", "SharedHubs%"}) EXPECT_EQ(rows.at(shared), "100,100");
    // With identical inputs the shared links must be the complete link set, so the two rows agree
    // in both columns.
    EXPECT_EQ(rows.at("SharedLinks"), rows.at("Links"));
    for (const char* row : {"Avg%SharedNeighbours(Jaccard)", "Avg%SharedNeighbours(Otsuka)",
                            "Avg%SharedNeighbours(Ravasz)", "Avg%SharedCliques(k3-6)"})
        EXPECT_EQ(rows.at(row), "100") << row;
    // The orbits that occur count 1 each, the others 0: a multiple of 1/73.
    const float g = std::stof(rows.at("GraphletsSimilarity"));
    EXPECT_GT(g, 0.5f);
    EXPECT_LE(g, 72.0f / 73.0f + 1e-6f);
    // Multiplying by 73 must give back a whole number. 60 equal orbits would print as about
    // 0.821918, and 0.821918 * 73 is 60.00001, which passes. The tolerance allows the printed
    // value an error of about 1.4e-5.
    EXPECT_NEAR(g * 73.0f, std::round(g * 73.0f), 1e-3);

    // Every perturbation is 0, and one structure serves both networks.
    for (const char* table : {"vgrdiff_perthubs_tab.csv", "vgrdiff_pertlinks_tab.csv"}) {
        const auto t = Lines(Read(table));
        // Without a data row the loop below would check nothing and pass.
        ASSERT_GT(t.size(), 1u) << table;
        // The last four characters of a row are its two delta columns, so this works for both
        // tables although they differ in their leading columns.
        for (std::size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].substr(t[i].size() - 4), ",0,0") << t[i];
    }
    EXPECT_TRUE(Exists("1a8o.pdb"));
    // The name-prefixed second structure appears only when the two stored structures differ, as
    // PerturbedCopy shows.
    EXPECT_FALSE(Exists("1a8o_1a8o.pdb"));

    // The exact set of files the run must leave, compared as a whole so that an unexpected extra
    // file fails just like a missing one. A new output of the command has to be added here.
    std::set<std::string> want;
    for (const char* f : {"vmd", "pml"}) {
        for (const char* s : {"_net1_vs_net2_linksdiff.", "_net2_vs_net1_linksdiff.", "_net1_vs_net2_hubsdiff.",
                              "_net2_vs_net1_hubsdiff."})
            want.insert(std::string("vgrdiff") + s + f);
        // Index 4 of "_net1_" is the network digit, and the suffix names the other network, as in
        // vgrdiff_net1_neg_perthubs_in_net2.vmd. With the four difference scripts this makes 16
        // files for each viewer format.
        for (const char* n : {"_net1_", "_net2_"})
            for (const char* sel : {"neg_", "pos_", "all_"})
                for (const char* what : {"perthubs", "pertlinks"})
                    want.insert(std::string("vgrdiff") + n + sel + what + (n[4] == '1' ? "_in_net2." : "_in_net1.") + f);
    }
    for (const char* n : {"net1-vs-net2", "net2-vs-net1"})
        for (const char* w : {"_difflinks.info", "_diffhubs.info", "_perthubs.info", "_pertlinks.info"})
            want.insert(std::string("vgrdiff_") + n + w);
    for (const char* s : {"_info.csv", "_links_tab.csv", "_hubs_tab.csv", "_perthubs_tab.csv", "_pertlinks_tab.csv",
                          "_diff.info", "_corrpairs_dist.csv", "_corrpairs_dist_info.csv"})
        want.insert(std::string("vgrdiff") + s);
    const char* const charts[] = {"_lnodes_hist.png", "_links_hist.png", "_hubs_hist.png", "_hlinks_hist.png",
                                  "_spec_comm_links.png", "_spec_comm_lnodes.png", "_spec_comm_hubs.png",
                                  "_corrpairs_dist.png"};
    // Charts are expected only where gnuplot is installed at this path; elsewhere the comparison
    // requires that none of them is there.
    const bool gnuplot = fs::exists("/usr/bin/gnuplot");
    if (gnuplot) {
        for (const char* s : charts) want.insert(std::string("vgrdiff") + s);
    }
    std::set<std::string> got = FilesIn(work.str());
    // The input network, and the structure already checked above, are taken out so that `want`
    // lists only files with the output prefix.
    got.erase("a.vgr");
    got.erase("1a8o.pdb");
    EXPECT_EQ(got, want);
    if (gnuplot) {
        // The listing proves only that a name exists; this rejects an empty file or one that is
        // not an image.
        for (const char* s : charts) EXPECT_TRUE(IsPng(work.file(std::string("vgrdiff") + s))) << s;
    }
    EXPECT_EQ(Read("vgrdiff_diff.info"), "Net1 a.vgr 1a8o 1a8o.pdb\nNet2 a.vgr 1a8o 1a8o.pdb\n");
}

TEST_F(VgrDiffRun, PerturbedCopy)
{
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    ASSERT_NO_FATAL_FAILURE(MakePerturbedCopy("mut.vgr"));
    ASSERT_TRUE(Use("1a8o", "wt.vgr"));
    // One run writes the scripts of every viewer (the tables are those of any
    // -out3d).
    auto r = Run({"-out3d", "pml,vmd,pv", "-vgrdiff", "-vgr1", "wt.vgr", "-vgr2", "mut.vgr", "-name", "d"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = InfoRows(Read("d_info.csv"));
    // The columns are headed by the networks' NAME values and not by the file names wt.vgr and
    // mut.vgr.
    EXPECT_EQ(Lines(Read("d_info.csv"))[0], "Property,1a8o,mut_txt");
    const auto spec = Fields(rows.at("SpecLinks"));
    EXPECT_GT(std::stoi(spec[0]), 0);  // halved links fall below the Imin
    EXPECT_NE(rows.at("SharedLinks%"), "100,100");

    // Two different structures of one name: the second under its NAME.
    EXPECT_TRUE(Exists("1a8o.pdb"));
    EXPECT_TRUE(Exists("mut_txt_1a8o.pdb"));
    // The one changed digit of x is the reason these files differ. Had the structures been equal,
    // a single file would have served both networks.
    EXPECT_NE(Read("1a8o.pdb"), Read("mut_txt_1a8o.pdb"));
    EXPECT_NE(Read("d_net2_vs_net1_linksdiff.pml").find("\"mut_txt_1a8o.pdb\""), std::string::npos);
    EXPECT_NE(Read("d_net2_vs_net1_linksdiff.vmd").find("mut_txt_1a8o.pdb"), std::string::npos);
    // The script seen from the first network must load the first structure only, so the second
    // name may not occur in it at all.
    EXPECT_EQ(Read("d_net1_vs_net2_linksdiff.vmd").find("mut_txt_1a8o.pdb"), std::string::npos);

    // Link table: the three groups in order, numbered through.
    const auto links = Lines(Read("d_links_tab.csv"));
    // Sizes in table order: links only in the first network, shared links, links only in the
    // second. With sizes 5, 90 and 2 the table has 98 lines: the header, rows 1 to 5 owned by
    // 1a8o, 6 to 95 Shared, and 96 to 97 by mut_txt.
    const int groups[] = {std::stoi(spec[0]), std::stoi(Fields(rows.at("SharedLinks"))[0]), std::stoi(spec[1])};
    ASSERT_EQ(links.size(), 1u + groups[0] + groups[1] + groups[2]);
    for (std::size_t i = 1; i < links.size(); ++i) {
        const auto f = Fields(links[i]);
        EXPECT_EQ(f[0], std::to_string(i));
        const int n = static_cast<int>(i);
        EXPECT_EQ(f[3], n <= groups[0] ? "1a8o" : n <= groups[0] + groups[1] ? "Shared" : "mut_txt") << links[i];
    }

    // Perturbations: one row per link of either selection, the two deltas
    // opposite; a halved strength is -50 seen from the first network.
    const auto pert = Lines(Read("d_pertlinks_tab.csv"));
    EXPECT_EQ(pert[0], "N,Node1,Node2,Owner,Force1,Force2,Delta1,Delta2");
    ASSERT_EQ(pert.size(), links.size());
    int halved = 0;
    for (std::size_t i = 1; i < pert.size(); ++i) {
        const auto f = Fields(pert[i]);
        ASSERT_EQ(f.size(), 8u);
        EXPECT_FLOAT_EQ(std::stof(f[6]), -std::stof(f[7])) << pert[i];
        // Picks out the halved links from the printed forces: 8.4 against 4.2 gives |4.2 * 2 -
        // 8.4| = 0, and Delta2 must then be near -50. The test on Force1 keeps out rows where both
        // forces are 0, which would also pass as halved.
        if (std::fabs(std::stof(f[5]) * 2 - std::stof(f[4])) < 0.011f && std::stof(f[4]) > 0) {
            EXPECT_NEAR(std::stof(f[7]), -50.0f, 0.2f) << pert[i];
            ++halved;
        }
    }
    // Shows that the loop met at least one halved link, without which the -50 check would not have
    // run.
    EXPECT_GT(halved, 0);
    const std::string negLinks = Read("d_net1_neg_pertlinks_in_net2.pml");
    EXPECT_NE(negLinks.find("color_pert_neg_25_50"), std::string::npos);

    // Every script passes the viewer programs' checks on its own structure
    // (each viewer runs every script of its kind).
    std::vector<std::string> checked, vmd, pml;
    std::vector<std::pair<std::string, std::string>> pv;
    for (const auto& name : FilesIn(work.str())) {
        const auto dot = name.rfind('.');
        const std::string ext = name.substr(dot + 1);
        // Keeps only this run's scripts; the input networks, structures and tables in the same
        // directory are passed over.
        if (name.rfind("d_", 0) != 0 || (ext != "pml" && ext != "vmd" && ext != "pv")) continue;
        // A script belongs to the structure of the network named first in its file name, so
        // d_net2_vs_net1 and d_net2_neg scripts go with the second structure. Only the pv check is
        // handed the structure explicitly.
        const std::string pdb = name.rfind("d_net2", 0) == 0 ? "mut_txt_1a8o.pdb" : "1a8o.pdb";
        // A viewer kind whose interpreter is not installed is left out of its list, so its checks
        // are skipped rather than failed.
        if (ext == "vmd" && fs::exists("/usr/bin/tclsh")) vmd.push_back(name);
        if (ext == "pv" && fs::exists("/usr/bin/node")) pv.push_back({name, pdb});
        if (ext == "pml" && fs::exists("/usr/bin/python3")) pml.push_back(name);
    }
    const std::vector<tvtest::RunResult> results = tvtest::RunViewerChecks(vmd, pml, pv, work.str(), checked);
    for (std::size_t i = 0; i < checked.size(); ++i) {
        const std::string& name = checked[i];
        const tvtest::RunResult& v = results[i];
        const std::string ext = name.substr(name.rfind('.') + 1);
        EXPECT_EQ(v.status, 0) << name << ": " << v.err;
        if (ext == "vmd") {
            // The character after the 0 belongs to the match: in the vmd check the count ends its
            // line, while in the pv check more text follows it on the same line.
            EXPECT_NE(v.out.find(" misses 0\n"), std::string::npos) << name << ": " << v.out;
        }
        if (ext == "pv") {
            EXPECT_NE(v.out.find(" misses 0 "), std::string::npos) << name << ": " << v.out;
        }
        if (ext == "pml") {
            // The exit status alone is not relied on here; error text on either stream also fails
            // the script.
            const std::string all = v.out + v.err;
            EXPECT_EQ(all.find("Error"), std::string::npos) << name;
            EXPECT_EQ(all.find("Traceback"), std::string::npos) << name;
        }
    }
}

TEST_F(VgrDiffRun, TrajectoryAgainstItsStructure)
{
    const tvtest::StandInGnuplot gnuplot;  // the pictures are not looked at
    ASSERT_TRUE(Use("adk_trj", "trj.vgr"));
    // Both networks come from the cache under the file name adk_open.vgr, so they need different
    // names in the work directory.
    ASSERT_TRUE(Use("adk_one", "one.vgr"));
    auto r = Run({"-vgrdiff", "-vgr1", "trj.vgr", "-vgr2", "one.vgr"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto rows = InfoRows(Read("vgrdiff_info.csv"));
    // No frequency option was given, so these are the defaults: 50 for the trajectory network and
    // 100 for the one made from a single structure.
    EXPECT_EQ(rows.at("Freq"), "50,100");
    // A percentage or average over an empty group would print as nan or inf, so the whole table is
    // searched, not selected rows.
    for (const auto& [label, value] : rows) {
        EXPECT_EQ(value.find("nan"), std::string::npos) << label;
        EXPECT_EQ(value.find("inf"), std::string::npos) << label;
    }
    // Frequencies of a trajectory: the perturbations follow them.
    EXPECT_EQ(Lines(Read("vgrdiff_perthubs_tab.csv"))[0], "N,Hub,Owner,Freq1,Freq2,Delta1,Delta2");
    EXPECT_EQ(Lines(Read("vgrdiff_pertlinks_tab.csv"))[0], "N,Node1,Node2,Owner,Freq1,Freq2,Delta1,Delta2");
    // The hub table lists the three hub groups.
    const auto hubs = Lines(Read("vgrdiff_hubs_tab.csv"));
    // Starts at 1 for the header line. SpecHubs holds one count per network and both are added,
    // while the shared hubs are counted once: "3,2" with "10,10" gives 1 + 3 + 10 + 2 = 16 lines.
    int expected = 1;
    for (const char* g : {"SpecHubs", "SharedHubs"}) expected += std::stoi(Fields(rows.at(g))[0]);
    expected += std::stoi(Fields(rows.at("SpecHubs"))[1]);
    EXPECT_EQ(static_cast<int>(hubs.size()), expected);
    if (fs::exists("/usr/bin/python3")) {
        auto v = tvtest::Run(tvtest::PymolCommand({"vgrdiff_net1_vs_net2_linksdiff.pml"}), work.str());
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ((v.out + v.err).find("Error"), std::string::npos);
    }

    // A suffixed minimum overrides the plain one, whatever their order.
    for (const auto& words : {std::vector<std::string>{"-freq1", "70", "-freq", "60"},
                              std::vector<std::string>{"-freq", "60", "-freq1", "70"}}) {
        std::vector<std::string> all = {"-out3d", "pml", "-vgrdiff", "-vgr1", "trj.vgr", "-vgr2", "one.vgr",
                                        "-name", "f"};
        all.insert(all.end(), words.begin(), words.end());
        auto f = Run(all);
        ASSERT_EQ(f.status, 0) << f.err;
        // The plain -freq 60 applies to the second network only, because -freq1 has claimed the
        // first. Both word orders must give the same result.
        EXPECT_EQ(InfoRows(Read("f_info.csv")).at("Freq"), "70,60");
    }
}

TEST_F(VgrDiffRun, OutValuesAndMappingStructureOptions)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts of SameNetworkTwice, not looked at
    ASSERT_TRUE(Use("1a8o", "a.vgr"));
    ASSERT_EQ(Run({"-out3d", "pml", "-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-name", "h"}).status, 0);
    // This first run serves only to learn the label of a real hub. at(1) skips the header and
    // throws if the table has no hub row.
    const auto hubRow = Fields(Lines(Read("h_hubs_tab.csv")).at(1));
    const std::string hub = hubRow[1];
    tvtest::WriteAll(work.file("v.txt"), hub + " 7.5\n");
    auto r = Run({"-out3d", "pml", "-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr", "-name", "o", "-outval1", "v.txt",
                  "-pdb2", "nothere.pdb"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A structure name the network does not hold is a warning, not an error: the run ends with
    // status 0 and goes on with the stored structure.
    EXPECT_NE(r.err.find("mapping file nothere.pdb is not present in passed network, using 1a8o.pdb instead"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(Exists("nothere.pdb"));
    const auto pert = Lines(Read("o_perthubs_tab.csv"));
    // The out-value column is headed by the name of the file the values came from, and it is
    // present only when such a file is given.
    EXPECT_EQ(pert[0], "N,Hub,Owner,v.txt,Force1,Force2,Delta1,Delta2");
    for (std::size_t i = 1; i < pert.size(); ++i) {
        const auto f = Fields(pert[i]);
        // In this table a hub without a value shows "-", whereas the link table below shows 0 for
        // a node without one.
        EXPECT_EQ(f[3], f[1] == hub ? "7.5" : "-") << pert[i];
    }
    const auto links = Lines(Read("o_links_tab.csv"));
    bool seen = false;
    for (std::size_t i = 1; i < links.size(); ++i) {
        const auto f = Fields(links[i]);
        // Fields 8 and 9 hold the first network's values for the two end nodes, and 10 and 11 the
        // second network's. Only -outval1 was given, so the last two stay 0 even for the chosen
        // hub.
        EXPECT_EQ(f[8], f[1] == hub ? "7.5" : "0") << links[i];
        EXPECT_EQ(f[9], f[2] == hub ? "7.5" : "0") << links[i];
        EXPECT_EQ(f[10], "0");
        EXPECT_EQ(f[11], "0");
        seen = seen || f[1] == hub || f[2] == hub;
    }
    // Makes sure some link touches the hub; otherwise the loop would have compared only zeros.
    EXPECT_TRUE(seen);
}

// Two text networks of ten frames whose links of frequency 30 fall below
// -freq 50: node K1 is a hub of both only without the threshold.
std::string FramesNetwork(const std::string& name, const std::vector<std::string>& links)
{
    std::string t = "VGR 3.0\nBEG HEADER\nNAME " + name + "\nTYPE VGR\nMOL p.pdb\nNFR 10\nImin 1\nNODES 6\nNETs " +
                    name + "\nPDBs p.pdb\nEND HEADER\nBEG MAP\n";
    // Six nodes K1 to K6, numbered as NODES announces in the header; both numbers have to change
    // together.
    for (int i = 1; i <= 6; ++i)
        t += "A:P:K" + std::to_string(i) + " p.pdb LYS K 6.25 A P " + std::to_string(i) + " CA\n";
    t += "END MAP\nBEG LINKS\n";
    for (const std::string& l : links) t += l + "\n";
    // K1 has a hub frequency of 80 in both networks, and the other five nodes have 0.
    t += "END LINKS\nBEG HUBS\nA:P:K1 80 100\n";
    for (int i = 2; i <= 6; ++i) t += "A:P:K" + std::to_string(i) + " 0 0\n";
    t += "END HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nSAMPLING 1\nEND TRJSTATS\n";
    return t;
}

TEST_F(VgrDiffRun, PerturbationRowsAndCountChartsWithoutTheThresholds)
{
    // Both networks have five links and differ in three places: K1-K3 drops from 100 to 50 in the
    // second, K2-K3 exists only in the first, and K1-K6 only in the second. K1-K5 has frequency 30
    // in both, so the threshold removes it from each.
    tvtest::WriteAll(work.file("wt.vgr"),
                     FramesNetwork("wt", {"A:P:K1 A:P:K2 10 100 100", "A:P:K1 A:P:K3 10 100 100",
                                          "A:P:K1 A:P:K4 10 100 100", "A:P:K1 A:P:K5 10 30 100",
                                          "A:P:K2 A:P:K3 8 100 100"}));
    tvtest::WriteAll(work.file("mut.vgr"),
                     FramesNetwork("mut", {"A:P:K1 A:P:K2 10 100 100", "A:P:K1 A:P:K3 5 50 100",
                                           "A:P:K1 A:P:K4 10 100 100", "A:P:K1 A:P:K5 10 30 100",
                                           "A:P:K1 A:P:K6 10 30 100"}));
    // A gnuplot on the PATH that keeps the scripts it is given.
    fs::create_directory(work.file("bin"));
    const std::string fake = work.file("bin/gnuplot");
    // Each call appends a marker line, the file behind its descriptor 4, and the script from
    // standard input. Recording the descriptor is what lets dataOf tell the charts apart later.
    // Appending keeps the scripts of all calls in one file.
    tvtest::WriteAll(fake, "#!/bin/sh\n{ echo '=== script'; echo \"into $(/bin/readlink /proc/$$/fd/4)\"; /bin/cat; } >> '" + work.file("scripts.txt") + "'\n");
    // Without the execute permission the PATH search would pass over this script.
    fs::permissions(fake, fs::perms::owner_all);
    // The private directory comes first so that its gnuplot is found before an installed one. The
    // setting goes through env and so reaches only this run, not the test program.
    const std::string path = "PATH=" + work.file("bin") + ":/usr/bin:/bin";
    auto r = tvtest::Run({"/usr/bin/env", path, TV_TARVELIX_BIN, "-out3d", "pml", "-vgrdiff", "-vgr1", "wt.vgr",
                          "-vgr2", "mut.vgr", "-freq", "50", "-name", "d"},
                         work.str());
    ASSERT_EQ(r.status, 0) << r.err;

    // The classification keeps the thresholds.
    const auto info = InfoRows(Read("d_info.csv"));
    // Frequencies 100, 100, 100, 30, 100 leave four links, and 100, 50, 100, 30, 30 leave three,
    // so a link exactly at the threshold of 50 is kept. K1 is down to its links with K2, K3 and
    // K4, too few for a hub.
    EXPECT_EQ(info.at("Links"), "4,3");
    EXPECT_EQ(info.at("Hubs"), "0,0");

    // Rows: every hub and link of either network without the thresholds,
    // owned as there; a row outside the thresholded items has no delta.
    EXPECT_EQ(Read("d_perthubs_tab.csv"), "N,Hub,Owner,Freq1,Freq2,Delta1,Delta2\n"
                                          "1,A:P:K1,Shared,80,80,-,-\n");
    // Frequency deltas are plain differences: 100 against 50 gives 50 and -50. K2-K3, absent from
    // the second network, counts there as 0 and gives 100 and -100. Rows follow the first
    // network's links, then those found only in the second.
    EXPECT_EQ(Read("d_pertlinks_tab.csv"), "N,Node1,Node2,Owner,Freq1,Freq2,Delta1,Delta2\n"
                                           "1,A:P:K1,A:P:K2,Shared,100,100,0,0\n"
                                           "2,A:P:K1,A:P:K3,Shared,100,50,50,-50\n"
                                           "3,A:P:K1,A:P:K4,Shared,100,100,0,0\n"
                                           "4,A:P:K1,A:P:K5,Shared,30,30,-,-\n"
                                           "5,A:P:K2,A:P:K3,wt,100,0,100,-100\n"
                                           "6,A:P:K1,A:P:K6,mut,0,30,-,-\n");

    // The count charts show the counts without the thresholds, the group
    // charts the sizes of the groups made with them.
    const std::string scripts = Read("scripts.txt");
    // Returns the first data line of the script that drew the named chart, or a marker text when
    // no such script was recorded.
    auto dataOf = [&](const std::string& png) {
        // gnuplot draws through a descriptor of a temporary file
        const std::size_t at = scripts.find("/." + png + ".tmp");
        if (at == std::string::npos) return std::string("<no script>");
        // 13 is the length of the searched text including its newline, so `beg` is the start of
        // the first data line.
        const std::size_t beg = scripts.find("$data << EOD\n", at) + 13;
        return scripts.substr(beg, scripts.find('\n', beg) - beg);
    };
    EXPECT_EQ(dataOf("d_links_hist.png"), "5 5");
    // The links join K1 to K5 in the first network and K1 to K6 in the second, so five and six
    // nodes have a link.
    EXPECT_EQ(dataOf("d_lnodes_hist.png"), "5 6");
    EXPECT_EQ(dataOf("d_hubs_hist.png"), "1 1");
    // Counts the links that have a hub at one end: K1 has four in the first network and five in
    // the second, and K2-K3 touches no hub.
    EXPECT_EQ(dataOf("d_hlinks_hist.png"), "4 5");
    // Under the threshold only K2-K3 is specific to the first network, K1-K2, K1-K3 and K1-K4 are
    // shared, and nothing is specific to the second.
    EXPECT_EQ(dataOf("d_spec_comm_links.png"), "1 3 0");
    EXPECT_EQ(dataOf("d_spec_comm_hubs.png"), "0 0 0");
}

TEST_F(VgrDiffRun, ADifferentStructureFileIsLeftAlone)
{
    const tvtest::StandInGnuplot gnuplot;  // the charts of SameNetworkTwice, not looked at
    ASSERT_TRUE(Use("1a8o", "a.vgr"));
    // Has the name the run would use for the stored structure but other contents, and must be in
    // place before the run starts.
    tvtest::WriteAll(work.file("1a8o.pdb"), "mine\n");
    auto r = Run({"-out3d", "pml", "-vgrdiff", "-vgr1", "a.vgr", "-vgr2", "a.vgr"});
    // Finding a foreign file is not a failure: the run completes with status 0 and only warns.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("1a8o.pdb"), "mine\n");
    EXPECT_NE(r.err.find("warning: 1a8o.pdb exists and differs from the structure stored in a.vgr; left unchanged\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
