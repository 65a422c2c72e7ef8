/*
 * Checks the life cycle of a network object: fresh, cleared, copied, moved from and edited through
 * its public lists. Hub queries run alongside, because IsHub must agree with vsHubs after each of
 * these steps, although callers change that list directly. Most edits are noticed by the query
 * itself, while an edit inside the list is followed by RebuildIndexes.
 */
#include <gtest/gtest.h>

#include <regex>

#include "helpers.h"
#include "network/vgrclass.h"

namespace {

using nettest::K;

TEST(VGRClass, FreshObjectIsEmptyWithACreationDate) {
    VGRClass net;
    // regex_match needs the whole string to fit, so extra text before or after the date fails as
    // well.
    EXPECT_TRUE(std::regex_match(net.sDate, std::regex(R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d)"))) << net.sDate;
    EXPECT_TRUE(net.sName.empty() && net.sFileName.empty() && net.sBaseName.empty() && net.sMergeClust.empty());
    EXPECT_EQ(net.iNumOfNodes + net.iNumOfLinks + net.iNumOfHubs + net.iNumOfComms + net.iNumOfPaths, 0);
    EXPECT_FALSE(net.bGlyFlag || net.bOutValLoaded);
    EXPECT_EQ(net.fImin, 0.0f);
    EXPECT_EQ(net.fMaxPathsHubs, 0.0f);
    EXPECT_TRUE(net.vsLinks.empty() && net.mNodeAttribs.empty() && net.mTrjStatsPair.empty());
}

TEST(VGRClass, ClearResetsEverythingButTheBaseName) {
    VGRClass net;
    net.sBaseName = "stem";
    net.sName = "n";
    net.sDate = "old";
    net.iNumOfFrames = 7;
    net.fMinFreq = 3.0f;
    net.bGlyFlag = true;
    net.bOutValLoaded = true;
    net.vsLinks = {K("A", "B")};
    net.vsHubs = {"A"};
    net.mLinkForce[K("A", "B")] = 1.0f;
    net.mNodeAttribs["p"]["A"]["mol3"] = "GLY";
    net.vvsCommLinks = {{K("A", "B")}};
    net.mTrjStatsPair = TrjStatPairs::FromMap({{{"Links", "Hubs"}, {{{1.0f, 2.0f}, 3.0f}}}});
    net.mPathsLookup[1] = 2;
    net.fAvgPathsScore = 4.0f;
    net.Clear();
    EXPECT_EQ(net.sBaseName, "stem");
    // Clear stamps a new date and does not leave the field empty; "old" can never equal such a
    // stamp.
    EXPECT_NE(net.sDate, "old");
    EXPECT_TRUE(net.sName.empty());
    EXPECT_EQ(net.iNumOfFrames, 0);
    EXPECT_EQ(net.fMinFreq, 0.0f);
    EXPECT_EQ(net.fAvgPathsScore, 0.0f);
    EXPECT_FALSE(net.bGlyFlag || net.bOutValLoaded);
    EXPECT_TRUE(net.vsLinks.empty() && net.vsHubs.empty() && net.mLinkForce.empty() && net.mNodeAttribs.empty());
    EXPECT_TRUE(net.vvsCommLinks.empty() && net.mTrjStatsPair.empty() && net.mPathsLookup.empty());
    EXPECT_FALSE(net.IsHub("A"));
}

TEST(VGRClass, CopyIsIndependent) {
    VGRClass a;
    a.sName = "a";
    a.vsHubs = {"A"};
    a.mLinkForce[K("A", "B")] = 1.0f;
    VGRClass b(a);
    // Querying b before it is changed means that the later push of "B" must reach an answer
    // already given once for this object, without leaking into a.
    EXPECT_TRUE(b.IsHub("A"));
    b.mLinkForce[K("A", "B")] = 9.0f;
    b.vsHubs.push_back("B");
    EXPECT_EQ(a.mLinkForce[K("A", "B")], 1.0f);
    EXPECT_FALSE(a.IsHub("B"));
    EXPECT_TRUE(b.IsHub("B"));
    VGRClass c;
    c = a;
    EXPECT_EQ(c.sName, "a");
    EXPECT_TRUE(c.IsHub("A"));
}

TEST(VGRClass, MoveKeepsNumbersAndEmptiesContainers) {
    VGRClass a;
    a.sName = "a";
    a.iNumOfHubs = 2;
    a.bGlyFlag = true;
    a.vsHubs = {"A", "B"};
    a.mHubFreq["A"] = 1.0f;
    VGRClass b(std::move(a));
    EXPECT_EQ(b.sName, "a");
    EXPECT_TRUE(b.IsHub("B"));
    // Moving an int or bool only copies it, so the source still reports 2 hubs while its list is
    // empty. Clear brings the two back in step before the object is used again.
    EXPECT_EQ(a.iNumOfHubs, 2);  // NOLINT(bugprone-use-after-move): numbers survive a move
    EXPECT_TRUE(a.bGlyFlag);
    EXPECT_TRUE(a.sName.empty() && a.vsHubs.empty() && a.mHubFreq.empty());
    EXPECT_FALSE(a.IsHub("A"));
    a.Clear();
    a.vsHubs = {"C"};
    EXPECT_TRUE(a.IsHub("C"));
}

// The membership sets follow the public lists when they change.
TEST(VGRClass, MembershipQueriesFollowListChanges) {
    VGRClass net;
    for (int i = 0; i < 40; ++i) net.vsHubs.push_back("N" + std::to_string(i));
    EXPECT_TRUE(net.IsHub("N39"));
    EXPECT_FALSE(net.IsHub("X"));
    net.vsHubs.push_back("X");  // size changes
    EXPECT_TRUE(net.IsHub("X"));
    std::vector<std::string> other;
    for (int i = 0; i < 41; ++i) other.push_back("M" + std::to_string(i));
    // The list held N0 to N39 and X, 41 names, and 41 new ones replace them. Neither the size nor
    // the buffer address shows the change; only the elements do.
    net.vsHubs = other;  // same size, storage reused, other ends
    EXPECT_FALSE(net.IsHub("X"));
    EXPECT_TRUE(net.IsHub("M20"));
    net.vsHubs[20] = "Q";  // in-place edit of a middle element
    // Changing element 20 leaves size, storage, first and last element as they were, so the
    // rebuild has to be asked for before the next query.
    net.RebuildIndexes();
    EXPECT_TRUE(net.IsHub("Q"));
    EXPECT_FALSE(net.IsHub("M20"));
    net.vsHubs.clear();
    EXPECT_FALSE(net.IsHub("Q"));
}

}  // namespace
