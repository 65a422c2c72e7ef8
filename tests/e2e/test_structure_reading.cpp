// How the structure readers of both programs read a PDB file: a file of
// several models as its first model, with a note; residues that share one
// node id named in a warning; a file whose records cannot be used refused
// before any work.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/own_tmpdir.h"
#include "support/outputs.h"
#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace fs = std::filesystem;

namespace {

using tvtest::FilesIn;
using V = std::vector<std::string>;

const std::string kData = std::string(TV_TEST_DATA);
const std::string kTrjDir = kData + "/trajectory";

bool IsAtomRecord(const std::string& line) { return line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0; }

// A shipped structure in three parts: the lines before its first atom record,
// the lines from there to its last atom record or TER, and the rest.
struct PdbParts {
    std::string head, atoms, tail;
};

PdbParts Parts(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    std::size_t first = lines.size(), last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (IsAtomRecord(lines[i]) || lines[i].rfind("TER", 0) == 0) {
            first = std::min(first, i);
            last = i;
        }
    PdbParts p;
    for (std::size_t i = 0; i < lines.size(); ++i) (i < first ? p.head : i <= last ? p.atoms : p.tail) += lines[i];
    return p;
}

// The atom records with every coordinate multiplied by `factor`.
std::string Scaled(const std::string& atoms, float factor)
{
    std::istringstream in(atoms);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (IsAtomRecord(line)) {
            char xyz[32];
            std::snprintf(xyz, sizeof xyz, "%8.3f%8.3f%8.3f", std::stof(line.substr(30, 8)) * factor,
                          std::stof(line.substr(38, 8)) * factor, std::stof(line.substr(46, 8)) * factor);
            line.replace(30, 24, xyz);
        }
        out += line + "\n";
    }
    return out;
}

// The structure as a file of two models, the second with its coordinates
// scaled so that its network differs.
std::string TwoModels(const std::string& shipped)
{
    const PdbParts p = Parts(shipped);
    return p.head + "MODEL        1\n" + p.atoms + "ENDMDL\nMODEL        2\n" + Scaled(p.atoms, 1.08f) + "ENDMDL\n" +
           p.tail;
}

// A text network without its date and its stored structure.
std::string WithoutDateAndCoord(const std::string& text)
{
    std::istringstream in(text);
    std::string out;
    bool coord = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("BEG COORD", 0) == 0) coord = true;
        if (!coord && line.rfind("DATE", 0) != 0) out += line + "\n";
        if (line.rfind("END COORD", 0) == 0) coord = false;
    }
    return out;
}

// The stored structure of a text network.
std::string StoredCoord(const std::string& text)
{
    const std::size_t from = text.find("BEG COORD");
    return from == std::string::npos ? std::string() : text.substr(from);
}

int CountLines(const std::string& text, const std::string& head)
{
    std::istringstream in(text);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(head, 0) == 0 ? 1 : 0;
    return n;
}

// The rows of the MAP block of a text network that name `node`.
int MapRows(const std::string& text, const std::string& node)
{
    int n = 0;
    for (const auto& row : tvtest::BlockRows(text, "MAP")) n += !row.empty() && row[0] == node ? 1 : 0;
    return n;
}

const std::string kNote = "note: s.pdb holds 2 models; the first is used\n";

using StructureReading = tvtest::OwnTmpDirTest;

