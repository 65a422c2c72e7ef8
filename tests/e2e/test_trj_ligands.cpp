// The ligands of a trajectory network are those of the network of its
// structure alone: waters are nodes on both roads but no ligands, and a
// modified residue is a ligand on both. The structure is a piece of 1a8o
// (its selenomethionine first residue, the residues after it, and a few
// waters); the trajectory is that piece jittered into a few frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace
