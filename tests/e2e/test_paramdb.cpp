// The parameter database file of -calc and -checknf: a damaged file is
// refused with its line and reason before anything is computed or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace {

// Runs the tarvelix program on shipped structures with a -paramdb file and checks exit status,
// messages and the files left in the directory. Damaged texts from a table go to both -calc and
// -checknf, accepted rows are followed into the factor list that -checknf prints, and a missing
// file and a directory are tried in place of a readable one. Every run has a temporary directory
// as its working directory, so files are given by bare name. The header text ends with a newline
// so that rows can be appended to it directly.
const char* const kHeader = "Lig@Name@Formula@NFAvg\n";

// Every file name in the directory.
std::set<std::string> FilesIn(const tvtest::TempDir& dir)
{
    // Directory order is unspecified, so the names go into a sorted set that compares directly
    // with an expected one. Subdirectories are listed by name but not entered.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.str())) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(ParamDbFile, DamagedFilesAreRefusedBeforeAnyWork)
{
    struct Case {
        const char* what;
        std::string text;
        std::string reason;  // after "error: invalid parameter database file: db.txt: "
    };
    // A std::string copy is needed because two character pointers cannot be joined with +.
    const std::string h = kHeader;
    const std::vector<Case> cases = {
        {"factor not a number", h + "RET@retinal@C20 H28 O@148\nZN@zinc@Zn@abc\n",
         "line 3: the factor `abc' is not a number above 0"},
        {"negative factor", h + "ZN@zinc@Zn@-3\n", "line 2: the factor `-3' is not a number above 0"},
        {"zero factor", h + "ZN@zinc@Zn@0\n", "line 2: the factor `0' is not a number above 0"},
        {"empty factor", h + "ZN@zinc@Zn@\n", "line 2: the factor `' is not a number above 0"},
        {"number with a tail", h + "ZN@zinc@Zn@12.5xyz\n", "line 2: the factor `12.5xyz' is not a number above 0"},
        {"not finite", h + "ZN@zinc@Zn@nan\n", "line 2: the factor `nan' is not a number above 0"},
        {"beyond single precision", h + "ZN@zinc@Zn@1e39\n", "line 2: the factor `1e39' is not a number above 0"},
        {"short row", h + "ZN@zinc@Zn\n", "line 2: a row needs the four fields Lig@Name@Formula@NFAvg, 3 found"},
        {"cut row after an empty line", h + "\nRET@retinal@x@148\nGDP\n",
         "line 4: a row needs the four fields Lig@Name@Formula@NFAvg, 1 found"},
        {"empty code", h + "@zinc@Zn@7\n", "line 2: `' is no residue code (1 to 3 characters, no blanks)"},
        {"code with a blank", h + " ZN@zinc@Zn@7\n", "line 2: ` ZN' is no residue code (1 to 3 characters, no blanks)"},
        {"code too long", h + "TIP3@water@H2 O@26\n",
         "line 2: `TIP3' is no residue code (1 to 3 characters, no blanks)"},
        {"missing header", "RET@retinal@C20 H28 O@148\n",
         "line 1: the first line must be the header Lig@Name@Formula@NFAvg"},
        {"header below a row", "RET@retinal@C20 H28 O@148\n" + h,
         "line 1: the first line must be the header Lig@Name@Formula@NFAvg"},
        {"another format", "code,factor\nRET,148\n", "line 1: the first line must be the header Lig@Name@Formula@NFAvg"},
        {"empty file", "", "line 1: the file is empty; its first line must be the header Lig@Name@Formula@NFAvg"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"-calc", "-checknf"}) {
            SCOPED_TRACE(std::string(c.what) + " " + command);
            // Made anew for each command, so that a file written by one run cannot appear in the
            // listing of the next.
            tvtest::TempDir dir;
            std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/5a7u.pdb", dir.file("5a7u.pdb"));
            tvtest::WriteAll(dir.file("db.txt"), c.text);
            const tvtest::RunResult r =
                tvtest::Tarvelix({command, "-pdb", "5a7u.pdb", "-paramdb", "db.txt", "-param", "ZN:20"}, dir.str());
            EXPECT_EQ(r.status, 1);
            // The whole error output is compared, so an extra warning or a second reported row
            // fails too.
            EXPECT_EQ(r.err, "error: invalid parameter database file: db.txt: " + c.reason + "\n");
            // Nothing was computed or written: no network, no .lig_info.
            EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"5a7u.pdb", "db.txt"}));
            EXPECT_EQ(r.out.find("normalization factor"), std::string::npos) << r.out;
        }
    }
}

TEST(ParamDbFile, WellFormedRowsSetTheirFactors)
{
    // Windows line ends, empty lines, a repeated header, a fifth field and a
    // factor with blanks around it are all read; the later row of a code wins.
    tvtest::TempDir dir;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/1hvr.pdb", dir.file("1hvr.pdb"));
    // CSO gets 70 first and 88.5 from the later row, whose blanks and fifth field must not matter.
    // The XK2 row ends without a newline and must still be read.
    tvtest::WriteAll(dir.file("db.txt"), "Lig@Name@Formula@NFAvg\r\nCSO@x@y@70\r\n\r\nLig@Name@Formula@NFAvg\r\n"
                                         "CSO@x@y@ 88.5 @extra\r\nXK2@x@y@148");
    const tvtest::RunResult r = tvtest::Tarvelix({"-checknf", "-pdb", "1hvr.pdb", "-paramdb", "db.txt"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    // The blanks after the number belong to the match: without them 88.5 would also be found in
    // 88.51.
    EXPECT_NE(r.out.find("A::CSO_67      CSO            88.5           "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("A::XK2_263     XK2            148            "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("was/were calculated"), std::string::npos) << r.out;
}

TEST(ParamDbFile, UnreadableFileIsNamed)
{
    tvtest::TempDir dir;
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/5a7u.pdb", dir.file("5a7u.pdb"));
    // Gives the second failure: db exists but is a directory, while none.txt is never created.
    std::filesystem::create_directory(dir.file("db"));
    for (const char* command : {"-calc", "-checknf"})
        for (const char* db : {"none.txt", "db"}) {
            SCOPED_TRACE(std::string(command) + " " + db);
            const tvtest::RunResult r = tvtest::Tarvelix({command, "-pdb", "5a7u.pdb", "-paramdb", db}, dir.str());
            EXPECT_EQ(r.status, 1);
            // Converting db to a std::string makes the test compare text; comparing the two
            // pointers would compare addresses.
            EXPECT_EQ(r.err, std::string("unable to read file: ") + db +
                                 (std::string(db) == "db" ? ": Is a directory\n" : ": No such file or directory\n"));
            EXPECT_EQ(FilesIn(dir), (std::set<std::string>{"5a7u.pdb", "db"}));
        }
}