// One -calc on each road: the file of two models gives the network of its
// first model alone, and says once that the first of two models is used.
TEST_F(StructureReading, CalcOfSeveralModelsUsesTheFirst)
{
    struct Case {
        const char* what;
        std::string shipped;
        V extra;
    } cases[] = {
        {"single structure", kData + "/1a8o.pdb", {}},
        {"trajectory", kTrjDir + "/adk_open.pdb", {"-trj", "adk_dims.dcd", "-trjstatsampling", "10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shipped = tvtest::ReadAll(c.shipped);
        tvtest::TempDir one, two;
        tvtest::WriteAll(one.file("s.pdb"), shipped);
        tvtest::WriteAll(two.file("s.pdb"), TwoModels(shipped));
        if (!c.extra.empty())
            for (const auto* dir : {&one, &two}) fs::copy_file(kTrjDir + "/adk_dims.dcd", dir->file("adk_dims.dcd"));
        V words = {"-fmt", "txt", "-calc", "-pdb", "s.pdb"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const tvtest::RunResult alone = tvtest::Tarvelix(words, one.str());
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(alone.err.find("note"), std::string::npos);
        const tvtest::RunResult models = tvtest::Tarvelix(words, two.str());
        ASSERT_EQ(models.status, 0) << models.err;
        EXPECT_EQ(models.err, kNote + alone.err);  // the note, once, then what zendok says alike
        EXPECT_EQ(models.out, alone.out);
        const std::string netOne = tvtest::ReadAll(one.file("s.vgr")), netTwo = tvtest::ReadAll(two.file("s.vgr"));
        EXPECT_EQ(WithoutDateAndCoord(netTwo), WithoutDateAndCoord(netOne));
        EXPECT_EQ(tvtest::ReadAll(two.file("s.pdb.lig_info")), tvtest::ReadAll(one.file("s.pdb.lig_info")));
        // The stored structure is the first model, between its MODEL and
        // ENDMDL lines, with the lines around the models.
        const std::string stored = StoredCoord(netTwo);
        EXPECT_EQ(CountLines(stored, "ATOM  ") + CountLines(stored, "HETATM"),
                  CountLines(shipped, "ATOM  ") + CountLines(shipped, "HETATM"));
        EXPECT_EQ(CountLines(stored, "MODEL "), 1);
        EXPECT_EQ(CountLines(stored, "ENDMDL"), 1);
        EXPECT_EQ(CountLines(stored, "END COORD"), 1);
        EXPECT_EQ(tvtest::ReadAll(two.file("s.pdb")), TwoModels(shipped));  // only read
    }
}

// The factor report, the ligand info file and the labels files of a file of
// two models are those of its first model.
TEST_F(StructureReading, OtherReadersOfSeveralModelsUseTheFirst)
{
    const std::string shipped = tvtest::ReadAll(kData + "/1hvr.pdb");
    // Two residues in the first model; the second model adds a water, which
    // would get a labels line of its own.
    const std::string first =
        "ATOM      1  CA  ALA A   1       1.000   1.000   1.000  1.00  0.00\n"
        "ATOM      2  CA  GLY A   2       4.000   1.000   1.000  1.00  0.00\n";
    const std::string small = "MODEL        1\n" + first + "ENDMDL\nMODEL        2\n" + first +
                              "HETATM    3  O   HOH W   3       9.000   9.000   9.000  1.00  0.00\nENDMDL\nEND\n";
    struct Case {
        const char* what;
        std::string alone, models;
        std::function<void(const tvtest::TempDir&)> setup;
        V words;
        std::vector<std::string> outputs;
    } cases[] = {
        {"-checknf", shipped, TwoModels(shipped), {}, {"-checknf", "-pdb", "s.pdb"}, {"s.pdb.lig_info"}},
        {"-genlabs", first, small,
         [](const tvtest::TempDir& w) { tvtest::WriteAll(w.file("defs"), "s.pdb A::A1 A::G2 X 1\n"); },
         {"-genlabs", "defs"}, {"s.lab"}},
        {"-msa2labs", first, small, [](const tvtest::TempDir& w) { tvtest::WriteAll(w.file("aln"), ">s\nAG\n"); },
         {"-msa2labs", "-msa", "aln", "-seq2pdb", "s:s.pdb"}, {"s.lab", "msa_to_labs_summary.csv"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir one, two;
        tvtest::WriteAll(one.file("s.pdb"), c.alone);
        tvtest::WriteAll(two.file("s.pdb"), c.models);
        if (c.setup) {
            c.setup(one);
            c.setup(two);
        }
        const tvtest::RunResult alone = tvtest::Tarvelix(c.words, one.str());
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_EQ(alone.err, "");
        const tvtest::RunResult models = tvtest::Tarvelix(c.words, two.str());
        ASSERT_EQ(models.status, 0) << models.err;
        EXPECT_EQ(models.err, kNote);
        EXPECT_EQ(models.out, alone.out);
        for (const std::string& f : c.outputs) EXPECT_EQ(tvtest::ReadAll(two.file(f)), tvtest::ReadAll(one.file(f))) << f;
    }
}

// zendok reads a structure of several models as its first model: the
// conversion writes that model alone, and the structure of a run has its
// atoms only (here each model of the same file is one frame).
TEST_F(StructureReading, ZendokReadsTheFirstModel)
{
    const std::string shipped = tvtest::ReadAll(kData + "/1a8o.pdb");
    const PdbParts p = Parts(shipped);
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), TwoModels(shipped));
    tvtest::WriteAll(w.file("first.pdb"), p.head + "MODEL        1\n" + p.atoms + "ENDMDL\n" + p.tail);
    const tvtest::RunResult conv = tvtest::Zendok({"-conv", "-imol", "s.pdb", "-omol", "out.pdb"}, w.str());
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "zendok: " + kNote);
    const tvtest::RunResult plain = tvtest::Zendok({"-conv", "-imol", "first.pdb", "-omol", "plain.pdb"}, w.str());
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(tvtest::ReadAll(w.file("out.pdb")), tvtest::ReadAll(w.file("plain.pdb")));

    const tvtest::RunResult frame =
        tvtest::Zendok({"-F", "2", "-imol", "s.pdb", "-itrj", "s.pdb", "-omol", "frame2.pdb"}, w.str());
    ASSERT_EQ(frame.status, 0) << frame.err;
    EXPECT_EQ(frame.err, "zendok: " + kNote);
    tvtest::WriteAll(w.file("second.pdb"), Scaled(p.atoms, 1.08f) + "END\n");
    const tvtest::RunResult second =
        tvtest::Zendok({"-conv", "-imol", "second.pdb", "-omol", "second_conv.pdb"}, w.str());
    ASSERT_EQ(second.status, 0) << second.err;
    std::string frameAtoms, secondAtoms;
    for (const auto& [file, atoms] : {std::pair{"frame2.pdb", &frameAtoms}, std::pair{"second_conv.pdb", &secondAtoms}}) {
        std::istringstream in(tvtest::ReadAll(w.file(file)));
        for (std::string line; std::getline(in, line);)
            if (IsAtomRecord(line)) *atoms += line + "\n";
    }
    EXPECT_FALSE(frameAtoms.empty());
    EXPECT_EQ(frameAtoms, secondAtoms);
}

// A structure of a copy of residue 152 as 152A: its node holds both, and
// the runs that build nodes from the structure say so, once; no shipped
// structure but 1osm, whose insertion codes fold residues indeed, gives a
// warning.
const char* const kFold152 =
    "warning: residues 152 and 152A of chain A form one node A::D152: a node id holds no insertion code; renumber "
    "the structure to keep them apart\n";

// 1a8o with its residue 152 copied as 152A, moved by 0.5 along x.
std::string WithInsertedCopy()
{
    const std::string shipped = tvtest::ReadAll(kData + "/1a8o.pdb");
    std::istringstream in(shipped);
    std::string out, copy;
    bool inserted = false;
    for (std::string line; std::getline(in, line);) {
        const bool of152 = IsAtomRecord(line) && line.substr(17, 10) == "ASP A 152 ";
        if (!of152 && !copy.empty() && !inserted) {
            out += copy;
            inserted = true;
        }
        out += line + "\n";
        if (of152) {
            std::string c = line;
            c[26] = 'A';
            char x[16];
            std::snprintf(x, sizeof x, "%8.3f", std::stof(line.substr(30, 8)) + 0.5f);
            c.replace(30, 8, x);
            copy += c + "\n";
        }
    }
    return out;
}

TEST_F(StructureReading, ResiduesOfOneNodeAreNamed)
{
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), WithInsertedCopy());
    const tvtest::RunResult calc = tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "s.pdb"}, w.str());
    ASSERT_EQ(calc.status, 0) << calc.err;
    EXPECT_EQ(calc.err, kFold152);
    EXPECT_EQ(MapRows(tvtest::ReadAll(w.file("s.vgr")), "A::D152"), 1);

    tvtest::WriteAll(w.file("defs"), "s.pdb A::D152 A::D152 X 1\n");
    const tvtest::RunResult labs = tvtest::Tarvelix({"-genlabs", "defs"}, w.str());
    ASSERT_EQ(labs.status, 0) << labs.err;
    EXPECT_EQ(labs.err, kFold152);

    // The trajectory road: adenylate kinase with its residue 6 (a leucine
    // like residue 5) numbered 5A; the warning comes before any run.
    std::string adk = tvtest::ReadAll(kTrjDir + "/adk_open.pdb");
    std::istringstream in(adk);
    std::string renumbered;
    for (std::string line; std::getline(in, line);) {
        if (IsAtomRecord(line) && line.substr(17, 10) == "LEU     6 ") line.replace(22, 5, "   5A");
        renumbered += line + "\n";
    }
    tvtest::TempDir t;
    tvtest::WriteAll(t.file("adk.pdb"), renumbered);
    fs::copy_file(kTrjDir + "/adk_dims.dcd", t.file("adk_dims.dcd"));
    const tvtest::RunResult trj = tvtest::Tarvelix(
        {"-fmt", "txt", "-calc", "-pdb", "adk.pdb", "-trj", "adk_dims.dcd", "-trjstatsampling", "10"}, t.str());
    ASSERT_EQ(trj.status, 0) << trj.err;
    const std::string warning =
        "warning: residues 5 and 5A of segment 4AKE form one node :4AKE:L5: a node id holds no insertion code; "
        "renumber the structure to keep them apart\n";
    // Then the line of its HSD, and no other.
    const std::string hsd = tvtest::ForceFieldNamesWarning("HSD (HIS)");
    EXPECT_EQ(trj.err.substr(0, warning.size() + hsd.size()), warning + hsd);
    EXPECT_EQ(trj.err.find("warning", warning.size() + 1), std::string::npos) << trj.err;
    const std::string net = tvtest::ReadAll(t.file("adk.vgr"));
    EXPECT_EQ(MapRows(net, ":4AKE:L5"), 1);
    EXPECT_EQ(MapRows(net, ":4AKE:L6"), 0);
}

