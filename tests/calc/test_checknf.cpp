// The -checknf handler: option checks and the one GetNormFactors call.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "calc/cmd_checknf.h"
#include "params/norm_factors.h"
#include "params/param_tables.h"
#include "support/guard.h"
#include "support/run_binary.h"

namespace {

// EXPECT_EXIT reads the message as a regular expression, so the literal parentheses and dots are
// escaped; ^ and the closing newline with $ tie it to the whole of standard error.
const char* const kParamMsg =
    "^error: -param option needs a value formatted as lig_name:lig_param \\(i\\.e\\. RET:148\\)\n$";

// The message for a well-formed override whose factor is out of range.
std::string ValueMsg(const std::string& piece)
{
    // piece enters the pattern unescaped, which works for the letters, digits, colons and minus
    // signs used here; a piece with a dot or plus would need escaping.
    return "^error: -param option needs a finite number > 0 as lig_param; " + piece + " passed\n$";
}

class CheckNF : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the run so that TearDown can compare the whole global table; runs inside
        // EXPECT_EXIT change only their child process and escape this comparison.
        saved_ = mNormFactDB;
        pdb_ = dir_.file("lig.pdb");
        // one RET atom and one ALA atom 3 apart, one water
        tvtest::WriteAll(pdb_,
                         "HETATM    1  C1  RET A 301       0.000   0.000   0.000  1.00  0.00              \n"
                         "ATOM      2  N   ALA A   1       3.000   0.000   0.000  1.00  0.00              \n"
                         "HETATM    3  O   HOH W   1      20.000   0.000   0.000  1.00  0.00              \n");
    }
    void TearDown() override { EXPECT_EQ(mNormFactDB, saved_); }  // the run's changes stay in its own table
    int Run(const std::vector<std::string>& words)
    {
        testing::internal::CaptureStdout();
        int rc = CmdCheckNF(words);
        out_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    tvtest::TempDir dir_;
    std::string pdb_, out_;
    std::map<std::string, float> saved_;
};

}  // namespace

TEST_F(CheckNF, OptionErrors)
{
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // A lone -paramdb is refused for the missing pdb file, not for x.txt. The last two patterns
    // have no end anchor, so they fix only how the message starts.
    const std::vector<Case> cases = {
        {{}, "^error: -checknf needs at very least 1 arguments, a pdb file\n$"},
        {{"-paramdb", "x.txt"}, "^error: -checknf needs at very least 1 arguments, a pdb file\n$"},
        {{"-param", "RET"}, kParamMsg},
        {{"-pdb", "x.txt", "-param", "RET"}, kParamMsg},  // -param sorts before -pdb
        {{"-param", "RET:"}, kParamMsg},                  // no number
        {{"-param", "RET:abc"}, kParamMsg},
        {{"-param", "RET:0"}, ValueMsg("RET:0")},
        {{"-param", "XK2:-5"}, ValueMsg("XK2:-5")},
        {{"-param", "RET:nan"}, ValueMsg("RET:nan")},
        {{"-param", "RET:inf"}, ValueMsg("RET:inf")},
        {{"-param", "RET:1e99"}, ValueMsg("RET:1e99")},  // infinite as a float
        {{"-pdb", "x.txt"}, "^error: -pdb option needs a pdb file as values, x.txt passed\n$"},
        {{"-pdb", "x.Pdb"}, "^error: -pdb option needs a pdb file as values, x.Pdb passed\n$"},
        {{"-sele", "/*/*", "-pdb", "a.pdb"}, "^error: unknown/invalid option passed: ``-sele''\n$"},
        {{"-pdb"}, "^error: missing value for option"},
        {{"a.pdb"}, "^error: invalid option"},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(tvtest::Guard([&] { CmdCheckNF(c.words); }), ::testing::ExitedWithCode(1), c.message);
}

TEST_F(CheckNF, OneOverrideCutAtTheColons)
{
    // Cut at the colons, this value gives RET, then 148,GDP, then 250; the factor is the number
    // that starts the second piece, so the comma does not begin another override.
    EXPECT_EQ(Run({"-pdb", pdb_, "-param", "RET:148,GDP:250"}), 0);
    // Columns are padded to 15 characters, so the trailing blanks show that the factor is exactly
    // 148 and not the start of a longer number.
    EXPECT_NE(out_.find("A::RET_301     RET            148            "), std::string::npos) << out_;
    EXPECT_EQ(out_.find("GDP"), std::string::npos) << out_;
    // the known list holds RET and the water, so nothing is computed
    EXPECT_EQ(out_.find("was/were calculated"), std::string::npos);
    // The second field, 1 and 3, matches the atom numbers of RET and the water in the fixture; ALA
    // gets no line.
    EXPECT_EQ(tvtest::ReadAll(pdb_ + ".lig_info"), "A::RET_301;1;\nW::HOH_1;3;WATER(H2 O)\n");
}

TEST_F(CheckNF, LastParamWinsAndFurtherPiecesAreIgnored)
{
    // The second -param replaces the first instead of adding to it, and the third piece, junk, is
    // dropped without an error.
    EXPECT_EQ(Run({"-param", "GDP:250", "-pdb", pdb_, "-param", "RET:12.5:junk"}), 0);
    EXPECT_NE(out_.find("A::RET_301     RET            12.5           "), std::string::npos) << out_;
    EXPECT_EQ(out_.find("GDP"), std::string::npos) << out_;
}

TEST_F(CheckNF, WithoutOverrideTheLigandIsComputed)
{
    EXPECT_EQ(Run({"-pdb", pdb_}), 0);
    // The match runs to the newline, so the padded factor ends the row.
    EXPECT_NE(out_.find("A::RET_301     RET            1              \n"), std::string::npos) << out_;
}

TEST_F(CheckNF, ParamDbRows)
{
    std::string db = dir_.file("db.txt");
    // Fields are split at @, and the factors expected below, 77 and 30, stand in the NFAvg column.
    tvtest::WriteAll(db, "Lig@Name@Formula@NFAvg\nRET@retinal@x@77\nHOH@w@x@30\n");
    EXPECT_EQ(Run({"-pdb", pdb_, "-paramdb", db}), 0);
    EXPECT_NE(out_.find("A::RET_301     RET            77             "), std::string::npos) << out_;
    EXPECT_NE(out_.find("W::HOH_1       HOH            30             "), std::string::npos) << out_;
    // The run's table, as the command builds it.
    testing::internal::CaptureStdout();
    const std::map<std::string, float> table = GetNormFactors(db, {}, pdb_);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(table.at("RET"), 77.0f);
    EXPECT_EQ(table.at("HOH"), 30.0f);
    // ALA has no row in db.txt, so finding it here shows that the file's rows join the other
    // entries and do not replace the table.
    EXPECT_EQ(table.at("ALA"), 55.7551f);
    EXPECT_EXIT(tvtest::Guard([&] {
                    CmdCheckNF({"-pdb", pdb_, "-paramdb", dir_.file("none.txt")});
                }),
                ::testing::ExitedWithCode(1), "^unable to read file: .*none.txt: No such file or directory\n$");
}
