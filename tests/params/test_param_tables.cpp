// Built-in tables and the build-time row checker.
#include <gtest/gtest.h>

#include <sstream>

#include "params/gen/nfdb_check.h"
#include "params/param_tables.h"

// Pins the generated parameter tables and the code that produces them. The first tests read the
// compiled-in maps for sizes, sample values, printed form and key order. The later ones pass
// tab-separated text to ParseRows, hand the parsed amino acid and molecule rows to CheckTables,
// and look for exact literals in what GenerateSource returns. ParseRows and CheckTables report
// failure by returning false, and the parser also fills an error string that names the line.
TEST(ParamTables, HoldTheShippedRows)
{
    ASSERT_EQ(vsAminoAcids.size(), 20u);
    EXPECT_EQ(vsAminoAcids.front(), "ALA");
    EXPECT_EQ(vsAminoAcids.back(), "VAL");
    EXPECT_EQ(vsNucleotides, (std::vector<std::string>{"A", "C", "G", "U", "DA", "DC", "DG", "DT"}));
    EXPECT_EQ(mLigNames.size(), 31u);
    EXPECT_EQ(mNormFactDB.size(), 51u);
    EXPECT_EQ(ParamDbTag(), "NFDB20220517, 31 entries");
    // Amino acids have a factor but no ligand name, and the loops below require a factor for each
    // ligand code. The two key sets are therefore disjoint and add up to the factor table: 20 + 31
    // = 51.
    for (const std::string& aa : vsAminoAcids) {
        EXPECT_TRUE(mNormFactDB.count(aa)) << aa;
        EXPECT_FALSE(mLigNames.count(aa)) << aa;
    }
    for (const std::string& nt : vsNucleotides) {
        EXPECT_TRUE(mNormFactDB.count(nt)) << nt;
        EXPECT_TRUE(mLigNames.count(nt)) << nt;
    }
    for (const auto& [code, name] : mLigNames) EXPECT_TRUE(mNormFactDB.count(code)) << code;
}

TEST(ParamTables, TellingValues)
{
    // Exact float equality holds only if the table was built from the same decimal literal, so any
    // rounding on the way into the generated source shows up here.
    EXPECT_EQ(mNormFactDB.at("ALA"), 55.7551f);
    EXPECT_EQ(mNormFactDB.at("TRP"), 106.703f);
    EXPECT_EQ(mNormFactDB.at("HOH"), 26.743f);
    EXPECT_EQ(mLigNames.at("HOH"), "WATER(H2 O)");
    EXPECT_EQ(mNormFactDB.at("A"), 251.029f);
    EXPECT_EQ(mNormFactDB.at("DT"), 216.914f);
    EXPECT_EQ(mLigNames.at("DT"), "THYMIDINE-5'-MONOPHOSPHATE(C10 H15 N2 O8 P)");
    EXPECT_EQ(mLigNames.at("MOP"), "()");
    EXPECT_EQ(mNormFactDB.at("MOP"), 89.81f);
    EXPECT_EQ(mLigNames.at("UNL"), "UNKNOWN LIGAND()");
    EXPECT_EQ(mNormFactDB.at("UNL"), 74.5058f);
    EXPECT_EQ(mLigNames.at("FE"), "FE (III) ION(Fe 3)");
    // Lookup is by exact bytes: case is not folded and blanks are not trimmed, so callers must
    // pass the code as stored.
    for (const char* absent : {"hoh", " HOH", "HOH ", "Hoh"}) {
        EXPECT_FALSE(mNormFactDB.count(absent)) << absent;
        EXPECT_FALSE(mLigNames.count(absent)) << absent;
    }
    // every factor prints as its decimal, never in exponent notation
    float lo = 1e9f, hi = 0;
    for (const auto& [code, f] : mNormFactDB) {
        std::ostringstream os;
        // A default stream keeps six significant digits and switches to an exponent at 1000000 or
        // below 0.0001, so this bounds both the size and the smallness of a factor.
        os << static_cast<double>(f);
        EXPECT_EQ(os.str().find('e'), std::string::npos) << code;
        EXPECT_GT(f, 0.0f) << code;
        lo = std::min(lo, f);
        hi = std::max(hi, f);
    }
    std::ostringstream os;
    os << static_cast<double>(mNormFactDB.at("OOC"));
    EXPECT_EQ(os.str(), "4");
    EXPECT_EQ(lo, 4.0f);
}

