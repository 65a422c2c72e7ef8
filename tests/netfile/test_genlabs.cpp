// -genlabs: labels files from residue ranges of a definition file.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "labels_fixture.h"
#include "netfile/cmd_labels.h"
#include "util/strings.h"

namespace {

using labtest::Atom;
using labtest::Het;

// The structure of the help example: residues 1 to 94 (P1 first, S94 last),
// two residues outside every range, the ligands 97 to 103 and waters 104 to
// 574, and one more ligand after them.
std::string ExamplePdb()
{
    // Residue ids run unbroken from 1 to 575, all in chain A and segment A, so the test can work
    // out each expected label from the number alone.
    std::string pdb = "HEADER    TEST\n";
    const std::string names[] = {"ALA", "GLY", "LYS", "GLU", "LEU"};
    for (int i = 1; i <= 96; ++i) {
        // The name cycles with i % 5, so residue 2 is LYS and residue 5 is ALA. The test below
        // repeats this choice with one-letter names and must change together with it.
        const std::string name = i == 1 ? "PRO" : i == 94 ? "SER" : names[i % 5];
        pdb += Atom(name, 'A', i, "A");
        pdb += labtest::Record("ATOM", name, 'A', i, "A", ' ', " CB ");  // a second atom: one residue
    }
    for (int i = 97; i <= 102; ++i) pdb += Het("IOD", 'A', i, "A");
    pdb += Het("SCN", 'A', 103, "A");
    for (int i = 104; i <= 574; ++i) pdb += Het("HOH", 'A', i, "A");
    pdb += Het("GOL", 'A', 575, "A");
    return pdb + "END\n";
}

// Mixes the layouts the parser has to take: a comment line, an empty line, fields parted by one
// blank, by several blanks or by tabs, and a last line without a line end.
const char* const kExampleDefs =
    "# the help example\n"
    "3lnx.pdb A:A:P1 A:A:S94 Res 1\n"
    "\n"
    "3lnx.pdb A:A:?97 A:A:?102 IOD 1\n"
    "3lnx.pdb   A:A:?103  A:A:?103   SCN  1\n"
    "3lnx.pdb\tA:A:?104\tA:A:?574\tWater\t1";

// Builds one expected line of a labels file: the id filled with blanks to 15 columns, one more
// blank, then the label. "A:A:P1" has 6 characters, so 10 blanks follow it.
std::string LabLine(const std::string& id, const std::string& label)
{
    std::string line = id;
    // The test on the size keeps 15 - line.size() from wrapping round to a huge unsigned count
    // when an id is longer than 15 characters.
    if (line.size() < 15) line.append(15 - line.size(), ' ');
    return line + " " + label + "\n";
}

// The tests name their files without a directory and clear dir_ between cases, so they depend on
// the working directory being dir_.
class GenLabs : public labtest::InTempDir {};

TEST_F(GenLabs, HelpExampleLabelsRangesAndNamesTheRest)
{
    Put("3lnx.pdb", ExamplePdb());
    Put("defs.txt", kExampleDefs);
    EXPECT_EQ(CmdGenLabs({"defs.txt"}), 0);

    std::string expected;
    // One-letter forms of the names in ExamplePdb, in the same order: the index i % 5 must pick
    // the same residue in both.
    const std::string names[] = {"A", "G", "K", "E", "L"};
    for (int i = 1; i <= 96; ++i) {
        const std::string id = "A:A:" + (i == 1 ? std::string("P") : i == 94 ? std::string("S") : names[i % 5]) +
                               std::to_string(i);
        // Residues 95 and 96 lie in no range and get the PDB file name and their own id instead:
        // 95 % 5 is 0, so the first of them becomes "3lnx.pdb_A:A:A95".
        expected += LabLine(id, i <= 94 ? "Res" + std::to_string(i) : "3lnx.pdb_" + id);
    }
    // Labels count from the first number of the range, not from the residue number: 97 gives IOD1
    // and 102 gives IOD6. In the same way the waters below run from Water1 at 104 to Water471 at
    // 574.
    for (int i = 97; i <= 102; ++i) expected += LabLine("A:A:?" + std::to_string(i), "IOD" + std::to_string(i - 96));
    expected += LabLine("A:A:?103", "SCN1");
    for (int i = 104; i <= 574; ++i)
        expected += LabLine("A:A:?" + std::to_string(i), "Water" + std::to_string(i - 103));
    expected += LabLine("A:A:?575", "3lnx.pdb_A:A:?575");
    EXPECT_EQ(Get("3lnx.lab"), expected);
}

TEST_F(GenLabs, ResidueListRulesAndNumbering)
{
    // Alternate location B only: not a residue; blank and A are. A long id
    // keeps its whole text before the blank. The first number may be 0.
    std::string pdb = Atom("MET", 'A', 1) + labtest::Record("ATOM", "LYS", 'A', 2, "", 'B') +
                      labtest::Record("ATOM", "GLU", 'A', 3, "", 'A') + Atom("LEU", 'B', 4, "LONGSEG") +
                      Atom("MET", 'A', 1);  // a later copy of the first residue adds nothing
    // The PDB file lies in a subdirectory to show that neither the name of the labels file nor the
    // label of a residue outside the ranges keeps the directory part.
    std::filesystem::create_directory("dir");
    Put("dir/m.model1.pdb", pdb);
    // The range counts places in the residue list. K2 is left out of the list, so E3 comes right
    // after M1 and gets x1, although its residue number is two higher.
    Put("defs", "dir/m.model1.pdb A::M1 A::E3 x 0\n");
    EXPECT_EQ(CmdGenLabs({"defs"}), 0);
    // The labels file is named after the base name up to its last dot, in
    // the working directory.
    EXPECT_EQ(Get("m.model1.lab"), LabLine("A::M1", "x0") + LabLine("A::E3", "x1") +
                                       LabLine("B:LONG:L4", "m.model1.pdb_B:LONG:L4"));
}

// The two lines for b.pdb are parted by the line for a.pdb, yet both ranges must end up in b.lab.
// Label r5 occurs in both labels files, so a label text and number may be used again for another
// PDB file.
TEST_F(GenLabs, TwoPdbFilesInOrderOfFirstAppearance)
{
    Put("b.pdb", Atom("ALA", 'A', 1) + Atom("GLY", 'A', 2));
    Put("a.pdb", Atom("LYS", 'B', 7));
    Put("defs", "b.pdb A::A1 A::A1 r 5\na.pdb B::K7 B::K7 r 5\nb.pdb A::G2 A::G2 s 9\n");
    EXPECT_EQ(CmdGenLabs({"defs"}), 0);
    EXPECT_EQ(Get("b.lab"), LabLine("A::A1", "r5") + LabLine("A::G2", "s9"));
    EXPECT_EQ(Get("a.lab"), LabLine("B::K7", "r5"));
}

// One failing call of the command: its arguments, the definition file to put in place first, and
// the whole message expected.
struct FailCase {
    const char* name;
    std::vector<std::string> words;
    // Text of the definition file. When it is empty no file is written at all, which the missing
    // file and directory cases need.
    std::string defs;
    std::string message;
};

TEST_F(GenLabs, EveryFailureHasItsMessageAndWritesNothing)
{
    const std::string format =
        " has more than 5 fields.\nvalid format is:\npdb_file   first_rid   last_rid  lab_text   first_lab_num";
    // Line numbers in the messages count skipped lines too, so the bad line after a comment and an
    // empty line is line #3. Several cases fix the order of the checks: a bad second line is
    // reported even though the PDB file named in the first does not exist. The largest signed
    // 64-bit number is refused as a first number; the second residue of that range would need a
    // number one higher. p.pdb and sub/p.pdb clash because both lead to p.lab.
    const std::vector<FailCase> cases = {
        {"no word", {}, "", "error: -genlabs needs a single labels definition file as parameter"},
        {"two words", {"defs", "x"}, "", "error: -genlabs needs a single labels definition file as parameter"},
        {"missing file", {"nodefs"}, "", "error: unable to read labels definition file nodefs: No such file or directory"},
        {"directory", {"sub"}, "", "error: unable to read labels definition file sub: Is a directory"},
        {"only skipped lines", {"defs"}, "# no range\n\n", "error: labels definition file defs defines no label range"},
        {"four fields", {"defs"}, "p.pdb A::M1 A::K2 x\n", "error: line #1 in definition file defs" + format},
        {"six fields after skipped lines", {"defs"}, "# c\n\np.pdb A::M1 A::K2 two words 1\n",
         "error: line #3 in definition file defs" + format},
        {"blank line is not skipped", {"defs"}, "p.pdb A::M1 A::K2 x 1\n   \n",
         "error: line #2 in definition file defs" + format},
        // The field count of every line is checked before any PDB file is read.
        {"field count before pdb", {"defs"}, "nopdb.pdb A::M1 A::K2 x 1\nbad\n",
         "error: line #2 in definition file defs" + format},
        {"missing pdb", {"defs"}, "nopdb.pdb A::M1 A::K2 x 1\n", "error: unable to read pdb file: nopdb.pdb"},
        {"minus in label", {"defs"}, "p.pdb A::M1 A::K2 res-1 1\n",
         "error: invalid label res-1 defined in line #1 in definition file defs: labels can not contain minus '-' "
         "or hash '#' characters "},
        {"hash in label", {"defs"}, "p.pdb A::M1 A::K2 a#x 1\n",
         "error: invalid label a#x defined in line #1 in definition file defs: labels can not contain minus '-' or "
         "hash '#' characters "},
        {"first residue absent", {"defs"}, "p.pdb A::M9 A::K2 x 1\n",
         "error: first residue A::M9 of label x defined in line #1 in definition file defs is not present in pdb file "
         "p.pdb"},
        {"last residue absent", {"defs"}, "p.pdb A::M1 A::K9 x 1\n",
         "error: last residue A::K9 of label x defined in line #1 in definition file defs is not present in pdb file "
         "p.pdb"},
        {"range backwards", {"defs"}, "p.pdb A::E3 A::M1 x 1\n",
         "error: invalid label range in line #1; in pdb file p.pdb first residue A::E3 comes after last residue "
         "A::M1"},
        {"negative number", {"defs"}, "p.pdb A::M1 A::K2 x -1\n",
         "error: line #1 in definition file defs has an invalid 5th field: must be an integer >= 0, -1 passed"},
        {"decimal number", {"defs"}, "p.pdb A::M1 A::K2 x 1.5\n",
         "error: line #1 in definition file defs has an invalid 5th field: must be an integer >= 0, 1.5 passed"},
        {"lone sign", {"defs"}, "p.pdb A::M1 A::K2 x -\n",
         "error: line #1 in definition file defs has an invalid 5th field: must be an integer >= 0, - passed"},
        {"number too large", {"defs"}, "p.pdb A::M1 A::K2 x 9223372036854775807\n",
         "error: line #1 in definition file defs has an invalid 5th field: must be an integer >= 0, "
         "9223372036854775807 passed"},
        {"overlapping ranges", {"defs"}, "p.pdb A::M1 A::K2 x 1\np.pdb A::K2 A::E3 y 1\n",
         "error: residue A::K2 in the range defined in line #2 for label y has been already assigned to another "
         "label range"},
        {"one base name twice", {"defs"}, "p.pdb A::M1 A::M1 x 1\nsub/p.pdb A::M1 A::M1 y 1\n",
         "error: pdb files p.pdb and sub/p.pdb of definition file defs would both write labels file p.lab"},
        {"labels file over the definition file", {"p.lab"}, "p.pdb A::M1 A::M1 x 1\n",
         "error: labels file p.lab would replace input file p.lab"},
    };
    // Gives the ids A::M1, A::K2 and A::E3 in this order; the cases for absent, backwards and
    // overlapping ranges are built on it.
    const std::string pdb = Atom("MET", 'A', 1) + Atom("LYS", 'A', 2) + Atom("GLU", 'A', 3);
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.path() / "sub");
        // Each case starts from an empty directory, since a file left by the case before, such as
        // a definition file called p.lab, would change what the next one sees.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
        std::filesystem::create_directory("sub");
        Put("p.pdb", pdb);
        Put("sub/p.pdb", pdb);
        // The file takes the name the command is given, so the case that passes p.lab really has
        // its definition file under the name of the output.
        if (!c.defs.empty()) Put(c.words.empty() ? "defs" : c.words[0], c.defs);
        // Taken after the input files are in place and just before the command, so any difference
        // afterwards comes from the command itself.
        const std::string before = Listing();
        EXPECT_EQ(FailureOf([&] { CmdGenLabs(c.words); }), c.message);
        EXPECT_EQ(Listing(), before);
    }
    // An existing file of zero bytes cannot be a row of the table, where an empty text means that
    // no file is written.
    Put("empty", "");
    EXPECT_EQ(FailureOf([&] { CmdGenLabs({"empty"}); }), "error: labels definition file empty defines no label range");
}

