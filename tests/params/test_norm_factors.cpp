// Normalisation factors: parameter file, overrides, the structure pass, the
// computed factors (against the plain double loop), the report and the
// ligand info file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "params/norm_factors.h"
#include "params/param_tables.h"
#include "support/run_binary.h"
#include "params/nf_literal.h"
#include "support/guard.h"

namespace {

// A PDB atom line with the standard column layout.
std::string AtomLine(const std::string& record, int serial, const std::string& atom, char altLoc,
                     const std::string& resName, const std::string& chain, const std::string& resNum, float x, float y,
                     float z, const std::string& segment = "")
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "%-6s%5d %-4s%c%-3s %1s%4s    %8.3f%8.3f%8.3f%6.2f%6.2f      %-4s", record.c_str(),
                  serial, atom.c_str(), altLoc, resName.c_str(), chain.c_str(), resNum.c_str(), x, y, z, 1.0, 0.0,
                  segment.c_str());
    return std::string(buf) + "\n";
}

std::string Atom(int serial, const std::string& atom, const std::string& res, const std::string& chain,
                 const std::string& num, float x, float y, float z)
{
    return AtomLine("HETATM", serial, atom, ' ', res, chain, num, x, y, z);
}

// No step changes the built-in table.
class NormFactors : public ::testing::Test {
protected:
    void SetUp() override { saved_ = mNormFactDB; }
    void TearDown() override { EXPECT_EQ(mNormFactDB, saved_); }
    std::map<std::string, float> saved_;
};

NormFactStructure Read(const std::string& text, const std::map<std::string, float>& table = mNormFactDB)
{
    std::istringstream in(text);
    return ReadNormFactStructure(in, table);
}

}  // namespace

TEST_F(NormFactors, ParamDbFileRows)
{
    tvtest::TempDir dir;
    std::string file = dir.file("params.txt");
    tvtest::WriteAll(file,
                     "Lig@Name@Formula@NFAvg\n"
                     "RET@retinal@C20 H28 O@148\n"
                     "\n"
                     "NEW@@@ 12.5 @extra\n"                  // empty fields count; blanks around the factor
                     "GDP@x@y@250\nGDP@x@y@260\n"            // the later row wins
                     "Lig@Name@Formula@NFAvg\n"              // a repeated header is skipped
                     "CA@x@y@21.5");                         // last line without line end
    std::map<std::string, float> table = mNormFactDB;
    ApplyParamDbFile(file, table);
    EXPECT_EQ(table.at("RET"), 148.0f);
    EXPECT_EQ(table.at("NEW"), 12.5f);
    EXPECT_EQ(table.at("GDP"), 260.0f);
    EXPECT_EQ(table.at("CA"), 21.5f);
    EXPECT_EQ(table.at("ALA"), 55.7551f);
    EXPECT_FALSE(table.count("Lig"));
    EXPECT_EQ(table.size(), mNormFactDB.size() + 3);  // RET NEW GDP
}

TEST_F(NormFactors, UnreadableFilesEndTheRun)
{
    std::map<std::string, float> table;
    EXPECT_EXIT(tvtest::Guard([&] { ApplyParamDbFile("/nonexistent/p.txt", table); }), ::testing::ExitedWithCode(1),
                "^unable to read file: /nonexistent/p.txt: No such file or directory\n$");
    EXPECT_EXIT(tvtest::Guard([&] { GetNormFactors("", {}, "/nonexistent/x.pdb"); }), ::testing::ExitedWithCode(1),
                "^unable to read file: /nonexistent/x.pdb: No such file or directory\n$");
    // the structure is read, but its directory cannot take the ligand info file
    EXPECT_EXIT(tvtest::Guard([&] { GetNormFactors("", {}, "/proc/version"); }), ::testing::ExitedWithCode(1),
                "^unable to open file: /proc/version.lig_info in writing mode: [A-Za-z -]+\n$");
}

