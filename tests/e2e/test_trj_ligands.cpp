// The ligands of a trajectory network are those of the network of its
// structure alone: waters are nodes on both roads but no ligands, and a
// modified residue is a ligand on both. The structure is a piece of 1a8o
// (its selenomethionine first residue, the residues after it, and a few
// waters); the trajectory is that piece jittered into a few frames.
//
// A ligand that binds only during a trajectory (it touches nothing in the
// structure, so its computed factor is 0) forms no links on either road,
// with a warning, and everything the run writes loads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/outputs.h"
#include "support/own_tmpdir.h"
#include "support/run_binary.h"
#include "zendok/dcd_bytes.h"

namespace {

const std::string kData = TV_TEST_DATA;

bool IsAtomLine(const std::string& l) { return l.rfind("ATOM  ", 0) == 0 || l.rfind("HETATM", 0) == 0; }

// The records of the first `residues` residues and of the first `waters`
// waters of a PDB text.
std::vector<std::string> Piece(const std::string& text, int residues, int waters)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string last;
    int seenResidues = 0, seenWaters = 0;
    for (std::string line; std::getline(in, line);) {
        if (!IsAtomLine(line)) continue;
        const bool water = line.substr(17, 3) == "HOH";
        const std::string residue = line.substr(17, 10);
        if (residue != last) {
            last = residue;
            ++(water ? seenWaters : seenResidues);
        }
        if (water ? seenWaters <= waters : seenResidues <= residues) lines.push_back(line);
    }
    return lines;
}

// The coordinates of the records, moved in every frame by up to 0.1 A
// along each axis (a fixed sequence of pseudo-random steps).
std::vector<std::vector<float>> Jittered(const std::vector<std::string>& lines, int frames)
{
    std::uint32_t seed = 12345u;
    auto step = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 0.2f - 0.1f;
    };
    std::vector<std::vector<float>> out;
    for (int f = 0; f < frames; ++f) {
        std::vector<float> xyz;
        for (const std::string& l : lines)
            for (int c = 0; c < 3; ++c) xyz.push_back(std::stof(l.substr(30 + 8 * c, 8)) + step());
        out.push_back(std::move(xyz));
    }
    return out;
}

std::string PdbText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text + "END\n";
}

// The ligands the LIGSTAT rows of a text network name.
std::set<std::string> Ligands(const std::string& network)
{
    std::set<std::string> ligands;
    for (const auto& row : tvtest::BlockRows(network, "TRJSTATS"))
        if (row.size() >= 3 && row[0] == "LIGSTAT") ligands.insert(row[1]);
    return ligands;
}

// The nodes of the MAP block whose residue name is HOH.
int Waters(const std::string& network)
{
    int n = 0;
    for (const auto& row : tvtest::BlockRows(network, "MAP"))
        if (row.size() >= 3 && row[2] == "HOH") ++n;
    return n;
}

class TrajectoryLigands : public tvtest::OwnTmpDirTest {};

TEST_F(TrajectoryLigands, WatersAreNoLigandsOnEitherRoad)
{
    tvtest::TempDir work;
    const std::vector<std::string> piece = Piece(tvtest::ReadAll(kData + "/1a8o.pdb"), 12, 6);
    tvtest::WriteAll(work.file("p.pdb"), PdbText(piece));
    dcdtest::WriteBytes(work.file("p.dcd"),
                        dcdtest::MakeDcd(dcdtest::Layout{}, static_cast<std::int32_t>(piece.size()), Jittered(piece, 4)));

    const tvtest::RunResult single = tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "p.pdb", "-name", "one"}, work.str());
    ASSERT_EQ(single.status, 0) << single.err;
    const tvtest::RunResult trj =
        tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "p.pdb", "-trj", "p.dcd", "-name", "trj"}, work.str());
    ASSERT_EQ(trj.status, 0) << trj.err;

    const std::string one = tvtest::ReadAll(work.file("one.vgr")), many = tvtest::ReadAll(work.file("trj.vgr"));
    EXPECT_EQ(Waters(one), 6);
    EXPECT_EQ(Waters(many), 6);
    EXPECT_EQ(Ligands(one), (std::set<std::string>{"A::?151"}));
    EXPECT_EQ(Ligands(many), Ligands(one));
    // Ten statistics for the one ligand beside the 24 of the network.
    int singles = 0;
    for (const auto& row : tvtest::BlockRows(many, "TRJSTATS")) singles += row[0] == "RANGE" ? 1 : 0;
    EXPECT_EQ(singles, 34);
}