// A membrane structure whose residue names run into column 21: POPE and
// POPG, read as the one code POP, are named once, in the same words on the
// road of one structure and on the trajectory road; CHL1 and TIP3, each read
// alone as its code, and SOD and CLA are not (TIP3 is named as a name of
// water, in the line of the force-field names that follows).
TEST_F(StructureReading, FourLetterNamesReadAsOneCodeAreNamedOnBothRoads)
{
    const std::string warning =
        "warning: residue names POPE and POPG are read as the one code POP (columns 18-20), which takes one "
        "normalisation factor; give them 3-letter names of their own, and their factors with -param code:factor, "
        "to keep them apart\n";
    const std::string pdb = tvtest::ReadAll(kData + "/membrane/lipids.pdb");
    // Ten frames of the structure's coordinates, each atom moved a little.
    std::vector<float> xyz;
    std::istringstream in(pdb);
    for (std::string line; std::getline(in, line);)
        if (IsAtomRecord(line))
            for (std::size_t c = 0; c < 3; ++c) xyz.push_back(std::stof(line.substr(30 + 8 * c, 8)));
    std::vector<std::vector<float>> frames;
    for (int f = 0; f < 10; ++f) {
        std::vector<float> frame = xyz;
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] += 0.05f * static_cast<float>((i * 7 + f * 3) % 5);
        frames.push_back(std::move(frame));
    }
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("m.pdb"), pdb);
    dcdtest::WriteBytes(w.file("m.dcd"),
                        dcdtest::MakeDcd(dcdtest::Layout{}, static_cast<int32_t>(xyz.size() / 3), frames));
    for (const V& words : {V{"-calc", "-pdb", "m.pdb"}, V{"-calc", "-pdb", "m.pdb", "-trj", "m.dcd"}}) {
        SCOPED_TRACE(words.back());
        const tvtest::RunResult r = tvtest::Tarvelix(words, w.str());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string water = tvtest::ForceFieldNamesWarning("TIP3 (HOH, read as the code TIP)");
        EXPECT_EQ(r.err.substr(0, warning.size() + water.size()), warning + water);
        EXPECT_EQ(r.err.find("warning", warning.size() + 1), std::string::npos) << r.err;
    }
}

