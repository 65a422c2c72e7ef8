// Damage to the rows and header lines of the small text network of the
// tests, each with the one line a loader refuses it with. The loader's tests
// go through every case in-process; the end-to-end tests start each command
// that loads a network on a few of them.
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/outputs.h"

namespace tvtest {

// One test case as data: the bytes of a damaged network file and the exact refusal expected for
// it. The two makers below build these from the same undamaged text network. MakeDamagedRows edits
// one line per case and composes the message from a line number and a reason. MakeMisreadNetworks
// also changes whole files and the binary form, and spells out its messages itself.
struct DamagedNetwork {
    // A label for test output, not a key across the two lists: "Param -5" stands in both, with
    // different contents and different messages.
    std::string name;
    std::string content;  // the whole file
    // Compared as a whole, so it may hold a line break: several cases of MakeMisreadNetworks put
    // the reason on a second line, while those of MakeDamagedRows go on with ": line N: " on the
    // first.
    std::string message;  // standard error of a command that loads it as net.vgr, without its line end
};

// How a case edits the file: line `line` (counted from 1) is replaced, a copy
// of it (or the text) is inserted after it, it is taken out, or the file ends
// with the text in its place, without a line end.
enum class RowEdit { Replace, Insert, Remove, EndWith };

// The last line gets a line end like the others, and an empty vector gives an empty text.
// MakeDamagedRows relies on this for EndWith: it joins the lines before the cut and appends a text
// that must stay without a line end.
inline std::string JoinLines(const std::vector<std::string>& lines)
{
    // Lines are joined byte for byte, so a NUL byte inside one reaches the content unchanged.
    std::string text;
    for (const auto& l : lines) text += l + '\n';
    return text;
}

// One damage per row or header line; fails the calling test when the
// network of the tests is not the one the cases were written for.
inline void MakeDamagedRows(std::vector<DamagedNetwork>& out)
{
    const std::vector<std::string> good = Lines(ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr"));
    // Must come before the lines are indexed: the checks read up to good[64], and a shorter file
    // would be read past its end.
    ASSERT_GE(good.size(), 65u);
    // These checks pin the lines that the cases edit by number or quote in their reasons. A line
    // added to or taken from the data file would shift the numbers in the table, and a check here
    // then fails instead of many messages that no longer match.
    ASSERT_EQ(good[4], "NAME small");
    ASSERT_EQ(good[11], "Imin 3");
    ASSERT_EQ(good[15], "END HEADER");
    ASSERT_EQ(good[27], "A::K11         A:P:D10        12.5           100            100            ");
    ASSERT_EQ(good[46], "A::K11         A:P:D10        0.8125         ");
    ASSERT_EQ(good[62].substr(0, 15), "PAIR           ");
    ASSERT_EQ(good[63].substr(0, 15), "PAIR           ");
    ASSERT_EQ(good[64], "END TRJSTATS");
    ASSERT_EQ(good[50], "SAMPLING 2");
    ASSERT_EQ(good[52].substr(0, 24), "LIGSTAT        A:P:?501 ");
    ASSERT_EQ(good[53].substr(0, 24), "LIGSTAT        A:P:?501 ");
    // Compared with its padding because cases cut these rows by character count. The type takes 15
    // characters, the statistic 25 and each number 15, so the first 70 characters of this row hold
    // four fields (15 + 25 + 15 + 15) and lack the Step.
    ASSERT_EQ(good[56], "RANGE          Links                    0              12             1              ");
    ASSERT_EQ(good[59], "SINGLE         Links                    5              40             ");
    ASSERT_EQ(good[60], "SINGLE         Links                    6              60             ");
    ASSERT_EQ(good[62], "PAIR           Links                    A:P:?501Links            5              2              40             ");
    ASSERT_EQ(good[63], "PAIR           Links                    A:P:?501Links            6              2              60             ");
    const std::string d10 = good[18];
    ASSERT_EQ(d10.substr(0, 7), "A:P:D10");
    // The position field starts at offset 102. The case swaps exactly these three characters for
    // "1x ", so the later columns stay where they were. The check also proves the row has at least
    // 105 characters, without which substr(105) could throw.
    ASSERT_EQ(d10.substr(102, 3), "10 ");
    // The K11 row with its Param (columns 58 to 72) or its Chn (73 to 87)
    // replaced, the columns kept.
    const std::string k11 = good[19];
    // Two fields of 15 characters: the Param at offsets 57 to 71 and the Chn at 72 to 86. The cut
    // cases follow from this: 87 characters end after the Chn, 102 after the Seg and 117 after the
    // Pos.
    ASSERT_EQ(k11.substr(57, 30), "6.25           A              ");
    // Pads the new Param to its 15 characters, so the Chn still starts at offset 72 and the loader
    // has only the value to object to: "nan" gets 12 blanks. `par` must have at most 15
    // characters, since the subtraction is unsigned and would wrap to a huge count.
    auto withParam = [&k11](const std::string& par) {
        return k11.substr(0, 57) + par + std::string(15 - par.size(), ' ') + k11.substr(72);
    };
    // The shared end of the Param reasons. It starts with a blank because each case puts the
    // damaged value directly before it.
    const std::string notFactor =
        " of node A::K11 is not a normalisation factor (a finite number not below 0, or ******* for a node shared by "
        "residues)";
    // The shared end of the reasons for a refused NAME. The case with a name of 201 bytes is one
    // above the limit quoted here, and its reason shows only the first 32 bytes and the length.
    const std::string nameRule =
        " is not a network name: the outputs are named after its part after the last '/', a file name without blanks, "
        "other than . and .., of at most 200 bytes";
    // One-letter forms of the edits, to keep each row of the table short; X stands for Remove and
    // E for EndWith.
    const RowEdit R = RowEdit::Replace, I = RowEdit::Insert, X = RowEdit::Remove, E = RowEdit::EndWith;
    // Rows of the pairs K11 and D10, and K11 and L12 (links or correlations),
    // their fields one blank apart.
    auto k11d10 = [](const std::string& fields) { return "A::K11 A:P:D10 " + fields; };
    auto k11l12 = [](const std::string& fields) { return "A::K11 A:P:L12 " + fields; };
    // Expected wherever in a MAP row the file stops, even after a complete field. The same 87
    // characters of the K11 row followed by the rest of the file are instead refused for the
    // missing Seg, Pos and Atm.
    const std::string mapCut = "the file ends before the END MAP line that closes the MAP section: the file is cut short";

    // One edit of the undamaged file and the refusal it must cause. The type is local because the
    // loop below turns each row of the table into a DamagedNetwork.
    struct Case {
        const char* name;
        // Counted from 1 in the undamaged file, and it must name a line that exists there: the
        // loop uses it unchecked to index and to move an iterator.
        int line;          // the line edited
        // A std::string and not a literal pointer, because some texts hold NUL bytes, at which a C
        // string would end. It is not used for Remove.
        std::string text;  // its new text, or the text inserted after it
        RowEdit edit;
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
        {"link row with an extra field", 28, k11d10("12.5 100 100 100"), R, 28,
         "a LINKS row holds Node1, Node2, Force, Freq and Cons; this one has 6 fields"},
        {"correlation listed twice", 48, "A:P:D10        A::K11         0.5            ", R, 48,
         "the correlation A:P:D10 A::K11 is listed twice (first on line 47)"},
        {"correlation listed twice, out of order", 48, k11d10("0.5"), I, 49,
         "the correlation A::K11 A:P:D10 is listed twice (first on line 47)"},
        {"negative force", 28, k11d10("-2.18 100 100"), R, 28, "the force -2.18 is below 0"},
        {"hexadecimal force", 28, k11d10("0x10 100 100"), R, 28, "the force 0x10 is not a number"},
        {"frequency below 0", 30, k11l12("3 -1 50"), R, 30, "the frequency -1 is below 0"},
        {"consensus above 100", 30, k11l12("3 66.67 100.5"), R, 30, "the consensus 100.5 is above 100"},
        {"hub consensus above 100", 40, "A:P:L12 100 101", R, 40, "the consensus 101 is above 100"},
        {"hub of no MAP row", 40, "A:P:X99 100 100", R, 40,
         "the hub row names node A:P:X99, which the MAP section does not list"},
        {"unknown node", 29, "A:P:D10        A:P:X99        4.25           100            100", R, 29,
         "the link names node A:P:X99, which the MAP section does not list"},
        {"force text", 28, "A::K11         A:P:D10        abc            100            100", R, 28,
         "the force abc is not a number"},
        {"force trailing text", 28, k11d10("12.5x 100 100"), R, 28, "the force 12.5x is not a number"},
        {"force nan", 28, k11d10("nan 100 100"), R, 28, "the force nan is not a number"},
        {"frequency inf", 28, k11d10("12.5 inf 100"), R, 28, "the frequency inf is not a number"},
        {"consensus overflow", 28, k11d10("12.5 100 1e99"), R, 28, "the consensus 1e99 is not a number"},
        {"frequency above 100", 30, k11l12("3 101 50"), R, 30, "the frequency 101 is above 100"},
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
        {"correlation text", 47, k11d10("0,8125"), R, 47, "the correlation 0,8125 is not a number"},
        {"correlation inf", 47, k11d10("-inf"), R, 47, "the correlation -inf is not a number"},
        {"cut correlation row", 47, "A::K11 A:P:D10", R, 47,
         "a CORR row holds Node1, Node2 and Corr; this one has 2 fields"},
        // MAP rows that stop before the columns of their last fields; the
        // writers pad every field, and only the last may end at its text.
        {"MAP row cut after its Chn", 20, k11.substr(0, 87), R, 20,
         "the MAP row of node A::K11 ends after its Chn, without its Seg, Pos and Atm"},
        {"MAP row cut after the text of its Chn", 20, k11.substr(0, 73), R, 20,
         "the MAP row of node A::K11 ends after its Chn, without its Seg, Pos and Atm"},
        {"MAP row cut after its blank Seg", 20, k11.substr(0, 102), R, 20,
         "the MAP row of node A::K11 ends after its Seg, without its Pos and Atm"},
        {"MAP row cut after its Pos", 20, k11.substr(0, 117), R, 20,
         "the MAP row of node A::K11 ends after its Pos, without its Atm"},
        {"MAP row of its node id alone", 20, "A::K11", R, 20,
         "the MAP row of node A::K11 ends after its Node, without its PDB, Mol3, Mol1, Param, Chn, Seg, Pos and Atm"},
        {"last MAP row cut after its Chn", 24, good[23].substr(0, 87), R, 24,
         "the MAP row of node " + good[23].substr(0, good[23].find(' ')) +
             " ends after its Chn, without its Seg, Pos and Atm"},
        // A file cut inside a MAP row is a file cut short, wherever the cut.
        {"file cut inside a Param", 20, k11.substr(0, 60), E, 20, mapCut},
        {"file cut after a Chn", 20, k11.substr(0, 87), E, 20, mapCut},
        {"file cut inside a node id", 21, good[20].substr(0, 3), E, 21, mapCut},
        {"file cut inside an Atm", 20, k11.substr(0, 118), E, 20, mapCut},
        // The rows of the statistics' joint tables, which a command that does
        // not read them passes over.
        {"NUL byte in a PAIR row", 63, good[62].substr(0, 20) + std::string(1, '\0') + good[62].substr(21), R, 63,
         "the line holds a NUL byte"},
        {"END TRJSTATS with a trailing blank", 65, "END TRJSTATS ", R, 65, "the line END TRJSTATS ends in a blank"},
        {"file cut inside a PAIR row", 64, good[63].substr(0, 30), E, 64,
         "the file ends before the END TRJSTATS line that closes the TRJSTATS section: the file is cut short"},
        // The rows of the statistics: numbers, fields, and the order the
        // writers write them in (SAMPLING, then LIGSTAT, RANGE, SINGLE and
        // PAIR rows, each kind ascending).
        {"PAIR count not a number", 63, "PAIR Links A:P:?501Links 5 2 x", R, 63, "the PAIR Pcn x is not a number"},
        {"PAIR value not a number", 64, "PAIR Links A:P:?501Links 6 two 60", R, 64,
         "the PAIR Value2 two is not a number"},
        {"PAIR count above 100", 64, "PAIR Links A:P:?501Links 6 2 160", R, 64, "the PAIR Pcn 160 is above 100"},
        {"RANGE value zz", 57, "RANGE Links 0 zz 1", R, 57, "the RANGE Max zz is not a number"},
        {"RANGE step nan", 57, "RANGE Links 0 12 nan", R, 57, "the RANGE Step nan is not a number"},
        // A range as the writers write it: its Min not above its Max, and a
        // Step above 0.
        {"RANGE Min above Max", 57, "RANGE Links 13 12 1", R, 57, "the RANGE Min 13 is above its Max 12"},
        {"RANGE Step 0", 57, "RANGE Links 0 12 0", R, 57, "the RANGE Step 0 is not above 0"},
        {"RANGE Step below 0", 57, "RANGE Links 0 12 -0.5", R, 57, "the RANGE Step -0.5 is not above 0"},
        {"SINGLE value text", 60, "SINGLE Links 5x 40", R, 60, "the SINGLE Value 5x is not a number"},
        {"SINGLE count below 0", 61, "SINGLE Links 6 -60", R, 61, "the SINGLE Pcn -60 is below 0"},
        {"SAMPLING text", 51, "SAMPLING x", R, 51, "the SAMPLING x is not a whole number"},
        {"PAIR row cut short", 63, "PAIR Links A:P:?501Links 5", R, 63,
         "a PAIR row holds its type, Stat1, Stat2, Value1, Value2 and Pcn; this one has 4 fields"},
        {"RANGE row cut short", 56, "RANGE          A:P:?501Links", R, 56,
         "a RANGE row holds its type, Stat, Min, Max and Step; this one has 2 fields"},
        {"LIGSTAT row cut short", 53, "LIGSTAT        A:P:?501", R, 53,
         "a LIGSTAT row holds its type, Lig and Stat; this one has 2 fields"},
        {"PAIR row without its last field", 64, good[63].substr(0, 95), R, 64,
         "a PAIR row holds its type, Stat1, Stat2, Value1, Value2 and Pcn; this one has 5 fields"},
        {"SINGLE row without its last field", 61, good[60].substr(0, 55), R, 61,
         "a SINGLE row holds its type, Stat, Value and Pcn; this one has 3 fields"},
        {"RANGE row without its last field", 57, good[56].substr(0, 70), R, 57,
         "a RANGE row holds its type, Stat, Min, Max and Step; this one has 4 fields"},
        {"PAIR row with an extra field", 63, good[62] + "1", R, 63,
         "a PAIR row holds its type, Stat1, Stat2, Value1, Value2 and Pcn; this one has 7 fields"},
        {"PAIR row repeated", 63, good[62], I, 64,
         "the PAIR row Links A:P:?501Links 5 2 is listed twice (first on line 63)"},
        {"SINGLE row repeated", 60, good[59], I, 61, "the SINGLE row Links 5 is listed twice (first on line 60)"},
        {"RANGE row repeated", 57, good[56], I, 58, "the RANGE row Links is listed twice (first on line 57)"},
        {"LIGSTAT row repeated", 54, good[52], I, 55,
         "the LIGSTAT row A:P:?501 A:P:?501Links is listed twice (first on line 53)"},
        {"SAMPLING repeated", 51, "SAMPLING 2", I, 52, "a second SAMPLING line (the first is line 51)"},
        {"PAIR rows out of order", 64, good[62], I, 65,
         "the PAIR row Links A:P:?501Links 5 2 is out of order: it follows the row Links A:P:?501Links 6 2 of line "
         "64, and the PAIR rows come in ascending order"},
        {"SINGLE rows out of order", 61, good[59], I, 62,
         "the SINGLE row Links 5 is out of order: it follows the row Links 6 of line 61, and the SINGLE rows come in "
         "ascending order"},
        {"RANGE rows out of order", 57, "RANGE A:P:?401Links 0 3 1", R, 57,
         "the RANGE row A:P:?401Links is out of order: it follows the row A:P:?501Links of line 56, and the RANGE "
         "rows come in ascending order"},
        {"LIGSTAT ligands out of order", 54, "LIGSTAT A:P:?401 A:P:?401Links", I, 55,
         "the LIGSTAT row A:P:?401 A:P:?401Links is out of order: it follows the row A:P:?501 A:P:?501Hubs of line "
         "54, and the LIGSTAT rows come in ascending order"},
        {"RANGE row after the SINGLE rows", 61, good[56], I, 62,
         "the RANGE row Links is out of order: it follows the SINGLE row of line 61, and the rows of the statistics "
         "come as SAMPLING, LIGSTAT, RANGE, SINGLE, then PAIR"},
        {"row of no kind", 61, "PAIRS Links Links 1 1 1", I, 62,
         "the TRJSTATS row of type PAIRS is none of SAMPLING, LIGSTAT, RANGE, SINGLE and PAIR"},
    };
    // Damages do not add up: each case starts from a new copy of the undamaged lines, so the order
    // of the table has no effect on the contents.
    for (const Case& c : cases) {
        std::vector<std::string> lines = good;
        const auto at = lines.begin() + c.line;
        std::string content;
        if (c.edit == RowEdit::EndWith) {
            lines.erase(at - 1, lines.end());
            content = JoinLines(lines) + c.text;
        } else {
            // Insert and Remove change the number of the lines below the edit, Replace does not;
            // `badLine` and the numbers quoted in `reason` have to allow for that.
            if (c.edit == RowEdit::Insert)
                lines.insert(at, c.text);
            else if (c.edit == RowEdit::Remove)
                lines.erase(at - 1);
            else
                lines[static_cast<std::size_t>(c.line - 1)] = c.text;
            // The content ends with a line end here, so these cases differ from the undamaged file
            // in the edited line alone and are not taken for a file cut short.
            content = JoinLines(lines);
        }
        out.push_back({c.name, content,
                       "error: invalid or corrupted file: net.vgr: line " + std::to_string(c.badLine) + ": " +
                           c.reason});
    }
}

// Damage whose refusal once named another cause: each message names what is
// wrong, and a field of megabytes is shown cut. `binary` is the binary form
// of the small text network, as -txt2bin writes it.
inline void MakeMisreadNetworks(std::vector<DamagedNetwork>& out, const std::string& binary)
{
    // Kept whole beside its lines, because the byte-order mark case puts three bytes before the
    // file and must leave the rest exactly as it is.
    const std::string text = ReadAll(std::string(TV_TEST_DATA) + "/netfile/small_text.vgr");
    const std::vector<std::string> good = Lines(text);
    ASSERT_GE(good.size(), 49u);
    // The K11 row has no segment: out of its columns it has 8 words.
    const std::string k11 = good[19];
    // These two checks pin the columns the Param cases depend on: the value starts at offset 57,
    // and "6.25" takes the four characters up to offset 61.
    ASSERT_EQ(k11.substr(0, 30), "A::K11         small.pdb   LYS");
    ASSERT_EQ(k11.substr(57, 15), "6.25           ");
    // Turns each run of blanks into one tab, so "A::K11         small.pdb" becomes
    // "A::K11\tsmall.pdb". An empty column vanishes in the run around it, which is why the K11
    // row, with no segment, is left with 8 fields where the loader wants 9.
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
    // Replaces one line, counted from 1, in a copy of the undamaged file. The others keep their
    // numbers, so the message names the same line as the call.
    auto edited = [&](int line, const std::string& row) {
        std::vector<std::string> lines = good;
        lines[static_cast<std::size_t>(line - 1)] = row;
        return JoinLines(lines);
    };
    std::string everyLineBlank, mapTabs;
    for (std::size_t i = 0; i < good.size(); ++i) {
        everyLineBlank += good[i] + " \n";
        mapTabs += (i >= 18 && i <= 24 ? tabbed(good[i]) : good[i]) + '\n';
    }
    // The Param cases put the shown value and the column of the next field between this text and
    // `words`. Unlike withParam above, they do not pad: "-5" is two characters shorter than
    // "6.25", so the Chn moves from column 73 to 71, and "0" moves it to 70.
    const std::string columns = "the MAP row leaves the columns of its heading after Param ";
    const std::string words =
        ", and read by its words it has 8 fields, not the 9 of Node, PDB, Mol3, Mol1, Param, Chn, Seg, Pos and Atm";
    // Ends without a separator, because the cases go on in two ways: ": line N: " for damage to a
    // row, or a line break and a reason of its own.
    const std::string head = "error: invalid or corrupted file: net.vgr";

    // The binary form of the network, cut and damaged.
    ASSERT_EQ(binary.substr(0, 5), "VGR3X");
    // A copy of full length, so that the case tells damaged data from data cut short, which the
    // half-length case covers with another message.
    std::string badChecksum = binary;
    // Flipping the lowest bit always gives a different byte, whatever the last one was. The check
    // of the five leading characters has already shown that the string is not empty, which back()
    // requires.
    badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);

    // The messages are written in full because their forms differ. The long force has 10 << 20 =
    // 10485760 digits, of which the refusal shows 32 and the length, so the message stays short.
    // The case "binary, not compressed" keeps the leading VGR3X and follows it with plain text, so
    // it is the data after the mark that is refused.
    const DamagedNetwork cases[] = {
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
        {"binary with a Param of nan", ReadAll(std::string(TV_TEST_DATA) + "/netfile/damaged_param_nan.bin"),
         head + "\nthe Param nan of node A::K11 is not a normalisation factor (a finite number not below 0, or ******* "
                "for a node shared by residues) (structure small.pdb)"},
    };
    // Replaces what `out` held, whereas MakeDamagedRows appends. To gather both lists in one
    // vector, call this function first; the other way round the row cases are lost.
    out.assign(std::begin(cases), std::end(cases));
}

}  // namespace tvtest