TEST(ParamTables, IterationIsByteOrder)
{
    std::vector<std::string> keys;
    for (const auto& [code, f] : mNormFactDB) keys.push_back(code);
    // shorter keys first among a common prefix, digits before letters
    auto pos = [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    // "A" is a prefix of "ALA" and sorts first, but length alone does not decide: "K" precedes
    // "MG" because the first byte differs.
    EXPECT_LT(pos("A"), pos("ALA"));
    EXPECT_LT(pos("CA"), pos("CL"));
    EXPECT_LT(pos("DT"), pos("EDO"));
    EXPECT_LT(pos("K"), pos("MG"));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    }));
    EXPECT_EQ(keys.front(), "A");
    EXPECT_EQ(keys.back(), "ZN");
}

// ---------------------------------------------------------------------------
// The row checker of the build-time generator.

namespace {
const std::string kGoodMolecules =
    "NFDB20220517\n"
    "A\t251.029\tADENOSINE-5'-MONOPHOSPHATE(C10 H14 N5 O7 P)\n"
    "C\t223.59\tX(C)\nG\t278.996\tX(C)\nU\t221.95\tX(C)\nDA\t236.046\tX(C)\nDC\t209.6\tX(C)\n"
    "DG\t254.231\tX(C)\nDT\t216.914\tX(C)\n";
}

TEST(NfdbCheck, AcceptsGoodRows)
{
    nfdbgen::RowsFile rows;
    std::string err;
    // The added text covers a CRLF ending, a blank line, an empty formula "()" and a whole-number
    // factor. Eight base rows plus four give 12, and index 9 is MOP because the blank line yields
    // no row.
    ASSERT_TRUE(nfdbgen::ParseRows(kGoodMolecules + "UNL\t74.5058\tUNKNOWN LIGAND()\r\nMOP\t89.81\t()\n\n"
                                                    "OOC\t4\tocty(l) (C20 H38 O10 S)\n8PY\t960\tA 'x'?(C1)\n",
                                   true, rows, err))
        << err;
    EXPECT_EQ(rows.release, "NFDB20220517");
    EXPECT_EQ(rows.rows.size(), 12u);
    EXPECT_EQ(rows.rows[9].name, "()");
}

TEST(NfdbCheck, RejectsBadRowsNamingTheLine)
{
    struct Case {
        const char* row;
        const char* why;
    };
    // Each row breaks one rule, and the second string is a fragment the message must contain. The
    // last row is well formed and fails only because SO3 was already added before it.
    const Case cases[] = {
        {"hoh\t26.743\tWATER(H2 O)", "code"},
        {"ABCD\t1\tX(C)", "code"},
        {"\t1\tX(C)", "code"},
        {"H O\t1\tX(C)", "code"},
        {"XYZ\t0\tX(C)", "factor"},
        {"XYZ\t0.000\tX(C)", "factor"},
        {"XYZ\t-4\tX(C)", "factor"},
        {"XYZ\t12.34567\tX(C)", "factor"},
        {"XYZ\t1234567\tX(C)", "factor"},
        {"XYZ\t1000000\tX(C)", "factor"},   // would print as 1e+06
        {"XYZ\t0.00001\tX(C)", "factor"},   // would print as 1e-05
        {"XYZ\t1e2\tX(C)", "factor"},
        {"XYZ\t.5\tX(C)", "factor"},
        {"XYZ\t5.\tX(C)", "factor"},
        {"XYZ\tabc\tX(C)", "factor"},
        {"XYZ\t\tX(C)", "factor"},
        {"XYZ\t1\tNO FORMULA", "formula"},
        {"XYZ\t1\tX(C) ", "formula"},
        {"XYZ\t1\t", "formula"},
        {"XYZ\t1\tSAY \"HI\"(C)", "printable"},
        {"XYZ\t1\tA@B(C)", "printable"},
        {"XYZ\t1\tA\x01(C)", "printable"},
        {"XYZ\t1", "3 tab-separated"},
        {"XYZ\t1\tX(C)\textra", "3 tab-separated"},
        {"XYZ 1 X(C)", "3 tab-separated"},
        {"SO3\t2\tB(C)", "duplicate"},
    };
    for (const Case& c : cases) {
        nfdbgen::RowsFile rows;
        std::string err;
        std::string text = kGoodMolecules + "SO3\t1\tOK(C)\n" + c.row + "\n";
        EXPECT_FALSE(nfdbgen::ParseRows(text, true, rows, err)) << c.row;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.row << " -> " << err;
        EXPECT_EQ(err.rfind("line 11: ", 0), 0u) << c.row << " -> " << err;  // names the line number
        std::string firstRow = std::string(c.row).substr(0, std::string(c.row).find('\n'));
        EXPECT_NE(err.find(firstRow), std::string::npos) << err;
    }
}