// 1a8o without its waters, and one atom of a ligand QQQ, of a code that the
// tables lack, 200 A from the first atom.
std::vector<std::string> WithFarLigand(const std::string& text)
{
    std::vector<std::string> lines = Piece(text, 1000, 0);
    const float x = std::stof(lines[0].substr(30, 8)) + 200.0f;
    char het[96];
    std::snprintf(het, sizeof het, "HETATM 9999  C1  QQQ B 900    %8.3f%8.3f%8.3f  1.00  0.00           C",
                  static_cast<double>(x), static_cast<double>(std::stof(lines[0].substr(38, 8))),
                  static_cast<double>(std::stof(lines[0].substr(46, 8))));
    lines.emplace_back(het);
    return lines;
}

// Three frames of the structure as it is, the ligand 2 A from the first atom
// in the frames from `bindsAt` on.
std::vector<std::vector<float>> BindingFrames(const std::vector<std::string>& lines, int bindsAt)
{
    std::vector<float> xyz;
    for (const std::string& l : lines)
        for (int c = 0; c < 3; ++c) xyz.push_back(std::stof(l.substr(30 + 8 * c, 8)));
    std::vector<std::vector<float>> frames(3, xyz);
    for (int f = bindsAt; f < 3; ++f) {
        std::vector<float>& fr = frames[static_cast<std::size_t>(f)];
        fr[fr.size() - 3] = xyz[0] + 2.0f;
        fr[fr.size() - 2] = xyz[1];
        fr[fr.size() - 1] = xyz[2];
    }
    return frames;
}

bool HasNonFinite(const std::string& text)
{
    for (const std::string& line : tvtest::Lines(text))
        for (const std::string& w : tvtest::Words(line))
            if (w == "inf" || w == "-inf" || w == "nan" || w == "-nan") return true;
    return false;
}

const char kZeroFactorWarning[] =
    "warning: ligand QQQ (B::QQQ_900) has no atom within 4.5 A of another molecule in q.pdb, so its computed "
    "normalisation factor is 0 and it forms no links; give it a factor with -param QQQ:factor\n";

