// -calc of structures too small for the elastic network of the correlations:
// peptides of a few residues cut from the shared structures, a selection of
// two residues, and two pieces out of each other's reach. Their networks are
// written without correlations, with one warning, and load in the analysis
// commands; the trajectory road and -corrfile need no elastic network.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "drawn_once.h"
#include "stand_in_drawing.h"
#include "support/outputs.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA;

bool IsAtomLine(const std::string& l) { return l.rfind("ATOM  ", 0) == 0 || l.rfind("HETATM", 0) == 0; }

// The atom records of the first `n` residues of a PDB text, with the
// indices of those records among all atom records of the text.
struct Cut {
    std::vector<std::string> lines;
    std::vector<std::size_t> atoms;
};

Cut FirstResidues(const std::string& text, int n)
{
    Cut cut;
    std::istringstream in(text);
    std::string last;
    int residues = 0;
    std::size_t index = 0;
    for (std::string line; std::getline(in, line);) {
        if (!IsAtomLine(line)) continue;
        const std::string residue = line.substr(17, 10);  // name, chain, number, insertion code
        if (residue != last) {
            last = residue;
            if (++residues > n) break;
        }
        cut.lines.push_back(line);
        cut.atoms.push_back(index++);
    }
    return cut;
}

// Atom records as a PDB file, serials renumbered from 1.
std::string PdbText(const std::vector<std::string>& lines)
{
    std::string text;
    int serial = 0;
    for (std::string l : lines) {
        char num[16];
        std::snprintf(num, sizeof num, "%5d", ++serial);
        l.replace(6, 5, num);
        text += l + "\n";
    }
    return text + "END\n";
}

// The records moved by `dx` along x and given chain `chain`.
std::vector<std::string> Moved(std::vector<std::string> lines, float dx, char chain)
{
    for (std::string& l : lines) {
        char x[24];
        std::snprintf(x, sizeof x, "%8.3f", std::stof(l.substr(30, 8)) + dx);
        l.replace(30, 8, x);
        l[21] = chain;
    }
    return lines;
}

// The first 3 residues of a PDB text and a copy of them 100 A away as
// chain B: 6 residues in two pieces out of each other's reach.
std::string TwoPieces(const std::string& source)
{
    const std::vector<std::string> three = FirstResidues(source, 3).lines;
    std::vector<std::string> pieces = three;
    for (const std::string& l : Moved(three, 100.0f, 'B')) pieces.push_back(l);
    return PdbText(pieces);
}

// The first `n` residues of the adenylate kinase structure and their atoms
// in the first 10 frames of its trajectory.
void WriteTrajectoryPeptide(const tvtest::TempDir& dir, int n, const std::string& base)
{
    const Cut cut = FirstResidues(tvtest::ReadAll(kData + "/trajectory/adk_open.pdb"), n);
    std::vector<std::vector<float>> frames;
    ASSERT_GT(dcdtest::ReadSimpleDcd(kData + "/trajectory/adk_dims.dcd", frames), 0);
    frames.resize(10);
    std::vector<std::vector<float>> kept;
    for (const auto& f : frames) {
        std::vector<float> k;
        for (std::size_t a : cut.atoms)
            for (std::size_t c = 0; c < 3; ++c) k.push_back(f[3 * a + c]);
        kept.push_back(std::move(k));
    }
    tvtest::WriteAll(dir.file(base + ".pdb"), PdbText(cut.lines));
    dcdtest::WriteBytes(dir.file(base + ".dcd"),
                        dcdtest::MakeDcd(dcdtest::Layout{}, static_cast<int32_t>(cut.atoms.size()), kept));
}

using tvtest::WithoutDate;

// The network of `dir` in the text form, whatever form it was written in.
std::string NetworkText(const tvtest::TempDir& dir, const std::string& name, const std::string& fmt)
{
    if (fmt == "txt") return WithoutDate(tvtest::ReadAll(dir.file(name + ".vgr")));
    const tvtest::RunResult r = tvtest::Tarvelix({"-bin2txt", name + ".vgr"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string text = WithoutDate(tvtest::ReadAll(dir.file(name + "_txt.vgr")));
    fs::remove(dir.file(name + "_txt.vgr"));
    return text;
}

// The line of -vgrinfo that begins with `key`.
std::string InfoLine(const std::string& info, const std::string& key)
{
    std::istringstream in(info);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + " ", 0) == 0) return line;
    return "";
}

std::string Residues(int n) { return std::to_string(n) + (n == 1 ? " residue is" : " residues are"); }

