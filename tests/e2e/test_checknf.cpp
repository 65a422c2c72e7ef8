// tarvelix -checknf on real structures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_binary.h"

namespace {

// Copies a data file into the test directory under its own name and returns the full path there.
// copy_file throws when the target exists, so a name can be copied only once per directory. The
// command lines use the bare name, because Tarvelix is given dir.str() to run in.
std::string Copy(const tvtest::TempDir& dir, const std::string& name)
{
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/" + name, dir.file(name));
    return dir.file(name);
}

// Pads a table cell with blanks to 15 columns; longer text is kept whole. The size test is needed
// because size() is unsigned: 15 - 16 would wrap to a huge count. "A::CSO_67" has 9 characters and
// gets 6 blanks.
std::string Cell(const std::string& s)
{
    return s + std::string(s.size() < 15 ? 15 - s.size() : 0, ' ');
}

}  // namespace

TEST(CheckNFBinary, ComputedFactorsOf1hvr)
{
    tvtest::TempDir dir;
    std::string pdb = Copy(dir, "1hvr.pdb");
    // Read before the run, so that the last check can show the input was not rewritten.
    std::string before = tvtest::ReadAll(pdb);
    tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "1hvr.pdb"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // no molecule of 1hvr is in the built-in table: only the computed table
    EXPECT_EQ(r.out.find("normalization factor(s) for non aminoacid"), std::string::npos);
    // The rule under the titles ends with the last title, not with its padded cell: three cells of
    // 15 and the 8 letters of NormFact make 53.
    const std::string head =
        "\nthe normalization factor(s) of the following molecule(s) was/were not present in the param database and "
        "was/were calculated using passed pdb file: 1hvr.pdb\n" +
        Cell("#") + Cell("Res") + Cell("Code") + Cell("NormFact") + "\n" + std::string(53, '-') + "\n";
    // rfind with position 0 matches only at the very start, so nothing may be printed ahead of the
    // table. It is an ASSERT because substr below would throw on output shorter than four
    // characters.
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The rows are matched up to the code only; the calculated factor itself is not fixed by this
    // test.
    EXPECT_NE(r.out.find(Cell("1") + Cell("A::CSO_67") + Cell("CSO")), std::string::npos);
    EXPECT_NE(r.out.find(Cell("2") + Cell("B::CSO_67") + Cell("CSO")), std::string::npos);
    EXPECT_NE(r.out.find(Cell("3") + Cell("A::XK2_263") + Cell("XK2")), std::string::npos);
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "\n\n\n\n");
    // For a calculated factor the last field repeats the code. A molecule of the built-in table
    // has its name and formula there, as in KnownFactorsWithWaters.
    EXPECT_EQ(tvtest::ReadAll(dir.file("1hvr.pdb.lig_info")), "A::CSO_67;634;CSO\nB::CSO_67;1557;CSO\nA::XK2_263;1870;XK2\n");
    EXPECT_EQ(tvtest::ReadAll(pdb), before);  // read only, never converted
}

TEST(CheckNFBinary, KnownFactorsWithWaters)
{
    tvtest::TempDir dir;
    Copy(dir, "1a8o.pdb");
    tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "1a8o.pdb"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.err;
    // The expected start includes the first data row, so it fixes factor and name too. The rule is
    // 74 long: four cells of 15 and the 14 characters of "Name & Formula".
    const std::string head = "\n\nnormalization factor(s) for non aminoacid molecule(s) present in passed pdb file: "
                             "1a8o.pdb\n" +
                             Cell("#") + Cell("Res") + Cell("Code") + Cell("NormFact") + Cell("Name & Formula") +
                             "\n" + std::string(74, '-') + "\n" + Cell("1") + Cell("A::MSE_151") + Cell("MSE") +
                             Cell("111.56") + Cell("SELENOMETHIONINE(C5 H11 N O2 Se)") + "\n";
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    // The search starts at the residue cell, which leaves the row number of the water open.
    EXPECT_NE(r.out.find(Cell("A::HOH_1000") + Cell("HOH") + Cell("26.743") + Cell("WATER(H2 O)") + "\n"),
              std::string::npos);
    // With each molecule found in the built-in table, the second table must not be printed at all.
    EXPECT_EQ(r.out.find("was/were calculated"), std::string::npos);
    std::string info = tvtest::ReadAll(dir.file("1a8o.pdb.lig_info"));
    EXPECT_EQ(info.rfind("A::MSE_151;", 0), 0u);
    EXPECT_NE(info.find("A::HOH_1000;"), std::string::npos);
    EXPECT_NE(info.find(";WATER(H2 O)\n"), std::string::npos);
}

