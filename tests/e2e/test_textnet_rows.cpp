// Rows of a text network that no writer of this program makes are refused by
// every command that loads the network, with the line and the reason; every
// network the program writes, in either form, loads back unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "network_replay.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

const std::string kData = TV_TEST_DATA;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    return text;
}

}  // namespace

// Runs every command that loads a network on the one file net.vgr of a
// directory: each refuses it with `expected` on standard error, status 1,
// nothing on standard output and no file written.
static void ExpectEveryLoaderRefuses(const std::string& file, const std::string& content, const std::string& expected,
                              const std::string& name)
{
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file(file), content);
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-vgrinfo", file}, {"-bin2txt", file}, {"-txt2bin", file}, {"-psg", file}, {"-paths", file}}) {
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 1) << name << " " << words[0];
        EXPECT_EQ(r.err, expected) << name << " " << words[0];
        EXPECT_EQ(r.out, "") << name << " " << words[0];
        EXPECT_EQ(tvtest::FilesOf(dir.str()), std::set<std::string>{file}) << name << " " << words[0];
    }
}

namespace {
enum class Edit { Replace, Insert, Remove };
}  // namespace

// One damage per row or header line, applied to the small text network of the
// tests: line `line` (counted from 1) is replaced, a copy of it (or the text)
// is inserted after it, or it is taken out.
TEST(TextNetworkRows, EveryDamagedRowIsRefusedWithItsLine)
{
    const std::vector<std::string> good = Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(good.size(), 49u);
    ASSERT_EQ(good[4], "NAME small");
    ASSERT_EQ(good[11], "Imin 3");
    ASSERT_EQ(good[15], "END HEADER");
    ASSERT_EQ(good[27], "A::K11         A:P:D10        12.5           100            100            ");
    ASSERT_EQ(good[46], "A::K11         A:P:D10        0.8125         ");
    const std::string d10 = good[18];
    ASSERT_EQ(d10.substr(0, 7), "A:P:D10");
    ASSERT_EQ(d10.substr(102, 3), "10 ");
    // The K11 row with its Param (columns 58 to 72) or its Chn (73 to 87)
    // replaced, the columns kept.
    const std::string k11 = good[19];
    ASSERT_EQ(k11.substr(57, 30), "6.25           A              ");
    auto withParam = [&k11](const std::string& par) {
        return k11.substr(0, 57) + par + std::string(15 - par.size(), ' ') + k11.substr(72);
    };
    const std::string notFactor =
        " of node A::K11 is not a normalisation factor (a finite number not below 0, or ******* for a node shared by "
        "residues)";
    const std::string nameRule =
        " is not a network name: the outputs are named after its part after the last '/', a file name without blanks, "
        "other than . and .., of at most 200 bytes";
    const Edit R = Edit::Replace, I = Edit::Insert, X = Edit::Remove;

    struct Case {
        const char* name;
        int line;          // the line edited
        std::string text;  // its new text, or the text inserted after it
        Edit edit;
        int badLine;       // the line the message names
        std::string reason;
    } cases[] = {
        // The header.
        {"Imin nan", 12, "Imin nan", R, 12, "the Imin nan is not a number"},
        {"Imin hexadecimal", 12, "Imin 0x3", R, 12, "the Imin 0x3 is not a number"},
        {"no Imin line", 12, "", X, 15, "the header has no Imin line"},
        {"Imin repeated", 12, "Imin 5", I, 13, "a second Imin line (the first is line 12)"},
        {"no NAME line", 5, "", X, 15, "the header has no NAME line"},
        {"empty NAME", 5, "NAME ", R, 5, "the NAME line gives no network name"},
        {"NAME with a blank", 5, "NAME sm all", R, 5, "the NAME sm all holds a blank; a network name holds none"},
        {"NAME repeated", 5, "NAME other", I, 6, "a second NAME line (the first is line 5)"},
        {"no NODES line", 13, "", X, 15, "the header has no NODES line"},
        {"TYPE never written", 6, "TYPE XYZ", R, 6, "the TYPE XYZ is not a network type (VGR, or CNS for a consensus)"},
        {"NFR 0", 9, "NFR 0", R, 9, "the NFR 0 is not a number of frames (1 or more)"},
        {"NFR negative", 9, "NFR -4", R, 9, "the NFR -4 is not a number of frames (1 or more)"},
        {"no NFR line", 9, "", X, 15, "the header has no NFR line"},
        {"NAME key with a tab", 5, "NAME\tsmall", R, 5,
         "the NAME line separates its value by a tab; a header line is its key, one blank and the value"},
        // The outputs of a run are named after the network: NAME follows the
        // rule of -chname.
        {"NAME ..", 5, "NAME ..", R, 5, "the NAME .." + nameRule},
        {"NAME .", 5, "NAME .", R, 5, "the NAME ." + nameRule},
        {"NAME of a directory", 5, "NAME sub/..", R, 5, "the NAME sub/.." + nameRule},
        {"NAME ending in /", 5, "NAME sub/", R, 5, "the NAME sub/" + nameRule},
        {"NAME of 201 bytes", 5, "NAME " + std::string(201, 'n'), R, 5,
         "the NAME " + std::string(32, 'n') + "... (201 bytes)" + nameRule},
        // The rows.
        {"residue position", 19, d10.substr(0, 102) + "1x " + d10.substr(105), R, 19,
         "the residue position 1x of node A:P:D10 is not a residue number"},
        {"Param nan", 20, withParam("nan"), R, 20, "the Param nan" + notFactor},
        {"Param inf", 20, withParam("inf"), R, 20, "the Param inf" + notFactor},
        {"Param -5", 20, withParam("-5"), R, 20, "the Param -5" + notFactor},
        {"Param text", 20, withParam("6,25"), R, 20, "the Param 6,25" + notFactor},
        {"Chn against the node id", 20, k11.substr(0, 72) + "B" + std::string(14, ' ') + k11.substr(87), R, 20,
         "the Chn B of node A::K11 is not the chain A that its id names"},
        {"blank Chn against the node id", 20, k11.substr(0, 72) + std::string(15, ' ') + k11.substr(87), R, 20,
         "the blank Chn of node A::K11 is not the chain A that its id names"},
        {"link row with an extra field", 28, "A::K11 A:P:D10 12.5 100 100 100", R, 28,
         "a LINKS row holds Node1, Node2, Force, Freq and Cons; this one has 6 fields"},
        {"correlation listed twice", 48, "A:P:D10        A::K11         0.5            ", R, 48,
         "the correlation A:P:D10 A::K11 is listed twice (first on line 47)"},
        {"correlation listed twice, out of order", 48, "A::K11 A:P:D10 0.5", I, 49,
         "the correlation A::K11 A:P:D10 is listed twice (first on line 47)"},
        {"negative force", 28, "A::K11 A:P:D10 -2.18 100 100", R, 28, "the force -2.18 is below 0"},
        {"hexadecimal force", 28, "A::K11 A:P:D10 0x10 100 100", R, 28, "the force 0x10 is not a number"},
        {"frequency below 0", 30, "A::K11 A:P:L12 3 -1 50", R, 30, "the frequency -1 is below 0"},
        {"consensus above 100", 30, "A::K11 A:P:L12 3 66.67 100.5", R, 30, "the consensus 100.5 is above 100"},
        {"hub consensus above 100", 40, "A:P:L12 100 101", R, 40, "the consensus 101 is above 100"},
        {"hub of no MAP row", 40, "A:P:X99 100 100", R, 40,
         "the hub row names node A:P:X99, which the MAP section does not list"},
        {"unknown node", 29, "A:P:D10        A:P:X99        4.25           100            100", R, 29,
         "the link names node A:P:X99, which the MAP section does not list"},
        {"force text", 28, "A::K11         A:P:D10        abc            100            100", R, 28,
         "the force abc is not a number"},
        {"force trailing text", 28, "A::K11 A:P:D10 12.5x 100 100", R, 28, "the force 12.5x is not a number"},
        {"force nan", 28, "A::K11 A:P:D10 nan 100 100", R, 28, "the force nan is not a number"},
        {"frequency inf", 28, "A::K11 A:P:D10 12.5 inf 100", R, 28, "the frequency inf is not a number"},
        {"consensus overflow", 28, "A::K11 A:P:D10 12.5 100 1e99", R, 28, "the consensus 1e99 is not a number"},
        {"frequency above 100", 30, "A::K11 A:P:L12 3 101 50", R, 30, "the frequency 101 is above 100"},
        {"cut link row", 31, "A:P:L12        A:P:S13        7.7", R, 31,
         "a LINKS row holds Node1, Node2, Force, Freq and Cons; this one has 3 fields"},
        {"duplicate link", 30, "A:P:D10 A::K11 12.5 100 100", R, 30,
         "the link A:P:D10 A::K11 is listed twice (first on line 28)"},
        {"duplicate node", 20, good[19], I, 21,
         "node A::K11 of small.pdb is listed twice in the MAP section (first on line 20)"},
        {"NUL bytes in the map", 22, std::string(good[21].size(), '\0'), R, 22, "the line holds a NUL byte"},
        {"NUL byte in a node id", 23, "A:P:G1" + std::string(1, '\0') + good[22].substr(7), R, 23,
         "the line holds a NUL byte"},
        {"hub frequency above 100", 40, "A:P:L12 150 100", R, 40, "the frequency 150 is above 100"},
        {"hub consensus text", 40, "A:P:L12 100 -", R, 40, "the consensus - is not a number"},
        {"cut hub row", 40, "A:P:L12        100", R, 40,
         "a HUBS row holds Hub, Freq and Cons; this one has 2 fields"},
        {"correlation text", 47, "A::K11 A:P:D10 0,8125", R, 47, "the correlation 0,8125 is not a number"},
        {"correlation inf", 47, "A::K11 A:P:D10 -inf", R, 47, "the correlation -inf is not a number"},
        {"cut correlation row", 47, "A::K11 A:P:D10", R, 47,
         "a CORR row holds Node1, Node2 and Corr; this one has 2 fields"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = good;
        const auto at = lines.begin() + c.line;
        if (c.edit == Edit::Insert)
            lines.insert(at, c.text);
        else if (c.edit == Edit::Remove)
            lines.erase(at - 1);
        else
            lines[static_cast<std::size_t>(c.line - 1)] = c.text;
        ExpectEveryLoaderRefuses("net.vgr", Join(lines),
                                 "error: invalid or corrupted file: net.vgr: line " + std::to_string(c.badLine) + ": " +
                                     c.reason + "\n",
                                 c.name);
    }
}

// Damage whose refusal once named another cause: each message names what is
// wrong, and a field of megabytes is shown cut.
TEST(TextNetworkRows, RefusalsNameTheTrueCause)
{
    const std::string text = tvtest::ReadAll(kData + "/netfile/small_text.vgr");
    const std::vector<std::string> good = Lines(text);
    ASSERT_GE(good.size(), 49u);
    // The K11 row has no segment: out of its columns it has 8 words.
    const std::string k11 = good[19];
    ASSERT_EQ(k11.substr(0, 30), "A::K11         small.pdb   LYS");
    ASSERT_EQ(k11.substr(57, 15), "6.25           ");
    auto tabbed = [](const std::string& line) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != ' ') {
                out += line[i];
            } else if (i == 0 || line[i - 1] != ' ') {
                out += '\t';
            }
        }
        return out;
    };
    auto edited = [&](int line, const std::string& row) {
        std::vector<std::string> lines = good;
        lines[static_cast<std::size_t>(line - 1)] = row;
        return Join(lines);
    };
    std::string everyLineBlank, mapTabs;
    for (std::size_t i = 0; i < good.size(); ++i) {
        everyLineBlank += good[i] + " \n";
        mapTabs += (i >= 18 && i <= 24 ? tabbed(good[i]) : good[i]) + '\n';
    }
    const std::string columns = "the MAP row leaves the columns of its heading after Param ";
    const std::string words =
        ", and read by its words it has 8 fields, not the 9 of Node, PDB, Mol3, Mol1, Param, Chn, Seg, Pos and Atm";
    const std::string head = "error: invalid or corrupted file: net.vgr";

    // The binary form of the network, cut and damaged.
    std::string binary;
    {
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("small.vgr"), text);
        ASSERT_EQ(tvtest::Tarvelix({"-txt2bin", "small.vgr"}, dir.str()).status, 0);
        binary = tvtest::ReadAll(dir.file("small_bin.vgr"));
    }
    ASSERT_EQ(binary.substr(0, 5), "VGR3X");
    std::string badChecksum = binary;
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);

    struct Case {
        const char* name;
        std::string content;
        std::string message;  // standard error, without its last line end
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + text,
         head + "\nthe file begins with a byte-order mark (bytes EF BB BF) before VGR 3.0; a text network begins "
                "with the VGR 3.0 line itself"},
        {"a trailing blank on every line", everyLineBlank, head + "\nline 1: VGR 3.0 is followed by a trailing blank"},
        {"tabs between the MAP fields", mapTabs,
         head + ": line 20: the MAP row separates its fields by tabs, and it has 8 fields, not the 9 of Node, PDB, "
                "Mol3, Mol1, Param, Chn, Seg, Pos and Atm (a row with an empty field is read by the blank-padded "
                "columns of the heading)"},
        {"END MAP with a tab", edited(25, "END\tMAP"),
         head + ": line 25: the line END MAP holds a tab where its words are separated by one blank"},
        {"END HEADER with a trailing blank", edited(16, "END HEADER "),
         head + ": line 16: the line END HEADER ends in a blank"},
        {"Param -5", edited(20, k11.substr(0, 57) + "-5" + k11.substr(61)),
         head + ": line 20: " + columns + "-5 (the next field begins at column 71, not 73)" + words},
        {"Param 0", edited(20, k11.substr(0, 57) + "0" + k11.substr(61)),
         head + ": line 20: " + columns + "0 (the next field begins at column 70, not 73)" + words},
        {"a force of 10 MB", edited(28, "A::K11 A:P:D10 " + std::string(10 << 20, '7') + " 100 100"),
         head + ": line 28: the force " + std::string(32, '7') + "... (10485760 bytes) is not a number"},
        {"binary cut short", binary.substr(0, binary.size() / 2), head + "\nthe compressed data is cut short"},
        {"binary checksum", badChecksum, head + "\nthe compressed data is damaged"},
        {"binary, not compressed", "VGR3XATOM      1  N   MET A   1\n", head + "\nthe compressed data is damaged"},
        // Written by -txt2bin of an earlier build from the text network with a
        // Param of nan, which its -bin2txt wrote back out.
        {"binary with a Param of nan", tvtest::ReadAll(kData + "/netfile/damaged_param_nan.bin"),
         head + "\nthe Param nan of node A::K11 is not a normalisation factor (a finite number not below 0, or ******* "
                "for a node shared by residues) (structure small.pdb)"},
    };
    for (const Case& c : cases) ExpectEveryLoaderRefuses("net.vgr", c.content, c.message + "\n", c.name);
}

