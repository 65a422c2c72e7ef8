// PDB atom records and node ids.
#include <gtest/gtest.h>

#include <cstdio>

#include "structure/pdbfile.h"

namespace {
// "ATOM  " record of 80 columns with the given fields in their columns.
std::string Line(const std::string& name, const std::string& resName, const std::string& chain,
                 const std::string& resNum, const std::string& segment, char altLoc = ' ')
{
    char buf[96];
    // The widths are minimums, not limits: a field longer than its width would shift every later
    // column. With fields that fit, the residue number takes offsets 22-25, x starts at offset 30,
    // the segment at 72, and the record is 80 characters. An empty chain still prints as one
    // blank.
    std::snprintf(buf, sizeof buf, "ATOM     17 %-4s%c%-3s %1s%4s    %8s%8s%8s  1.00 20.00      %-4s C  ",
                  name.c_str(), altLoc, resName.c_str(), chain.c_str(), resNum.c_str(), "  12.500", "  -3.250",
                  " 1.5E+01", segment.c_str());
    return buf;
}
}  // namespace

TEST(PdbRecords, FieldsAreCutAndCleaned)
{
    std::string l = Line(" C 1", "LEU", "A", "  -1", "PROA");
    ASSERT_EQ(l.size(), 80u);
    PdbAtomRecord r;
    ASSERT_TRUE(ReadPdbAtomRecord(l, r));
    // The record name and the alternate location keep their blanks, while the serial, names and
    // numbers lose theirs.
    EXPECT_EQ(r.sRecord, "ATOM  ");
    EXPECT_EQ(r.sSerial, "17");
    EXPECT_EQ(r.sAtomName, "C1");  // inner blank removed too
    EXPECT_EQ(r.sAltLoc, " ");
    EXPECT_EQ(r.sResName, "LEU");
    EXPECT_EQ(r.sChain, "A");
    EXPECT_EQ(r.sResNum, "-1");
    // 12.5, -3.25 and 15 are exact in binary, so plain equality holds for the floats.
    EXPECT_EQ(r.fX, 12.5f);
    EXPECT_EQ(r.fY, -3.25f);
    EXPECT_EQ(r.fZ, 15.0f);  // exponent form
    EXPECT_EQ(r.sSegment, "PROA");

    // tabs stay; blank coordinate fields read as 0; a number followed by junk reads its prefix
    std::string t = "HETATM    5 C\tA  XYZ B1000    " + std::string(8, ' ') + "  3.5abc" + "xx      ";
    ASSERT_TRUE(ReadPdbAtomRecord(t, r));
    EXPECT_EQ(r.sAtomName, "C\tA");
    EXPECT_EQ(r.sResName, "XYZ");
    EXPECT_EQ(r.sChain, "B");
    EXPECT_EQ(r.sResNum, "1000");
    EXPECT_EQ(r.fX, 0.0f);
    EXPECT_EQ(r.fY, 3.5f);
    EXPECT_EQ(r.fZ, 0.0f);
    // The line ends at offset 54, before the segment. The record still held PROA from the first
    // read, so this also shows that a new read replaces old fields.
    EXPECT_EQ(r.sSegment, "");
}

TEST(PdbRecords, ShortLinesGiveEmptyOrPartialFields)
{
    std::string full = Line(" CA ", "GLY", "C", "  52", "SEGX");
    PdbAtomRecord r;
    ASSERT_TRUE(ReadPdbAtomRecord(full.substr(0, 72), r));
    EXPECT_EQ(r.sSegment, "");
    ASSERT_TRUE(ReadPdbAtomRecord(full.substr(0, 74), r));
    EXPECT_EQ(r.sSegment, "SE");
    ASSERT_TRUE(ReadPdbAtomRecord(full.substr(0, 72) + "\r", r));
    EXPECT_EQ(r.sSegment, "\r");  // a carriage return belongs to the line
    // Sixteen characters end just before the alternate location at offset 16. The field is then
    // empty rather than blank, and only a blank would pass the test.
    ASSERT_TRUE(ReadPdbAtomRecord(full.substr(0, 16), r));
    EXPECT_EQ(r.sAltLoc, "");
    EXPECT_FALSE(PassesAltLocTest(r));
    EXPECT_EQ(r.sResName, "");
    EXPECT_EQ(r.fX, 0.0f);
    ASSERT_TRUE(ReadPdbAtomRecord(full.substr(0, 34), r));
    EXPECT_EQ(r.fX, 12.0f);  // "   12.5" cut after "  12"
    EXPECT_EQ(r.sResNum, "52");
}

TEST(PdbRecords, AlternateLocation)
{
    PdbAtomRecord r;
    for (char c : std::string(" ABa1")) {
        ASSERT_TRUE(ReadPdbAtomRecord(Line(" CA ", "ALA", "A", "   1", "", c), r));
        // The comparison is case-sensitive: 'a' fails although 'A' passes.
        EXPECT_EQ(PassesAltLocTest(r), c == ' ' || c == 'A') << c;
    }
}

TEST(PdbRecords, NodeIds)
{
    struct Case {
        const char *chain, *seg, *res, *num, *id;
    };
    // An id is chain:segment:letter and number, and both colons stay when a part is empty. DNA and
    // RNA names give lower-case letters, and a name not recognised as written, such as "ala" or
    // "T", gives '?'.
    const Case cases[] = {
        {"A", "PROA", "LEU", "29", "A:PROA:L29"}, {"A", "", "LEU", "29", "A::L29"},
        {"", "PROA", "GLY", "5", ":PROA:G5"},     {"", "", "TRP", "12", "::W12"},
        {"B", "", "DA", "7", "B::a7"},            {"R", "", "U", "12", "R::u12"},
        {"A", "", "HEM", "201", "A::?201"},       {"A", "PROA", "HSD", "45", "A:PROA:?45"},
        {"A", "", "MET", "-1", "A::M-1"},         {"A", "", "ala", "3", "A::?3"},
        {"A", "", "DT", "3", "A::t3"},            {"A", "", "T", "3", "A::?3"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeNodeId(c.chain, c.seg, c.res, c.num), c.id);

    // insertion code and the fifth digit of a long residue number are not part of it
    PdbAtomRecord a, b;
    std::string l52 = Line(" CA ", "ALA", "A", "  52", "");
    std::string l52A = l52;
    // Offset 26 is the column after the four of the residue number, so both records give A::A52.
    l52A[26] = 'A';
    ASSERT_TRUE(ReadPdbAtomRecord(l52, a));
    ASSERT_TRUE(ReadPdbAtomRecord(l52A, b));
    EXPECT_EQ(MakeNodeId(a), MakeNodeId(b));
    std::string l5 = Line(" CA ", "ALA", "A", "1234", "");
    l5[26] = '5';
    ASSERT_TRUE(ReadPdbAtomRecord(l5, a));
    EXPECT_EQ(MakeNodeId(a), "A::A1234");
    EXPECT_EQ(MakeMoleculeKey(a), "A::ALA_1234");
    ASSERT_TRUE(ReadPdbAtomRecord(Line(" O  ", "HOH", "W", "  12", "WAT"), a));
    // The key spells out the residue name where the node id has only '?', so it can tell apart
    // molecules that share an id.
    EXPECT_EQ(MakeMoleculeKey(a), "W:WAT:HOH_12");
    EXPECT_EQ(MakeNodeId(a), "W:WAT:?12");
}
