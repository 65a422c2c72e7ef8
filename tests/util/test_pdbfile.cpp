// The first model of a PDB file and the residues that become one node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/pdbfile.h"

namespace {

using V = std::vector<std::string>;

// The lines of `text` that PdbModels takes, and its model count.
V Taken(const std::string& text, std::int64_t& models)
{
    // The object remembers from line to line where it is in the file, so the lines go in file
    // order and each text gets a new object.
    PdbModels m;
    V taken;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        // A last line without a line end still counts; from then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        if (m.Take(line)) taken.push_back(line);
        from = end + 1;
    }
    // Read after the last line, because MODEL lines count even when their model is skipped.
    models = m.Count();
    return taken;
}

// kA and kB are the same atom with other coordinates, so an atom taken from the wrong model shows
// up in the comparison.
const std::string kA = "ATOM      1  CA  ALA A   1       1.000   1.000   1.000";
const std::string kB = "ATOM      1  CA  ALA A   1       2.000   2.000   2.000";
const std::string kW = "HETATM    2  O   HOH W   1       3.000   3.000   3.000";

TEST(PdbModels, FirstModelOnly)
{
    // The models field counts MODEL lines, not models taken: three of them without ENDMDL give 3,
    // though only the first atom is kept. At 0 there is no model to choose, so each line is taken,
    // a stray ENDMDL included. Once a first model has ended, atom records outside it are dropped,
    // while lines such as CONECT and END stay.
    struct Case {
        const char* what;
        V lines;
        V taken;
        std::int64_t models;
    } cases[] = {
        {"no MODEL record: every line", {"HEADER x", kA, kW, "TER", "END"}, {"HEADER x", kA, kW, "TER", "END"}, 0},
        {"one model", {"MODEL        1", kA, "ENDMDL", "END"}, {"MODEL        1", kA, "ENDMDL", "END"}, 1},
        {"two models: the header, the first and the lines after the last",
         {"HEADER x", "MODEL        1", kA, "TER", "ENDMDL", "MODEL        2", kB, "TER", "ENDMDL", "CONECT    1    2",
          "END"},
         {"HEADER x", "MODEL        1", kA, "TER", "ENDMDL", "CONECT    1    2", "END"},
         2},
        {"models without ENDMDL", {"MODEL 1", kA, "MODEL 2", kB, "MODEL 3", kB}, {"MODEL 1", kA}, 3},
        {"an atom record after the first model belongs to none",
         {"MODEL        1", kA, "ENDMDL", kW, "MODEL        2", kB, "ENDMDL", kW},
         {"MODEL        1", kA, "ENDMDL"},
         2},
        {"bare MODEL and carriage returns", {"MODEL\r", kA + "\r", "ENDMDL\r", "MODEL\r", kB + "\r", "ENDMDL\r"},
         {"MODEL\r", kA + "\r", "ENDMDL\r"}, 2},
        {"MODELS or a stray ENDMDL are no model lines", {"MODELS", kA, "ENDMDL", kW}, {"MODELS", kA, "ENDMDL", kW}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text;
        for (const std::string& l : c.lines) text += l + "\n";
        std::int64_t models = -1;
        EXPECT_EQ(Taken(text, models), c.taken);
        EXPECT_EQ(models, c.models);
    }
}

TEST(PdbModels, FirstModelTextKeepsTheBytesOfWhatItTakes)
{
    // Mixed line ends and a missing last one must come through unchanged, which a reader that
    // rebuilt the lines would not manage.
    const std::string plain = "HEADER x\r\n" + kA + "\n" + kW;  // no final line end
    EXPECT_EQ(PdbFirstModelText(plain), plain);
    const std::string one = "MODEL 1\n" + kA + "\nENDMDL\nEND";
    EXPECT_EQ(PdbFirstModelText(one), one);
    // The second model goes from its MODEL line through its ENDMDL; the END after it stays, with
    // no line end added.
    EXPECT_EQ(PdbFirstModelText("H\nMODEL 1\n" + kA + "\nENDMDL\nMODEL 2\n" + kB + "\nENDMDL\nEND"),
              "H\nMODEL 1\n" + kA + "\nENDMDL\nEND");
    EXPECT_EQ(PdbFirstModelText(""), "");
}

TEST(PdbModels, Note)
{
    // Nothing is left out with no model or just one, so the note is empty until there are two.
    EXPECT_EQ(PdbModelsNote("x.pdb", 0), "");
    EXPECT_EQ(PdbModelsNote("x.pdb", 1), "");
    EXPECT_EQ(PdbModelsNote("dir/x.pdb", 3), "note: dir/x.pdb holds 3 models; the first is used");
}

TEST(PdbNodeFolds, OneWarningPerFoldedNode)
{
    // The fields of one atom record that tell residues apart, with the node id they lead to. An
    // insertion field of " " or "" means no insertion code.
    struct Rec {
        std::string id, chain, segment, name, number, insertion;
    };
    // Residues fold when they share a node id but differ in name or insertion code; repeated
    // records of one residue do not. Records 52, 52A and 52 under H::S52 give one warning that
    // names 52 and 52A once each, in the order first seen. Residue names are written only where
    // they differ, as in GOL 201 and HOH 201, and the reason given follows which of the two fields
    // differs.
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
        // Records gather across the Add calls, so each case needs its own object.
        PdbNodeFolds folds;
        for (const Rec& r : c.recs) folds.Add(r.id, r.chain, r.segment, r.name, r.number, r.insertion);
        // Asked for after the last record, since a late one can still complete a fold: A::G1 folds
        // only with its fourth record, yet its warning comes first because its first record did.
        EXPECT_EQ(folds.Warnings(), c.warnings);
    }
}

}  // namespace