TEST_F(StructureReading, ShippedStructuresFoldNothingButTheInsertionsOf1osm)
{
    const std::string fold1osm =
        "warning: residues 163 and 163B of chain A form one node A::S163: a node id holds no insertion code; "
        "renumber the structure to keep them apart\n"
        "warning: residues 163C, 163E and 163J of chain A form one node A::G163: a node id holds no insertion code; "
        "renumber the structure to keep them apart\n"
        "warning: residues 163H and 163I of chain A form one node A::N163: a node id holds no insertion code; "
        "renumber the structure to keep them apart\n";
    for (const auto& e : fs::directory_iterator(kData)) {
        if (e.path().extension() != ".pdb") continue;
        const std::string base = e.path().filename().string();
        SCOPED_TRACE(base);
        const std::string expected = base == "1osm.pdb"   ? fold1osm
                                     : base == "1lcd.pdb" ? "note: 1lcd.pdb holds 3 models; the first is used\n"
                                                          : "";
        tvtest::TempDir w, fake;
        fs::copy_file(e.path(), w.file(base));
        tvtest::WriteAll(w.file("defs"), base + " x y X 1\n");
        // Only the structure check matters here: a zendok that does nothing
        // ends the run at the conversion.
        const std::string zendok = fake.file("zendok");
        tvtest::WriteAll(zendok, "#!/bin/sh\nexit 0\n");
        ::chmod(zendok.c_str(), 0755);
        // The notes come before the conversion, the warnings with the nodes.
        const std::string notes = base == "1lcd.pdb" ? expected : "";
        const tvtest::RunResult calc = tvtest::Tarvelix({"-calc", "-pdb", base, "-zendok", zendok}, w.str());
        EXPECT_EQ(calc.err.substr(0, notes.size()), notes);
        EXPECT_EQ(calc.err.find("warning"), std::string::npos);
        const tvtest::RunResult labs = tvtest::Tarvelix({"-genlabs", "defs"}, w.str());
        EXPECT_EQ(labs.err.substr(0, expected.size()), expected);
        EXPECT_EQ(labs.err.find("error: first residue x"), expected.size()) << labs.err;
    }
    tvtest::TempDir w;
    fs::copy_file(kData + "/1osm.pdb", w.file("1osm.pdb"));
    const tvtest::RunResult calc = tvtest::Tarvelix({"-calc", "-pdb", "1osm.pdb"}, w.str());
    ASSERT_EQ(calc.status, 0) << calc.err;
    EXPECT_EQ(calc.err, fold1osm);
}

