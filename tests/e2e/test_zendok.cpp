// The zendok binary: header report, frame extraction, conversion,
// correlations and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace {

// Must stay above kDcd and kPdb: constants in one source file are initialised in the order they
// are written, and those two are built from this string.
const std::string kTrj = std::string(TV_TEST_DATA) + "/trajectory/";
const std::string kDcd = kTrj + "adk_dims.dcd";
const std::string kPdb = kTrj + "adk_open.pdb";

// Opens both files instead of only testing for their names, so an unreadable file also counts as
// missing.
bool HaveAdk() { return std::ifstream(kDcd).good() && std::ifstream(kPdb).good(); }

// Splits at the newline only and keeps a carriage return as part of the line, which lets the
// conversion test notice one that was not removed.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream is(text);
    std::string l;
    while (std::getline(is, l)) out.push_back(l);
    return out;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> w;
    std::istringstream is(line);
    std::string x;
    while (is >> x) w.push_back(x);
    return w;
}

// Compares the full six-character record name, so TER, MODEL and other records are left out. File
// order is kept, which allows atoms to be looked up by position.
std::vector<std::string> AtomLines(const std::string& text)
{
    std::vector<std::string> out;
    for (const auto& l : Lines(text))
        if (l.rfind("ATOM  ", 0) == 0 || l.rfind("HETATM", 0) == 0) out.push_back(l);
    return out;
}

// Correlation pairs file: (node_i, node_j) -> value.
std::map<std::pair<std::string, std::string>, double> ReadPairs(const std::string& path)
{
    std::map<std::pair<std::string, std::string>, double> out;
    for (const auto& l : Lines(tvtest::ReadAll(path))) {
        // A '#' anywhere in the line drops it, not only one at the start.
        if (l.find('#') != std::string::npos || l.empty()) continue;
        auto w = Words(l);
        if (w.size() < 5) continue;
        // Keys keep the order of the file's columns, so (i, j) is not found as (j, i). If a pair
        // is repeated the last value stays.
        out[{w[2], w[3]}] = std::stod(w[4]);
    }
    return out;
}

std::string CaRecord(int serial, const char* res, int num, float x, float y, float z)
{
    // With values that fit their fields a record is 76 characters and a newline, well within the
    // buffer. The coordinates start at index 30 and the segment name at index 72.
    char b[96];
    std::snprintf(b, sizeof b, "ATOM  %5d  CA  %-3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00      PROA\n", serial, res, num, x, y,
                  z);
    return b;
}

}  // namespace

TEST(ZendokHead, ReportsFramesAndAtomsOnLineFive)
{
    ASSERT_TRUE(HaveAdk()) << "no " << kDcd;
    tvtest::TempDir tmp;
    auto r = tvtest::Zendok({"-head", kDcd}, tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 5u);
    // The colon stands as a word of its own, so the atom count is the third word of the line.
    auto w = Words(lines[4]);
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ(w[0], "natoms");
    EXPECT_EQ(w[2], "3341");
    EXPECT_NE(r.out.find("frames : 98"), std::string::npos);
    EXPECT_NE(r.out.find("ucell  : no"), std::string::npos);
}