// Every analysis command loads the network back, and it holds `nodes`
// nodes; returns its "Corrs" line of -vgrinfo. The pictures of a network do
// not hang on the form it is stored in: gnuplot draws those of the binary
// form (and of a network of one form alone), a stand-in those of the text
// form where the binary form of the same network has a case of its own. The
// charts of most of these networks are the same scripts over the same
// tables: gnuplot draws each once in a run of the suite.
std::string ExpectLoads(const tvtest::TempDir& dir, const std::string& name, int nodes, bool bDrawnElsewhere = false)
{
    std::optional<tvtest::StandInGnuplot> gnuplot;
    std::optional<tvtest::GnuplotDrawnOnce> drawnOnce;
    if (bDrawnElsewhere)
        gnuplot.emplace();
    else
        drawnOnce.emplace();
    std::string corrs;
    for (const char* command : {"-psg", "-paths", "-vgrinfo"}) {
        const tvtest::RunResult r = tvtest::Tarvelix({command, name + ".vgr"}, dir.str());
        EXPECT_EQ(r.status, 0) << command << ": " << r.err;
        EXPECT_EQ(r.err.find("error"), std::string::npos) << command << ": " << r.err;
        if (std::string(command) != "-vgrinfo") continue;
        EXPECT_EQ(InfoLine(r.out, "Nodes"), "Nodes             " + std::to_string(nodes)) << r.out;
        corrs = InfoLine(r.out, "Corrs");
    }
    EXPECT_TRUE(fs::exists(dir.file(name + "_info.csv")));
    return corrs;
}

const std::string kNoCorrs = "Corrs             0";

// The single-structure cases: a peptide of the first residues of 1a8o, 2
// residues of 1a8o selected, or 3 residues and a copy of them 100 A away
// (6 residues, whose two pieces zendok finds 6 internal modes).
enum class Shape { Peptide, Selected, TwoPieces };

struct SingleCase {
    std::string name;
    Shape shape;
    int residues;
    std::string fmt;
};

std::vector<SingleCase> SingleCases()
{
    std::vector<SingleCase> cases;
    for (const std::string fmt : {"bin", "txt"}) {
        for (int n : {1, 2, 3, 5}) cases.push_back({std::to_string(n) + "Residues_" + fmt, Shape::Peptide, n, fmt});
        cases.push_back({"TwoSelected_" + fmt, Shape::Selected, 2, fmt});
        cases.push_back({"TwoPieces_" + fmt, Shape::TwoPieces, 6, fmt});
    }
    return cases;
}

void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.name; }

class SmallSingleStructure : public tvtest::OwnTmpDirTest, public ::testing::WithParamInterface<SingleCase> {};

// The network comes out as the one of an empty correlation file, with one
// warning, and loads.
TEST_P(SmallSingleStructure, NetworkWithoutCorrelations)
{
    const SingleCase& c = GetParam();
    const std::string source = tvtest::ReadAll(kData + "/1a8o.pdb");
    std::string pdb = source;
    std::vector<std::string> words = {"-fmt", c.fmt, "-calc", "-pdb", "s.pdb"};
    std::string warning = "warning: s.pdb: " + Residues(c.residues) +
                          " too few for the elastic network (it needs at least 6 atoms for 10 modes); the network is "
                          "written without correlations\n";
    if (c.shape == Shape::Peptide) pdb = PdbText(FirstResidues(source, c.residues).lines);
    if (c.shape == Shape::Selected) words.insert(words.end(), {"-sele", "/*/152-153"});
    if (c.shape == Shape::TwoPieces) {
        pdb = TwoPieces(source);
        warning = "warning: s.pdb: the elastic network of 6 residues has fewer internal modes than the 10 its "
                  "correlations ask for; the network is written without correlations\n";
    }
    const bool zendokRan = c.shape == Shape::TwoPieces;

    tvtest::TempDir work, ref;
    tvtest::WriteAll(work.file("s.pdb"), pdb);
    tvtest::WriteAll(ref.file("s.pdb"), pdb);
    tvtest::WriteAll(ref.file("none.txt"), "");
    const tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
    words.insert(words.end(), {"-corrfile", "none.txt"});
    const tvtest::RunResult without = tvtest::Tarvelix(words, ref.str());
    ASSERT_EQ(without.status, 0) << without.err;

    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, without.err + warning);
    const std::string started = "please wait, elastic network calculation in progress ...\n";
    const std::size_t at = r.out.find(started);
    EXPECT_EQ(at != std::string::npos, zendokRan) << r.out;
    EXPECT_EQ(zendokRan ? std::string(r.out).erase(at, started.size()) : r.out, without.out);
    EXPECT_EQ(tvtest::FilesIn(work.str()), (std::set<std::string>{"s.pdb", "s.pdb.lig_info", "s.vgr"}));
    const std::string text = NetworkText(work, "s", c.fmt);
    EXPECT_EQ(text, NetworkText(ref, "s", c.fmt));
    EXPECT_NE(text.find("BEG CORR\n#Node1         Node2          Corr           \nEND CORR\n"), std::string::npos);
    EXPECT_EQ(ExpectLoads(work, "s", c.residues, c.fmt == "txt"), kNoCorrs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallSingleStructure, ::testing::ValuesIn(SingleCases()),
                         [](const ::testing::TestParamInfo<SingleCase>& info) { return info.param.name; });