// A labels file is read back under the rule of -genlabs' own label texts, so
// a residue outside every range may not be given a label that breaks it (a
// structure file name with a minus, a negative residue number).
TEST_F(GenLabs, ResiduesOutsideEveryRangeGetOnlyLabelsALabelsFileMayHold)
{
    const std::string rule = "labels can not contain minus '-' or hash '#' characters";
    // Each case leaves one residue out of the range, and the minus reaches its label by a
    // different way: through the file name in my-p.pdb_A::K2, through the residue number in
    // p.pdb_A::M-1.
    const struct {
        const char* name;
        std::string pdbName, pdb, defs, message;
    } cases[] = {
        {"minus in the pdb name", "my-p.pdb", Atom("MET", 'A', 1) + Atom("LYS", 'A', 2), "my-p.pdb A::M1 A::M1 x 1\n",
         "error: residue A::K2 of pdb file my-p.pdb is in no label range and would get the label my-p.pdb_A::K2: " +
             rule + "; give it a range or copy the pdb file under a name without them"},
        {"negative residue number", "p.pdb", Atom("MET", 'A', -1) + Atom("LYS", 'A', 2), "p.pdb A::K2 A::K2 x 1\n",
         "error: residue A::M-1 of pdb file p.pdb is in no label range and would get the label p.pdb_A::M-1: " + rule +
             "; give it a range or copy the pdb file under a name without them"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
        Put(c.pdbName, c.pdb);
        Put("defs", c.defs);
        const std::string before = Listing();
        EXPECT_EQ(FailureOf([&] { CmdGenLabs({"defs"}); }), c.message);
        EXPECT_EQ(Listing(), before);
    }
    // Every residue in a range: the file name does not reach a label.
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
    // Both sources of a minus are present at once, but the range covers both residues and so their
    // labels come from the text res. The rule binds labels, not ids: A::M-1 may stand in the first
    // column, and it gets res1 because it is first in the range.
    Put("my-p.pdb", Atom("MET", 'A', -1) + Atom("LYS", 'A', 2));
    Put("defs", "my-p.pdb A::M-1 A::K2 res 1\n");
    CmdGenLabs({"defs"});
    EXPECT_EQ(Get("my-p.lab"), LabLine("A::M-1", "res1") + LabLine("A::K2", "res2"));
}

TEST_F(GenLabs, LabelsFileNamedLikeThePdbFileIsRefused)
{
    // A structure file called x.lab would be replaced by its own labels.
    Put("x.lab", Atom("MET", 'A', 1));
    Put("defs", "x.lab A::M1 A::M1 m 1\n");
    EXPECT_EQ(FailureOf([] { CmdGenLabs({"defs"}); }), "error: labels file x.lab would replace input file x.lab");
    // The message alone would not show that the structure survived, so its text is compared as
    // well.
    EXPECT_EQ(Get("x.lab"), Atom("MET", 'A', 1));
}

TEST_F(GenLabs, UnwritableLabelsFileIsReported)
{
    Put("p.pdb", Atom("MET", 'A', 1));
    Put("defs", "p.pdb A::M1 A::M1 m 1\n");
    // A directory in the way makes the write fail for every user, whereas a write-protected file
    // would not stop root.
    std::filesystem::create_directory("p.lab");  // a directory cannot be replaced by the file
    EXPECT_EQ(FailureOf([] { CmdGenLabs({"defs"}); }), "error: unable to write labels file p.lab: Is a directory");
}

// The residue list as the literal rule states it: a linear search of the
// list for every record.
std::vector<std::string> LiteralResidues(const std::string& text, bool altLocFilter)
{
    std::vector<std::string> ids;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Skips lines that end with the record name or earlier, which also means that the six
        // characters compared next are there.
        if (line.size() < 7) continue;
        if (line.substr(0, 6) != "ATOM  " && line.substr(0, 6) != "HETATM") continue;
        // Index 16 is the alternate location. A line of exactly 16 characters passes the size
        // test, and substr at the very end gives an empty string, which is neither blank nor A, so
        // the record is dropped. A line of 12 characters skips the whole test and is kept.
        // ShortRecords below expects the same of the real reader.
        if (altLocFilter && line.size() >= 16 && line.substr(16, 1) != " " && line.substr(16, 1) != "A") continue;
        // Reads a fixed column range with all blanks removed. The test on the offset is needed
        // because substr throws when it starts beyond the end of the line; a range that is only
        // partly there gives what is left of it.
        auto field = [&](std::size_t off, std::size_t len) {
            return off >= line.size() ? std::string() : ReplaceAll(line.substr(off, len), " ", "");
        };
        // Chain, segment, then residue letter and number: LYS 12 of chain B in segment S1 becomes
        // B:S1:K12. Missing fields stay empty, but the colons remain.
        const std::string id = field(21, 1) + ":" + field(72, 4) + ":" + ResName3to1(field(17, 3)) + field(22, 4);
        // Searches the whole list, not just the last entry, so a residue that comes back after
        // others adds nothing and the order is that of first appearance.
        if (!VecContains(ids, id)) ids.push_back(id);
    }
    return ids;
}

