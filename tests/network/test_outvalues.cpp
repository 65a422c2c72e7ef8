// External node values attached to a network.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "network/helpers.h"
#include "network/vgrclass.h"
#include "support/guard.h"
#include "support/run_binary.h"
#include "util/error.h"

namespace {

using nettest::K;
using nettest::L;
using nettest::Net;

// Uses one fixed file name, so a second call with the same directory replaces the first text.
std::string WriteValues(const tvtest::TempDir& dir, const std::string& text)
{
    std::string path = dir.file("vals.txt");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(path) << text;
    return path;
}

struct OutValCase {
    const char* name;
    const char* file;
    float a, b, c;   // node values
    float ab, bc;    // link values
};

class OutValTable : public ::testing::TestWithParam<OutValCase> {};

// Loads a value file into the chain A-B-C. A node the file does not name gets 0, and a link gets
// the mean of its ends, so with A 1 and B 2 the link A-B has 1.5 and B-C has (2 + 0) / 2 = 1.
TEST_P(OutValTable, NodesFromFileLinksAreMeanOfEnds)
{
    const OutValCase& tc = GetParam();
    tvtest::TempDir dir;
    VGRClass net = Net({"A", "B", "C"}, {L{"A", "B"}, L{"B", "C"}});
    net.LoadNodeOutValues(WriteValues(dir, tc.file), false);
    EXPECT_TRUE(net.bOutValLoaded);
    // Nodes without a line in the file still get an entry. A fatal check is used so that the at()
    // calls below are not reached with a wrong map.
    ASSERT_EQ(net.mNodeOutVal.size(), 3u);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("A"), tc.a);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("B"), tc.b);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("C"), tc.c);
    ASSERT_EQ(net.mLinkOutVal.size(), 2u);
    EXPECT_FLOAT_EQ(net.mLinkOutVal.at(K("A", "B")), tc.ab);
    EXPECT_FLOAT_EQ(net.mLinkOutVal.at(K("B", "C")), tc.bc);
}

// The name field becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, OutValTable,
    ::testing::Values(
        OutValCase{"NoneNamed", "X 3\nY 4\n", 0, 0, 0, 0, 0},
        OutValCase{"OneEndOnly", "A 4.0\n", 4, 0, 0, 2, 0},
        OutValCase{"BothEnds", "A 1.0\nB 2.0\n", 1, 2, 0, 1.5f, 1},
        OutValCase{"CaseSensitiveMatch", "a 7\nB 2\n", 0, 2, 0, 1, 1},
        OutValCase{"ForeignNamesIgnored", "C 6\nZ 9\n", 0, 0, 6, 0, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutValues, NetworkWithoutLinksHasNoLinkValues)
{
    tvtest::TempDir dir;
    VGRClass net = Net({"A", "B"}, {});
    net.LoadNodeOutValues(WriteValues(dir, "A 1\n"), false);
    EXPECT_TRUE(net.mLinkOutVal.empty());
    EXPECT_EQ(net.mNodeOutVal.size(), 2u);
}

// The second file names only B, so A falls back to 0 and the link is (0 + 4) / 2 = 2. Had A kept
// its 2 from the first call, the link would be 3.
TEST(OutValues, SecondCallReplacesBothMaps)
{
    tvtest::TempDir dir;
    VGRClass net = Net({"A", "B"}, {L{"A", "B"}});
    net.mNodeOutVal["stale"] = 5;
    net.mLinkOutVal["stale"] = 5;
    net.LoadNodeOutValues(WriteValues(dir, "A 2\n"), false);
    net.LoadNodeOutValues(WriteValues(dir, "B 4\n"), false);
    EXPECT_EQ(net.mNodeOutVal.count("stale"), 0u);
    EXPECT_EQ(net.mLinkOutVal.count("stale"), 0u);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("A"), 0);
    EXPECT_FLOAT_EQ(net.mLinkOutVal.at(K("A", "B")), 2);
}

// Values 10 to 30 are stretched to 0 to 100 before the link means are taken: A-C is (0 + 100) / 2
// = 50, against 20 from the raw values.
TEST(OutValues, RescaleFlagIsPassedOn)
{
    tvtest::TempDir dir;
    VGRClass net = Net({"A", "B", "C"}, {L{"A", "C"}});
    net.LoadNodeOutValues(WriteValues(dir, "A 10\nB 20\nC 30\n"), true);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("A"), 0);
    EXPECT_FLOAT_EQ(net.mNodeOutVal.at("C"), 100);
    EXPECT_FLOAT_EQ(net.mLinkOutVal.at(K("A", "C")), 50);
}

// The missing file is checked as a FatalError thrown in this process, the unreadable number as
// exit status 1 with a message from a child process.
TEST(OutValues, ReaderErrorsEndTheStep)
{
    tvtest::TempDir dir;
    VGRClass net = Net({"A"}, {});
    EXPECT_THROW(net.LoadNodeOutValues(dir.file("missing.txt"), false), FatalError);
    std::string bad = WriteValues(dir, "A x1\n");
    EXPECT_EXIT(tvtest::Guard([&] { net.LoadNodeOutValues(bad, false); }), ::testing::ExitedWithCode(1),
                "invalid numerical value");
}

}  // namespace
