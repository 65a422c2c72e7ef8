/*
 * Exercises the functions that add links below a cut so that clusters formed by the kept links
 * become joined. MergeClusters works in passes, taking the strongest joining links each time; the
 * Imin2 forms then add further links that are strong enough against the weakest pass. The
 * functions read nodes, links, kept links and values and replace the content of the added list,
 * leaving kept as it was. Debug text on stderr and the exit on a failed consistency check are
 * compared as well.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/merge.h"
#include "util/globalenv.h"
#include "support/guard.h"

namespace {

using nettest::K;
using V = std::vector<std::string>;

// Input with two kept clusters, A-B and D-E, and C on its own. With a cut of 10 the links B-C (5),
// A-C (6) and C-D (2) are the candidates.
struct Example {
    V nodes = {"A", "B", "C", "D", "E"};
    V links = {K("A", "B"), K("D", "E"), K("B", "C"), K("A", "C"), K("C", "D")};
    std::map<std::string, float> values = {
        {K("A", "B"), 12}, {K("D", "E"), 15}, {K("B", "C"), 5}, {K("A", "C"), 6}, {K("C", "D"), 2}};
    V kept = {K("A", "B"), K("D", "E")};
};

TEST(Merge, WorkedExample) {
    Example ex;
    V added = {"old"};
    MergeClusters(ex.nodes, ex.links, ex.kept, ex.values, added, 10.0f);
    // A-C (6) beats B-C (5) and brings C to A and B; B-C is then inside one cluster and drops out,
    // and C-D (2) joins the rest. The entry "old" is gone.
    EXPECT_EQ(added, (V{K("A", "C"), K("C", "D")}));
    MergeClustersImin2(ex.nodes, ex.links, ex.kept, ex.values, added, 10.0f);
    // The pass maxima were 6 and 2. B-C with 5 is above the lower one, so it is added after the
    // passes although its ends already share a cluster.
    EXPECT_EQ(added, (V{K("A", "C"), K("C", "D"), K("B", "C")}));
    MergeClustersImin2Alt(ex.nodes, ex.links, ex.kept, ex.values, added, 10.0f);
    EXPECT_EQ(added, (V{K("A", "C"), K("C", "D"), K("B", "C")}));
    EXPECT_EQ(ex.kept, (V{K("A", "B"), K("D", "E")}));
}

TEST(Merge, DebugLinesOfTheWorkedExample) {
    Example ex;
    V added;
    testing::internal::CaptureStderr();
    MergeClustersImin2(ex.nodes, ex.links, ex.kept, ex.values, added, 10.0f, true);
    std::string log = testing::internal::GetCapturedStderr();
    // Labels: A, B = 1, D, E = 2; C has no kept link and takes 5 + 1.
    const std::string s = "\x07";
    // Lines starting with 1 show the labels before a join, those with 2 after it: C goes from 6 to
    // 1, then D from 2 to 1. The count after the link runs 3, 4, 5, the two kept links plus those
    // added so far. The separator is a string of its own because C is a hex digit and would be
    // read as part of the escape.
    EXPECT_EQ(log,
              " [i] {MergeClusters} 1 1 6 A" + s + "C 3 cls: A C1 C C6\n"
              " [i] {MergeClusters} 2 1 6 A" + s + "C 3 cls: A C1 C C1\n"
              " [i] {MergeClusters} 1 2 2 C" + s + "D 4 cls: C C1 D C2\n"
              " [i] {MergeClusters} 2 2 2 C" + s + "D 4 cls: C C1 D C1\n"
              " [i] {MergeClusters} fLowestMaxSubIminInt 2 added 1 links\n"
              " [i] {MergeClusters} 3 4 2 B" + s + "C 5 cls: B C1 C C1\n");
}

TEST(Merge, NothingBelowTheCut) {
    Example ex;
    V added = {"old"};
    // The debug lines follow the caller's flag, not the global setting.
    vgrenv.bDebugFlag = true;
    testing::internal::CaptureStderr();
    MergeClusters(ex.nodes, ex.links, ex.kept, ex.values, added, 1.0f);
    vgrenv.bDebugFlag = false;
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    MergeClustersImin2(ex.nodes, ex.links, ex.kept, ex.values, added, 1.0f, true);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(added.empty());
    // No pass ran, so the lowest maximum is still printed at its starting value of 1e+07.
    EXPECT_EQ(log, " [i] {MergeClusters} fLowestMaxSubIminInt 1e+07 added 0 links\n");
}

// A-C and B-D share the value 3 and are added in one pass, although the first alone would join the
// clusters. E-F stays apart because its links to the others have the values 0 and -2.
TEST(Merge, TiesAreAddedTogetherAndZeroNever) {
    V nodes = {"A", "B", "C", "D", "E", "F"};
    V links = {K("A", "B"), K("C", "D"), K("A", "C"), K("B", "D"), K("E", "F"), K("D", "E"), K("A", "E")};
    std::map<std::string, float> values = {{K("A", "B"), 9}, {K("C", "D"), 9}, {K("A", "C"), 3}, {K("B", "D"), 3},
                                           {K("E", "F"), 9}, {K("D", "E"), 0}, {K("A", "E"), -2}};
    V kept = {K("A", "B"), K("C", "D"), K("E", "F")};
    V added;
    MergeClusters(nodes, links, kept, values, added, 5.0f);
    EXPECT_EQ(added, (V{K("A", "C"), K("B", "D")}));  // both join the same two clusters
    // Links inside one cluster are never added.
    MergeClusters(nodes, {K("A", "B"), K("A", "B")}, {K("A", "B")}, {{K("A", "B"), 1}}, added, 5.0f);
    EXPECT_TRUE(added.empty());
}

TEST(Merge, FrequencyValuesAndMissingEntries) {
    // A link without a value counts 0 and is never added.
    V added;
    // With no kept links the nodes start unjoined, so A-B (4) is taken as a link below the cut of
    // 50.
    MergeClusters({"A", "B", "C"}, {K("A", "B"), K("B", "C")}, {}, {{K("A", "B"), 4}}, added, 50.0f);
    EXPECT_EQ(added, (V{K("A", "B")}));
}

TEST(MergeDeathTest, ConsistencyFailureEndsWithStatusOne) {
    // Z is not in the node list: the added link cannot join its cluster.
    V nodes = {"A", "B"};
    V links = {K("A", "B"), K("B", "Z")};
    std::map<std::string, float> values = {{K("A", "B"), 12}, {K("B", "Z"), 3}};
    V added;
    // The check runs in a child process, so added does not change here. Z is printed with label 0
    // against 1 for B. The expected text is a regular expression, hence the escaped brackets and
    // braces.
    EXPECT_EXIT(tvtest::Guard([&] { MergeClusters(nodes, links, {K("A", "B")}, values, added, 10.0f); }), ::testing::ExitedWithCode(1),
                " \\[i\\] \\{MergeClusters\\} WTF 1 3 B\x07Z 2 cls: B C1 Z C0\n\n");
    EXPECT_EXIT(tvtest::Guard([&] { MergeClustersImin2(nodes, links, {K("A", "B")}, values, added, 10.0f); }), ::testing::ExitedWithCode(1),
                " \\[i\\] \\{MergeClusters\\} 2 WTF 1 3 ");
    EXPECT_EXIT(tvtest::Guard([&] { MergeClustersImin2Alt(nodes, links, {K("A", "B")}, values, added, 10.0f); }),
                ::testing::ExitedWithCode(1), " \\[i\\] \\{MergeClusters\\} WTF 1 3 ");
}

TEST(MergeDeathTest, PostPassFailureEndsWithStatusOne) {
    // Pass 1 adds B-C (5); C-Z (15) passes the post-pass tests, but Z is
    // not in the node list.
    V nodes = {"A", "B", "C"};
    V links = {K("A", "B"), K("B", "C"), K("C", "Z")};
    std::map<std::string, float> values = {{K("A", "B"), 12}, {K("B", "C"), 5}, {K("C", "Z"), 15}};
    V added;
    // C-Z is not kept but lies above the cut, so the passes leave it alone and the failure arises
    // in the later step, marked 3/WTF.
    EXPECT_EXIT(tvtest::Guard([&] { MergeClustersImin2(nodes, links, {K("A", "B")}, values, added, 10.0f); }), ::testing::ExitedWithCode(1),
                " \\[i\\] \\{MergeClusters\\} 3/WTF 3 0 C\x07Z 3 cls: C C1 Z C0\n\n");
}

}  // namespace
