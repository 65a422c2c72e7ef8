// The one-pass removal of the lines that begin with a word, which the
// comparisons of written networks go through, gives what the line-by-line
// reading gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/outputs.h"

namespace {

// The literal form: every line of Lines that does not begin with `head`,
// each with a line break.
std::string LiteralWithout(const std::string& text, const std::string& head)
{
    std::string out;
    for (const std::string& line : tvtest::Lines(text))
        if (line.rfind(head, 0) != 0) out += line + "\n";
    return out;
}

TEST(SupportTexts, LinesBeginningWithAWordGoAsLineByLine)
{
    std::mt19937 random(20261217);
    const std::string pieces[] = {"DATE 1", "DAT", "DATEx", "NAME a", "NAME", "x", "", "\n", " DATE"};
    for (int round = 0; round < 3000; ++round) {
        // Lines of those pieces, with or without a last line break.
        std::string text;
        for (unsigned k = random() % 8; k > 0; --k) text += pieces[random() % 9] + (random() % 4 ? "\n" : "");
        for (const std::string head : {"DATE", "NAME ", "D"}) {
            ASSERT_EQ(tvtest::WithoutLinesBeginning(text, head), LiteralWithout(text, head)) << '"' << text << '"';
        }
    }
}

}  // namespace
