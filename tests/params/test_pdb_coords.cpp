// Atom records whose coordinates are not numbers are found, not read as 0.
#include <gtest/gtest.h>

#include <string>

#include "params/pdb_records.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace {

// Checks how PDB atom records are vetted before use, from one record up to a whole file.
// PdbCoordFault returns a description of the first bad coordinate or an empty string,
// PdbCoordError puts the file and line in front of it, and SurveyPdbFile throws a FatalError
// carrying such a message. This record is the good baseline: x, y and z fill the eight-character
// fields at offsets 30, 38 and 46, and the cases are made by overwriting or cutting them.
const std::string kLine = "ATOM     90  N   ASP A 152      21.554  34.953  27.691  1.00 19.26           N  ";

// kLine with the 8-character field at `start` replaced.
std::string WithField(std::size_t start, const std::string& field)
{
    std::string line = kLine;
    // The replacement must itself be eight characters long, or the fields after it move out of
    // their columns.
    line.replace(start, 8, field);
    return line;
}

TEST(PdbCoordFault, EveryFieldMustBeAFiniteNumber)
{
    // An empty fault means the record is accepted; otherwise the whole text must match, with the
    // field quoted without its padding. Floats just below 100000000 are 8 apart, so 99999992 is
    // exact and still fits, while 99999999 rounds up to nine characters. A record cut at 50 keeps
    // "27" as its z. One cut at 40 holds only two blanks of y, so y counts as empty, and z, also
    // missing, is not mentioned.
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
        // Only atom records are looked at.
        {"REMARK" + WithField(30, " abc.def").substr(6), ""},
        {"atom  " + WithField(30, " abc.def").substr(6), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PdbCoordFault(c.line), c.fault) << c.line;
}

TEST(PdbCoordFault, ErrorNamesFileAndLine)
{
    EXPECT_EQ(PdbCoordError(WithField(30, " abc.def"), 7, "dir/x.pdb"),
              "invalid atom record in dir/x.pdb: line 7: the x field ``abc.def'' is not a finite number");
    EXPECT_EQ(PdbCoordError(kLine, 7, "dir/x.pdb"), "");
}

// The survey of a whole file: the first model only, a refusal of a file whose
// structure holds no atom record, and the residues folded into one node.
TEST(SurveyPdbFile, ModelsAtomsAndFolds)
{
    // These two records share chain, residue name and number and differ in the insertion code,
    // which is what makes them collapse into one node.
    const std::string atom5 = "ATOM      1  CB  SER A   5       1.000   1.000   1.000  1.00  0.00";
    const std::string atom5a = "ATOM      2  CB  SER A   5A      2.000   1.000   1.000  1.00  0.00";
    const std::string fold =
        "warning: residues 5 and 5A of chain A form one node A::S5: a node id holds no insertion code; renumber the "
        "structure to keep them apart";
    struct Case {
        const char* what;
        std::string text;
        std::int64_t models;
        std::vector<std::string> warnings;
        std::string error;
    } cases[] = {
        {"plain", atom5 + "\n", 0, {}, ""},
        {"insertion code", atom5 + "\n" + atom5a + "\n", 0, {fold}, ""},
        {"the fold in a later model is not read",
         "MODEL 1\n" + atom5 + "\nENDMDL\nMODEL 2\n" + atom5 + "\n" + atom5a + "\nENDMDL\n", 2, {}, ""},
        {"no atom record", "HEADER x\nREMARK 1\nEND\n", 0, {}, "error: no atom records in PDB file: <F>"},
        {"atoms after the first model only", "MODEL 1\nENDMDL\nMODEL 2\n" + atom5 + "\nENDMDL\n", 2, {},
         "error: no atom records in the first model of PDB file: <F>"},
        {"a bad coordinate in a later model is still refused",
         "MODEL 1\n" + atom5 + "\nENDMDL\nMODEL 2\n" + WithField(30, "99999999") + "\nENDMDL\n", 2, {},
         "error: invalid atom record in <F>: line 5: the x field ``99999999'' does not fit the 8 columns of a "
         "coordinate once read (as a float it is 100000000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps the files apart, and its path is known only at run
        // time, hence the <F> marker in the expected messages.
        tvtest::TempDir dir;
        const std::string file = dir.file("s.pdb");
        tvtest::WriteAll(file, c.text);
        std::string error;
        PdbFileSurvey survey;
        try {
            survey = SurveyPdbFile(file);
        } catch (const FatalError& e) {
            error = e.what();
        }
        std::string expected = c.error;
        if (const std::size_t at = expected.find("<F>"); at != std::string::npos) expected.replace(at, 3, file);
        EXPECT_EQ(error, expected);
        // After a throw the survey was never assigned, so there is nothing to compare.
        if (!c.error.empty()) continue;
        EXPECT_EQ(survey.iModels, c.models);
        EXPECT_EQ(survey.vsFoldWarnings, c.warnings);
    }
    // A file that cannot be found gives a count of 0 and no exception, unlike a file that exists
    // but has no atoms.
    EXPECT_EQ(SurveyPdbFile(std::string(TV_TEST_DATA) + "/missing.pdb").iModels, 0);  // left to the reader
}

}  // namespace