// What the writers do make stays loadable: a link of a label with itself (two
// residues that share a label and touch), a correlation above 1 (correlations
// of residues that share a label are summed), a negative correlation, a
// frequency of exactly 100, a Param of 0 (a molecule whose code has no factor
// and that touches nothing) and the asterisks of a shared node, and a network
// of no nodes, whose Imin is negative.
TEST(TextNetworkRows, RowsTheWritersMakeStillLoad)
{
    std::vector<std::string> lines = Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(lines.size(), 49u);
    lines[33] = "A:P:G14        A:P:G14        5              100            100            ";
    lines[46] = "A::K11         A:P:D10        1.625          ";
    ASSERT_EQ(lines[19].substr(57, 15), "6.25           ");
    ASSERT_EQ(lines[23].substr(57, 15), "6.25           ");
    lines[19].replace(57, 15, "0              ");
    lines[23].replace(57, 15, "*******        ");
    tvtest::TempDir dir;
    tvtest::WriteAll(dir.file("odd.vgr"), Join(lines));
    tvtest::WriteAll(dir.file("none.vgr"),
                     "VGR 3.0\nBEG HEADER\nNAME none\nNFR 1\nImin -1\nNODES 0\nPDBs none.pdb\nEND HEADER\n"
                     "BEG MAP\nEND MAP\n"
                     "BEG LINKS\nEND LINKS\nBEG HUBS\nEND HUBS\nBEG CORR\nEND CORR\nBEG TRJSTATS\nEND TRJSTATS\n");
    for (const char* file : {"odd.vgr", "none.vgr"}) {
        const auto info = tvtest::Tarvelix({"-vgrinfo", file}, dir.str());
        EXPECT_EQ(info.status, 0) << file << ": " << info.err;
        const auto txt = tvtest::Tarvelix({"-bin2txt", file}, dir.str());
        EXPECT_EQ(txt.status, 0) << file << ": " << txt.err;
    }
    const std::string back = tvtest::ReadAll(dir.file("small_txt.vgr"));
    EXPECT_NE(back.find("\nA:P:G14        A:P:G14        5              100            100            \n"),
              std::string::npos);
    EXPECT_NE(back.find("\nA::K11         A:P:D10        1.625          \n"), std::string::npos);
    EXPECT_NE(back.find("\n" + lines[19] + "\n"), std::string::npos);
    EXPECT_NE(back.find("\n" + lines[23] + "\n"), std::string::npos);
}