TEST_F(NormFactors, StructurePassSortsMolecules)
{
    std::map<std::string, float> table = mNormFactDB;
    ApplyOverrides({{"RET", 0.0f}}, table);  // an override of 0 makes the code known
    std::string pdb = "HEADER    TEST\n" + Atom(1, "N", "ALA", "A", "1", 0, 0, 0) + Atom(2, "H1", "ALA", "A", "1", 0, 0, 0) +
                      Atom(3, "P", "DA", "B", "7", 1, 1, 1) + Atom(4, "O", "HOH", "W", "12", 2, 2, 2) +
                      AtomLine("HETATM", 5, "C1", 'B', "LIG", "L", "1", 3, 3, 3) +  // alternate location B: dropped
                      AtomLine("HETATM", 6, "C2", 'A', "LIG", "L", "1", 3, 3, 3) +  // A: kept
                      Atom(7, "HG", "LIG", "L", "1", 3, 3, 3) +                      // HG stays
                      Atom(8, "HG1", "LIG", "L", "1", 3, 3, 3) +                     // hydrogen
                      Atom(9, "H", "ONH", "L", "2", 9, 9, 9) +                       // all atoms dropped
                      Atom(10, "C1", "RET", "A", "301", 4, 4, 4) + Atom(11, "O", "HOH", "W", "13", 5, 5, 5) +
                      AtomLine("HETATM", 12, "O", ' ', "HOH", "W", "12", 6, 6, 6, "WAT") +
                      AtomLine("HETATM", 13, "O", ' ', "HOH", "W", "12", 7, 7, 7) + "MODEL       \nTER\n";
    NormFactStructure st = Read(pdb, table);
    EXPECT_EQ(st.vsMolecules, (std::vector<std::string>{"A::ALA_1", "B::DA_7", "W::HOH_12", "L::LIG_1", "A::RET_301",
                                                        "W::HOH_13", "W:WAT:HOH_12"}));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(st.vKnown, (std::vector<P>{{"W::HOH_12", "HOH"}, {"A::RET_301", "RET"}, {"W::HOH_13", "HOH"},
                                         {"W:WAT:HOH_12", "HOH"}}));
    EXPECT_EQ(st.vComputed, (std::vector<P>{{"L::LIG_1", "LIG"}}));
    EXPECT_EQ(st.vSerials[st.mMolIndex.at("L::LIG_1")], (std::vector<std::string>{"6", "7"}));
    EXPECT_EQ(st.vSerials[st.mMolIndex.at("W::HOH_12")], (std::vector<std::string>{"4", "13"}));
    EXPECT_EQ(st.vSerials[st.mMolIndex.at("A::ALA_1")], (std::vector<std::string>{"1"}));
    EXPECT_FALSE(st.mMolIndex.count("L::ONH_2"));
}

TEST_F(NormFactors, ShortAtomLinesReadMissingFieldsAsBlank)
{
    std::string full = Atom(1, "C1", "XYZ", "A", "5", 1, 2, 3);
    std::string pdb = full.substr(0, 30) + "\n" + full.substr(0, 21) + "\n" + "HETATM\n";
    NormFactStructure st = Read(pdb);
    ASSERT_EQ(st.vsMolecules.size(), 2u);
    EXPECT_EQ(st.vsMolecules[0], "A::XYZ_5");
    EXPECT_EQ(st.vsMolecules[1], "::XYZ_");
    EXPECT_EQ(st.vAtoms[0][0].fX, 0.0f);
}

