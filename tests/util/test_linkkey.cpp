/*
 * Checks that a link key joins its two ends in ascending byte order around one 0x07 byte, so that
 * either order of the ends gives the same key. Splitting a key must give the ends back in that
 * order. The splitter is tried on fixed texts first, then against the general Split on random
 * ones.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/linkkey.h"
#include "util/strings.h"

namespace {

const std::string kSep(1, '\x07');

TEST(MakeLinkKey, ByteOrderWhicheverEndFirst)
{
    EXPECT_EQ(MakeLinkKey("B:10", "A:20"), "A:20" + kSep + "B:10");
    EXPECT_EQ(MakeLinkKey("A:20", "B:10"), "A:20" + kSep + "B:10");
    EXPECT_EQ(MakeLinkKey("10", "9"), "10" + kSep + "9");   // byte order, not numeric
    EXPECT_EQ(MakeLinkKey("AB", "A"), "A" + kSep + "AB");   // a prefix sorts first
    EXPECT_EQ(MakeLinkKey("x", "x"), "x" + kSep + "x");
    // Bytes compare as unsigned values: 0xE9 sorts after "z".
    EXPECT_EQ(MakeLinkKey("\xE9", "z"), "z" + kSep + "\xE9");
    EXPECT_EQ(MakeLinkKey("", "a"), kSep + "a");
}

TEST(SplitLink, PiecesAtEverySeparator)
{
    EXPECT_EQ(SplitLink(MakeLinkKey("R:R:L29", "A:B:K3")), (std::vector<std::string>{"A:B:K3", "R:R:L29"}));
    EXPECT_EQ(SplitLink("whole"), (std::vector<std::string>{"whole"}));
    // A separator at the end still opens a last, empty piece, so n separators give n + 1 pieces.
    EXPECT_EQ(SplitLink("id" + kSep), (std::vector<std::string>{"id", ""}));
    EXPECT_EQ(SplitLink(""), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitLink("a" + kSep + "b" + kSep + "c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SplitLink, SameAsSplitOnRandomTexts)
{
    std::mt19937 rng(7);
    // One letter in four is the separator, so leading, trailing and adjacent separators come up
    // often.
    const std::string alphabet = std::string("ab:") + '\x07';
    for (int t = 0; t < 2000; ++t) {
        std::string s;
        const int len = static_cast<int>(rng() % 8);
        for (int i = 0; i < len; ++i)
            s += alphabet[rng() % alphabet.size()];
        EXPECT_EQ(SplitLink(s), Split(s, kSep));
    }
}

}  // namespace
