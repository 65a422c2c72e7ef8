// The network of a structure shipped with the tests, calculated by the binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/run_binary.h"

namespace tvtest {

// The directory in which a setup test of this run of the suite calculated
// the network `name` (tests/shared_network.cmake: the inputs and what -calc
// wrote), "" when there is none (a test program started outside CTest).
inline std::string SharedNetworkDir(const std::string& name)
{
    const char* root = std::getenv("TV_SHARED_NETWORKS");
    if (root == nullptr || *root == '\0') return "";
    const std::filesystem::path dir = std::filesystem::path(root) / name;
    return std::filesystem::exists(dir / "complete") ? dir.string() : "";
}

// Copies tests/data/<id>.pdb into `dir` and runs -calc on it there, giving
// <id>.vgr (or copies what that run wrote from the shared calculation).
inline void CalcNetwork(const TempDir& dir, const std::string& id)
{
    if (const std::string shared = SharedNetworkDir(id); !shared.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(shared))
            if (entry.path().filename() != "complete") std::filesystem::copy_file(entry.path(), dir.file(entry.path().filename().string()));
        return;
    }
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/" + id + ".pdb", dir.file(id + ".pdb"));
    const RunResult r = Tarvelix({"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", id + ".pdb"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
}

// The text of tests/data/<id>.pdb with the atoms of its residues numbered up to
// lastResidue and of its waters numbered up to lastWater, and every record
// that is no atom: a file of the same kind (its header, its columns, its
// modified residues) whose network is small and quick to search.
inline std::string PartOfStructure(const std::string& id, int lastResidue, int lastWater)
{
    std::istringstream in(ReadAll(std::string(TV_TEST_DATA) + "/" + id + ".pdb"));
    std::string text;
    for (std::string line; std::getline(in, line);) {
        const std::string record = line.substr(0, 6);
        if (line.size() >= 26 && (record == "ATOM  " || record == "HETATM" || record == "ANISOU" || record == "TER   ")) {
            const int number = std::stoi(line.substr(22, 4));
            if (number > (line.compare(17, 3, "HOH") == 0 ? lastWater : lastResidue)) continue;
        }
        text += line + "\n";
    }
    return text;
}

// Writes that part as <id>.pdb into `dir` and runs -calc on it there, giving <id>.vgr.
inline void CalcNetworkOfPart(const TempDir& dir, const std::string& id, int lastResidue, int lastWater)
{
    WriteAll(dir.file(id + ".pdb"), PartOfStructure(id, lastResidue, lastWater));
    const RunResult r = Tarvelix({"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", id + ".pdb"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace tvtest