TEST(ZendokFrame, FirstAndLastFrameCoordinates)
{
    ASSERT_TRUE(HaveAdk()) << "no " << kDcd;
    tvtest::TempDir tmp;
    // Reference values read with od at hand-computed offsets.
    std::ifstream ref(std::string(TV_TEST_DATA) + "/zendok/adk_dims_coords.txt");
    std::string line;
    // Extracted frames by number: the reference list has several atoms per frame, and each frame
    // is extracted only once.
    std::map<int, std::string> out;
    int checked = 0;
    while (std::getline(ref, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        int frame = 0, atom = 0;
        // These three columns are read only to reach the decimal values after them and are not
        // compared.
        std::string hx, hy, hz;
        double x, y, z;
        is >> frame >> atom >> hx >> hy >> hz >> x >> y >> z;
        if (!out.count(frame)) {
            std::string name = "f" + std::to_string(frame) + ".pdb";
            auto r = tvtest::Zendok({"-nopbc", "-F", std::to_string(frame), "-imol", kPdb, "-itrj", kDcd, "-omol", name},
                                    tmp.str());
            ASSERT_EQ(r.status, 0) << r.err;
            out[frame] = tvtest::ReadAll(tmp.file(name));
        }
        auto atoms = AtomLines(out[frame]);
        ASSERT_EQ(atoms.size(), 3341u);
        // Atom numbers in the reference list start at 1, positions in the vector at 0.
        const std::string& a = atoms[static_cast<std::size_t>(atom - 1)];
        // A coordinate printed with three decimals can be off by up to 0.0005 from rounding; the
        // small excess absorbs floating-point error in the comparison.
        EXPECT_NEAR(std::stod(a.substr(30, 8)), x, 5.01e-4) << frame << " " << atom;
        EXPECT_NEAR(std::stod(a.substr(38, 8)), y, 5.01e-4);
        EXPECT_NEAR(std::stod(a.substr(46, 8)), z, 5.01e-4);
        EXPECT_EQ(a.size(), 80u);
        ++checked;
    }
    // Also catches a missing or empty reference file, with which the loop would not have run at
    // all.
    EXPECT_EQ(checked, 6);
    // The records are the PDB's: names, residues and segment unchanged.
    auto orig = AtomLines(tvtest::ReadAll(kPdb));
    // Relies on the reference list naming frame 1, since only frames met in the loop were
    // extracted.
    auto first = AtomLines(out[1]);
    for (std::size_t i = 0; i < orig.size(); ++i) {
        ASSERT_EQ(first[i].substr(0, 30), orig[i].substr(0, 30));
        // Together with the check above this covers columns 0 to 29 and 54 to 75, everything up to
        // the end of the segment name except the 24 coordinate characters that the frame replaces.
        ASSERT_EQ(first[i].substr(54, 22), orig[i].substr(54, 22));
    }
}

TEST(ZendokConv, WritesFixedColumns)
{
    tvtest::TempDir tmp;
    std::string in =
        "HEADER    TEST\r\n"
        "MODEL        1\n"
        "ATOM      1  N   ALA A   1      1.5     -2.25   3\n"           // short line, loose numbers
        "ATOM      2  CA  ALA A   1    " "  11.104   6.134  -6.504" "  1.00 10.00" "      PROA\n"
        "HETATM    3 MG    MG B 401    1.5E+01   0.000   0.000\n"
        "TER\n"
        "ENDMDL\n"
        "END\n";
    tvtest::WriteAll(tmp.file("x.pdb"), in);
    // Input and output are the same file, so the program has to finish reading before it replaces
    // the file.
    auto r = tvtest::Zendok({"-conv", "-imol", "x.pdb", "-omol", "x.pdb"}, tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = Lines(tvtest::ReadAll(tmp.file("x.pdb")));
    ASSERT_EQ(lines.size(), 8u);
    // The input line ended in a carriage return and a newline; the carriage return must be gone.
    EXPECT_EQ(lines[0], "HEADER    TEST");
    EXPECT_EQ(lines[1], "MODEL        1");
    EXPECT_EQ(lines[2].size(), 80u);
    // The loose numbers 1.5, -2.25 and 3 must come out as three fields of width eight with three
    // decimals.
    EXPECT_EQ(lines[2].substr(30, 24), "   1.500  -2.250   3.000");
    EXPECT_EQ(lines[3].substr(72, 4), "PROA");
    EXPECT_EQ(lines[3].substr(0, 30), "ATOM      2  CA  ALA A   1    ");
    // The exponent form 1.5E+01 has to be read as a number and printed in fixed notation.
    EXPECT_EQ(lines[4].substr(30, 8), "  15.000");
    EXPECT_EQ(lines[6], "ENDMDL");
}

TEST(ZendokCorr, LmiOfSyntheticMotion)
{
    tvtest::TempDir tmp;
    // Four residues: 1 and 2 move identically, 3 on its own, 4 stands still
    // apart from a small independent jitter.
    std::string pdb = CaRecord(1, "ALA", 1, 0, 0, 0) + CaRecord(2, "GLY", 2, 3.8f, 0, 0) + CaRecord(3, "LEU", 3, 7.6f, 0, 0) +
                      CaRecord(4, "SER", 4, 11.4f, 0, 0) + "END\n";
    tvtest::WriteAll(tmp.file("m.pdb"), pdb);
    tvtest::WriteAll(tmp.file("list.txt"), "1\n2\n3\n4\n");
    // The fixed seed gives the same frames on each run with the same standard library, so the
    // limits below cannot fail by chance now and then.
    std::mt19937 rng(9);
    std::normal_distribution<float> g(0, 0.7f);
    std::vector<std::vector<float>> frames;
    // With 1500 frames the sampling noise of a plain correlation coefficient is about
    // 1/sqrt(1500), or 0.026, which leaves room below the 0.1 limit for residues that move
    // independently.
    for (int f = 0; f < 1500; ++f) {
        // Drawn once and used for both residue 1 and residue 2; separate draws would destroy the
        // correlation of 1 that is expected.
        float d[3] = {g(rng), g(rng), g(rng)};
        frames.push_back({d[0], d[1], d[2], 3.8f + d[0], d[1], d[2], 7.6f + g(rng), g(rng), g(rng), 11.4f + 0.1f * g(rng),
                          0.1f * g(rng), 0.1f * g(rng)});
    }
    dcdtest::WriteBytes(tmp.file("m.dcd"), dcdtest::MakeDcd({}, 4, frames));
    auto r = tvtest::Zendok({"-nopbc", "-otxt", "/dev/null", "-imol", "m.pdb", "-itrj", "m.dcd", "-ia", "CORR", "--TITLE",
                             "m-LMI", "--SELE", "list.txt", "--TYPE", "LMI", "--LEVEL", "RES"},
                            tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    auto pairs = ReadPairs(tmp.file("m-LMI"));
    // Four residues give 4 * 3 / 2 = 6 pairs. The size is checked before the [] lookups below
    // because those insert an entry of 0 for an absent key.
    ASSERT_EQ(pairs.size(), 6u);
    // Labels are chain, segment, then one-letter residue code with its number, so GLY 2 is G2. The
    // extra parentheses keep the commas of the braced key from splitting the macro's arguments.
    EXPECT_NEAR((pairs[{"A:PROA:A1", "A:PROA:G2"}]), 1.0, 1e-3);
    EXPECT_LT((pairs[{"A:PROA:A1", "A:PROA:L3"}]), 0.1);
    EXPECT_LT((pairs[{"A:PROA:G2", "A:PROA:S4"}]), 0.1);
    for (const auto& [k, v] : pairs) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST(ZendokEnm, CorrelationsOfARealStructure)
{
    tvtest::TempDir tmp;
    std::string pdb = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1a8o.pdb");
    tvtest::WriteAll(tmp.file("p.pdb"), pdb);
    std::string list;
    std::size_t cas = 0;
    for (const auto& l : AtomLines(pdb))
        if (l.substr(12, 4) == " CA " && (l[16] == ' ' || l[16] == 'A')) {
            // The serial number fills five columns and is padded on the left; the list takes it
            // without the padding. Alternate locations other than blank and A are passed over
            // above, so a residue with two positions is not listed twice.
            std::string s = l.substr(6, 5);
            s.erase(0, s.find_first_not_of(' '));
            list += s + "\n";
            ++cas;
        }
    tvtest::WriteAll(tmp.file("p_enm_atoms_sele_list.txt"), list);
    // The structure serves as its own trajectory of one frame, which is why the outputs carry the
    // suffix _fr1.
    auto r = tvtest::Zendok({"-nopbc", "-ia", "enm", "--TITLE", "p", "--INTYPE", "kovacs", "--CORREL", "1-10", "--PRINT",
                             "--ABSCORR", "yes", "--RESCALECORR", "no", "--SELE", "p_enm_atoms_sele_list.txt", "-imol", "p.pdb",
                             "-itrj", "p.pdb", "-otxt", "/dev/null"},
                            tmp.str());
    ASSERT_EQ(r.status, 0) << r.err;
    auto pairs = ReadPairs(tmp.file("p-corrpairs_fr1.txt"));
    // Each unordered pair is written once and no atom is paired with itself.
    EXPECT_EQ(pairs.size(), cas * (cas - 1) / 2);
    for (const auto& [k, v] : pairs) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
    for (const char* side : {"p-eigval_fr1.txt", "p-eigvec_fr1.dcd", "p-eigvec_fr1.txt", "selection_mol.pdb"})
        EXPECT_TRUE(std::ifstream(tmp.file(side)).good()) << side;
    // The full matrices, which nothing reads back, only when asked for.
    for (const char* side : {"p-corrmat_fr1.txt", "p-covarmatrix_fr1.txt"})
        EXPECT_FALSE(std::ifstream(tmp.file(side)).good()) << side;
    EXPECT_EQ(AtomLines(tvtest::ReadAll(tmp.file("selection_mol.pdb"))).size(), cas);
    // Saved now because the second run uses the same title and writes over this file.
    const std::string pairsText = tvtest::ReadAll(tmp.file("p-corrpairs_fr1.txt"));

    auto full = tvtest::Zendok({"-nopbc", "-ia", "enm", "--TITLE", "p", "--INTYPE", "kovacs", "--CORREL", "1-10", "--PRINT",
                                "--FULLMATRICES", "--ABSCORR", "yes", "--RESCALECORR", "no", "--SELE",
                                "p_enm_atoms_sele_list.txt", "-imol", "p.pdb", "-itrj", "p.pdb", "-otxt", "/dev/null"},
                               tmp.str());
    ASSERT_EQ(full.status, 0) << full.err;
    // Asking for the full matrices must add files without changing a byte of the pairs.
    EXPECT_EQ(tvtest::ReadAll(tmp.file("p-corrpairs_fr1.txt")), pairsText);
    for (const char* side : {"p-corrmat_fr1.txt", "p-covarmatrix_fr1.txt"}) {
        std::ifstream in(tmp.file(side));
        std::string line;
        std::size_t rows = 0;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#') ++rows;
        // One row per selected atom, not counting comments and blank lines.
        EXPECT_EQ(rows, cas) << side;
    }
}

TEST(ZendokErrors, OneLineMessageAndFailure)
{
    tvtest::TempDir tmp;
    tvtest::WriteAll(tmp.file("none.pdb"), "REMARK nothing\nEND\n");
    tvtest::WriteAll(tmp.file("two.pdb"), CaRecord(1, "ALA", 1, 0, 0, 0) + CaRecord(2, "ALA", 2, 3.8f, 0, 0));
    // Serial 7 does not exist in two.pdb, which the rmsd cases depend on.
    tvtest::WriteAll(tmp.file("list.txt"), "1\n7\n");
    // Nine values per frame are three atoms, one more than two.pdb has.
    std::vector<std::vector<float>> frames(2, std::vector<float>(9, 1.0f));
    dcdtest::WriteBytes(tmp.file("three.dcd"), dcdtest::MakeDcd({}, 3, frames));
    dcdtest::Layout fixed;
    fixed.fixedAtoms = 1;
    dcdtest::WriteBytes(tmp.file("fixed.dcd"), dcdtest::MakeDcd(fixed, 2, std::vector<std::vector<float>>(2, std::vector<float>(6, 0.0f))));
    auto good = dcdtest::MakeDcd({}, 2, std::vector<std::vector<float>>(3, std::vector<float>(6, 2.0f)));
    // The last five bytes are the four-byte closing marker of the final record and one byte of its
    // data, so frames 1 and 2 stay whole and the third is cut.
    good.resize(good.size() - 5);
    dcdtest::WriteBytes(tmp.file("cut.dcd"), good);

    // `message` is a fragment that standard error must contain. `noFile` names the output that
    // must not appear, and is empty where the run names none.
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string noFile;
    };
    // The --REFFRAME and --CORROUT cases use the same list with the unknown serial 7, yet expect
    // their own message, so they also fix which error is reported first.
    std::vector<Case> cases = {
        {{"-conv", "-imol", "missing.pdb", "-omol", "out.pdb"}, "unable to read file: missing.pdb", "out.pdb"},
        {{"-conv", "-imol", "none.pdb", "-omol", "out.pdb"}, "no atom records", "out.pdb"},
        {{"-nopbc", "-F", "1", "-imol", "two.pdb", "-itrj", "three.dcd", "-omol", "out.pdb"}, "differs", "out.pdb"},
        {{"-nopbc", "-avg", "-imol", "two.pdb", "-itrj", "fixed.dcd", "-omol", "out.pdb"}, "fixed atoms", "out.pdb"},
        {{"-nopbc", "-avg", "-imol", "two.pdb", "-itrj", "cut.dcd", "-omol", "out.pdb"}, "truncated frame 3", "out.pdb"},
        {{"-nopbc", "-F", "9", "-imol", "two.pdb", "-itrj", "two.pdb", "-omol", "out.pdb"}, "frames", "out.pdb"},
        {{"-nopbc", "-ia", "rmsd", "--SELE", "list.txt", "--TRJOUT", "o.dcd", "-imol", "two.pdb", "-itrj", "two.pdb"},
         "atom serial `7'", "o.dcd"},
        {{"-nopbc", "-ia", "rmsd", "--SELE", "list.txt", "--REFFRAME", "3", "--TRJOUT", "o.dcd", "-imol", "two.pdb",
          "-itrj", "two.pdb"},
         "--REFFRAME 3: the trajectory has 1 frames", "o.dcd"},
        {{"-nopbc", "-ia", "rmsd", "--SELE", "list.txt", "--CORROUT", "lmi", "-imol", "two.pdb", "-itrj", "two.pdb"},
         "--CORROUT needs --AVGOUT and --SELE", "lmi"},
        {{"-nopbc", "-ia", "rmsd", "--SELE", "list.txt", "-imol", "two.pdb", "-itrj", "two.pdb"},
         "needs the option --TRJOUT", ""},
        {{"-head", "none.pdb"}, "not a dcd", ""},
        {{"-ia", "nonsense", "-imol", "two.pdb"}, "unknown run -ia nonsense", ""},
        {{"-frobnicate"}, "unknown option", ""},
        {{}, "no run given", ""},
        {{"-conv", "-head", "x"}, "more than one run", ""},
        {{"-F"}, "needs a value", ""},
    };
    for (const auto& c : cases) {
        auto r = tvtest::Zendok(c.args, tmp.str());
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        // Exactly one newline means a single-line message with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        if (!c.noFile.empty()) {
            // The cases share one directory, so an output left by an earlier case would also fail
            // the later ones that name the same file.
            EXPECT_FALSE(std::ifstream(tmp.file(c.noFile)).good()) << c.noFile;
        }
    }
    // Nothing half-written is left behind.
    for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}
