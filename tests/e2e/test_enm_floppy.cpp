// -calc on a structure whose elastic network has many floppy modes: a
// protein with loose chains of waters must still get its correlations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>
#include <string>

#include "support/run_binary.h"
#include "zendok/solvent_fixtures.h"

TEST(CalcEnmFloppyModes, ProteinWithWaterChainsKeepsItsCorrelations)
{
    tvtest::TempDir tmp, work;
    ::setenv("TMPDIR", tmp.str().c_str(), 1);
    tvtest::WriteAll(work.file("hvrw.pdb"), zdfix::WithWaterChains(tvtest::ReadAll(std::string(TV_TEST_DATA) + "/1hvr.pdb")));
    tvtest::RunResult r = tvtest::Tarvelix({"-calc", "-pdb", "hvrw.pdb"}, work.str());
    ::unsetenv("TMPDIR");
    ASSERT_EQ(r.status, 0) << r.err;
    tvtest::RunResult info = tvtest::Tarvelix({"-vgrinfo", "hvrw.vgr"}, work.str());
    ASSERT_EQ(info.status, 0) << info.err;
    std::istringstream in(info.out);
    std::string line;
    long corrs = -1;
    while (std::getline(in, line))
        if (line.rfind("Corrs ", 0) == 0) corrs = std::stol(line.substr(6));
    EXPECT_GT(corrs, 0) << info.out;
}