// A file whose records cannot be used is refused before any work, naming the
// file (and the line): a coordinate that does not fit its columns, and a
// structure without atom records.
TEST_F(StructureReading, UnusableStructuresRefusedBeforeAnyWork)
{
    const std::string atom = "ATOM      1  CA  ALA A   1       1.000   1.000   1.000  1.00  0.00\n";
    std::string big = atom;
    big.replace(30, 8, "99999999");
    const std::string fit =
        "error: invalid atom record in s.pdb: line 2: the x field ``99999999'' does not fit the 8 columns of a "
        "coordinate once read (as a float it is 100000000)\n";
    struct Case {
        const char* what;
        std::string text, message;
    } cases[] = {
        {"coordinate beyond its columns", atom + big + "END\n", fit},
        {"residue number that is no number", atom + atom.substr(0, 22) + "  1x" + atom.substr(26) + "END\n",
         "error: invalid atom record in s.pdb: line 2: the residue number field ``  1x'' is not a residue number\n"},
        {"blank residue number", atom + atom.substr(0, 22) + "    " + atom.substr(26) + "END\n",
         "error: invalid atom record in s.pdb: line 2: the residue number field ``    '' is not a residue number\n"},
        {"no atom record", "HEADER    NOTHING\nREMARK   1\nEND\n", "error: no atom records in PDB file: s.pdb\n"},
        {"an empty file", "", "error: no atom records in PDB file: s.pdb\n"},
        {"no atom record in the first model", "MODEL        1\nENDMDL\nMODEL        2\n" + atom + "ENDMDL\n",
         "error: no atom records in the first model of PDB file: s.pdb\n"},
    };
    for (const Case& c : cases) {
        for (const V& words : {V{"-checknf", "-pdb", "s.pdb"}, V{"-calc", "-pdb", "s.pdb"},
                               V{"-calc", "-pdb", "s.pdb", "-trj", "adk_dims.dcd"}}) {
            SCOPED_TRACE(std::string(c.what) + ": " + words[0] + (words.size() > 3 ? " -trj" : ""));
            tvtest::TempDir w, fake;
            tvtest::WriteAll(w.file("s.pdb"), c.text);
            if (words.size() > 3) tvtest::WriteAll(w.file("adk_dims.dcd"), "");
            const std::set<std::string> before = FilesIn(w.str());
            const std::string zendok = fake.file("zendok");
            tvtest::WriteAll(zendok, "#!/bin/sh\necho ran > \"" + fake.file("RAN") + "\"\nexit 1\n");
            ::chmod(zendok.c_str(), 0755);
            V all = {"-zendok", zendok};
            all.insert(all.end(), words.begin(), words.end());
            const tvtest::RunResult r = tvtest::Tarvelix(all, w.str());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, c.message);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(FilesIn(w.str()), before);
            EXPECT_FALSE(fs::exists(fake.file("RAN")));
        }
    }
    // zendok refuses the coordinate with the same words.
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), atom + big + "END\n");
    const tvtest::RunResult z = tvtest::Zendok({"-conv", "-imol", "s.pdb", "-omol", "out.pdb"}, w.str());
    EXPECT_EQ(z.status, 1);
    EXPECT_EQ(z.err, "zendok: " + fit);
    EXPECT_FALSE(fs::exists(w.file("out.pdb")));
}