TEST(PdbResidues, HashedListEqualsLinearSearchOnRandomRecords)
{
    // The fixed seed lets a failing round be repeated with the same build. Some draws below are
    // arguments of one call, whose order of evaluation is left to the compiler, so another
    // compiler may produce other records.
    std::mt19937 rng(20221212);
    const std::vector<std::string> names = {"ALA", "GLY", "HOH", "MSE", "DA", "A", "LYS", "XYZ"};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // Few names, three chains and sixteen residue numbers spread over up to 120 records make
        // repeated ids likely, which is what the comparison is about. Zero records tests the empty
        // text.
        const int records = std::uniform_int_distribution<int>(0, 120)(rng);
        for (int r = 0; r < records; ++r) {
            const std::string kind = rng() % 7 == 0 ? "REMARK" : rng() % 2 ? "ATOM" : "HETATM";
            const char alt = " AB"[rng() % 3];
            const char chain = "AB "[rng() % 3];
            std::string line = labtest::Record(kind, names[rng() % names.size()], chain,
                                               std::uniform_int_distribution<int>(-3, 12)(rng),
                                               rng() % 2 ? "S1" : "", alt);
            // Takes off the line end first, so that the cut below shortens the record itself; the
            // line end is put back afterwards.
            line.pop_back();
            // Short records lack columns at the end.
            if (rng() % 5 == 0) line.resize(std::uniform_int_distribution<std::size_t>(0, line.size())(rng));
            text += line + "\n";
        }
        for (bool filter : {true, false}) {
            std::vector<std::string> fast;
            for (const PdbResidue& r : ReadPdbResidues(text, filter)) fast.push_back(r.sNodeId);
            ASSERT_EQ(fast, LiteralResidues(text, filter)) << "round " << round;
        }
    }
}

}  // namespace

