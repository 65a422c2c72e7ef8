/*
 * Checks that paths exist for both program binaries the tests start.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Binaries, AreBuilt)
{
    struct stat st{};
    EXPECT_EQ(stat(TV_TARVELIX_BIN, &st), 0);
    EXPECT_EQ(stat(TV_ZENDOK_BIN, &st), 0);
}
