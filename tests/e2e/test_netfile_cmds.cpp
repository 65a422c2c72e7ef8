// The network-file commands run through the tarvelix binary: conversion
// between the text and binary forms, renaming, the header table and the
// export of stored structures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace {

// Hands small stored networks to the binary and compares what it writes, mostly byte for byte,
// with the fixtures or with texts derived from them. Each test works on its own copy in a
// temporary directory, so the fixtures stay unchanged. Expected files are mostly built by changing
// the NAME line of the text fixture, which makes an unintended change anywhere else in the network
// show up as a difference.
const std::string kData = std::string(TV_TEST_DATA) + "/netcmd/";

std::string Fixture(const std::string& name) { return tvtest::ReadAll(kData + name); }

// The text fixture with another NAME line.
std::string FixtureNamed(const std::string& name)
{
    std::string text = Fixture("net.vgr");
    // The line breaks on both sides make this match the whole line, so a longer name starting with
    // pdz3 is not taken for it.
    const std::string from = "\nNAME pdz3\n";
    auto at = text.find(from);
    // A fatal assertion cannot be used in a function that returns a value. If the line is missing,
    // this records the failure and replace then throws on the invalid position.
    EXPECT_NE(at, std::string::npos);
    return text.replace(at, from.size(), "\nNAME " + name + "\n");
}

// The text stored in the COORD block of the fixture, as the reader keeps it:
// the lines joined by line feeds, without a final one.
const std::string kStoredPdb =
    "ATOM      1  CA  LYS A   1      11.104  13.207   2.042  1.00 20.00           C\n"
    "ATOM      2  CA  GLU A   2      12.560  16.618   2.878  1.00 21.00           C\n"
    "ATOM      3  CA  LEU A   3      15.990  17.100   1.230  1.00 22.00           C\n"
    "ATOM      4  CA  PHE A   4      18.012  19.887   2.554  1.00 23.00           C\n"
    "HETATM    5 FE   HEM A   5      14.000  21.500   4.100  1.00 24.00          FE\n"
    "END";

// Looks at the first five bytes alone; it tells the two forms apart but does not show that the
// rest can be read.
bool IsBinaryNetwork(const std::string& bytes) { return bytes.rfind("VGR3X", 0) == 0; }

// The framework builds a new object for each test, so each has its own directory and cannot see
// files left by another. Commands run inside that directory, which lets the tests pass bare file
// names and find the outputs through Read and Exists.
class NetfileCmds : public ::testing::Test {
protected:
    // The copy is called other.vgr while the network inside is named pdz3. The difference shows
    // whether a command names its output after the file or after the stored name.
    void SetUp() override { tvtest::WriteAll(dir.file("other.vgr"), Fixture("net.vgr")); }
    tvtest::RunResult Run(const std::vector<std::string>& words) { return tvtest::Tarvelix(words, dir.str()); }
    std::string Read(const std::string& name) { return tvtest::ReadAll(dir.file(name)); }
    bool Exists(const std::string& name) { return std::filesystem::exists(dir.file(name)); }
    tvtest::TempDir dir;
};

