// The network of a structure shipped with the tests, calculated by the binary.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace tvtest {

// Copies tests/data/<id>.pdb into `dir` and runs -calc on it there, giving <id>.vgr.
inline void CalcNetwork(const TempDir& dir, const std::string& id)
{
    std::filesystem::copy_file(std::string(TV_TEST_DATA) + "/" + id + ".pdb", dir.file(id + ".pdb"));
    const RunResult r = Tarvelix({"-zendok", TV_ZENDOK_BIN, "-calc", "-pdb", id + ".pdb"}, dir.str());
    ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace tvtest
