#include <gtest/gtest.h>

#include "calc/corrfile.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace {

class CorrFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetDefaultEnv(); }
    void TearDown() override { SetDefaultEnv(); }
    tvtest::TempDir dir;
};

TEST_F(CorrFileTest, ModesFloorLabelsAndSkippedLines)
{
    std::string f = dir.file("c.txt");
    tvtest::WriteAll(f,
                     "# header\n"
                     "1 2 A:A:L1 A:A:K2 0.2\n"
                     "1 2 A:A:K2 A:A:L1 0.4\n"
                     "1 2 A:A:L1 A:A:K2 -0.9\n"
                     "1 2 A:A:L1 A:A:L1 0.7\n"
                     "1 2 A:A:L1 A:A:Y3 0.5 # trailing comment\n"
                     "\n"
                     "   \r\n"
                     "1 2 short 0.3\n"
                     "1 2 A:A:Y3 A:A:W4 abc\n"
                     "1 2 A:A:Y3 A:A:W4 0.0\n"
                     "1 2 A:A:F5 A:A:F6 0.8\n"
                     "1 2 A:A:F6 A:A:Y3 0.25");
    const std::string k12 = MakeLinkKey("A:A:K2", "A:A:L1");
    struct Case { const char* mode; float v; } cases[] = {{"sum", 1.5f}, {"avg", 0.5f}, {"max", 0.9f}};
    for (const auto& c : cases) {
        vgrenv.sSharedLabsForce = c.mode;
        CorrPairsMap m = LoadCorrFile(f, true, {});
        EXPECT_FLOAT_EQ(m.at(k12), c.v) << c.mode;
        EXPECT_EQ(m.size(), 3u) << c.mode;
        EXPECT_EQ(m.count(MakeLinkKey("A:A:L1", "A:A:L1")), 0u);
    }
    vgrenv.sSharedLabsForce = "sum";
    // Without absolute values the negative value is dropped; labels apply after the same-name test.
    CorrPairsMap plain = LoadCorrFile(f, false, {{"A:A:F5", "F"}, {"A:A:F6", "F"}});
    EXPECT_FLOAT_EQ(plain.at(k12), 0.6f);
    EXPECT_FLOAT_EQ(plain.at(MakeLinkKey("F", "F")), 0.8f);
    EXPECT_FLOAT_EQ(plain.at(MakeLinkKey("A:A:Y3", "F")), 0.25f);
    vgrenv.fCorrFloor = 0.25f;
    CorrPairsMap floor = LoadCorrFile(f, true, {});
    EXPECT_EQ(floor.count(MakeLinkKey("A:A:F6", "A:A:Y3")), 0u);
    EXPECT_EXIT(tvtest::Guard([&] { LoadCorrFile(dir.file("nope"), true, {}); }), ::testing::ExitedWithCode(1),
                "error: unable to open corr file: ");
}

}  // namespace
