// Atom records whose coordinates are not numbers are found, not read as 0.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "structure/pdbfile.h"
#include "support/number_texts.h"
#include "util/error.h"

namespace {

const std::string kLine = "ATOM     90  N   ASP A 152      21.554  34.953  27.691  1.00 19.26           N  ";

// kLine with the 8-character field at `start` replaced.
std::string WithField(std::size_t start, const std::string& field)
{
    std::string line = kLine;
    line.replace(start, 8, field);
    return line;
}

TEST(PdbCoordFault, EveryFieldMustBeAFiniteNumber)
{
    struct Case {
        std::string line;
        std::string fault;
    } cases[] = {
        {kLine, ""},
        {WithField(30, "  -1.5e2"), ""},
        {WithField(30, "1       "), ""},
        {WithField(30, " abc.def"), "the x field ``abc.def'' is not a finite number"},
        {WithField(38, " 1.2abc "), "the y field ``1.2abc'' is not a finite number"},
        {WithField(46, "     nan"), "the z field ``nan'' is not a finite number"},
        {WithField(46, "    -inf"), "the z field ``-inf'' is not a finite number"},
        {WithField(30, "  0x1p3 "), "the x field ``0x1p3'' is not a finite number"},
        {WithField(30, "   1e39 "), "the x field ``1e39'' is not a finite number"},
        {WithField(30, "       -"), "the x field ``-'' is not a finite number"},
        {WithField(38, "        "), "the y field is empty"},
        // A value that cannot be written back in the 8 columns: 99999999
        // reads as the float 100000000.
        {WithField(30, "99999999"), "the x field ``99999999'' does not fit the 8 columns of a coordinate once read (as "
                                    "a float it is 100000000)"},
        {WithField(46, "   1e+10"), "the z field ``1e+10'' does not fit the 8 columns of a coordinate once read (as a "
                                    "float it is 10000000000)"},
        {WithField(38, "-1.2e+07"), "the y field ``-1.2e+07'' does not fit the 8 columns of a coordinate once read (as "
                                    "a float it is -12000000)"},
        {WithField(30, "99999992"), ""},
        {WithField(30, "-9999999"), ""},
        // A record cut inside a field keeps what is there; one cut before a
        // field has no such coordinate.
        {kLine.substr(0, 50), ""},
        {kLine.substr(0, 46), "the z field is empty"},
        {kLine.substr(0, 40), "the y field is empty"},
        {kLine.substr(0, 30), "the x field is empty"},
        {"HETATM" + WithField(30, " abc.def").substr(6), "the x field ``abc.def'' is not a finite number"},
        // The residue number must be one: a node's position is a number.
        {kLine.substr(0, 22) + "  1x" + kLine.substr(26), "the residue number field ``  1x'' is not a residue number"},
        {kLine.substr(0, 22) + "-1 2" + kLine.substr(26), ""},
        {kLine.substr(0, 22) + "A0B1" + kLine.substr(26), ""},
        // A blank number would make a node without a position.
        {kLine.substr(0, 22) + "    " + kLine.substr(26), "the residue number field ``    '' is not a residue number"},
        // Only atom records are looked at.
        {"REMARK" + WithField(30, " abc.def").substr(6), ""},
        {"atom  " + WithField(30, " abc.def").substr(6), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PdbCoordFault(c.line), c.fault) << c.line;
        // The coordinates it hands out are those the record's fields give.
        float xyz[3] = {-7.0f, -7.0f, -7.0f};
        const bool clean = PdbCoordFault(c.line, xyz).empty();
        PdbAtomRecord rec;
        if (clean && ReadPdbAtomRecord(c.line, rec)) {
            EXPECT_EQ(xyz[0], rec.fX) << c.line;
            EXPECT_EQ(xyz[1], rec.fY) << c.line;
            EXPECT_EQ(xyz[2], rec.fZ) << c.line;
        } else {
            EXPECT_EQ(xyz[0], -7.0f) << c.line;
        }
    }
}

// Whether a value fits the columns is what its text with no decimals says.
TEST(PdbCoordFault, FitsAsItsTextSays)
{
    const auto literal = [](float v) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%.0f", static_cast<double>(v));
        return n > 0 && n <= 8;
    };
    std::vector<float> values = {0.0f, -0.0f, 0.4f, -0.4f, 0.5f, -0.5f, 99999999.0f, 100000000.0f, -9999999.0f,
                                 -10000000.0f, std::nanf(""), INFINITY, -INFINITY};
    for (float edge : {99999999.0f, -9999999.0f}) {
        float down = edge, up = edge;
        for (int k = 0; k < 200; ++k) {
            values.push_back(down = std::nextafter(down, 0.0f));
            values.push_back(up = std::nextafter(up, 2 * edge));
        }
    }
    std::mt19937 random(43);
    std::uniform_real_distribution<float> wide(-2e8f, 2e8f);
    for (int k = 0; k < 100000; ++k) values.push_back(wide(random));
    for (float v : values) EXPECT_EQ(PdbCoordFits(v), literal(v)) << v;
}

// The literal readings of a coordinate field: strtod of the whole field for
// the reader that takes no coordinate, and for the refusing reader the field
// with blanks around it removed, of number characters only, strtod reading
// all of it, finite, fitting the columns.
float LiteralCoordField(const std::string& line, std::size_t start)
{
    const std::string field(PdbRawField(line, start, 8));
    return static_cast<float>(std::strtod(field.c_str(), nullptr));
}