// Earlier builds wrote the correlations of every residue of the elastic
// network, also of residues that are no nodes: every loader leaves those
// pairs out with one warning, and what it writes holds the others only.
TEST(TextNetworkRows, CorrelationsOfResiduesThatAreNoNodesAreLeftOut)
{
    std::vector<std::string> lines = Lines(tvtest::ReadAll(kData + "/netfile/small_text.vgr"));
    ASSERT_GE(lines.size(), 49u);
    ASSERT_EQ(lines[47], "A:P:?501       A:P:L12        -0.333333      ");
    lines.insert(lines.begin() + 47, "A::K11         A:P:X99        0.5            ");
    lines.insert(lines.begin() + 49, "A:P:L12        A:P:X98        0.25           ");
    const std::string warning =
        "warning: 2 correlation pairs of old.vgr name residues that are not nodes of the network; they are left out\n";
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-vgrinfo", "old.vgr"}, {"-bin2txt", "old.vgr"}, {"-txt2bin", "old.vgr"}, {"-psg", "old.vgr"},
             {"-paths", "old.vgr"}}) {
        tvtest::TempDir dir;
        tvtest::WriteAll(dir.file("old.vgr"), Join(lines));
        const auto r = tvtest::Tarvelix(words, dir.str());
        EXPECT_EQ(r.status, 0) << words[0] << ": " << r.err;
        EXPECT_EQ(r.err, warning) << words[0];
        if (words[0] == "-vgrinfo") {
            EXPECT_NE(r.out.find("\nCorrs             2\n"), std::string::npos) << r.out;
        }
        if (words[0] != "-bin2txt") continue;
        const std::string back = tvtest::ReadAll(dir.file("small_txt.vgr"));
        EXPECT_EQ(back.find("X99"), std::string::npos);
        EXPECT_EQ(back.find("X98"), std::string::npos);
        const auto again = tvtest::Tarvelix({"-vgrinfo", "small_txt.vgr"}, dir.str());
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
    }
}

