// The network of a structure shipped with the tests, calculated by the binary.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/made_once.h"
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

// The directory of the network `name` as tests/shared_network.cmake
// calculates it (the inputs and what -calc wrote, and "complete"): the
// shared calculation of this run of the suite, or, without one, the same
// calculation made once (MadeOnce). "" when that calculation failed, with
// what it said in `why`.
inline std::string NetworkDir(const std::string& name, std::string* why = nullptr)
{
    if (std::string shared = SharedNetworkDir(name); !shared.empty()) return shared;
    return MadeOnce("network_" + name, [&name, why](const std::string& dir) {
        namespace fs = std::filesystem;
        const std::string data = TV_TEST_DATA;
        std::vector<std::string> words = {"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb"};
        if (name.rfind("adk_", 0) == 0) {
            fs::copy_file(data + "/trajectory/adk_open.pdb", dir + "/adk_open.pdb");
            words.push_back("adk_open.pdb");
            if (name.rfind("adk_trj", 0) == 0) {
                fs::copy_file(data + "/trajectory/adk_dims.dcd", dir + "/adk_dims.dcd");
                words.insert(words.end(), {"-trj", "adk_dims.dcd"});
            }
            if (name == "adk_trj_all") words.insert(words.end(), {"-trjstatsampling", "1"});
            if (name == "adk_trj_kept") words.insert(words.end(), {"-deltrj", "no"});
        } else {
            fs::copy_file(data + "/" + name + ".pdb", dir + "/" + name + ".pdb");
            words.push_back(name + ".pdb");
        }
        const RunResult r = Tarvelix(words, dir);
        if (r.status != 0) {
            if (why != nullptr) *why = r.err.empty() ? "status " + std::to_string(r.status) : r.err;
            return false;
        }
        WriteAll(dir + "/complete", "");
        return true;
    });
}

// Copies every file of the network `name`'s directory (NetworkDir) but
// "complete" into `into`; false, with what the calculation said in `why`,
// when there is none.
inline bool CopyNetworkFiles(const std::string& name, const std::string& into, std::string* why = nullptr)
{
    const std::string from = NetworkDir(name, why);
    if (from.empty()) return false;
    for (const auto& entry : std::filesystem::directory_iterator(from))
        if (entry.path().filename() != "complete")
            std::filesystem::copy_file(entry.path(), std::filesystem::path(into) / entry.path().filename());
    return true;
}

// Copies tests/data/<id>.pdb into `dir` and runs -calc on it there, giving
// <id>.vgr (or copies what that run wrote from the shared calculation).
inline void CalcNetwork(const TempDir& dir, const std::string& id)
{
    std::string why;
    ASSERT_TRUE(CopyNetworkFiles(id, dir.str(), &why)) << why;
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
