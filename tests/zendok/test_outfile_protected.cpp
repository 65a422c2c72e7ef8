// zendok's output files and files the user made read-only: refused in
// zendok's own words, the file untouched.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/run_binary.h"
#include "support/unprivileged.h"
#include "util/error.h"
#include "zendok/outfile.h"

namespace {

// Tries to overwrite a file of mode 0444 through ZdWriteTextFile and expects a FatalError naming
// the path and the system's reason, with the old content still in place.
TEST(ZendokOutFile, ReadOnlyFileIsRefusedToAnOrdinaryUser)
{
    tvtest::TempDir tmp;
    ASSERT_TRUE(tvtest::GiveToWorker(tmp.str()));
    const std::string ro = tmp.file("ro.txt");
    tvtest::WriteAll(ro, "old");
    ASSERT_TRUE(tvtest::GiveToWorker(ro));
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    // Root is not held back by mode bits, so the attempt runs as an ordinary user; the lambda
    // turns either outcome into text for checking outside.
    const auto r = tvtest::RunUnprivileged([&] {
        try {
            ZdWriteTextFile(ro, "new");
            return std::string("written");
        } catch (const FatalError& e) {
            return std::string(e.what());
        }
    });
    if (!r.bRan) GTEST_SKIP() << "no ordinary user: " << r.sWhy;
    EXPECT_EQ(r.sOut, "unable to write file: " + ro + " (Permission denied)");
    EXPECT_EQ(tvtest::ReadAll(ro), "old");
}

}  // namespace
