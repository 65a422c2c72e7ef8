/*
 * Checks how PDB text becomes atoms and frames, how coordinates go back to text, and how an output
 * file replaces an old one. The tests build fixed-column records in memory, pass them to the
 * loaders as temporary files or strings, and compare names, residue numbers and the flat x, y, z
 * array with values known beforehand. Two tests take their expected results from a second source
 * instead: printf for the coordinate columns, and the structure reader for whole records. Refused
 * input is expected to surface as FatalError.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>
#include <cstring>
#include <filesystem>

#include "support/run_binary.h"
#include "structure/pdbfile.h"
#include "util/error.h"
#include "zendok/outfile.h"
#include "zendok/structure.h"
#include "zendok/zendok_cli.h"

namespace {

// Builds one 76-column record plus its newline, with y and z fixed at 0, so a test tells atoms
// apart by x alone. The widths are what place the fields: name in columns 13-16, alternate
// location in 17, residue number in 23-26, x from 31. A name longer than four characters or a
// residue number above 9999 would push every later field to the right.
std::string Rec(const char* kind, int serial, const char* name, const char* res, int num, float x, char alt = ' ')
{
    char b[96];
    std::snprintf(b, sizeof b, "%-6s%5d %-4s%c%-3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00      SEGA\n", kind, serial, name, alt,
                  res, num, x, 0.0, 0.0);
    return b;
}

}  // namespace

TEST(Structure, AtomsSkipOtherAlternateLocations)
{
    tvtest::TempDir tmp;
    tvtest::WriteAll(tmp.file("a.pdb"), Rec("ATOM", 1, " CA", "ALA", 1, 1.0f) + Rec("ATOM", 2, " CB", "ALA", 1, 2.0f, 'A') +
                                            Rec("ATOM", 3, " CB", "ALA", 1, 3.0f, 'B') + Rec("HETATM", 4, "MG", "MG", 2, 4.0f));
    // The CB marked 'B' is dropped while 'A' and blank ones stay, so MG becomes atom 2 and its x
    // sits at index 3 * 2 = 6.
    ZdStructure s = LoadStructure(tmp.file("a.pdb"));
    // ASSERT rather than EXPECT, because the lines below index the third atom and must not run
    // when it is absent.
    ASSERT_EQ(s.NumAtoms(), 3u);
    EXPECT_EQ(s.vXyz[6], 4.0f);
    EXPECT_EQ(s.Rec(2).sResName, "MG");
}

TEST(Structure, PdbModelsAreFrames)
{
    tvtest::TempDir tmp;
    std::string m1 = Rec("ATOM", 1, " CA", "ALA", 1, 1.0f) + Rec("ATOM", 2, " CA", "GLY", 2, 2.0f);
    std::string m2 = Rec("ATOM", 1, " CA", "ALA", 1, 5.0f) + Rec("ATOM", 2, " CA", "GLY", 2, 6.0f);
    tvtest::WriteAll(tmp.file("m.pdb"), "MODEL        1\n" + m1 + "ENDMDL\nMODEL        2\n" + m2 + "ENDMDL\nEND\n");
    ZdTrajectory t;
    // The second argument is checked against the atoms in the file: 2 is accepted here, and 3 is
    // refused for the same file below.
    t.Open(tmp.file("m.pdb"), 2);
    ASSERT_EQ(t.NumFrames(), 2);
    EXPECT_FALSE(t.IsDcd());
    std::vector<float> xyz;
    std::array<double, 6> cell{};
    t.ReadFrame(1, xyz, cell);
    EXPECT_EQ(xyz[0], 5.0f);
    EXPECT_EQ(xyz[3], 6.0f);
    // The listed atoms of a frame, as ReadFrame gathers them.
    std::vector<float> some;
    // Atoms come out in the order asked for, repeats included, so {1, 0, 1} fills nine floats.
    // Atom 2 and frame 2 are each one past the last valid index and must throw.
    t.ReadAtoms(1, {1, 0, 1}, some);
    EXPECT_EQ(some, (std::vector<float>{xyz[3], xyz[4], xyz[5], xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5]}));
    EXPECT_THROW(t.ReadAtoms(1, {2}, some), FatalError);
    EXPECT_THROW(t.ReadAtoms(2, {0}, some), FatalError);
    EXPECT_THROW(t.Open(tmp.file("m.pdb"), 3), FatalError);
    // The second model has one atom against two in the first, so the models cannot be frames of
    // one trajectory.
    tvtest::WriteAll(tmp.file("bad.pdb"), "MODEL        1\n" + m1 + "ENDMDL\nMODEL        2\n" + Rec("ATOM", 1, " CA", "ALA", 1, 5.0f) + "ENDMDL\n");
    EXPECT_THROW(t.Open(tmp.file("bad.pdb"), 0), FatalError);
}

TEST(Structure, SharedSerialsResolveInListOrder)
{
    tvtest::TempDir tmp;
    // HETATM records numbered on their own, as some files do.
    tvtest::WriteAll(tmp.file("s.pdb"), Rec("HETATM", 1, " CA", "MSE", 1, 1.0f) + Rec("ATOM", 1, " CA", "ASP", 2, 2.0f) +
                                            Rec("ATOM", 2, " CA", "ILE", 3, 3.0f) + Rec("ATOM", 3, " CA", "LYS", 4, 4.0f));
    ZdStructure s = LoadStructure(tmp.file("s.pdb"));
    tvtest::WriteAll(tmp.file("l.txt"), "1\n1\n2\n3\n");
    // Serial 1 belongs to atoms 0 and 1. The first "1" in the list takes atom 0 and the second
    // takes atom 1, so a repeated serial moves on to the next atom that carries it.
    EXPECT_EQ(LoadSerialSelection(tmp.file("l.txt"), s), (std::vector<std::size_t>{0, 1, 2, 3}));
    tvtest::WriteAll(tmp.file("l2.txt"), "3\n\n 1 \n");
    // List order is kept rather than file order, blank lines are skipped and spaces around a
    // number are ignored.
    EXPECT_EQ(LoadSerialSelection(tmp.file("l2.txt"), s), (std::vector<std::size_t>{3, 0}));
    tvtest::WriteAll(tmp.file("l3.txt"), "9\n");
    EXPECT_THROW(LoadSerialSelection(tmp.file("l3.txt"), s), FatalError);
    tvtest::WriteAll(tmp.file("l4.txt"), "\n");
    // A list with nothing but a blank line selects no atoms, which is an error and not an empty
    // result.
    EXPECT_THROW(LoadSerialSelection(tmp.file("l4.txt"), s), FatalError);
}

TEST(Structure, CoordinateColumns)
{
    struct Case {
        float v;
        const char* text;
    };
    // Decimals are given up one at a time to stay within 8 characters: -1000.5 with three would be
    // "-1000.500", nine characters, so it is written with two.
    for (const Case& c : std::vector<Case>{{1.5f, "   1.500"}, {-999.1234f, "-999.123"}, {-1000.5f, "-1000.50"},
                                           {12345.6f, "12345.60"}, {123456.7f, "123456.7"}, {-9999999.0f, "-9999999"}})
        EXPECT_EQ(FormatPdbCoord(c.v), c.text) << c.v;
    EXPECT_THROW(FormatPdbCoord(1e9f), FatalError);
    EXPECT_THROW(FormatPdbCoord(std::nanf("")), FatalError);
    // The input is 26 columns followed by a carriage return, which has to give way to padding. The
    // 28 characters from offset 26 are four blanks and three 8-wide coordinates.
    std::string line = FormatAtomLine("ATOM      1  CA  ALA A   1\r", 1, 2, 3);
    EXPECT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(26, 28), "       1.000   2.000   3.000");
}

// The columns of a coordinate are those "%8.*f" writes with the most
// decimals (3 at most) that keep it in 8 characters, on any finite value.
TEST(Structure, CoordinateColumnsAsPrintfWrites)
{
    // The width of 8 is a minimum, so a return value of exactly 8 means the number fits. An empty
    // string means that it does not fit even without decimals.
    const auto literal = [](float v) {
        char buf[64];
        for (int dec = 3; dec >= 0; --dec)
            if (std::snprintf(buf, sizeof buf, "%8.*f", dec, static_cast<double>(v)) == 8) return std::string(buf);
        return std::string();
    };
    // Includes values where rounding changes the width: -999.9995f becomes "-1000.000" at three
    // decimals and so drops to two, while 99999999.0f is stored as 100000000 and fits at none.
    std::vector<float> values = {0.0f, -0.0f, 0.0005f, -0.0005f, 0.0015f, 0.0025f, 9999.9995f, -999.9995f,
                                 99999999.0f, -9999999.0f, 1e-30f, -1e-30f};
    std::mt19937 random(1217);
    for (float scale : {1.0f, 100.0f, 1e4f, 1e6f, 1e8f}) {
        std::uniform_real_distribution<float> wide(-scale, scale);
        for (int k = 0; k < 20000; ++k) values.push_back(wide(random));
    }
    // Values on a half of the last decimal kept, where the rounding decides.
    std::uniform_int_distribution<int> thousandths(-9999999, 99999999);
    for (int k = 0; k < 20000; ++k) values.push_back(static_cast<float>(thousandths(random)) / 1000.0f + 0.0005f);
    for (float v : values) {
        const std::string want = literal(v);
        if (want.empty()) {
            EXPECT_THROW(FormatPdbCoord(v), FatalError) << v;
        } else {
            EXPECT_EQ(FormatPdbCoord(v), want) << v;
        }
    }
}

// The records a structure gives are those the structure reader hands out of
// its atoms that pass the alternate-location test, residue numbers continued
// past a fold, carriage returns and later models left out.
TEST(Structure, RecordsAreThoseTheReaderHandsOut)
{
    // Coordinates are derived from the serial, so a record paired with the wrong atom shows up in
    // the comparison.
    auto atom = [](int serial, const char* alt, const char* name, int number, const char* segment) {
        char line[96];
        std::snprintf(line, sizeof line, "ATOM  %5d  CA %s%3s A%4d    %8.3f%8.3f%8.3f  1.00  0.00      %-4s", serial, alt,
                      name, number, serial * 0.5, -serial * 0.25, 1.0, segment);
        return std::string(line);
    };
    std::string text = "MODEL 1\r\n";
    int serial = 0;
    // Residue numbers fall from 9999 to 1 here, which makes the third atom residue 10001.
    for (int n : {9998, 9999, 1, 2, 9998, 3}) text += atom(++serial, " ", "ALA", n, "P1") + "\r\n";
    text += atom(++serial, "B", "GLY", 3, "P1") + "\n";
    // Of the two GLY atoms the 'B' one is dropped, leaving 6 + 1 = 7 atoms; the SER of the second
    // model is not counted.
    text += atom(++serial, "A", "GLY", 4, "") + "\n";
    text += "ENDMDL\nMODEL 2\n" + atom(++serial, " ", "SER", 5, "") + "\nENDMDL\n";
    std::vector<PdbAtomRecord> want;
    ReadPdbAtoms(text, "f.pdb", PdbRecordCheck::Refuse, [&want](const PdbAtom& a) {
        if (a.bAltLocPasses) want.push_back(a.rec);
    });
    const ZdStructure s = StructureOfText("f.pdb", text);
    ASSERT_EQ(s.NumAtoms(), want.size());
    ASSERT_EQ(s.NumAtoms(), 7u);
    EXPECT_EQ(s.Rec(2).sResNum, "10001");  // the fold is read
    for (std::size_t a = 0; a < s.NumAtoms(); ++a) {
        const PdbAtomRecord r = s.Rec(a);
        const PdbAtomRecord& w = want[a];
        EXPECT_EQ(std::vector<std::string>({r.sRecord, r.sSerial, r.sAtomName, r.sAltLoc, r.sResName, r.sChain, r.sResNum,
                                            r.sInsertion, r.sSegment}),
                  std::vector<std::string>({w.sRecord, w.sSerial, w.sAtomName, w.sAltLoc, w.sResName, w.sChain, w.sResNum,
                                            w.sInsertion, w.sSegment}))
            << a;
        EXPECT_EQ(std::vector<float>({r.fX, r.fY, r.fZ}), std::vector<float>({w.fX, w.fY, w.fZ})) << a;
        EXPECT_EQ(s.Line(a).find('\r'), std::string_view::npos) << a;
    }
    // A copy keeps its atoms when the structure it was copied from grows.
    ZdStructure grown = s;
    // The new atom gets index 7 in the copy, while the source must still report 7 atoms and the
    // earlier records must read the same from both.
    grown.AddAtom(atom(99, " ", "TRP", 7, ""), 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(s.NumAtoms(), 7u);
    EXPECT_EQ(grown.Rec(7).sResName, "TRP");
    EXPECT_EQ(grown.Rec(2).sResNum, "10001");
    EXPECT_EQ(s.Line(6), grown.Line(6));
}

// The coordinates a structure takes when written and read back are those
// the text gives, read from it.
TEST(Structure, WrittenCoordinatesAreThoseReadBack)
{
    std::string text;
    for (int a = 0; a < 200; ++a) {
        char line[96];
        std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00\n", a + 1, a / 4 + 1,
                      0.0, 0.0, 0.0);
        text += line;
    }
    const ZdStructure s = StructureOfText("s.pdb", text);
    std::mt19937 random(60);
    // The largest scale stays inside -9999999, the lowest value that fits 8 columns, so no
    // coordinate is refused. The larger scales lose decimals, which makes the written value differ
    // from the one in memory.
    for (float scale : {1.0f, 1e3f, 1e5f, 9e6f}) {
        std::uniform_real_distribution<float> wide(-scale, scale);
        std::vector<float> xyz(3 * s.NumAtoms());
        for (float& v : xyz) v = wide(random);
        const std::vector<float> read = StructureOfText("w.pdb", StructurePdbText(s, xyz)).vXyz;
        const std::vector<float> written = WrittenCoordinates(xyz);
        ASSERT_EQ(written.size(), read.size());
        for (std::size_t k = 0; k < read.size(); ++k)
            EXPECT_EQ(std::memcmp(&written[k], &read[k], sizeof(float)), 0) << xyz[k];
    }
}

TEST(OutFile, NothingLeftWhenNotCommitted)
{
    tvtest::TempDir tmp;
    tvtest::WriteAll(tmp.file("keep.txt"), "old");
    {
        // The inner block destroys the file object without a commit before the old text is read
        // back.
        ZdOutFile f(tmp.file("keep.txt"));
        f.Write("new but unfinished");
    }
    EXPECT_EQ(tvtest::ReadAll(tmp.file("keep.txt")), "old");
    // Counting directory entries shows that no partial file was left beside keep.txt.
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    ZdWriteTextFile(tmp.file("keep.txt"), "new");
    EXPECT_EQ(tvtest::ReadAll(tmp.file("keep.txt")), "new");
    EXPECT_NO_THROW(ZdWriteTextFile("/dev/null", "discarded"));  // special files are written in place
    EXPECT_THROW(ZdOutFile(tmp.file("no/such/dir/x")), FatalError);
    try {
        // On Linux a write to /dev/full fails with ENOSPC. The error has to reach the caller as an
        // exception whose message names the path and the system's reason.
        ZdWriteTextFile("/dev/full", "no room");
        ADD_FAILURE() << "writing /dev/full succeeded";
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), "unable to write file: /dev/full (" + std::string(std::strerror(ENOSPC)) + ")");
    }
}
