/*
 * Checks cluster numbering on small networks whose results can be followed by hand. The cases fix
 * how link order, group size and surviving labels decide the numbers, and compare the node form,
 * the link form and the raw labels for the same input. Others cover empty input, repeated links,
 * repeated node ids and link ends missing from the node list, where the positional and by-id
 * functions are expected to differ.
 */
#include <gtest/gtest.h>

#include "helpers.h"
#include "network/clusters.h"
#include "support/guard.h"

namespace {

using nettest::K;
using nettest::Keys;
using Map = std::map<std::string, int>;

TEST(Clusters, EqualSizesAreNumberedByTheSurvivingLabel) {
    // X-Y label 1, P-Q label 2, P-X relabels X and Y to 2, R-S-T-U label 3.
    std::vector<std::string> nodes = {"P", "Q", "R", "S", "T", "U", "X", "Y"};
    std::vector<std::string> links = Keys({{"X", "Y"}, {"P", "Q"}, {"P", "X"}, {"R", "S"}, {"S", "T"}, {"T", "U"}});
    Map expected = {{"P", 1}, {"Q", 1}, {"X", 1}, {"Y", 1}, {"R", 2}, {"S", 2}, {"T", 2}, {"U", 2}};
    // Both groups have four nodes, so surviving label 2 is numbered before label 3.
    EXPECT_EQ(ClusterizeLinks(nodes, links, 1), expected);
    // The stale entry must vanish, which shows that the output map is cleared before it is filled.
    Map out = {{"stale", 9}};
    ClusterizeLinkList(nodes, links, out, true);
    EXPECT_EQ(out, expected);
    // Unnumbered output keeps the raw labels, so it starts at 2 because label 1 was absorbed.
    ClusterizeLinkList(nodes, links, out, false);
    EXPECT_EQ(out, (Map{{"P", 2}, {"Q", 2}, {"X", 2}, {"Y", 2}, {"R", 3}, {"S", 3}, {"T", 3}, {"U", 3}}));
    Map linkForm = ClusterizeLinks(nodes, links, 2);
    EXPECT_EQ(linkForm.size(), 6u);
    EXPECT_EQ(linkForm[K("P", "X")], 1);
    EXPECT_EQ(linkForm[K("T", "U")], 2);
}

TEST(Clusters, SizeDecidesBeforeLabels) {
    std::vector<std::string> nodes = {"A", "B", "C", "D", "E", "F"};
    // A-B first (label 1), then the larger C-D-E (label 2).
    std::vector<std::string> links = Keys({{"A", "B"}, {"C", "D"}, {"D", "E"}});
    // F has no link and stays 0, outside the size ranking.
    EXPECT_EQ(ClusterizeLinks(nodes, links, 1), (Map{{"A", 2}, {"B", 2}, {"C", 1}, {"D", 1}, {"E", 1}, {"F", 0}}));
    // Two pairs: the first label wins the tie.
    EXPECT_EQ(ClusterizeLinks({"A", "B", "C", "D"}, Keys({{"A", "B"}, {"C", "D"}}), 1),
              (Map{{"A", 1}, {"B", 1}, {"C", 2}, {"D", 2}}));
}

TEST(Clusters, EmptyAndRepeatedLinks) {
    std::vector<std::string> nodes = {"A", "B", "C"};
    // Without links the node form still lists every node with 0, while the link form has nothing
    // to list.
    EXPECT_EQ(ClusterizeLinks(nodes, {}, 1), (Map{{"A", 0}, {"B", 0}, {"C", 0}}));
    EXPECT_TRUE(ClusterizeLinks(nodes, {}, 2).empty());
    Map out;
    ClusterizeLinkList(nodes, {}, out, false);
    EXPECT_EQ(out, (Map{{"A", 0}, {"B", 0}, {"C", 0}}));
    // The second copy finds both ends in one group and changes nothing, and the link form holds
    // one entry because its map is keyed by link.
    std::vector<std::string> twice = Keys({{"A", "B"}, {"A", "B"}});
    EXPECT_EQ(ClusterizeLinks(nodes, twice, 1), (Map{{"A", 1}, {"B", 1}, {"C", 0}}));
    EXPECT_EQ(ClusterizeLinks(nodes, twice, 2), (Map{{K("A", "B"), 1}}));
}

TEST(ClustersDeathTest, LinkFormStopsOnAnEndOutsideTheNodeList) {
    // B is in cluster 1 and the unlisted Z reads 0, hence "1 0" in the message. The escape \x07
    // ends before Z only because Z is not a hex digit; an id starting with A to F would be
    // swallowed by it.
    EXPECT_EXIT(tvtest::Guard([&] { ClusterizeLinks({"A", "B"}, Keys({{"A", "B"}, {"B", "Z"}}), 2); }), ::testing::ExitedWithCode(1),
                "clust mismatch between linked nodes B\x07Z 1 0");
}

TEST(Clusters, ByIdCountsRepeatedIds) {
    // A is listed twice: per id it counts twice and its cluster wins the tie.
    std::vector<std::string> nodes = {"A", "B", "C", "D", "A"};
    std::vector<std::string> links = Keys({{"C", "D"}, {"A", "B"}});
    // C-D takes label 1 and A-B label 2. By position both groups have two members and label 1 wins
    // the tie; by id A counts twice, so A-B wins with 3 against 2.
    EXPECT_EQ(ClusterizeLinks(nodes, links, 1), (Map{{"A", 2}, {"B", 2}, {"C", 1}, {"D", 1}}));
    EXPECT_EQ(ClusterizeLinksById(nodes, links, 1), (Map{{"A", 1}, {"B", 1}, {"C", 2}, {"D", 2}}));
    // Without numbering the by-id form returns the whole table, ends outside
    // the node list included.
    Map out;
    ClusterizeLinkListById({"A", "B"}, Keys({{"A", "B"}, {"B", "Z"}}), out, false);
    EXPECT_EQ(out, (Map{{"A", 1}, {"B", 1}, {"Z", 1}}));
    ClusterizeLinkList({"A", "B"}, Keys({{"A", "B"}, {"B", "Z"}}), out, false);
    EXPECT_EQ(out, (Map{{"A", 1}, {"B", 1}}));
    // A plain node list gives the positional results.
    EXPECT_EQ(ClusterizeLinksById({"A", "B", "C", "D"}, links, 2), ClusterizeLinks({"A", "B", "C", "D"}, links, 2));
}

TEST(Clusters, ListLinkClustersByLabelNotSize) {
    using VV = std::vector<std::vector<std::string>>;
    // The pair comes before the larger group because its label was given first.
    EXPECT_EQ(ListLinkClusters(Keys({{"A", "B"}, {"C", "D"}, {"D", "E"}})), (VV{{"A", "B"}, {"C", "D", "E"}}));
    // The link B-C joins the second group to the first, so a single list remains.
    EXPECT_EQ(ListLinkClusters(Keys({{"A", "B"}, {"C", "D"}, {"B", "C"}})), (VV{{"A", "B", "C", "D"}}));
    EXPECT_TRUE(ListLinkClusters({}).empty());
}

}  // namespace