// A hand-made ligand: every pair counted by hand.
TEST_F(NormFactors, HandCountedLigand)
{
    // LIG has two atoms, at x = 0 and x = 10.
    //   ALA N at x = 4.5: exactly 4.5 from the first LIG atom -> counts.
    //   ALA CA at x = -4.501: just beyond -> does not count.
    //   HOH O at (10, 3, 0): 3 from the second LIG atom -> counts.
    //   A hydrogen of HOH at (10, 1, 0) is dropped and does not count.
    std::string lig = Atom(1, "C1", "LIG", "L", "1", 0, 0, 0) + Atom(2, "C2", "LIG", "L", "1", 10, 0, 0);
    std::string ala = Atom(3, "N", "ALA", "A", "1", 4.5f, 0, 0) + Atom(4, "CA", "ALA", "A", "1", -4.501f, 0, 0);
    std::string hoh = Atom(5, "O", "HOH", "W", "1", 10, 3, 0) + Atom(6, "H1", "HOH", "W", "1", 10, 1, 0);
    std::map<std::string, float> table = mNormFactDB;

    // one structure, no MODEL lines: 1 + 1
    NormFactStructure one = Read(lig + ala + hoh, table);
    ComputeMissingFactors(one, table);
    EXPECT_EQ(table.at("LIG"), 2.0f);

    // A file of several models is read as its first model: two identical
    // models give the factor of one, and so do two models whose second has
    // no water, or whose second moves the water away; the atoms of the
    // second model are never read.
    std::string model = lig + ala + hoh;
    std::string farWater = Atom(5, "O", "HOH", "W", "1", 100, 3, 0);
    for (const std::string& second : {model, lig + ala, lig + ala + farWater, lig + ala + hoh + hoh}) {
        table = mNormFactDB;
        NormFactStructure two =
            Read("MODEL        1\n" + model + "ENDMDL\nMODEL        2\n" + second + "ENDMDL\n", table);
        EXPECT_EQ(two.vSerials[two.mMolIndex.at("W::HOH_1")], (std::vector<std::string>{"5"}));
        ComputeMissingFactors(two, table);
        EXPECT_EQ(table.at("LIG"), 2.0f);
    }

    // the first model alone holds no water
    table = mNormFactDB;
    NormFactStructure uneven =
        Read("MODEL        1\n" + lig + ala + "ENDMDL\nMODEL        2\n" + model + "ENDMDL\n", table);
    EXPECT_FALSE(uneven.mMolIndex.count("W::HOH_1"));
    ComputeMissingFactors(uneven, table);
    EXPECT_EQ(table.at("LIG"), 1.0f);

    // one MODEL line
    table = mNormFactDB;
    NormFactStructure single = Read("MODEL        1\n" + model, table);
    ComputeMissingFactors(single, table);
    EXPECT_EQ(table.at("LIG"), 2.0f);
}

TEST_F(NormFactors, CopiesOfOneCodeTakeTheLargerSum)
{
    // Two copies of LIG: the first touches one ALA atom, the second two.
    std::string pdb = Atom(1, "C1", "LIG", "L", "1", 0, 0, 0) + Atom(2, "C1", "LIG", "M", "1", 50, 0, 0) +
                      Atom(3, "N", "ALA", "A", "1", 1, 0, 0) + Atom(4, "N", "ALA", "A", "2", 51, 0, 0) +
                      Atom(5, "CA", "ALA", "A", "2", 49, 0, 0) + Atom(6, "O", "LON", "Z", "1", 500, 0, 0);
    std::map<std::string, float> table = mNormFactDB;
    NormFactStructure st = Read(pdb, table);
    ASSERT_EQ(st.vComputed.size(), 3u);
    ComputeMissingFactors(st, table);
    EXPECT_EQ(table.at("LIG"), 2.0f);
    EXPECT_EQ(table.at("LON"), 0.0f);  // no foreign atom within 4.5
}