TEST(CheckNFBinary, OverridesAndParameterFile)
{
    tvtest::TempDir dir;
    Copy(dir, "1hvr.pdb");
    // The first line names the columns and the fields are split by @. XK2 gets 20 here and 148
    // from -param; the expected row shows 148, so the command line wins over the file. CSO stands
    // only in the file and keeps its 88.5.
    tvtest::WriteAll(dir.file("db.txt"), "Lig@Name@Formula@NFAvg\nCSO@x@y@88.5\nXK2@x@y@20\n");
    tvtest::RunResult r =
        tvtest::Tarvelix({"-checknf", "-pdb", "1hvr.pdb", "-paramdb", "db.txt", "-param", "XK2:148"}, dir.str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(Cell("A::CSO_67") + Cell("CSO") + Cell("88.5") + Cell("") + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(Cell("A::XK2_263") + Cell("XK2") + Cell("148") + Cell("") + "\n"), std::string::npos);
    // Both codes of 1hvr now have a factor, so nothing is left to calculate.
    EXPECT_EQ(r.out.find("was/were calculated"), std::string::npos);
    EXPECT_EQ(tvtest::ReadAll(dir.file("1hvr.pdb.lig_info")), "A::CSO_67;634;\nB::CSO_67;1557;\nA::XK2_263;1870;\n");
}

TEST(CheckNFBinary, Errors)
{
    tvtest::TempDir dir;
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // 1hvr.pdb is never copied into this directory. The two cases with a bad -param value
    // therefore also show that options are checked before the structure is read; otherwise the
    // message would be about the missing file.
    const std::vector<Case> cases = {
        {{"-checknf"}, "error: -checknf needs at very least 1 arguments, a pdb file\n"},
        {{"-checknf", "-pdb", "1hvr.pdb", "-param", "RET"},
         "error: -param option needs a value formatted as lig_name:lig_param (i.e. RET:148)\n"},
        {{"-checknf", "-sele", "/*/*"}, "error: unknown/invalid option passed: ``-sele''\n"},
        {{"-checknf", "-pdb", "missing.pdb"}, "unable to read file: missing.pdb: No such file or directory\n"},
        {{"-checknf", "-pdb", "d.pdb"}, "error: unable to read file: d.pdb: Is a directory\n"},
        {{"-checknf", "-pdb", "1hvr.pdb", "-param", "XK2:-5"},
         "error: -param option needs a finite number > 0 as lig_param; XK2:-5 passed\n"},
    };
    std::filesystem::create_directory(dir.file("d.pdb"));  // a directory opens but reads as nothing
    for (const Case& c : cases) {
        tvtest::RunResult r = tvtest::Tarvelix(c.words, dir.str());
        EXPECT_EQ(r.status, 1) << c.words.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // The run on d.pdb fails after the path was opened, and must still not have begun its ligand
    // info file.
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.pdb.lig_info")));
}

TEST(CheckNFBinary, UnwritableDirectory)
{
    // Permission bits do not hold root back: the run would succeed and the expected failure would
    // not come.
    if (geteuid() == 0) GTEST_SKIP() << "root can write every directory";
    tvtest::TempDir dir;
    std::filesystem::create_directory(dir.file("ro"));
    // Copy cannot be used here, since it takes one name for both source and target, and the target
    // lies in ro/.
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1hvr.pdb", dir.file("ro/1hvr.pdb"));
    chmod(dir.file("ro").c_str(), 0555);
    tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "ro/1hvr.pdb"}, dir.str());
    // Removing an entry needs write permission on its directory, so the mode is restored before
    // the TempDir goes out of scope, and before any check.
    chmod(dir.file("ro").c_str(), 0755);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("A::XK2_263"), std::string::npos);  // the report comes first
    EXPECT_EQ(r.err, "unable to open file: ro/1hvr.pdb.lig_info in writing mode\n");
}

TEST(CheckNFBinary, LigandInfoFileCannotBeWritten)
{
    // a directory stands where the ligand info file would go
    tvtest::TempDir dir;
    Copy(dir, "1hvr.pdb");
    std::filesystem::create_directory(dir.file("1hvr.pdb.lig_info"));
    tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "1hvr.pdb"}, dir.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("A::XK2_263"), std::string::npos);  // the report comes first
    EXPECT_EQ(r.err, "unable to open file: 1hvr.pdb.lig_info in writing mode: Is a directory\n");
    // no temporary file is left behind
    int files = 0;
    // The directory that blocks the output is not a regular file and adds 0, so the count of 1 is
    // the copied 1hvr.pdb alone.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}