// Every network file of the tests (those of an earlier build among them) and
// networks freshly written by the program (single structures in both forms, a
// trajectory, a consensus) load and come back byte for byte: text -> text,
// and text -> binary -> text; what the program wrote loads without a word.
// Three tests, one for each group, that run side by side.
TEST(TextNetworkRows, EveryNetworkFileOfTheTestsLoadsBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    for (const auto& e : fs::recursive_directory_iterator(kData)) {
        if (e.path().extension() != ".vgr") continue;
        const std::string name = "data_" + std::to_string(networks.size()) + ".vgr";
        fs::copy_file(e.path(), dir.file(name));
        networks.push_back(name);
    }
    ASSERT_GE(networks.size(), 6u);
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks);
}

// The network of 1a8o in the given form (-fmt), calc_<fmt>.vgr in dir.
static void CalcInForm(const tvtest::TempDir& dir, const std::string& fmt)
{
    if (!fs::exists(dir.file("1a8o.pdb"))) fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    const auto r = tvtest::Tarvelix({"-fmt", fmt, "-calc", "-pdb", "1a8o.pdb", "-name", "calc_" + fmt}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(TextNetworkRows, EveryNetworkTheProgramWritesLoadsBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    for (const char* fmt : {"txt", "bin"}) {
        ASSERT_NO_FATAL_FAILURE(CalcInForm(dir, fmt));
        networks.push_back(std::string("calc_") + fmt + ".vgr");
    }
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks);
}

TEST(TextNetworkRows, TheTrajectoryNetworkAndAConsensusTheProgramWritesLoadBackUnchanged)
{
    tvtest::TempDir dir;
    std::vector<std::string> networks;
    fs::copy_file(kData + "/trajectory/adk_open.pdb", dir.file("adk_open.pdb"));
    fs::copy_file(kData + "/trajectory/adk_dims.dcd", dir.file("adk_dims.dcd"));
    {
        const auto r = tvtest::Tarvelix({"-calc", "-pdb", "adk_open.pdb", "-trj", "adk_dims.dcd", "-name", "trj"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back("trj.vgr");
    }
    ASSERT_NO_FATAL_FAILURE(CalcInForm(dir, "bin"));
    {
        const auto r = tvtest::Tarvelix({"-fmt", "txt", "-cons", "-vgr", "calc_bin.vgr", "-vgr", "trj.vgr", "-name",
                                         "cns"},
                                        dir.str());
        ASSERT_EQ(r.status, 0) << r.err;
        networks.push_back("cns.vgr");
    }
    tvtest::ExpectNetworksLoadBackUnchanged(dir, networks);
}

// A network names only its nodes in its correlation rows: pairs of a
// correlation file that name other residues are left out, with a warning,
// and the network written loads.
TEST(TextNetworkRows, CorrelationsOfOtherResiduesAreNotWritten)
{
    tvtest::TempDir dir;
    fs::copy_file(kData + "/1a8o.pdb", dir.file("1a8o.pdb"));
    tvtest::WriteAll(dir.file("pairs.txt"),
                     "1 2 A::?1000 A::?1001 0.5\n1 3 A::?1000 Z::X9 0.7\n3 4 Q::Q1 Z::X9 0.2\n");
    const auto r = tvtest::Tarvelix(
        {"-fmt", "txt", "-calc", "-pdb", "1a8o.pdb", "-corrfile", "pairs.txt", "-name", "cf"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "warning: 2 correlation pairs of pairs.txt name residues that are not nodes of the network; they "
                     "are left out\n");
    const std::string text = tvtest::ReadAll(dir.file("cf.vgr"));
    const std::size_t corr = text.find("BEG CORR\n");
    ASSERT_NE(corr, std::string::npos);
    EXPECT_EQ(text.substr(corr, text.find("END CORR\n") - corr),
              "BEG CORR\n#Node1         Node2          Corr           \n"
              "A::?1000       A::?1001       0.5            \n");
    EXPECT_EQ(tvtest::Tarvelix({"-vgrinfo", "cf.vgr"}, dir.str()).status, 0);
}
