// Test support: a test whose runs keep their scratch files under a TMPDIR of
// its own, which must be empty again when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/outputs.h"
#include "support/run_binary.h"

namespace tvtest {

class OwnTmpDirTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("TMPDIR", tmp.str().c_str(), 1); }
    void TearDown() override
    {
        EXPECT_TRUE(FilesIn(tmp.str()).empty()) << "scratch files left behind";
        ::unsetenv("TMPDIR");
    }
    TempDir tmp;
};

}  // namespace tvtest