using SmallStructures = tvtest::OwnTmpDirTest;

// Enough residues, or correlations from a file: nothing changes.
TEST_F(SmallStructures, EnoughResiduesOrACorrelationFileKeepTheirCorrelations)
{
    const std::string source = tvtest::ReadAll(kData + "/1a8o.pdb");
    struct Case {
        std::string what;
        int residues;
        bool corrFile;
        std::string corrs;  // "": some
    } cases[] = {{"6 residues", 6, false, ""}, {"2 residues, -corrfile", 2, true, "Corrs             1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work;
        tvtest::WriteAll(work.file("s.pdb"), PdbText(FirstResidues(source, c.residues).lines));
        std::vector<std::string> words = {"-calc", "-pdb", "s.pdb"};
        if (c.corrFile) {
            tvtest::WriteAll(work.file("pairs.txt"), "1 2 A::?151 A::D152 0.5\n");
            words.insert(words.end(), {"-corrfile", "pairs.txt"});
        }
        const tvtest::RunResult r = tvtest::Tarvelix(words, work.str());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        const std::string corrs = ExpectLoads(work, "s", c.residues);
        if (c.corrs.empty())
            EXPECT_NE(corrs, kNoCorrs);
        else
            EXPECT_EQ(corrs, c.corrs);
    }
}

class SmallTrajectory : public tvtest::OwnTmpDirTest,
                        public ::testing::WithParamInterface<std::tuple<int, std::string>> {};

// The trajectory road takes its correlations from the trajectory, which
// needs no elastic network: 1 to 5 residues give their network.
TEST_P(SmallTrajectory, NetworkOfAFewResidues)
{
    const auto& [n, fmt] = GetParam();
    tvtest::TempDir work;
    WriteTrajectoryPeptide(work, n, "s");
    const tvtest::RunResult r = tvtest::Tarvelix({"-fmt", fmt, "-calc", "-pdb", "s.pdb", "-trj", "s.dcd"}, work.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ok\n");
    EXPECT_EQ(tvtest::FilesIn(work.str()), (std::set<std::string>{"s.pdb", "s.dcd", "s.pdb.lig_info", "s.vgr"}));
    const std::string text = NetworkText(work, "s", fmt);
    EXPECT_NE(text.find("NFR 10\n"), std::string::npos) << text;
    ExpectLoads(work, "s", n, fmt == "txt");
}

INSTANTIATE_TEST_SUITE_P(Cases, SmallTrajectory,
                         ::testing::Combine(::testing::Values(1, 2, 3, 5), ::testing::Values("bin", "txt")),
                         [](const ::testing::TestParamInfo<std::tuple<int, std::string>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "Residues_" + std::get<1>(info.param);
                         });

// zendok ends an elastic network with too few internal modes with its own
// exit status: too few atoms for the modes asked for, or pieces that leave
// too few.
TEST_F(SmallStructures, ZendokReportsTooFewModesWithItsOwnStatus)
{
    const std::string source = tvtest::ReadAll(kData + "/1a8o.pdb");
    const std::string pieces = TwoPieces(source);
    struct Case {
        std::string what;
        std::string pdb;
        std::string modes;
        int status;
        std::string err;
    } cases[] = {
        {"2 residues", PdbText(FirstResidues(source, 2).lines), "1-10", 4,
         "zendok: error: elastic network: 2 atoms are too few for 10 modes (it needs at least 6)\n"},
        {"5 residues", PdbText(FirstResidues(source, 5).lines), "1-10", 4,
         "zendok: error: elastic network: 5 atoms are too few for 10 modes (it needs at least 6)\n"},
        {"5 residues, 9 modes", PdbText(FirstResidues(source, 5).lines), "1-9", 0, ""},
        {"two pieces", pieces, "1-10", 4,
         "zendok: error: elastic network: 6 internal modes, fewer than the 10 asked for\n"},
        {"two pieces, 6 modes", pieces, "1-6", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir work;
        tvtest::WriteAll(work.file("s.pdb"), c.pdb);
        std::string list;
        std::istringstream in(c.pdb);
        for (std::string l; std::getline(in, l);)
            if (IsAtomLine(l) && l.substr(12, 4) == " CA ") list += std::to_string(std::stoi(l.substr(6, 5))) + "\n";
        tvtest::WriteAll(work.file("list.txt"), list);
        const tvtest::RunResult r =
            tvtest::Zendok({"-nopbc", "-ia", "enm", "--TITLE", "s", "--INTYPE", "kovacs", "--CORREL", c.modes,
                            "--SELE", "list.txt", "-imol", "s.pdb", "-itrj", "s.pdb", "-otxt", "/dev/null"},
                           work.str());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(fs::exists(work.file("s-corrpairs_fr1.txt")), c.status == 0);
    }
}

}  // namespace
