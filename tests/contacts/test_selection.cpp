/*
 * Exercises `SelectResidues`, which turns a PDB file and a selection string into an ordered list
 * of residue ids of the form chain:segment:residue. The fixture writes a small structure afresh
 * for each test, and the tables pair selection strings with either the ids they give or the
 * message they end with. Failing selections terminate the process, so those run as death tests,
 * while the successful ones are compared directly. The last test writes its own file to check that
 * repeated residues collapse into one id.
 */
#include <gtest/gtest.h>

#include "contacts/selection.h"
#include "support/pdb_fixture.h"
#include "support/guard.h"

namespace {

using calcfix::Atom;

class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = dir.file("s.pdb");
        // The expected lists below depend on these rows. Chain C carries a blank segment and "S?",
        // so it tells segment matching from chain matching; number 4 is missing from A, and number
        // 7 occurs in both W and C. HOH has no one-letter code and shows up as "?" in its id.
        calcfix::WritePdb(file, {
                                    {"CA", "ALA", "A", "1", 0, 0, 0, "A"},
                                    {"CA", "GLY", "A", "2", 0, 0, 0, "A"},
                                    {"CA", "LEU", "A", "3", 0, 0, 0, "A"},
                                    {"CA", "SER", "A", "5", 0, 0, 0, "A"},
                                    {"CA", "ALA", "B", "1", 0, 0, 0, "B"},
                                    {"CA", "VAL", "B", "2", 0, 0, 0, "B"},
                                    {"O", "HOH", "W", "7", 0, 0, 0, "W"},
                                    {"CA", "LYS", "C", "7", 0, 0, 0, ""},
                                    {"CA", "LYS", "C", "10", 0, 0, 0, "S?"},
                                });
    }
    tvtest::TempDir dir;
    std::string file;
};

TEST_F(SelectionTest, ClauseForms)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* sele;
        V ids;
    } cases[] = {
        {"/*/*", {"A:A:A1", "A:A:G2", "A:A:L3", "A:A:S5", "B:B:A1", "B:B:V2", "W:W:?7", "C::K7", "C:S?:K10"}},
        {"A/A/*", {"A:A:A1", "A:A:G2", "A:A:L3", "A:A:S5"}},
        {"X/A/*", {"A:A:A1", "A:A:G2", "A:A:L3", "A:A:S5"}},
        {"//*", {"C::K7"}},
        {"/A/5", {"A:A:S5"}},
        {"/*/@(1-3|7)", {"A:A:A1", "A:A:G2", "A:A:L3", "B:B:A1", "B:B:V2", "W:W:?7", "C::K7"}},
        {"/*/!(1-3)", {"A:A:S5", "W:W:?7", "C::K7", "C:S?:K10"}},
        {"/@(A|B)/1", {"A:A:A1", "B:B:A1"}},
        {"/!(A|B|W|)/*", {"C:S?:K10"}},
        {"/!(W|*)/2", {"A:A:G2", "B:B:V2"}},
        {"/*/*;del/*/@(1-7)", {"C:S?:K10"}},
        {"/A/@(1-3);del/*/2;/*/2", {"A:A:A1", "A:A:L3", "A:A:G2", "B:B:V2"}},
        {" / A / 1 - 3 ", {"A:A:A1", "A:A:G2", "A:A:L3"}},
        {"/A/*add", {"A:A:A1", "A:A:G2", "A:A:L3", "A:A:S5"}},
        {"/*/-2", {"A:A:A1", "A:A:G2", "B:B:A1", "B:B:V2"}},
        {"/*/1.9-2", {"A:A:A1", "A:A:G2", "B:B:A1", "B:B:V2"}},
        {"/S?/*", {"C:S?:K10"}},
        {"DEL/B/*", {"B:B:A1", "B:B:V2"}},
        {"/*/5-5", {"A:A:S5"}},
        {"/A/*;/*/9-3", {"A:A:A1", "A:A:G2", "A:A:L3", "A:A:S5"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SelectResidues(file, c.sele), c.ids) << c.sele;
}

TEST_F(SelectionTest, Messages)
{
    const std::string f = file;
    struct Case {
        const char* sele;
        // Expected start of the error output. Spaces are already gone from the selection it
        // quotes, and a field with an unclosed parenthesis is not quoted separately.
        std::string message;
    } cases[] = {
        {"/A/05", "error: selection string: /A/05 does not select any residues in file: " + f},
        {"del/*/@(1-10)", "error: selection string: del/*/@(1-10) does not select any residues in file: " + f},
        {"/A/*;", "error: invalid selection string: \n"},
        {"add", "error: invalid selection string: \n"},
        {"/A", "error: invalid selection string: /A\n"},
        {"/C/S/135", "error: invalid selection string: /C/S/135"},
        {"/(A|B)/*", "error: invalid segments field (A|B) in passed selection string: /(A|B)/*"},
        {"/A|B/*", "error: invalid segments field A|B in passed selection string: /A|B/*"},
        {"/A-B/*", "error: invalid segments field A-B in passed selection string: /A-B/*"},
        {"/@(A|B/*", "error: invalid segments field in passed selection string: /@(A|B/*"},
        {"/*/1-2-3", "error: invalid positions field 1-2-3 in passed selection string: /*/1-2-3"},
        {"/*/x-5", "error: invalid positions field x-5 in passed selection string: /*/x-5"},
        {"/*/(1|2)", "error: invalid positions field (1|2) in passed selection string: /*/(1|2)"},
        {"/*/1|2", "error: invalid positions field 1|2 in passed selection string: /*/1|2"},
        {"/*/@(1", "error: invalid positions field in passed selection string: /*/@(1"},
        {"/ A /1 del", "error: selection string: /A/1del does not select any residues in file: " + f},
    };
    // `EXPECT_EXIT` runs each call in a child process, so the exit with status 1 does not end the
    // loop. The pattern is tied to the start of stderr but not to its end, so text after the
    // message would still match.
    for (const auto& c : cases)
        EXPECT_EXIT(tvtest::Guard([&] { SelectResidues(file, c.sele); }), ::testing::ExitedWithCode(1),
                    "^" + calcfix::Literal(c.message))
            << c.sele;
    // The file is read before the selection is looked at.
    EXPECT_EXIT(tvtest::Guard([&] { SelectResidues(dir.file("missing.pdb"), "/("); }), ::testing::ExitedWithCode(1),
                calcfix::Literal("unable to read file: " + dir.file("missing.pdb")));
}

TEST_F(SelectionTest, AlternateLocationsAndModelsAreListedOnce)
{
    std::string f2 = dir.file("alt.pdb");
    Atom b{"CA", "SER", "A", "4", 0, 0, 0, "A"};
    b.alt = 'B';
    // The second A1 differs in coordinates and comes after residue 4, so dropping only adjacent
    // repeats would not pass. Residue 4 has just its B location and must still be listed.
    calcfix::WritePdb(f2, {{"CA", "ALA", "A", "1", 0, 0, 0, "A"}, b, {"CA", "ALA", "A", "1", 1, 1, 1, "A"}});
    EXPECT_EQ(SelectResidues(f2, "/*/*"), (std::vector<std::string>{"A:A:A1", "A:A:S4"}));
}

}  // namespace