TEST_F(TrajectoryLigands, ALigandThatBindsDuringTheTrajectoryFormsNoLinks)
{
    const std::vector<std::string> lines = WithFarLigand(tvtest::ReadAll(kData + "/1a8o.pdb"));
    const auto natoms = static_cast<std::int32_t>(lines.size());
    // Binding in frames 2 and 3, and staying away in all three.
    tvtest::TempDir binds, away;
    for (tvtest::TempDir* dir : {&binds, &away}) {
        tvtest::WriteAll(dir->file("q.pdb"), PdbText(lines));
        dcdtest::WriteBytes(dir->file("q.dcd"),
                            dcdtest::MakeDcd(dcdtest::Layout{}, natoms, BindingFrames(lines, dir == &binds ? 1 : 3)));
    }
    const std::vector<std::string> txtCalc = {"-fmt", "txt", "-calc", "-pdb", "q.pdb", "-trj", "q.dcd"};
    const tvtest::RunResult bound = tvtest::Tarvelix(txtCalc, binds.str());
    ASSERT_EQ(bound.status, 0) << bound.err;
    EXPECT_EQ(bound.err, std::string("ok\n") + kZeroFactorWarning);
    const tvtest::RunResult apart = tvtest::Tarvelix(txtCalc, away.str());
    ASSERT_EQ(apart.status, 0) << apart.err;
    const std::string network = tvtest::ReadAll(binds.file("q.vgr"));
    EXPECT_FALSE(HasNonFinite(network));
    // The ligand's contacts of the later frames leave the network as it is
    // without them: no link, no statistic, no Imin changes.
    EXPECT_EQ(tvtest::WithoutDate(network), tvtest::WithoutDate(tvtest::ReadAll(away.file("q.vgr"))));
    EXPECT_EQ(tvtest::ReadAll(binds.file("q.trj")), tvtest::ReadAll(away.file("q.trj")));

    // Both forms load back and convert into each other.
    const tvtest::RunResult bin =
        tvtest::Tarvelix({"-calc", "-pdb", "q.pdb", "-trj", "q.dcd", "-name", "qb"}, binds.str());
    ASSERT_EQ(bin.status, 0) << bin.err;
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"-txt2bin", "q.vgr"}, {"-bin2txt", "qb.vgr"}, {"-txt2bin", "qb_txt.vgr"}, {"-bin2txt", "q_bin.vgr"}}) {
        const tvtest::RunResult r = tvtest::Tarvelix(command, binds.str());
        EXPECT_EQ(r.status, 0) << command[0] << " " << command[1] << ": " << r.err;
    }
    EXPECT_FALSE(HasNonFinite(tvtest::ReadAll(binds.file("qb_txt.vgr"))));
    // The round trip gives the network back, under its new name.
    const auto unnamed = [](const std::string& text) {
        std::string out;
        for (const std::string& line : tvtest::Lines(tvtest::WithoutDate(text)))
            if (line.rfind("NAME ", 0) != 0) out += line + "\n";
        return out;
    };
    EXPECT_TRUE(unnamed(tvtest::ReadAll(binds.file("q_bin_txt.vgr"))) == unnamed(network));

    // The single structure gives the same factor row and the same warning.
    const tvtest::RunResult single = tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "q.pdb", "-name", "one"},
                                                      binds.str());
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.err, kZeroFactorWarning);
    for (const tvtest::RunResult* r : {&bound, &single})
        EXPECT_NE(r->out.find("\n1              B::QQQ_900     QQQ            0              \n"), std::string::npos)
            << r->out;
}

// A structure as a force field writes it: the first residue after the
// selenomethionine as AMBER's HIE, the last of the piece as a GROMACS
// C-terminus in four columns, the waters as SOL. Both roads read them as
// other molecules and say so in the same line.
TEST_F(TrajectoryLigands, ForceFieldNamesAreNamedOnBothRoads)
{
    std::vector<std::string> piece = Piece(tvtest::ReadAll(kData + "/1a8o.pdb"), 12, 6);
    std::string lastNumber;
    for (const std::string& l : piece)
        if (l.substr(17, 3) != "HOH") lastNumber = l.substr(22, 4);
    std::string lastName;
    for (std::string& l : piece) {
        if (l.substr(22, 4) == " 152") l.replace(17, 3, "HIE");
        if (l.substr(17, 3) == "HOH") l.replace(17, 3, "SOL");
        if (l.substr(22, 4) == lastNumber && l.substr(17, 3) != "SOL") {
            lastName = l.substr(17, 3);
            l.replace(17, 4, "C" + lastName);
        }
    }
    tvtest::TempDir work;
    tvtest::WriteAll(work.file("p.pdb"), PdbText(piece));
    dcdtest::WriteBytes(work.file("p.dcd"),
                        dcdtest::MakeDcd(dcdtest::Layout{}, static_cast<std::int32_t>(piece.size()), Jittered(piece, 3)));
    const std::string warning = tvtest::ForceFieldNamesWarning("C" + lastName + " (" + lastName +
                                                                ", read as the code C" + lastName.substr(0, 2) +
                                                                "), HIE (HIS) and SOL (HOH)");
    const tvtest::RunResult single =
        tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "p.pdb", "-name", "one"}, work.str());
    ASSERT_EQ(single.status, 0) << single.err;
    const tvtest::RunResult trj =
        tvtest::Tarvelix({"-fmt", "txt", "-calc", "-pdb", "p.pdb", "-trj", "p.dcd", "-name", "trj"}, work.str());
    ASSERT_EQ(trj.status, 0) << trj.err;
    for (const tvtest::RunResult* r : {&single, &trj}) {
        const std::size_t at = r->err.find(warning);
        EXPECT_NE(at, std::string::npos) << r->err;
        // Once.
        EXPECT_EQ(r->err.find(warning, at + 1), std::string::npos) << r->err;
    }
}

}  // namespace