TEST(NfdbCheck, ReleaseLineAndCrossChecks)
{
    nfdbgen::RowsFile rows, amino;
    std::string err;
    EXPECT_FALSE(nfdbgen::ParseRows("", true, rows, err));
    EXPECT_FALSE(nfdbgen::ParseRows("NFDB 2022\nA\t1\tX(C)\n", true, rows, err));
    EXPECT_NE(err.find("line 1: "), std::string::npos);
    EXPECT_FALSE(nfdbgen::ParseRows("A\t1\tX(C)\n", true, rows, err));  // the first line is not a release name

    std::string aminoText;
    // With the flag false the parser expects no release line and just two columns, code and
    // factor.
    for (const std::string& aa : nfdbgen::StandardAminoAcids()) aminoText += aa + "\t50.5\n";
    ASSERT_TRUE(nfdbgen::ParseRows(aminoText, false, amino, err)) << err;
    ASSERT_TRUE(nfdbgen::ParseRows(kGoodMolecules, true, rows, err)) << err;
    EXPECT_TRUE(nfdbgen::CheckTables(amino, rows, err)) << err;

    // ALA parses well as a molecule, so only the cross-check can notice that the code is in both
    // tables.
    nfdbgen::RowsFile withAla;
    ASSERT_TRUE(nfdbgen::ParseRows(kGoodMolecules + "ALA\t1\tX(C)\n", true, withAla, err));
    EXPECT_FALSE(nfdbgen::CheckTables(amino, withAla, err));
    // This text holds A alone of the eight nucleotides. It parses, which shows that completeness
    // is judged by CheckTables and not by ParseRows.
    nfdbgen::RowsFile noDT;
    ASSERT_TRUE(nfdbgen::ParseRows("NFDB1\nA\t1\tX(C)\n", true, noDT, err));
    EXPECT_FALSE(nfdbgen::CheckTables(amino, noDT, err));
    nfdbgen::RowsFile shortAmino;
    ASSERT_TRUE(nfdbgen::ParseRows("ALA\t1\n", false, shortAmino, err));
    EXPECT_FALSE(nfdbgen::CheckTables(shortAmino, rows, err));
}

TEST(NfdbCheck, GeneratedSourceKeepsExactText)
{
    nfdbgen::RowsFile amino, rows;
    std::string err;
    ASSERT_TRUE(nfdbgen::ParseRows("ALA\t55.7551\n", false, amino, err));
    // rows built by hand, to see the escaping of backslash and question marks
    rows.release = "NFDB20220517";
    rows.rows = {{"OOC", "4", "A\\B?" "?=(C)"}, {"HOH", "26.743", "WATER(H2 O)"}};
    std::string src = nfdbgen::GenerateSource(amino, rows);
    // The count covers the molecule rows only; the ALA row is not included.
    EXPECT_NE(src.find("\"NFDB20220517, 2 entries\""), std::string::npos);
    EXPECT_NE(src.find("{\"ALA\", 55.7551f}"), std::string::npos);
    // The factor "4" must come out as 4.0f, since 4f is not a valid C++ literal. The backslash is
    // doubled and each question mark escaped, so compiling the output gives back the original
    // name.
    EXPECT_NE(src.find("{\"OOC\", 4.0f, \"A\\\\B\\?\\?=(C)\"}"), std::string::npos) << src;
    EXPECT_NE(src.find("{\"HOH\", 26.743f, \"WATER(H2 O)\"}"), std::string::npos);
}
