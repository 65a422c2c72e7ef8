// The gnuplot frame: the caller-text rules and the distribution plot script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/file_helpers.h"
#include "output/gnuplot.h"

namespace {

// One caller text and its expected form inside single and inside double quotes, without the
// enclosing quotes themselves.
struct QuoteCase {
    const char* text;
    const char* single;
    const char* dbl;
};

TEST(GnuplotQuoting, CallerTextsReachGnuplotAsPlainText)
{
    // Between single quotes gnuplot takes a backslash literally, so only the quote is doubled.
    // Between double quotes backslash and quote are escaped, and a backquote becomes octal \140,
    // because gnuplot would otherwise run the text between backquotes as a command. A line feed
    // turns into a space in both, since it would end the script line.
    const QuoteCase cases[] = {
        {"Int. Strength", "Int. Strength", "Int. Strength"},
        {"", "", ""},
        {"it's", "it''s", "it's"},
        {"''", "''''", "''"},
        {"a\nb", "a b", "a b"},
        {"$HOME", "$HOME", "$HOME"},
        {"`id`", "`id`", "\\140id\\140"},
        {"say \"hi\"", "say \"hi\"", "say \\\"hi\\\""},
        {"back\\slash", "back\\slash", "back\\\\slash"},
        {"$(touch pwned)", "$(touch pwned)", "$(touch pwned)"},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(GnuplotSingleQuoted(c.text), c.single) << c.text;
        EXPECT_EQ(GnuplotDoubleQuoted(c.text), c.dbl) << c.text;
    }
}

TEST(GnuplotQuoting, FileNamesGnuplotWouldNotReadAsFilesGetADirectory)
{
    // A leading "-", "<", "|" or "$" has a meaning of its own to gnuplot, even after blanks, and
    // "./" in front takes it away. The same characters further in are harmless, so "a<b|c-d" stays
    // as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"net_paths_len_dist.csv", "net_paths_len_dist.csv"},
        {"/tmp/x.png", "/tmp/x.png"},
        {"-", "./-"},
        {"-x.csv", "./-x.csv"},
        {"<touch pwned", "./<touch pwned"},
        {"  <touch pwned", "./  <touch pwned"},
        {"|touch pwned", "./|touch pwned"},
        {"$net_paths_len_dist.csv", "./$net_paths_len_dist.csv"},
        {" $net.dat", "./ $net.dat"},
        {"a$b.csv", "a$b.csv"},
        {"a<b|c-d", "a<b|c-d"},
        {"o'k.png", "o'k.png"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(GnuplotFileName(name), expected) << name;
    // Both rules apply together: "-o'k.png" gets "./" for its dash and a doubled quote for the
    // string.
    EXPECT_EQ(GnuplotFileString("-o'k.png"), "'./-o''k.png'");
}

TEST(GnuplotQuoting, TextsSingleQuotesCannotCarryGoBetweenDoubleQuotes)
{
    // Single quotes are the normal choice. Only a quote at the very start or two quotes in a row
    // switch to double quotes, where the escapes of GnuplotDoubleQuoted apply. "\n'x" stays in
    // single quotes because the space made from the line feed comes before the quote.
    const std::pair<const char*, const char*> cases[] = {
        {"Frames %", R"('Frames %')"},
        {"", R"('')"},
        {"it's", R"('it''s')"},
        {"a'b'c", R"('a''b''c')"},
        {"end'", R"('end''')"},
        {"a\nb", R"('a b')"},
        // A quote at the start, or two in a row.
        {"'x", R"("'x")"},
        {"'", R"("'")"},
        {"a''b", R"("a''b")"},
        {R"('`id` "q" \)", R"("'\140id\140 \"q\" \\")"},
        {"\n'x", R"(' ''x')"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(GnuplotString(text), expected) << text;
}

TEST(GnuplotScriptText, EveryLineEndsWithALineFeed)
{
    // An empty line must survive as a bare line feed, while a script without lines gives no input
    // at all.
    EXPECT_EQ(GnuplotInputText({"a", "", "b"}), "a\n\nb\n");
    EXPECT_EQ(GnuplotInputText({}), "");
}

TEST(PlotDistribution, ScriptLines)
{
    // The 24 lines of the script as a here-document would carry it.
    const GnuplotScript hereDoc = {
        "cat << __EOF | gnuplot &> /dev/null",
        "set style  data histogram",
        "set style  histogram cluster gap 0",
        "set style  fill solid 0.5 border -1",
        "set grid   ytics",
        "set key    noenhanced",
        "set xtics  nomirror rotate by 90 right",
        "set ytics  nomirror",
        "set yrange [0:]",
        "set xrange [0:]",
        "set ylabel 'Number Of Paths'",
        "set datafile separator ','",
        "",
        "",
        "",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
        "set output 'net_paths_len_dist.png'",
        "set xlabel 'Length'",
        "plot 'net_paths_len_dist.csv' using 2:xtic(int(\\$0)%2==1 ? strcol(1):'') with boxes notitle "
        "linecolor rgb 'gray',\\",
        "'' u 2 smooth mcspline notitle lw 3 linecolor rgb 'black'",
        "",
        "",
        "",
        "__EOF",
    };
    ASSERT_EQ(hereDoc.size(), 24u);
    // The body is the script without the cat line and the closing __EOF, 22 of the 24 lines, and
    // with the shell's escape "\$0" turned into "$0". Index 17 is therefore the plot line.
    const GnuplotScript body = outtest::HereDocumentBody(hereDoc);
    EXPECT_NE(body[17].find("xtic(int($0)%2==1"), std::string::npos) << body[17];
    EXPECT_EQ(PlotDistributionScript("net_paths_len_dist.csv", 1, 2, "Length", "Number Of Paths",
                                     "net_paths_len_dist.png"),
              body);
    EXPECT_EQ(GnuplotInputText(body).back(), '\n');
}

TEST(PlotDistribution, ColumnsAndLabelsGoIntoTheirLines)
{
    const GnuplotScript s = PlotDistributionScript("d.csv", 3, 5, "", "it's\n$x", "-o.png");
    ASSERT_EQ(s.size(), 22u);
    EXPECT_EQ(s[9], "set ylabel 'it''s $x'");
    EXPECT_EQ(s[15], "set output './-o.png'");
    EXPECT_EQ(s[16], "set xlabel ''");
    // Column 5 gives the bar heights and column 3 the tic labels. $0 counts rows from 0, so the
    // test is true for rows 1, 3, 5 and so on, and every second bar is labelled.
    EXPECT_EQ(s[17].rfind("plot 'd.csv' using 5:xtic(int($0)%2==1 ? strcol(3):'')", 0), 0u) << s[17];
    // The smoothed curve must follow the same value column as the bars, so 5 has to appear here
    // too.
    EXPECT_EQ(s[18].rfind("'' u 5 smooth", 0), 0u) << s[18];
}

}  // namespace
