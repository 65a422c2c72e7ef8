// The shortest paths over node ids scored by their end links.
#include <gtest/gtest.h>

#include "paths/scored_paths.h"
#include "util/linkkey.h"

namespace {

TEST(ScoredPaths, ScoresByTheLargestEndToInnerValue)
{
    const std::vector<std::string> nodes = {"A", "B", "C", "D", "E"};
    const std::vector<std::string> links = {MakeLinkKey("A", "B"), MakeLinkKey("B", "C"), MakeLinkKey("A", "D"),
                                            MakeLinkKey("D", "C")};
    const std::map<std::string, float> values = {{MakeLinkKey("A", "B"), 0.4f}, {MakeLinkKey("C", "D"), 0.9f},
                                                 {MakeLinkKey("A", "D"), -2.0f}};
    std::vector<std::string> texts = {"stale"};
    std::vector<float> scores = {1.0f};
    const std::string sep(1, kLinkKeySep);
    struct Case {
        std::vector<std::vector<std::string>> pairs;
        float threshold;
        std::vector<std::string> texts;
        std::vector<float> scores;
    };
    const Case cases[] = {
        // Both routes A-B-C and A-D-C, scored 0.4 and 0.9.
        {{{"A", "C"}}, 0.0f, {"A" + sep + "B" + sep + "C", "A" + sep + "D" + sep + "C"}, {0.4f, 0.9f}},
        {{{"A", "C"}}, 0.5f, {"A" + sep + "D" + sep + "C"}, {0.9f}},
        // Neighbours: no inner node, score 0, kept only at a threshold of 0 or less.
        {{{"A", "B"}}, 0.0f, {"A" + sep + "B"}, {0.0f}},
        {{{"A", "B"}}, 0.1f, {}, {}},
        // Unreachable E; one node with a link gives that node alone.
        {{{"A", "E"}, {"B", "B"}}, 0.0f, {"B"}, {0.0f}},
    };
    for (const Case& c : cases) {
        CalcPaths(nodes, links, c.pairs, values, texts, scores, c.threshold);
        EXPECT_EQ(texts, c.texts);
        EXPECT_EQ(scores, c.scores);
    }
}

}  // namespace