TEST_F(NetfileCmds, Bin2TxtWritesTheStoredNameWithTxtSuffix)
{
    auto r = Run({"-fmt", "txt", "-bin2txt", "other.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The output follows the stored name, pdz3, and not the input file's name, other.
    EXPECT_EQ(Read("pdz3_txt.vgr"), Fixture("golden_pdz3_txt.vgr"));
    EXPECT_EQ(Read("other.vgr"), Fixture("net.vgr"));
}

// Starts from a stored binary file, so reading the binary form is checked without depending on the
// program's own writer. The golden text is the one that the text input gives.
TEST_F(NetfileCmds, BinaryFixtureConvertsToTheGoldenText)
{
    tvtest::WriteAll(dir.file("net.vgr"), Fixture("net_bin.vgr"));
    auto r = Run({"-fmt", "txt", "-bin2txt", "net.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("pdz3_txt.vgr"), Fixture("golden_pdz3_txt.vgr"));
}

// Each conversion adds its suffix to the stored name, so the names grow along the chain: pdz3,
// pdz3_bin, pdz3_bin_txt, pdz3_bin_txt_bin. The text in the middle must equal the fixture in all
// but the name, which shows that the trip through the binary form lost nothing.
TEST_F(NetfileCmds, Txt2BinAndBackKeepEveryMember)
{
    auto r = Run({"-txt2bin", "other.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(IsBinaryNetwork(Read("pdz3_bin.vgr")));
    // -fmt has no effect on the two converters.
    r = Run({"-fmt", "bin", "-bin2txt", "pdz3_bin.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("pdz3_bin_txt.vgr"), FixtureNamed("pdz3_bin_txt"));
    r = Run({"-txt2bin", "pdz3_bin_txt.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsBinaryNetwork(Read("pdz3_bin_txt_bin.vgr")));
}

TEST_F(NetfileCmds, ConvertersWriteOnlyTheBaseNameOfTheStoredName)
{
    std::filesystem::create_directory(dir.file("sub"));
    // The stored name climbs out of the directory. The output must still land in the working
    // directory as deep_txt.vgr, neither where the name points nor beside the input in sub.
    tvtest::WriteAll(dir.file("sub/n.vgr"), FixtureNamed("../../outside/deep"));
    auto r = Run({"-bin2txt", "sub/n.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Exists("deep_txt.vgr"));
    // Just the file name is cut to its last part: the NAME line keeps its directories and gets the
    // suffix at the end.
    EXPECT_EQ(Read("deep_txt.vgr"), FixtureNamed("../../outside/deep_txt"));
    r = Run({"-txt2bin", "sub/n.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(IsBinaryNetwork(Read("deep_bin.vgr")));
}

TEST_F(NetfileCmds, ConvertersWithoutAFileFail)
{
    for (const std::string cmd : {"-bin2txt", "-txt2bin"}) {
        auto r = Run({cmd});
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.err, "error: " + cmd + " needs 1 parameter, the vgr file name\n");
    }
}

TEST_F(NetfileCmds, ChNameRewritesInPlaceInTheOutputFormat)
{
    // Without -fmt the output is binary, so renaming a text file also changes its form. The next
    // run reads that binary file and, with -fmt txt, brings back the full text under the new name.
    auto r = Run({"-chname", "other.vgr", "pdz"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(IsBinaryNetwork(Read("other.vgr")));
    // The new name goes into the network, not onto the disk: the file keeps its own name.
    EXPECT_FALSE(Exists("pdz.vgr"));
    r = Run({"-fmt", "txt", "-chname", "other.vgr", "pdz2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("other.vgr"), FixtureNamed("pdz2"));
    r = Run({"-vgrinfo", "other.vgr"});
    EXPECT_NE(r.out.find("\nName              pdz2\n"), std::string::npos) << r.out;
}

TEST_F(NetfileCmds, ChNameOfAFileWithoutVgrExtensionWritesANewFile)
{
    tvtest::WriteAll(dir.file("net.txt"), Fixture("net.vgr"));
    // The extension is appended, not exchanged: net.txt gives net.txt.vgr, and the input stays as
    // it was.
    auto r = Run({"-fmt", "txt", "-chname", "net.txt", "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("net.txt"), Fixture("net.vgr"));
    EXPECT_EQ(Read("net.txt.vgr"), FixtureNamed("x"));
}

TEST_F(NetfileCmds, VgrModChangesOnlyTheName)
{
    auto r = Run({"-fmt", "txt", "-vgrmod", "other.vgr", "name", "renamed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("other.vgr"), FixtureNamed("renamed"));
    // The longest name a network may have, and names that only look odd.
    for (const std::string& name : {std::string(200, 'L'), std::string("..a"), std::string(".b"), std::string("a.")}) {
        // Each rename starts from the file that the previous one left, so a name that damaged the
        // file would also break the names after it. Length 200 is the upper edge; 201 is refused
        // in ArgumentErrors.
        r = Run({"-fmt", "txt", "-chname", "other.vgr", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Read("other.vgr"), FixtureNamed(name));
    }
}

// The common ending of the messages for invalid names. An empty name has a message of its own
// without this ending.
const std::string kNameRule =
    "; a network name is a file name without '/' or blanks, other than . and .., of at most 200 bytes\n";

TEST_F(NetfileCmds, ArgumentErrors)
{
    struct Case {
        std::vector<std::string> words;
        std::string err;
    };
    // Some rows fix the order of the checks. With an unknown field and a missing file, the
    // complaint is about the field, so the field is checked first. Field names are case-sensitive:
    // NAME is refused where name is accepted. For -writepdb, giving -pdb without -vgr counts as
    // giving no network at all. Names are refused for a slash anywhere, a blank or a tab, for
    // being exactly . or .., and for 201 bytes.
    const std::vector<Case> cases = {
        {{"-vgrmod", "other.vgr", "NAME", "x"}, "-vgrmod don't know how to modify NAME field\n"},
        {{"-vgrmod", "missing.vgr", "date", "x"}, "-vgrmod don't know how to modify date field\n"},
        {{"-vgrmod", "other.vgr", "name"}, "-vgrmod needs 3 parameters: vgr_file   field_name   new_value; 2 passed\n"},
        {{"-chname", "other.vgr"}, "-chname needs 2 parameters: vgr_file   new_value; 1 passed\n"},
        {{"-chname", "other.vgr", "a", "b"}, "-chname needs 2 parameters: vgr_file   new_value; 3 passed\n"},
        {{"-vgrinfo"}, "-vgrinfo needs at least one parameter and no more than two, the vgr file name; 0 passed\n"},
        {{"-vgrinfo", "a", "b", "c", "d"}, "-vgrinfo needs at least one parameter, the vgr file name; 4 passed\n"},
        {{"-vgrinfo", "missing.vgr"}, "unable to open vgr file: missing.vgr: No such file or directory\n"},
        {{"-chname", "missing.vgr", "x"}, "unable to open vgr file: missing.vgr: No such file or directory\n"},
        {{"-writepdb"}, "error: -writepdb needs at very least 1 arguments, a vgr file\n"},
        {{"-writepdb", "-pdb", "x.pdb"}, "error: -writepdb needs at very least 1 arguments, a vgr file\n"},
        {{"-writepdb", "-vgr"}, "error: missing value for option #0 ``-vgr''\n"},
        {{"-chname", "other.vgr", ""}, "error: -chname gives an empty network name: ``''\n"},
        {{"-chname", "other.vgr", "a b"}, "error: -chname gives an invalid network name: ``a b''" + kNameRule},
        {{"-chname", "other.vgr", "a\tb"}, "error: -chname gives an invalid network name: ``a\tb''" + kNameRule},
        {{"-vgrmod", "other.vgr", "name", ""}, "error: -vgrmod gives an empty network name: ``''\n"},
        {{"-chname", "other.vgr", "/"}, "error: -chname gives an invalid network name: ``/''" + kNameRule},
        {{"-chname", "other.vgr", "a/"}, "error: -chname gives an invalid network name: ``a/''" + kNameRule},
        {{"-chname", "other.vgr", "../x"}, "error: -chname gives an invalid network name: ``../x''" + kNameRule},
        {{"-chname", "other.vgr", "."}, "error: -chname gives an invalid network name: ``.''" + kNameRule},
        {{"-vgrmod", "other.vgr", "name", ".."}, "error: -vgrmod gives an invalid network name: ``..''" + kNameRule},
        {{"-chname", "other.vgr", std::string(201, 'L')},
         "error: -chname gives an invalid network name: ``" + std::string(201, 'L') + "''" + kNameRule},
    };
    for (const auto& c : cases) {
        auto r = Run(c.words);
        EXPECT_EQ(r.status, 1) << c.words[0] << " " << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    // Nothing was rewritten.
    EXPECT_EQ(Read("other.vgr"), Fixture("net.vgr"));
}

// Labels are padded to 18 columns, and list entries are indented by the same width. The Trj row
// has no value, but its padding is part of the expected text, so trailing blanks must survive
// editing.
const std::string kInfoTable =
    "\n"
    "Date              15-12-2026 03:00:00\n"
    "Name              pdz3\n"
    "Type              VGR\n"
    "Mol               pdz3.pdb\n"
    "Trj               \n"
    "NFr               1\n"
    "Sele              /*/*\n"
    "Lab               -\n"
    "Imin              3.2\n"
    "Nodes             5\n"
    "Nets              pdz3\n"
    "PDBs              pdz3.pdb\n"
    "Corrs             2\n"
    "EmbeddedPDBs      1\n"
    "                  pdz3.pdb\n"
    "TrjStats Sampling 1\n"
    "TrjStats          3\n"
    "                  A:A:?5Links\n"
    "                  Hubs\n"
    "                  Links\n"
    "\n";

TEST_F(NetfileCmds, VgrInfoPrintsTheHeaderTable)
{
    auto r = Run({"-vgrinfo", "other.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kInfoTable);
    // The binary form gives the same table.
    ASSERT_EQ(Run({"-txt2bin", "other.vgr"}).status, 0);
    // The conversion stored the name pdz3_bin, which would change the Name row. Renaming it back
    // makes the two tables comparable, and without -fmt the file stays binary.
    ASSERT_EQ(Run({"-chname", "pdz3_bin.vgr", "pdz3"}).status, 0);
    r = Run({"-vgrinfo", "pdz3_bin.vgr"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kInfoTable);
}

TEST_F(NetfileCmds, VgrInfoWithLabelsShowsTheLabelledStatistics)
{
    // Two labels are defined, but just the one for A:A:?5 appears in the table; the other must
    // leave the output unchanged.
    tvtest::WriteAll(dir.file("net.lab"), "A:A:?5 Hem5\nA:A:K1 Lys1\n");
    auto r = Run({"-vgrinfo", "other.vgr", "net.lab"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string want = kInfoTable;
    // The lengths are those of the replaced texts: 19 is the 18 columns of padding plus the dash,
    // and 11 is A:A:?5 (6) plus Links (5). The label replaces the node part and leaves the rest of
    // the statistic's name.
    want.replace(want.find("Lab               -"), 19, "Lab               net.lab");
    // "Hem5Links" still sorts before "Hubs".
    want.replace(want.find("A:A:?5Links"), 11, "Hem5Links");
    EXPECT_EQ(r.out, want);
}

TEST_F(NetfileCmds, WritePdbWritesTheStoredText)
{
    auto r = Run({"-writepdb", "-vgr", "other.vgr", "-pdb", "pdz3.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Read("pdz3.pdb"), kStoredPdb);

    // Removed so that the next run has to write the file itself. That run gives no -pdb and takes
    // the name from the stored structure; the option it does not know is passed over without an
    // error.
    std::filesystem::remove(dir.file("pdz3.pdb"));
    r = Run({"-writepdb", "-vgr", "other.vgr", "-ignored", "x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Read("pdz3.pdb"), kStoredPdb);
}

TEST_F(NetfileCmds, WritePdbOfAnUnknownNameFallsBackToTheFirstStructure)
{
    auto r = Run({"-writepdb", "-vgr", "other.vgr", "-pdb", "N.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "missing coordinate data for file: N.pdb\nusing pdz3.pdb as N.pdb\n");
    EXPECT_EQ(Read("N.pdb"), kStoredPdb);
    // The structure is written under the requested name, with no second copy under its stored one.
    EXPECT_FALSE(Exists("pdz3.pdb"));

    // A name with directories: the file written, and named, is its base name
    // in the working directory.
    r = Run({"-writepdb", "-vgr", "other.vgr", "-pdb", "../../etc/x.pdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "missing coordinate data for file: ../../etc/x.pdb\nusing pdz3.pdb as x.pdb\n");
    EXPECT_EQ(Read("x.pdb"), kStoredPdb);
}

TEST_F(NetfileCmds, WritePdbWithoutStoredStructuresFails)
{
    std::string text = Fixture("net.vgr");
    const auto from = text.find("BEG COORD ");
    ASSERT_NE(from, std::string::npos);
    // Cuts from the start of the BEG COORD line through the line feed ending the END COORD line;
    // the + 1 takes in that line feed, so no blank line stays behind in the network.
    text.erase(from, text.find('\n', text.find("END COORD ")) + 1 - from);
    tvtest::WriteAll(dir.file("nocoord.vgr"), text);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-writepdb", "-vgr", "nocoord.vgr"},
                                                 {"-writepdb", "-vgr", "nocoord.vgr", "-pdb", "x.pdb"}}) {
        const auto r = Run(words);
        EXPECT_EQ(r.status, 1) << r.err;
        // The file named after the colon depends on whether -pdb was given, so just the start of
        // the message is compared.
        EXPECT_EQ(r.err.rfind("missing coordinate data for file: ", 0), 0u) << r.err;
    }
    // A failed export must not leave an output file, not even an empty one, under either name.
    EXPECT_FALSE(Exists("pdz3.pdb"));
    EXPECT_FALSE(Exists("x.pdb"));
}

}  // namespace