namespace {

TEST(PdbResidues, ShortRecords)
{
    const std::string full = labtest::Atom("LYS", 'B', 12, "S1");
    struct Case {
        std::size_t length;
        std::string genlabsId;  // "" : not a residue for -genlabs
        // The id when alternate locations are not filtered.
        std::string msaId;
    };
    // The lengths are chosen around the column borders: 26 ends just after the residue number, and
    // 73 includes only the first of the four segment columns, so S1 is read as S. Lengths 12 and
    // 16 differ only under the filter.
    const std::vector<Case> cases = {
        {6, "", ""},                  // no room for anything after the record name
        {12, "::?", "::?"},           // every field blank
        {16, "", "::?"},              // the alternate location is empty, not blank
        {20, "::K", "::K"},           // residue name, no chain or number
        {26, "B::K12", "B::K12"},     // no segment
        {73, "B:S:K12", "B:S:K12"},   // part of the segment
        {80, "B:S1:K12", "B:S1:K12"},
    };
    for (const Case& c : cases) {
        const std::string text = full.substr(0, c.length) + "\n";
        const auto genlabs = ReadPdbResidues(text, true);
        const auto msa = ReadPdbResidues(text, false);
        // An id always holds two colons, so the empty string can stand for an empty list without
        // being mistaken for a residue.
        EXPECT_EQ(genlabs.empty() ? std::string() : genlabs[0].sNodeId, c.genlabsId) << c.length;
        EXPECT_EQ(msa.empty() ? std::string() : msa[0].sNodeId, c.msaId) << c.length;
    }
}

}  // namespace
