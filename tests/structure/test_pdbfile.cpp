// The structure reader: the first model of a PDB file, continued residue
// numbers and the residues that become one node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "util/error.h"
#include "structure/pdbfile.h"
#include "support/files.h"

namespace {

using V = std::vector<std::string>;

// What the structure reader hands out of `text`: the lines of the atom
// records read, and its report.
struct Reading {
    V lines;
    std::vector<std::int64_t> numbers;  // their line numbers
    V residues;                          // their residue numbers as read
    PdbReadReport report;
};

Reading Read(const std::string& text)
{
    Reading r;
    r.report = ReadPdbAtoms(text, "s.pdb", PdbRecordCheck::Refuse, [&r](const PdbAtom& atom) {
        r.lines.emplace_back(atom.sLine);
        r.numbers.push_back(atom.iLine);
        r.residues.push_back(atom.rec.sResNum);
    });
    return r;
}

std::string Text(const V& lines)
{
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The lines of a text, each with its line end.
V LinesOf(const std::string& text)
{
    V lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size() - 1) + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

const std::string kA = "ATOM      1  CA  ALA A   1       1.000   1.000   1.000";
const std::string kB = "ATOM      1  CA  ALA A   1       2.000   2.000   2.000";
const std::string kW = "HETATM    2  O   HOH W   1       3.000   3.000   3.000";

// An atom record of 80 columns with the given residue fields.
std::string Atom(const std::string& name, const std::string& resName, char chain, const std::string& number,
                 const std::string& segment = "", char insertion = ' ', char altLoc = ' ')
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "ATOM      1 %-4s%c%-3s %c%4s%c   %8s%8s%8s  1.00  0.00      %-4s    ",
                  name.c_str(), altLoc, resName.c_str(), chain, number.c_str(), insertion, "1.000", "2.000", "3.000",
                  segment.c_str());
    return buf;
}

}  // namespace