TEST_F(NormFactors, CellGridEqualsTheDoubleLoop)
{
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> box(-12.0f, 12.0f);
    std::uniform_int_distribution<int> pick(0, 9);
    for (int round = 0; round < 60; ++round) {
        NormFactStructure st;
        int nMol = 5 + static_cast<int>(rng() % 40);
        for (int m = 0; m < nMol; ++m) {
            std::string key = "K" + std::to_string(m);
            st.mMolIndex[key] = st.vsMolecules.size();
            st.vsMolecules.push_back(key);
            st.vAtoms.emplace_back();
            st.vSerials.emplace_back();
            int nAtoms = 1 + static_cast<int>(rng() % 12);
            for (int a = 0; a < nAtoms; ++a) {
                NormFactAtom at;
                int kind = pick(rng);
                if (kind < 3) {
                    // lattice points 4.5 apart and on cell borders: exact-distance ties
                    at = {4.5f * static_cast<float>(rng() % 5) - 5.0f, 5.0f * static_cast<float>(rng() % 3),
                          static_cast<float>(rng() % 2) * 4.5f};
                } else if (kind == 3) {
                    at = {2.0e6f + static_cast<float>(rng() % 2), 0.0f, 0.0f};  // far from the grid
                } else {
                    // PDB precision
                    auto q = [](float v) { return std::round(v * 1000.0f) / 1000.0f; };
                    at = {q(box(rng)), q(box(rng)), q(box(rng))};
                }
                st.vAtoms.back().push_back(at);
                st.vSerials.back().push_back(std::to_string(a));
            }
            if (m % 3 == 0) st.vComputed.emplace_back(key, "C" + std::to_string(m % 2));
        }
        std::map<std::string, float> fast;
        ComputeMissingFactors(st, fast);
        std::map<std::string, float> slow = LiteralMissingFactors(st, {});
        ASSERT_EQ(fast, slow) << "round " << round;
        NormFactContactCounter counter(st);
        for (std::size_t k = 0; k < st.vsMolecules.size(); ++k)
            ASSERT_EQ(counter.ContactSum(k), LiteralContactSum(st, k)) << "round " << round << " molecule " << k;
    }
}

TEST_F(NormFactors, NonFiniteCoordinatesNeverCount)
{
    NormFactStructure st = Read(Atom(1, "C1", "LIG", "L", "1", 0, 0, 0) + Atom(2, "C1", "LIG", "L", "2", 1, 0, 0) +
                                Atom(3, "C1", "LIG", "L", "3", 2, 0, 0));
    st.vAtoms[1][0].fX = std::numeric_limits<float>::quiet_NaN();
    st.vAtoms[2][0].fX = std::numeric_limits<float>::infinity();
    NormFactContactCounter counter(st);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(counter.ContactSum(k), LiteralContactSum(st, k));
}