// The lines of `text` with their line ends, in order.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

// 1a8o whose only MODEL block holds its first residue (MSE 151), the other
// atom records after its ENDMDL; `outside` gets their count.
std::string FirstResidueInTheModel(const std::string& shipped, int& outside)
{
    const PdbParts p = Parts(shipped);
    std::string model, rest;
    outside = 0;
    for (const std::string& line : LinesOf(p.atoms)) {
        const bool first = IsAtomRecord(line) && line.substr(17, 9) == "MSE A 151";
        (first ? model : rest) += line;
        outside += IsAtomRecord(line) && !first ? 1 : 0;
    }
    return p.head + "MODEL        1\n" + model + "ENDMDL\n" + rest + p.tail;
}

// The atom records outside the only MODEL block are read with it: every
// reader gives what it gives of the file without the block, and says so once.
TEST_F(StructureReading, RecordsOutsideTheModelBlockAreRead)
{
    const std::string shipped = tvtest::ReadAll(kData + "/1a8o.pdb");
    int outside = 0;
    const std::string modelled = FirstResidueInTheModel(shipped, outside);
    ASSERT_GT(outside, 500);
    const std::string note = "note: s.pdb holds " + std::to_string(outside) +
                             " atom records outside its MODEL blocks; they are read with the first model\n";
    struct Case {
        const char* what;
        V words;
        std::vector<std::string> outputs;
        std::string defs;
    } cases[] = {
        {"-calc", {"-fmt", "txt", "-calc", "-pdb", "s.pdb"}, {"s.vgr", "s.pdb.lig_info"}, ""},
        {"-checknf", {"-checknf", "-pdb", "s.pdb"}, {"s.pdb.lig_info"}, ""},
        {"-genlabs", {"-genlabs", "defs"}, {"s.lab"}, "s.pdb A::?151 A::G220 X 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir plain, model;
        tvtest::WriteAll(plain.file("s.pdb"), shipped);
        tvtest::WriteAll(model.file("s.pdb"), modelled);
        if (!c.defs.empty())
            for (const auto* w : {&plain, &model}) tvtest::WriteAll(w->file("defs"), c.defs);
        const tvtest::RunResult alone = tvtest::Tarvelix(c.words, plain.str());
        ASSERT_EQ(alone.status, 0) << alone.err;
        const tvtest::RunResult both = tvtest::Tarvelix(c.words, model.str());
        ASSERT_EQ(both.status, 0) << both.err;
        EXPECT_EQ(both.err, note + alone.err);
        EXPECT_EQ(both.out, alone.out);
        for (const std::string& f : c.outputs) {
            const std::string a = tvtest::ReadAll(plain.file(f)), b = tvtest::ReadAll(model.file(f));
            if (f.size() > 4 && f.substr(f.size() - 4) == ".vgr") {
                EXPECT_EQ(WithoutDateAndCoord(b), WithoutDateAndCoord(a));
                EXPECT_EQ(CountLines(StoredCoord(b), "MODEL "), 1);  // the structure as written
            } else {
                EXPECT_EQ(b, a) << f;
            }
        }
    }
    // zendok reads them too, and keeps them in the conversion.
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), modelled);
    tvtest::WriteAll(w.file("plain.pdb"), shipped);
    const tvtest::RunResult conv = tvtest::Zendok({"-conv", "-imol", "s.pdb", "-omol", "out.pdb"}, w.str());
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "zendok: " + note);
    const tvtest::RunResult ref = tvtest::Zendok({"-conv", "-imol", "plain.pdb", "-omol", "ref.pdb"}, w.str());
    ASSERT_EQ(ref.status, 0) << ref.err;
    std::string atoms, refAtoms;
    for (const auto& [file, text] : {std::pair{"out.pdb", &atoms}, std::pair{"ref.pdb", &refAtoms}})
        for (const std::string& line : LinesOf(tvtest::ReadAll(w.file(file))))
            if (IsAtomRecord(line)) *text += line;
    EXPECT_EQ(atoms, refAtoms);
    EXPECT_EQ(CountLines(atoms, "ATOM  ") + CountLines(atoms, "HETATM"), outside + 8);
}