bool LiteralCleanCoord(const std::string& line, std::size_t start, float& value)
{
    std::string field(PdbRawField(line, start, 8));
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!field.empty() && blank(field.back())) field.pop_back();
    std::size_t from = 0;
    while (from < field.size() && blank(field[from])) ++from;
    field = field.substr(from);
    if (field.empty() || field.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
    char* end = nullptr;
    value = static_cast<float>(std::strtod(field.c_str(), &end));
    return end == field.c_str() + field.size() && std::isfinite(value) && PdbCoordFits(value);
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The coordinates are read as strtod reads them, to the bit (a negative zero
// stays one), on fields as structures write them and on fields of any of the
// characters a number is made of.
TEST(PdbCoordField, ReadsAsStrtodDoes)
{
    std::mt19937 random(20261217);
    std::vector<std::string> fields = {"   0.000", "  -0.000", "-0.", "+.5", ".", "-", "+", "1e", "1e+", "0x1p3",
                                       "  1.5e2 ", "1..5", "1.2.3", "--1", "+-1", "  12 34 ", "99999999", "-9999999",
                                       "0.1e-45", "\t1.5", "1.5\t", "", "       1", "1       ", "12345678",
                                       ".0000001", "-.000001", "inf", "nan", "1e39"};
    tvtest::AppendNumberTexts(random, 40000, 8, 4, -99999.0, 999999.0, 8, fields);
    for (const std::string& field : fields) {
        std::string padded = field;
        if (padded.size() < 8) padded.resize(8, ' ');
        const std::string line = kLine.substr(0, 30) + padded + kLine.substr(38);
        const std::string cut = kLine.substr(0, 30) + field;  // the line ends inside the field
        for (const std::string& l : {line, cut}) {
            EXPECT_TRUE(SameBits(PdbCoordField(l, 30), LiteralCoordField(l, 30))) << "``" << field << "''";
            PdbAtomRecord rec;
            ASSERT_TRUE(ReadPdbAtomRecord(l, rec));
            EXPECT_TRUE(SameBits(rec.fX, LiteralCoordField(l, 30))) << "``" << field << "''";
            float literal = 0.0f;
            float xyz[3] = {-7.0f, -7.0f, -7.0f};
            const bool clean = LiteralCleanCoord(l, 30, literal);
            const std::string fault = PdbCoordFault(l, xyz);
            EXPECT_EQ(fault.rfind("the x field", 0) != 0, clean) << "``" << field << "'': " << fault;
            if (clean && fault.empty()) {
                EXPECT_TRUE(SameBits(xyz[0], literal)) << "``" << field << "''";
            }
        }
    }
}

TEST(PdbCoordFault, ErrorNamesFileAndLine)
{
    EXPECT_EQ(PdbCoordError(WithField(30, " abc.def"), 7, "dir/x.pdb"),
              "invalid atom record in dir/x.pdb: line 7: the x field ``abc.def'' is not a finite number");
    EXPECT_EQ(PdbCoordError(kLine, 7, "dir/x.pdb"), "");
}

// The structure reader refuses a file with a damaged record in any of its
// models, naming the file and the line, unless the reader takes no
// coordinate; the residues folded into one node come from the records read.
TEST(PdbReader, RefusesDamagedRecordsAndFindsFolds)
{
    const std::string atom5 = "ATOM      1  CB  SER A   5       1.000   1.000   1.000  1.00  0.00";
    const std::string atom5a = "ATOM      2  CB  SER A   5A      2.000   1.000   1.000  1.00  0.00";
    const std::string fold =
        "warning: residues 5 and 5A of chain A form one node A::S5: a node id holds no insertion code; renumber the "
        "structure to keep them apart";
    struct Case {
        const char* what;
        std::string text;
        std::int64_t models, atoms;
        std::vector<std::string> warnings;
        std::string error;
    } cases[] = {
        {"plain", atom5 + "\n", 0, 1, {}, ""},
        {"insertion code", atom5 + "\n" + atom5a + "\n", 0, 2, {fold}, ""},
        {"the fold in a later model is not read",
         "MODEL 1\n" + atom5 + "\nENDMDL\nMODEL 2\n" + atom5 + "\n" + atom5a + "\nENDMDL\n", 2, 1, {}, ""},
        {"no atom record", "HEADER x\nREMARK 1\nEND\n", 0, 0, {}, ""},
        {"a bad coordinate in a later model is still refused",
         "MODEL 1\n" + atom5 + "\nENDMDL\nMODEL 2\n" + WithField(30, "99999999") + "\nENDMDL\n", 2, 1, {},
         "error: invalid atom record in s.pdb: line 5: the x field ``99999999'' does not fit the 8 columns of a "
         "coordinate once read (as a float it is 100000000)"},
        {"a residue number that is none", kLine.substr(0, 22) + "  1x" + kLine.substr(26) + "\n", 0, 1, {},
         "error: invalid atom record in s.pdb: line 1: the residue number field ``  1x'' is not a residue number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        PdbReadReport report;
        try {
            report = ReadPdbAtoms(c.text, "s.pdb", PdbRecordCheck::Refuse, {});
        } catch (const FatalError& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        // A reader that takes no coordinate reads the same records.
        const PdbReadReport taken = ReadPdbAtoms(c.text, "s.pdb", PdbRecordCheck::None, {});
        EXPECT_EQ(taken.iModels, c.models);
        EXPECT_EQ(taken.iAtoms, c.atoms);
        EXPECT_EQ(taken.FoldWarnings(), c.warnings);
        if (c.error.empty()) {
            EXPECT_EQ(report.FoldWarnings(), c.warnings);
        }
    }
    // zendok names no prefix of its own: its boundary adds it.
    try {
        ReadPdbAtoms(WithField(30, " abc.def") + "\n", "z.pdb", PdbRecordCheck::Refuse, {}, "");
        ADD_FAILURE() << "a damaged record was read";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "invalid atom record in z.pdb: line 1: the x field ``abc.def'' is not a finite number");
    }
}

}  // namespace