TEST_F(NormFactors, ReportAndLigandInfo)
{
    tvtest::TempDir dir;
    std::string pdbFile = dir.file("t.pdb");
    std::string pdb = Atom(1, "N", "ALA", "A", "1", 0, 0, 0) + Atom(2, "O", "HOH", "W", "1", 1, 0, 0) +
                      Atom(3, "O", "HOH", "W", "2", 30, 0, 0) + Atom(4, "C1", "RET", "A", "301", 0, 2, 0) +
                      Atom(5, "C2", "RET", "A", "301", 0, 3, 0) + Atom(6, "C3", "RET", "A", "301", 0, 4, 0) +
                      AtomLine("HETATM", 7, "C1", ' ', "XK2", "A", "1001", 0, 1, 0, "PROA") + Atom(8, "O1", "XK2", "A", "2", 0, 0, 1) +
                      Atom(9, "O2", "XK2", "A", "2", 0, 0, 2);
    tvtest::WriteAll(pdbFile, pdb);
    testing::internal::CaptureStdout();
    std::map<std::string, float> result = GetNormFactors("", {{"RET", 148.0f}}, pdbFile);
    std::string out = testing::internal::GetCapturedStdout();
    auto cell = [](const std::string& s) { return s + std::string(s.size() < 15 ? 15 - s.size() : 0, ' '); };
    std::string expected =
        "\n\nnormalization factor(s) for non aminoacid molecule(s) present in passed pdb file: " + pdbFile + "\n" +
        cell("#") + cell("Res") + cell("Code") + cell("NormFact") + cell("Name & Formula") + "\n" +
        std::string(74, '-') + "\n" + cell("1") + cell("W::HOH_1") + cell("HOH") + cell("26.743") +
        cell("WATER(H2 O)") + "\n" + cell("2") + cell("W::HOH_2") + cell("HOH") + cell("26.743") +
        cell("WATER(H2 O)") + "\n" + cell("3") + cell("A::RET_301") + cell("RET") + cell("148") + cell("") + "\n" +
        "\n\n\n" +
        "\nthe normalization factor(s) of the following molecule(s) was/were not present in the param database and "
        "was/were calculated using passed pdb file: " +
        pdbFile + "\n" + cell("#") + cell("Res") + cell("Code") + cell("NormFact") + "\n" + std::string(53, '-') +
        "\n" + cell("1") + "A:PROA:XK2_1001" + cell("XK2") + cell("12") + "\n" + cell("2") + cell("A::XK2_2") +
        cell("XK2") + cell("12") + "\n\n\n\n";
    EXPECT_EQ(out, expected);
    // A:PROA:XK2_1001 touches ALA, HOH 1, three RET atoms and both atoms of
    // A::XK2_2: 7 pairs; A::XK2_2 touches ALA 2, HOH 2, RET 6, the other XK2 2: 12
    EXPECT_EQ(result.at("XK2"), 12.0f);
    EXPECT_EQ(result.at("RET"), 148.0f);
    EXPECT_EQ(result.size(), mNormFactDB.size() + 2);  // the built-in codes, the override and the computed one
    EXPECT_FALSE(mNormFactDB.count("XK2"));              // the built-in table stays as built
    EXPECT_FALSE(mNormFactDB.count("RET"));
    EXPECT_EQ(tvtest::ReadAll(pdbFile + ".lig_info"),
              "W::HOH_1;2;WATER(H2 O)\nW::HOH_2;3;WATER(H2 O)\nA::RET_301;5;\n"
              "A:PROA:XK2_1001;7;XK2\nA::XK2_2;9;XK2\n");
    EXPECT_EQ(tvtest::ReadAll(pdbFile), pdb);  // the structure is only read
}

TEST_F(NormFactors, StandardResiduesOnlyGiveNoTableAndAnEmptyFile)
{
    tvtest::TempDir dir;
    std::string pdbFile = dir.file("aa.pdb");
    tvtest::WriteAll(pdbFile, Atom(1, "N", "ALA", "A", "1", 0, 0, 0) + Atom(2, "P", "DA", "B", "1", 1, 0, 0));
    tvtest::WriteAll(pdbFile + ".lig_info", "old contents\n");
    testing::internal::CaptureStdout();
    GetNormFactors("", {}, pdbFile);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(tvtest::ReadAll(pdbFile + ".lig_info"), "");
}

// Real structures, with some codes taken out of the table so that more
// molecules are computed: waters, ions, several models and alternate locations.
TEST_F(NormFactors, RealStructuresMatchTheDoubleLoop)
{
    struct Case {
        const char* file;
        std::vector<std::string> drop;
        std::size_t minComputed;
    };
    const Case cases[] = {
        {"1hvr.pdb", {}, 3},                  // CSO twice, XK2
        {"1lcd.pdb", {"NA", "HOH", "DA"}, 20},  // 3 models
        {"4e43.pdb", {"HOH", "GOL"}, 20},       // ACT, BME, DMS, alternate locations
    };
    for (const Case& c : cases) {
        std::map<std::string, float> table = mNormFactDB;
        for (const std::string& d : c.drop) table.erase(d);
        std::ifstream in(std::string(TV_TEST_DATA) + "/" + c.file);
        ASSERT_TRUE(in) << c.file;
        NormFactStructure st = ReadNormFactStructure(in, table);
        EXPECT_GE(st.vComputed.size(), c.minComputed) << c.file;
        std::map<std::string, float> fast = table;
        ComputeMissingFactors(st, fast);
        EXPECT_EQ(fast, LiteralMissingFactors(st, table)) << c.file;
        for (const auto& [key, code] : st.vComputed) EXPECT_GT(fast.at(code), 0.0f) << c.file << " " << code;
    }
}