// 1a8o with its residues renumbered: the protein's by `shift`, its 88
// waters from `water` on, 0 after 9999, as MD programs write large systems.
std::string Renumbered(const std::string& shipped, int shift, int water)
{
    std::string out, last;
    int number = water - 1;
    for (std::string line : LinesOf(shipped)) {
        if (IsAtomRecord(line) || line.rfind("TER", 0) == 0) {
            char field[16];
            if (line.substr(17, 3) == "HOH") {
                if (line.substr(22, 4) != last) {
                    last = line.substr(22, 4);
                    number = number == 9999 ? 0 : number + 1;
                }
                std::snprintf(field, sizeof field, "%4d", number);
            } else {
                std::snprintf(field, sizeof field, "%4d", std::stoi(line.substr(22, 4)) + shift);
            }
            line.replace(22, 4, field);
        }
        out += line;
    }
    return out;
}

// The protein numbered from 1, its waters from 9956 on: the waters after
// 9999 would meet the protein's numbers.
std::string WrappedWaters(const std::string& shipped) { return Renumbered(shipped, -150, 9956); }

// Residue numbers that wrap after 9999 are read on (10000, 10001, ...): the
// waters after the wrap are nodes of their own under the continued numbers,
// the stored structure keeps the columns as written, and one note says so.
TEST_F(StructureReading, WrappedResidueNumbersContinue)
{
    const std::string wrapped = WrappedWaters(tvtest::ReadAll(kData + "/1a8o.pdb"));
    ASSERT_NE(wrapped.find("HOH A9999"), std::string::npos);
    ASSERT_NE(wrapped.find("HOH A   0"), std::string::npos);
    const std::string note = "note: s.pdb numbers its residues from 0 or 1 again after 9999; 44 residues are read "
                             "with the numbers continued (10000, 10001, ...)\n";
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), wrapped);
    const tvtest::RunResult calc = tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "s.pdb"}, w.str());
    ASSERT_EQ(calc.status, 0) << calc.err;
    EXPECT_EQ(calc.err, note);
    const std::string net = tvtest::ReadAll(w.file("s.vgr"));
    EXPECT_EQ(MapRows(net, "A::?9999"), 1);
    EXPECT_EQ(MapRows(net, "A::?10000"), 1);
    EXPECT_EQ(MapRows(net, "A::?10043"), 1);
    EXPECT_EQ(MapRows(net, "A::?0"), 0);
    EXPECT_NE(StoredCoord(net).find("HOH A   0"), std::string::npos);
    // The network loads back with those positions.
    const tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "s.vgr"}, w.str());
    EXPECT_EQ(info.status, 0) << info.err;

    const tvtest::RunResult conv = tvtest::Zendok({"-conv", "-imol", "s.pdb", "-omol", "out.pdb"}, w.str());
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "zendok: " + note);
    EXPECT_NE(tvtest::ReadAll(w.file("out.pdb")).find("HOH A   0"), std::string::npos);

    tvtest::WriteAll(w.file("defs"), "s.pdb A::?10000 A::?10043 W 1\n");
    const tvtest::RunResult labs = tvtest::Tarvelix({"-genlabs", "defs"}, w.str());
    ASSERT_EQ(labs.status, 0) << labs.err;
    EXPECT_EQ(labs.err, note);
}