// Which lines are atom records: every reader of a structure takes exactly
// those the structure reader hands out.
TEST(PdbReader, WhatCountsAsAnAtomRecord)
{
    struct Case {
        const char* line;
        bool atom;
    };
    const Case cases[] = {
        {"ATOM      1  N   ALA A   1       1.000   1.000   1.000", true},
        {"HETATM    1  O   HOH W   1       1.000   1.000   1.000", true},
        {"ATOM 1 N", false},  // one blank after ATOM
        {"atom      1  N   ALA", false},
        {"Hetatm    1", false},
        {"HETATM", false},  // exactly 6 characters
        {"ATOM  ", false},
        {"ATOM  1", true},  // 7 characters suffice
        {"REMARK   1", false},
        {"TER       1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPdbAtomRecordLine(c.line), c.atom) << c.line;
        const PdbReadReport report = ReadPdbAtoms(std::string(c.line) + "\n", "s.pdb", PdbRecordCheck::None, {});
        EXPECT_EQ(report.iAtoms, c.atom ? 1 : 0) << c.line;
    }
}

// The model rule: the first model, the atom records outside every MODEL
// block, nothing of a later model.
TEST(PdbReader, FirstModelAndTheRecordsOutsideTheModels)
{
    struct Case {
        const char* what;
        V lines;
        V read;  // the atom records read
        V text;  // the lines PdbFirstModelText keeps
        std::int64_t models, outside;
    } cases[] = {
        {"no MODEL record: every line", {"HEADER x", kA, kW, "TER", "END"}, {kA, kW}, {"HEADER x", kA, kW, "TER", "END"},
         0, 0},
        {"one model", {"MODEL        1", kA, "ENDMDL", "END"}, {kA}, {"MODEL        1", kA, "ENDMDL", "END"}, 1, 0},
        {"two models: the header, the first and the lines after the last",
         {"HEADER x", "MODEL        1", kA, "TER", "ENDMDL", "MODEL        2", kB, "TER", "ENDMDL", "CONECT    1    2",
          "END"},
         {kA},
         {"HEADER x", "MODEL        1", kA, "TER", "ENDMDL", "CONECT    1    2", "END"},
         2, 0},
        {"models without ENDMDL", {"MODEL 1", kA, "MODEL 2", kB, "MODEL 3", kB}, {kA}, {"MODEL 1", kA}, 3, 0},
        {"atom records after the first model, outside the later ones, are read with it",
         {"MODEL        1", kA, "ENDMDL", kW, "MODEL        2", kB, "ENDMDL", kW},
         {kA, kW, kW},
         {"MODEL        1", kA, "ENDMDL", kW, kW},
         2, 2},
        {"the only model holds the first residue; the others follow it",
         {"MODEL        1", kA, "ENDMDL", kB, kW, "END"}, {kA, kB, kW}, {"MODEL        1", kA, "ENDMDL", kB, kW, "END"},
         1, 2},
        {"atom records before the first model", {kW, "MODEL 1", kA, "ENDMDL"}, {kW, kA}, {kW, "MODEL 1", kA, "ENDMDL"},
         1, 1},
        {"bare MODEL and carriage returns", {"MODEL\r", kA + "\r", "ENDMDL\r", "MODEL\r", kB + "\r", "ENDMDL\r"}, {kA},
         {"MODEL\r", kA + "\r", "ENDMDL\r"}, 2, 0},
        {"MODELS or a stray ENDMDL are no model lines", {"MODELS", kA, "ENDMDL", kW}, {kA, kW},
         {"MODELS", kA, "ENDMDL", kW}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = Read(Text(c.lines));
        EXPECT_EQ(r.lines, c.read);
        EXPECT_EQ(r.report.iModels, c.models);
        EXPECT_EQ(r.report.iOutside, c.outside);
        EXPECT_EQ(PdbFirstModelText(Text(c.lines)), Text(c.text));
    }
}

TEST(PdbReader, FirstModelTextKeepsTheBytesOfWhatItTakes)
{
    const std::string plain = "HEADER x\r\n" + kA + "\n" + kW;  // no final line end
    EXPECT_EQ(PdbFirstModelText(plain), plain);
    const std::string one = "MODEL 1\n" + kA + "\nENDMDL\nEND";
    EXPECT_EQ(PdbFirstModelText(one), one);
    EXPECT_EQ(PdbFirstModelText("H\nMODEL 1\n" + kA + "\nENDMDL\nMODEL 2\n" + kB + "\nENDMDL\nEND"),
              "H\nMODEL 1\n" + kA + "\nENDMDL\nEND");
    EXPECT_EQ(PdbFirstModelText(""), "");
    // The line numbers are those of the file, later models counted.
    EXPECT_EQ(Read("MODEL 1\n" + kA + "\nENDMDL\nMODEL 2\n" + kB + "\nENDMDL\n" + kW + "\n").numbers,
              (std::vector<std::int64_t>{2, 7}));
}

TEST(PdbReader, Notes)
{
    const auto notes = [](const std::string& text) { return Read(text).report.Notes("dir/x.pdb"); };
    EXPECT_EQ(notes(kA + "\n"), V{});
    EXPECT_EQ(notes("MODEL 1\n" + kA + "\nENDMDL\n"), V{});
    EXPECT_EQ(notes("MODEL 1\n" + kA + "\nENDMDL\nMODEL 2\n" + kA + "\nENDMDL\nMODEL 3\nENDMDL\n"),
              V{"note: dir/x.pdb holds 3 models; the first is used"});
    EXPECT_EQ(notes("MODEL 1\n" + kA + "\nENDMDL\n" + kB + "\n" + kW + "\n"),
              V{"note: dir/x.pdb holds 2 atom records outside its MODEL blocks; they are read with the first model"});
    EXPECT_EQ(notes(Atom("O", "HOH", 'W', "1") + "\n" + Atom("O", "HOH", 'W', "9999") + "\n" +
                    Atom("O", "HOH", 'W', "0") + "\n" + Atom("O", "HOH", 'W', "1") + "\n"),
              V{"note: dir/x.pdb numbers its residues from 0 or 1 again after 9999; 2 residues are read with the "
                "numbers continued (10000, 10001, ...)"});
    // Numbers that start again without meeting those read before are no fold.
    EXPECT_EQ(notes(Atom("O", "HOH", 'W', "9999") + "\n" + Atom("O", "HOH", 'W', "0") + "\n" +
                    Atom("O", "HOH", 'W', "1") + "\n"),
              V{});
}

// Residue numbers that fold after 9999 inside a chain go on counting: where
// the numbers from 0 or 1 on meet a number read before in the chain. A
// restart that meets none keeps its numbers. The records keep their columns
// as written.
TEST(PdbReader, FoldedNumbersContinue)
{
    const auto w = [](const char* number) { return Atom("O", "HOH", 'W', number); };
    const auto a = [](const char* name, const char* number) { return Atom("CA", name, 'A', number); };
    struct Case {
        const char* what;
        V lines;
        V numbers;  // the residue number of each record read
    } cases[] = {
        {"a fold to 0", {w("1"), w("9998"), w("9999"), Atom("H1", "HOH", 'W', "9999"), w("0"),
                         Atom("H1", "HOH", 'W', "0"), w("1")},
         {"1", "9998", "9999", "9999", "10000", "10000", "10001"}},
        {"a fold to 1 that meets the numbers read before further on, then a second fold",
         {w("9999"), w("1"), w("9999"), w("0"), w("1")}, {"9999", "10001", "19999", "20000", "20001"}},
        {"each chain counts on its own",
         {w("0"), w("9999"), Atom("CA", "ALA", 'B', "1"), w("0"), Atom("CA", "ALA", 'B', "2")},
         {"0", "9999", "1", "10000", "2"}},
        {"chains of segments", {Atom("O", "HOH", ' ', "9999", "WT1"), Atom("O", "HOH", ' ', "1", "WT2")}, {"9999", "1"}},
        {"a restart from another number is no fold",
         {Atom("CA", "ALA", 'A', "9998"), Atom("CA", "ALA", 'A', "2"), Atom("CA", "ALA", 'A', "9999"),
          Atom("CA", "ALA", 'A', "5")},
         {"9998", "2", "9999", "5"}},
        {"hybrid-36 and negative numbers stay as written", {w("0"), w("9999"), w("0"), w("A000"), w("-3")},
         {"0", "9999", "10000", "A000", "-3"}},
        {"a restart that meets no number read before in its chain",
         {a("ALA", "9990"), a("ALA", "9991"), a("ALA", "9997"), "TER", Atom("C1", "LIG", 'A', "9999"),
          Atom("O", "HOH", 'A', "1"), Atom("O", "HOH", 'A', "2")},
         {"9990", "9991", "9997", "9999", "1", "2"}},
        {"numbers of another chain are not met",
         {Atom("O", "HOH", 'B', "1"), a("ALA", "9999"), a("GLY", "1"), Atom("O", "HOH", 'B', "2")},
         {"1", "9999", "1", "2"}},
        {"the numbers of a later model are not met",
         {"MODEL 1", a("ALA", "9999"), a("GLY", "1"), "ENDMDL", "MODEL 2", a("ALA", "1"), "ENDMDL"},
         {"9999", "1"}},
        {"a restart whose later numbers meet those read before",
         {a("ALA", "3"), a("ALA", "9999"), a("GLY", "1"), a("GLY", "2"), a("SER", "3")},
         {"3", "9999", "10001", "10002", "10003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = Read(Text(c.lines));
        EXPECT_EQ(r.residues, c.numbers);
        V records;  // the atom records outside the later models
        bool later = false;
        for (const std::string& line : c.lines) {
            if (line.rfind("MODEL", 0) == 0) later = line != "MODEL 1";
            if (line.rfind("ATOM", 0) == 0 && !later) records.push_back(line);
        }
        EXPECT_EQ(r.lines, records);
        EXPECT_EQ(r.report.FoldWarnings(), V{});
    }
    PdbAtomRecord rec;
    rec.sChain = "W";
    rec.sResName = "HOH";
    rec.sResNum = "10000";
    EXPECT_EQ(MakeNodeId(rec), "W::?10000");
    EXPECT_TRUE(IsPdbResidueNumber("10000"));
}

// Residues folded into one node: a residue that occurs again after other
// residues is named with the lines where it does; residues that differ only
// in their insertion codes keep their warning; past 10 residues, one line
// counts the others.
TEST(PdbReader, FoldTable)
{
    // A chain of three residues of blank chain id, twice, TER between them.
    const V chain = {Atom("N", "ALA", ' ', "1"), Atom("CA", "ALA", ' ', "1"), Atom("CA", "GLY", ' ', "2"),
                     Atom("CA", "SER", ' ', "3")};
    V dimer = chain;
    dimer.push_back("TER");
    dimer.insert(dimer.end(), chain.begin(), chain.end());
    V many;
    for (int copy = 0; copy < 2; ++copy)
        for (int r = 1; r <= 12; ++r) many.push_back(Atom("CA", "ALA", 'A', std::to_string(r)));
    const auto again = [](const std::string& residue, const std::string& place, const std::string& lines,
                          const std::string& node) {
        return "warning: residue " + residue + place + " occurs again after other residues (" + lines +
               ") and is read into the one node " + node +
               "; give each copy a chain or a number of its own to keep them apart";
    };
    struct Case {
        const char* what;
        V lines;
        std::function<bool(const std::string&)> isNode;
        V warnings;
    } cases[] = {
        {"the records of a residue one after the other", chain, {}, {}},
        {"a TER-separated multimer of blank chain ids",
         dimer,
         {},
         {again("ALA 1", "", "lines 6-7", "::A1"), again("GLY 2", "", "line 8", "::G2"),
          again("SER 3", "", "line 9", "::S3")}},
        {"only residues that become nodes", dimer, [](const std::string& id) { return id == "::G2"; },
         {again("GLY 2", "", "line 8", "::G2")}},
        {"a residue that comes back twice, named with its chain and segment",
         {Atom("CA", "ALA", 'A', "7", "P1"), Atom("O", "HOH", 'A', "8", "P1"), Atom("CB", "ALA", 'A', "7", "P1"),
          Atom("O", "HOH", 'A', "9", "P1"), Atom("CB", "ALA", 'A', "7", "P1")},
         {},
         {again("ALA 7", " of chain A and segment P1", "lines 3 and 5", "A:P1:A7")}},
        {"an insertion code is no re-occurrence, but a fold of its own",
         {Atom("CA", "SER", 'H', "52"), Atom("CA", "SER", 'H', "52", "", 'A'), Atom("CA", "SER", 'H', "53")},
         {},
         {"warning: residues 52 and 52A of chain H form one node H::S52: a node id holds no insertion code; renumber "
          "the structure to keep them apart"}},
        {"a residue of alternate location B does not count",
         {Atom("CA", "ALA", 'A', "1"), Atom("CA", "GLY", 'A', "2"), Atom("CB", "ALA", 'A', "1", "", ' ', 'B')},
         {},
         {}},
        {"past 10 residues, a count",
         many,
         {},
         {again("ALA 1", " of chain A", "line 13", "A::A1"), again("ALA 2", " of chain A", "line 14", "A::A2"),
          again("ALA 3", " of chain A", "line 15", "A::A3"), again("ALA 4", " of chain A", "line 16", "A::A4"),
          again("ALA 5", " of chain A", "line 17", "A::A5"), again("ALA 6", " of chain A", "line 18", "A::A6"),
          again("ALA 7", " of chain A", "line 19", "A::A7"), again("ALA 8", " of chain A", "line 20", "A::A8"),
          again("ALA 9", " of chain A", "line 21", "A::A9"), again("ALA 10", " of chain A", "line 22", "A::A10"),
          "warning: 2 more residues occur again after other residues and are read into the node of their first "
          "records"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(Text(c.lines)).report.FoldWarnings(c.isNode), c.warnings);
    }
}

namespace {

TEST(PdbNodeFolds, OneWarningPerFoldedNode)
{
    struct Rec {
        std::string id, chain, segment, name, number, insertion;
    };
    struct Case {
        const char* what;
        std::vector<Rec> recs;
        V warnings;
    } cases[] = {
        {"distinct residues, repeated records", {{"A::S5", "A", "", "SER", "5", " "}, {"A::S5", "A", "", "SER", "5", " "},
                                                  {"A::F6", "A", "", "PHE", "6", ""}}, {}},
        {"an insertion code",
         {{"H::S52", "H", "", "SER", "52", " "}, {"H::S52", "H", "", "SER", "52", "A"}, {"H::S52", "H", "", "SER", "52", " "}},
         {"warning: residues 52 and 52A of chain H form one node H::S52: a node id holds no insertion code; renumber "
          "the structure to keep them apart"}},
        {"three residues in a segment, the empty insertion field read as none",
         {{"A:PROA:G163", "A", "PROA", "GLY", "163", "C"}, {"A:PROA:G163", "A", "PROA", "GLY", "163", "E"},
          {"A:PROA:G163", "A", "PROA", "GLY", "163", ""}},
         {"warning: residues 163C, 163E and 163 of chain A and segment PROA form one node A:PROA:G163: a node id holds "
          "no insertion code; renumber the structure to keep them apart"}},
        {"a ligand and a water",
         {{"W::?201", "W", "", "GOL", "201", " "}, {"W::?201", "W", "", "HOH", "201", " "}},
         {"warning: residues GOL 201 and HOH 201 of chain W form one node W::?201: a node id holds the one-letter code "
          "of a residue, not its name; renumber the structure to keep them apart"}},
        {"names and insertion codes, no chain or segment",
         {{"::?7", "", "", "GOL", "7", " "}, {"::?7", "", "", "HOH", "7", "B"}},
         {"warning: residues GOL 7 and HOH 7B form one node ::?7: a node id holds neither the insertion code nor the "
          "name of a residue, only its one-letter code; renumber the structure to keep them apart"}},
        {"two folded nodes in the order of their first records",
         {{"A::G1", "A", "", "GLY", "1", "A"}, {"A::S2", "A", "", "SER", "2", " "}, {"A::S2", "A", "", "SER", "2", "A"},
          {"A::G1", "A", "", "GLY", "1", " "}},
         {"warning: residues 1A and 1 of chain A form one node A::G1: a node id holds no insertion code; renumber the "
          "structure to keep them apart",
          "warning: residues 2 and 2A of chain A form one node A::S2: a node id holds no insertion code; renumber the "
          "structure to keep them apart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdbNodeFolds folds;
        for (const Rec& r : c.recs) folds.Add(r.id, r.chain, r.segment, r.name, r.number, r.insertion);
        EXPECT_EQ(folds.Warnings(), c.warnings);
    }
}

}  // namespace

// Residue names written in four columns are read from columns 18-20: the
// names that differ in column 21 alone and so become one code are named once
// for that code, in one line, for the nodes kept; a name read alone as its
// code, and names of three letters, are not.
TEST(PdbReader, NamesOfFourColumnsReadAsOneCode)
{
    const std::string membrane = tvtest::ReadAll(std::string(TV_TEST_DATA) + "/membrane/lipids.pdb");
    ASSERT_NE(membrane.find("POPEM 201"), std::string::npos);
    ASSERT_NE(membrane.find("POPGM 203"), std::string::npos);
    ASSERT_NE(membrane.find("TIP3M 302"), std::string::npos);
    ASSERT_NE(membrane.find("CHL1M 204"), std::string::npos);
    auto folded = [](const std::string& names, const std::string& code) {
        return "warning: residue names " + names + " are read as the one code " + code +
               " (columns 18-20), which takes one normalisation factor; give them 3-letter names of their own, and "
               "their factors with -param code:factor, to keep them apart";
    };
    const std::function<bool(const std::string&)> every;
    const std::function<bool(const std::string&)> but203 = [](const std::string& id) {
        return id.find("203") == std::string::npos;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> edits;
        std::function<bool(const std::string&)> isNode;
        V warnings;
    } cases[] = {
        {"POPE and POPG, beside CHL1, TIP3, SOD and CLA", {}, every, {folded("POPE and POPG", "POP")}},
        {"POPG not a node", {}, but203, {}},
        {"one name alone", {{"POPGM 203", "POPEM 203"}}, every, {}},
        {"three-letter names", {{"POPEM 20", "PPE M 20"}, {"POPGM 203", "PPG M 203"}}, every, {}},
        {"a three-letter name beside a four-letter one of its code", {{"POPGM 203", "POP M 203"}}, every, {}},
        {"three names", {{"CHL1M 204", "POPSM 204"}}, every, {folded("POPE, POPG and POPS", "POP")}},
        {"two codes, in the order of their first residue", {{"TIP3M 302", "TIP4M 302"}}, every,
         {folded("POPE and POPG", "POP"), folded("TIP3 and TIP4", "TIP")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = membrane;
        for (const auto& [from, to] : c.edits) {
            for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        }
        const Reading r = Read(text);
        EXPECT_EQ(r.report.NameFoldWarnings(c.isNode), c.warnings);
        // The warnings of a network's structure hold them after the folds,
        // before the force-field names (TIP3).
        V all = r.report.FoldWarnings(c.isNode);
        all.insert(all.end(), c.warnings.begin(), c.warnings.end());
        const V names = r.report.ForceFieldNameWarnings(c.isNode);
        EXPECT_EQ(names.size(), 1u);
        all.insert(all.end(), names.begin(), names.end());
        EXPECT_EQ(r.report.NetworkWarnings(c.isNode), all);
    }
}

// The quick reading hands out the lines the model rule reads, the atom
// records among them with the coordinates the full reading gives, and the
// same report but for the folds.
TEST(PdbReader, QuickReadingAgreesWithTheFullOne)
{
    const std::string damaged = Atom("CA", "ALA", 'A', "1").replace(30, 8, " abc.def");
    const V texts = {
        Text({"HEADER x", kA, "TER", kB, kW, "END"}),
        Text({"REMARK 1", "MODEL 1", kA, "ENDMDL", "MODEL 2", kB, "ENDMDL", kW, Atom("CB", "SER", 'A', "7", "P1", 'B')}),
        Text({Atom("O", "HOH", 'W', "1"), Atom("O", "HOH", 'W', "9999"), Atom("O", "HOH", 'W', "0"),
              Atom("O", "HOH", 'W', "1")}) + "ATOM  1",
        "HEADER\r\n" + kA + "\r\n" + kB + "\r\r\nEND",
        "",
    };
    for (const std::string& text : texts)
    for (const PdbRecordCheck check : {PdbRecordCheck::Refuse, PdbRecordCheck::None}) {
        SCOPED_TRACE(text);
        std::vector<PdbAtom> full;
        V fullLines;
        PdbReadReport a;
        try {
            a = ReadPdbAtoms(text, "s.pdb", check, [&](const PdbAtom& atom) {
                full.push_back(atom);
                fullLines.emplace_back(atom.sLine);
            });
        } catch (const FatalError&) {
            EXPECT_THROW(ReadPdbLines(text, "s.pdb", check, {}), FatalError);
            continue;
        }
        V lines, atoms;
        std::size_t k = 0;
        const PdbReadReport b = ReadPdbLines(text, "s.pdb", check, [&](const PdbLine& line) {
            lines.emplace_back(line.sLine);
            if (!line.bAtom) return;
            atoms.emplace_back(line.sLine);
            ASSERT_LT(k, full.size());
            EXPECT_EQ(line.iLine, full[k].iLine);
            EXPECT_EQ(line.bAltLocPasses, full[k].bAltLocPasses);
            EXPECT_EQ(line.fX, full[k].rec.fX);
            EXPECT_EQ(line.fY, full[k].rec.fY);
            EXPECT_EQ(line.fZ, full[k].rec.fZ);
            ++k;
        });
        EXPECT_EQ(atoms, fullLines);
        std::string joined;
        for (const std::string& line : lines) joined += line + "\n";
        std::string first;
        for (std::string line : LinesOf(PdbFirstModelText(text))) {
            if (!line.empty() && line.back() == '\n') line.pop_back();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            first += line + "\n";
        }
        EXPECT_EQ(joined, first);
        EXPECT_EQ(b.iModels, a.iModels);
        EXPECT_EQ(b.iAtoms, a.iAtoms);
        EXPECT_EQ(b.iOutside, a.iOutside);
        EXPECT_EQ(b.iContinued, a.iContinued);
        EXPECT_EQ(b.FoldWarnings(), V{});
    }
    EXPECT_THROW(ReadPdbLines(damaged + "\n", "s.pdb", PdbRecordCheck::Refuse, {}), FatalError);
    EXPECT_NO_THROW(ReadPdbLines(damaged + "\n", "s.pdb", PdbRecordCheck::None, {}));
}

// The rest of a stream, wherever it stands: a file is read at once, a
// stream that cannot tell its size in blocks.
TEST(PdbReader, StreamTextIsTheRestOfTheStream)
{
    std::string big;
    for (int k = 0; k < 5000; ++k) big += Atom("CA", "ALA", 'A', std::to_string(k % 9000)) + "\n";
    std::istringstream in("HEADER\n" + big);
    std::string head;
    std::getline(in, head);
    EXPECT_EQ(PdbStreamText(in), big);
    EXPECT_FALSE(in.bad());
    const std::string path = ::testing::TempDir() + "/stream_text.pdb";
    {
        std::ofstream out(path, std::ios::binary);
        out << "HEADER\n" << big;
    }
    std::ifstream file(path, std::ios::binary);
    std::getline(file, head);
    EXPECT_EQ(PdbStreamText(file), big);
    EXPECT_FALSE(file.bad());
    std::ifstream empty("/dev/null", std::ios::binary);
    EXPECT_EQ(PdbStreamText(empty), "");
    std::remove(path.c_str());
}

namespace {

// An atom record of residue `number` of chain A whose name is written in
// columns 18-21 as `written` (left-justified, as force fields write it).
std::string WrittenAtom(const std::string& written, const std::string& number)
{
    std::string line = Atom("CA", "XXX", 'A', number);
    return line.replace(17, 4, (written + "    ").substr(0, 4));
}

}  // namespace

// The names force fields give standard residues and water are read as other
// molecules: they are named in one line, sorted, with the standard name each
// spells and the code it is read as when that differs, for the nodes kept;
// the standard names, other molecules and the four-column names read as a
// standard code give none.
TEST(PdbReader, ForceFieldNamesOfResiduesAndWater)
{
    const auto warning = [](const std::string& items) {
        return V{"warning: force-field spellings of standard residues and of water are read as other molecules (\"?\" "
                 "nodes, as ligands are), with normalisation factors of their own: " +
                 items +
                 "; give them their standard 3-letter names to read them as residues and water, or their factors with "
                 "-param code:factor"};
    };
    struct Case {
        std::string written, item;  // item: "" for no warning
    } cases[] = {
        // GROMACS with -rtpres: the termini in four columns, read by three.
        {"NMET", "NMET (MET, read as the code NME)"},
        {"CGLY", "CGLY (GLY, read as the code CGL)"},
        {"NALA", "NALA (ALA, read as the code NAL)"},
        {"CHIE", "CHIE (HIS, read as the code CHI)"},
        // AMBER.
        {"HIE", "HIE (HIS)"}, {"HID", "HID (HIS)"}, {"HIP", "HIP (HIS)"}, {"CYX", "CYX (CYS)"}, {"CYM", "CYM (CYS)"},
        {"ASH", "ASH (ASP)"}, {"GLH", "GLH (GLU)"}, {"LYN", "LYN (LYS)"}, {"WAT", "WAT (HOH)"},
        // CHARMM.
        {"HSD", "HSD (HIS)"}, {"HSE", "HSE (HIS)"}, {"HSP", "HSP (HIS)"}, {"TIP3", "TIP3 (HOH, read as the code TIP)"},
        // GROMACS water, and other names of water.
        {"SOL", "SOL (HOH)"}, {"TIP4", "TIP4 (HOH, read as the code TIP)"}, {"SPC", "SPC (HOH)"},
        {"T3P", "T3P (HOH)"}, {"H2O", "H2O (HOH)"},
        // Names read as they are meant, and other molecules.
        {"HIS", ""}, {"HOH", ""}, {"DOD", ""}, {"HISD", ""}, {"CYS2", ""}, {"LYSH", ""}, {"GOL", ""}, {"POPE", ""},
        {"NAG", ""}, {"CA", ""}, {"DA", ""}, {"NXYZ", ""}, {"C", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const Reading r = Read(Text({kA, WrittenAtom(c.written, "2"), WrittenAtom(c.written, "3")}));
        const V expected = c.item.empty() ? V{} : warning(c.item);
        EXPECT_EQ(r.report.ForceFieldNameWarnings(), expected);
        // The warnings of a network's structure end with it.
        const V all = r.report.NetworkWarnings();
        ASSERT_GE(all.size(), expected.size());
        EXPECT_EQ(V(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()), expected);
    }

    // Several names in one line, sorted; a name of no node kept is left out.
    const Reading r = Read(Text({WrittenAtom("SOL", "9"), kA, WrittenAtom("HIE", "2"), WrittenAtom("CGLY", "3"),
                                 WrittenAtom("HIE", "4"), WrittenAtom("SOL", "5")}));
    EXPECT_EQ(r.report.ForceFieldNameWarnings(),
              warning("CGLY (GLY, read as the code CGL), HIE (HIS) and SOL (HOH)"));
    EXPECT_EQ(r.report.ForceFieldNameWarnings([](const std::string& id) { return id != "A::?3"; }),
              warning("HIE (HIS) and SOL (HOH)"));
    EXPECT_EQ(r.report.ForceFieldNameWarnings([](const std::string& id) { return id == "A::?4" || id == "A::A1"; }),
              warning("HIE (HIS)"));
    EXPECT_EQ(r.report.ForceFieldNameWarnings([](const std::string& id) { return id == "A::A1"; }), V{});
}