// Numbers that start again after 9999 without meeting a number of their
// chain read before keep their numbers: the protein numbered up to 9999, its
// waters from 1 on, in the one chain.
TEST_F(StructureReading, RestartedNumbersThatMeetNoneStayAsWritten)
{
    const std::string text = Renumbered(tvtest::ReadAll(kData + "/1a8o.pdb"), 9999 - 220, 1);
    ASSERT_NE(text.find("GLY A9999"), std::string::npos);
    ASSERT_NE(text.find("HOH A   1"), std::string::npos);
    tvtest::TempDir w;
    tvtest::WriteAll(w.file("s.pdb"), text);
    const tvtest::RunResult calc = tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "s.pdb"}, w.str());
    ASSERT_EQ(calc.status, 0) << calc.err;
    EXPECT_EQ(calc.err, "");
    const std::string net = tvtest::ReadAll(w.file("s.vgr"));
    EXPECT_EQ(MapRows(net, "A::G9999"), 1);
    EXPECT_EQ(MapRows(net, "A::?1"), 1);
    EXPECT_EQ(MapRows(net, "A::?88"), 1);
    EXPECT_EQ(MapRows(net, "A::?10001"), 0);
    const tvtest::RunResult conv = tvtest::Zendok({"-conv", "-imol", "s.pdb", "-omol", "out.pdb"}, w.str());
    ASSERT_EQ(conv.status, 0) << conv.err;
    EXPECT_EQ(conv.err, "");
}

// 1a8o's protein twice with blank chain ids, TER between the copies, the
// second moved by 60 along x; `second` gets the line of its first record.
std::string BlankChainDimer(const std::string& shipped, std::size_t& second)
{
    std::string protein;
    for (std::string line : LinesOf(shipped))
        if (IsAtomRecord(line) && line.substr(17, 3) != "HOH") {
            line[21] = ' ';
            protein += line;
        }
    const std::string moved = [&] {
        std::string out;
        for (std::string line : LinesOf(protein)) {
            char x[16];
            std::snprintf(x, sizeof x, "%8.3f", std::stof(line.substr(30, 8)) + 60.0f);
            line.replace(30, 8, x);
            out += line;
        }
        return out;
    }();
    second = LinesOf(protein).size() + 2;
    return protein + "TER\n" + moved + "END\n";
}

// A residue that occurs again after other residues is folded into the node
// of its first records with a warning naming it and its lines; past 10, one
// line counts the others; only residues that become nodes are named.
TEST_F(StructureReading, ResiduesThatOccurAgainAreNamed)
{
    std::size_t second = 0;
    const std::string dimer = BlankChainDimer(tvtest::ReadAll(kData + "/1a8o.pdb"), second);
    const std::string first = "warning: residue MSE 151 occurs again after other residues (lines " +
                              std::to_string(second) + "-" + std::to_string(second + 7) +
                              ") and is read into the one node ::?151; give each copy a chain or a number of its own "
                              "to keep them apart\n";
    struct Case {
        const char* what;
        V words;
        std::size_t warnings;
        std::string firstWarning, lastWarning;
    } cases[] = {
        {"-calc", {"-fmt", "txt", "-calc", "-pdb", "s.pdb"}, 11, first,
         "warning: 60 more residues occur again after other residues and are read into the node of their first "
         "records"},
        {"-calc of selected residues", {"-fmt", "txt", "-calc", "-pdb", "s.pdb", "-sele", "/*/158-167"}, 10,
         "warning: residue LYS 158 occurs again after other residues", "warning: residue "},
        {"-genlabs", {"-genlabs", "defs"}, 11, first, "warning: 60 more residues occur again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvtest::TempDir w;
        tvtest::WriteAll(w.file("s.pdb"), dimer);
        tvtest::WriteAll(w.file("defs"), "s.pdb ::?151 ::G220 X 1\n");
        const tvtest::RunResult r = tvtest::Tarvelix(c.words, w.str());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = LinesOf(r.err);
        ASSERT_EQ(lines.size(), c.warnings) << r.err;
        EXPECT_EQ(lines.front().substr(0, c.firstWarning.size()), c.firstWarning);
        EXPECT_EQ(lines.back().substr(0, c.lastWarning.size()), c.lastWarning);
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("warning: ", 0), 0u) << line;
    }
}

}  // namespace
