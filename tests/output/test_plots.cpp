// Scripts of the curve plots, bar charts and matrix maps, line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/file_helpers.h"
#include "output/plots.h"

namespace {

// ---- curves ----

const GnuplotScript kCurveStyle = {
    "set style fill transparent solid 0.5 noborder",
    "set datafile separator ','",
    "set auto x",
    "set grid   ytics",
    "set xtics  nomirror",
    "set key",
    "set key noenhanced",
    "set yrange [0:]",
    "set xrange [0:]",
};

// Joins the blocks in the order given, so an expected script can be written as the shared style
// followed by its own lines.
GnuplotScript Concat(std::initializer_list<GnuplotScript> parts)
{
    GnuplotScript out;
    for (const GnuplotScript& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CurvePlots, TwoCurvesFromTwoFiles)
{
    // The names are assigned to NetName1 and NetName2, yet the plot lines repeat them as literal
    // titles. The argument {"a.csv", 1, 3} is file, x column and y column, and turns into "u 1:3".
    const GnuplotScript expected = Concat({kCurveStyle,
                                           {
                                               "NetName1 = 'netA'",
                                               "NetName2 = 'netB'",
                                               "CurveCol1  = '#FF8000'",
                                               "CurveCol2  = '#CD80FF'",
                                               "",
                                               "",
                                               "",
                                               "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
                                               "set output 'x_len_dist.png'",
                                               "set xlabel 'Length'",
                                               "set ylabel 'Number Of Paths'",
                                               "plot 'a.csv' u 1:3 with line lt 9 lw 3 lc rgb CurveCol1 title "
                                               "'netA', \\",
                                               "'b.csv' u 1:3 with line lt 10 lw 3 lc rgb CurveCol2 title 'netB'",
                                               "",
                                               "",
                                               "",
                                           }});
    EXPECT_EQ(PlotTwoCurvesScript({"a.csv", 1, 3}, {"b.csv", 1, 3}, {"netA", "#FF8000"}, {"netB", "#CD80FF"},
                                  {"Length", "Number Of Paths", "x_len_dist.png"}),
              expected);
}

TEST(CurvePlots, TwoCurvesFromOneFile)
{
    // The x column comes first and the two y columns after it, so 1, 2, 3 turns into "u 1:2" for
    // the first curve and "u 1:3" for the second.
    const GnuplotScript s =
        PlotTwoCurvesOneFileScript("d.csv", 1, 2, 3, {"it's", "#1"}, {"n2", "#2"}, {"Corr", "Node Pairs %", "d.png"});
    // 9 style lines, 4 names and colours, 3 empty, 4 for terminal, output and labels, 2 plot lines
    // and 3 empty make 25. The plot lines are therefore at 20 and 21.
    ASSERT_EQ(s.size(), 25u);
    // A single-quoted gnuplot string writes an apostrophe by doubling it. The title in the plot
    // line needs the same treatment because it is a literal too.
    EXPECT_EQ(s[9], "NetName1 = 'it''s'");
    EXPECT_EQ(s[20], "plot 'd.csv' u 1:2 with line lt 9 lw 3 lc rgb CurveCol1 title 'it''s', \\");
    EXPECT_EQ(s[21], "     'd.csv' u 1:3 with line lt 10 lw 3 lc rgb CurveCol2 title 'n2'");
    EXPECT_EQ(GnuplotScript(s.begin(), s.begin() + 9), kCurveStyle);
}

TEST(CurvePlots, AnyNumberOfCurves)
{
    // The lists run in parallel: files, x columns, y columns, names and colours. Entry k of each
    // belongs to curve k, so b.csv is drawn with columns 1 and 3.
    const GnuplotScript two = PlotCurvesScript({"a.csv", "b.csv"}, {1, 1}, {2, 3}, {"A", "B"}, {"red", "blue"},
                                               "X", "Y", "p.png");
    // Here name and colour of a curve stand next to each other and the titles refer to the
    // variables. Both curves use line type 9, so the colour alone tells them apart.
    EXPECT_EQ(two, Concat({kCurveStyle,
                           {"CurveName1 = 'A'", "CurveCol1 = 'red'", "CurveName2 = 'B'", "CurveCol2 = 'blue'", "",
                            "", "", "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
                            "set output 'p.png'", "set xlabel 'X'", "set ylabel 'Y'",
                            "plot 'a.csv' u 1:2 with line lt 9 lw 3 lc rgb CurveCol1 title CurveName1, \\",
                            "'b.csv' u 1:3 with line lt 9 lw 3 lc rgb CurveCol2 title CurveName2", "", "", ""}}));

    std::vector<std::string> files, names, colours;
    std::vector<int> cols;
    for (int k = 1; k <= 10; ++k) {
        files.push_back("f" + std::to_string(k) + ".csv");
        names.push_back("n" + std::to_string(k));
        colours.push_back("c" + std::to_string(k));
        // The column equals the curve number, so a curve that took its columns from the wrong
        // entry would show up in "u 2:2" or "u 10:10".
        cols.push_back(k);
    }
    const GnuplotScript ten = PlotCurvesScript(files, cols, cols, names, colours, "X", "Y", "p.png");
    // 19 lines do not depend on the number of curves: 9 of style, 3 empty, 4 of settings and 3
    // empty. Each curve adds a name, a colour and a plot line, so ten curves give 49.
    ASSERT_EQ(ten.size(), 19u + 3u * 10u);
    EXPECT_EQ(ten[9], "CurveName1 = 'n1'");
    EXPECT_EQ(ten[10], "CurveCol1 = 'c1'");
    // The name of curve k is at 9 + 2 * (k - 1), which is 27 for k = 10, with its colour right
    // after it.
    EXPECT_EQ(ten[27], "CurveName10 = 'n10'");
    EXPECT_EQ(ten[28], "CurveCol10 = 'c10'");
    // The first plot line is at 36, so curve k is at 35 + k. Lines in the middle end in a comma
    // and backslash without the blank that the first line has before the backslash.
    EXPECT_EQ(ten[37], "'f2.csv' u 2:2 with line lt 9 lw 3 lc rgb CurveCol2 title CurveName2,\\");
    EXPECT_EQ(ten[44], "'f9.csv' u 9:9 with line lt 9 lw 3 lc rgb CurveCol9 title CurveName9,\\");
    // The last curve must end without a comma and backslash, or gnuplot would read the next line
    // as part of the plot command.
    EXPECT_EQ(ten[45], "'f10.csv' u 10:10 with line lt 9 lw 3 lc rgb CurveCol10 title CurveName10");

    // Too few files or too short a list: nothing to draw.
    EXPECT_TRUE(PlotCurvesScript({"a.csv"}, {1}, {2}, {"A"}, {"red"}, "X", "Y", "p.png").empty());
    // Two files but a single y column: the whole script is empty, and the one complete curve is
    // not drawn either.
    EXPECT_TRUE(PlotCurvesScript({"a", "b"}, {1, 1}, {2}, {"A", "B"}, {"r", "b"}, "X", "Y", "p.png").empty());
}

// ---- bars ----

TEST(BarCharts, TwoBars)
{
    // The 27 lines of the script as a here-document would carry it.
    const GnuplotScript hereDoc = {
        "cat << __EOF | gnuplot &> /dev/null",
        "set style    data histogram",
        "set style    histogram cluster gap 0",
        "set style    fill solid 0.5 border -1",
        "set key      noenhanced",
        "set boxwidth 1.0",
        "set xtics    format ''",
        "set grid     ytics",
        "set xtics    nomirror",
        "BarName1     = 'net1'",
        "BarName2     = 'net2'",
        "BarCol1      = '#FF8000'",
        "BarCol2      = '#CD80FF'",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,22'",
        "set output 'x_links_hist.png'",
        "set ylabel 'Number Of Links'",
        "set xrange   [-0.265:0.765]",
        "set yrange   [0:13.3333]",
        "\\$data << EOD",
        "10 7",
        "EOD",
        "plot \\$data using 1 title BarName1 linecolor rgb BarCol1,\\",
        "'' using 2 title BarName2 linecolor rgb BarCol2",
        "",
        "",
        "",
        "__EOF",
    };
    // The count includes the opening cat line and the closing __EOF, which belong to the shell and
    // not to the gnuplot script. It guards the hand-written list itself.
    ASSERT_EQ(hereDoc.size(), 27u);
    // In the here-document the dollar of $data is written with a backslash to keep the shell from
    // expanding it, so the list goes through HereDocumentBody before it is compared with the plain
    // script.
    EXPECT_EQ(PlotTwoBarsScript("net1", "net2", "#FF8000", "#CD80FF", "Number Of Links", "x_links_hist.png", 10, 7),
              outtest::HereDocumentBody(hereDoc));
}

TEST(BarCharts, TwoBarsWithErrors)
{
    // The data row holds value and error in turn, "2 0.5 3 1", so the bars read columns 1:2 and
    // 3:4. The y range must leave room for the error bars: the largest sum is 3 + 1 = 4, and 4 * 4
    // / 3 gives 5.33333.
    const GnuplotScript expected = {
        "set style    data histogram",
        "set style    histogram cluster gap 0",
        "set style    histogram errorbars gap 2 lw 2.5",
        "set style    fill solid 0.5 border -1",
        "set key      noenhanced",
        "set boxwidth 1.0",
        "set xtics    format ''",
        "set grid     ytics",
        "set xtics    nomirror",
        "BarCol1      = 'c1'",
        "BarCol2      = 'c2'",
        "BarName1     = 'n1'",
        "BarName2     = 'n2'",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,22'",
        "set output 'e.png'",
        "set ylabel 'Average Length'",
        "",
        "",
        "",
        "set xrange   [-0.135:0.385]",
        "set yrange   [0:5.33333]",
        "$data << EOD",
        "2 0.5 3 1",
        "EOD",
        "plot $data using 1:2 title BarName1 linecolor rgb BarCol1,\\",
        "'' using 3:4 title BarName2 linecolor rgb BarCol2",
        "",
        "",
        "",
    };
    EXPECT_EQ(PlotTwoBarsErrScript({"n1", "c1", 2, 0.5f}, {"n2", "c2", 3, 1}, "Average Length", "e.png"), expected);
}

TEST(BarCharts, ThreeBars)
{
    // The values form one row with a column per bar, in argument order. The largest is the middle
    // one, so the top of the y range, 5 * 4 / 3 = 6.66667, has to come from comparing the bars and
    // not from the first or last.
    const GnuplotScript expected = {
        "set style    data histogram",
        "set style    histogram cluster gap 0",
        "set style    fill solid 0.5 border -1",
        "set boxwidth 1.0",
        "set key      noenhanced",
        "set xtics    format ''",
        "set grid     ytics",
        "set xtics    nomirror",
        "BarCol1      = 'c1'",
        "BarCol2      = 'c2'",
        "BarCol3      = 'c3'",
        "BarName1     = 'n1'",
        "BarName2     = 'Shared'",
        "BarName3     = 'n2'",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,22'",
        "set output 's.png'",
        "set ylabel 'Number Of Hubs'",
        "",
        "",
        "",
        "set xrange   [-0.340:0.675]",
        "set yrange   [0:6.66667]",
        "$data << EOD",
        "1 5 3",
        "EOD",
        "plot $data using 1 title BarName1 linecolor rgb BarCol1,\\",
        "'' using 2 title BarName2 linecolor rgb BarCol2,\\",
        "'' using 3 title BarName3 linecolor rgb BarCol3",
        "",
        "",
        "",
    };
    EXPECT_EQ(PlotThreeBarsScript({"n1", "c1", 1}, {"Shared", "c2", 5}, {"n2", "c3", 3}, "Number Of Hubs", "s.png"),
              expected);
}

// The data row and the y range line of each chart.
struct BarNumbers {
    // Label printed with a failure, to tell the rows of the table apart.
    const char* what;
    // The finished script, generated while the table is built, so charts with different argument
    // lists can share one loop.
    GnuplotScript script;
    // Expected line directly below "$data << EOD".
    const char* row;
    // Expected y range line in full, with its padding blanks.
    const char* range;
};

TEST(BarCharts, NumbersOfTheRowAndTheRange)
{
    // The top is the largest value times 4 / 3, errors included: 6 gives 8, and 4 with error 2
    // also gives 8 although the other bar is 5. When no value is above zero the range falls back
    // to [0:1]. Numbers have six significant digits, so 1500000 is written 1.5e+06.
    const BarNumbers cases[] = {
        {"3 6", PlotTwoBarsScript("a", "b", "c", "d", "y", "p.png", 3, 6), "3 6", "set yrange   [0:8]"},
        {"10 7", PlotTwoBarsScript("a", "b", "c", "d", "y", "p.png", 10, 7), "10 7", "set yrange   [0:13.3333]"},
        {"zeros", PlotTwoBarsScript("a", "b", "c", "d", "y", "p.png", 0, 0), "0 0", "set yrange   [0:1]"},
        {"count", PlotTwoBarsScript("a", "b", "c", "d", "y", "p.png", 1500000, 2), "1.5e+06 2",
         "set yrange   [0:2e+06]"},
        {"negative", PlotTwoBarsScript("a", "b", "c", "d", "y", "p.png", -3, -6), "-3 -6", "set yrange   [0:1]"},
        {"err second", PlotTwoBarsErrScript({"a", "c", 5, 0}, {"b", "d", 4, 2}, "y", "p.png"), "5 0 4 2",
         "set yrange   [0:8]"},
        {"three", PlotThreeBarsScript({"a", "c", 1}, {"b", "d", 5}, {"e", "f", 3}, "y", "p.png"), "1 5 3",
         "set yrange   [0:6.66667]"},
        {"three last", PlotThreeBarsScript({"a", "c", 1}, {"b", "d", 2}, {"e", "f", 9}, "y", "p.png"), "1 2 9",
         "set yrange   [0:12]"},
    };
    for (const BarNumbers& c : cases) {
        bool sawRow = false, sawRange = false;
        // The bound is i + 1 < size because the body reads the line after i. Written this way it
        // also holds for an empty script, where size() - 1 would wrap around.
        for (std::size_t i = 0; i + 1 < c.script.size(); ++i) {
            if (c.script[i] == "$data << EOD") {
                EXPECT_EQ(c.script[i + 1], c.row) << c.what;
                sawRow = true;
            }
            if (c.script[i].rfind("set yrange", 0) == 0) {
                EXPECT_EQ(c.script[i], c.range) << c.what;
                sawRange = true;
            }
        }
        // Without the two flags a script that lacked the data block or the range line would pass,
        // since the comparisons above would simply not run.
        EXPECT_TRUE(sawRow && sawRange) << c.what;
    }
}

TEST(BarCharts, AnyNumberOfBars)
{
    // The data row pairs each value with its bar's position, giving "1 4 2 2 3 9 " with a trailing
    // blank. Bar i therefore reads columns 2i - 1 and 2i, and is drawn with boxes instead of the
    // histogram style.
    const GnuplotScript three = PlotBarsScript({4, 2, 9}, {"a", "b", "c"}, {"r", "g", "b"}, "Y", "p.png");
    const GnuplotScript expected = {
        "",
        "",
        "",
        "set style    fill solid 0.5 border -1",
        "set boxwidth 1.0",
        "set xtics    format ''",
        "set grid     ytics",
        "set xtics    nomirror",
        "set key      noenhanced",
        "BarCol1      = 'r'",
        "BarName1     = 'a'",
        "BarCol2      = 'g'",
        "BarName2     = 'b'",
        "BarCol3      = 'b'",
        "BarName3     = 'c'",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,22'",
        "set output 'p.png'",
        "set ylabel 'Y'",
        "set yrange   [0:12]",
        "$data << EOD",
        "1 4 2 2 3 9 ",
        "EOD",
        "",
        "",
        "",
        "plot $data using 1:2 title BarName1 linecolor rgb BarCol1 with boxes,\\",
        "'' using 3:4 title BarName2 linecolor rgb BarCol2 with boxes,\\",
        "'' using 5:6 title BarName3 linecolor rgb BarCol3 with boxes",
        "",
        "",
        "",
    };
    EXPECT_EQ(three, expected);

    // The number of values decides how many bars there are, so the surplus name and colour are
    // ignored.
    const GnuplotScript two = PlotBarsScript({1, 2}, {"a", "b", "extra"}, {"r", "g", "x"}, "Y", "p.png");
    // 22 fixed lines and three per bar: 22 + 3 * 2 = 28. For two bars the plot lines start at 23,
    // after 9 style lines, 4 names and colours, 4 settings, 3 data lines and 3 empty ones.
    ASSERT_EQ(two.size(), 28u);
    EXPECT_EQ(two[23], "plot $data using 1:2 title BarName1 linecolor rgb BarCol1 with boxes,\\");
    EXPECT_EQ(two[24], "'' using 3:4 title BarName2 linecolor rgb BarCol2 with boxes");

    std::vector<float> values;
    std::vector<std::string> names, colours;
    for (int i = 1; i <= 12; ++i) {
        values.push_back(static_cast<float>(i));
        names.push_back("n" + std::to_string(i));
        colours.push_back("c" + std::to_string(i));
    }
    const GnuplotScript twelve = PlotBarsScript(values, names, colours, "Y", "p.png");
    // Colour and name of bar i are at 9 + 2 * (i - 1) and the index after it. The padding before
    // the equals sign is fixed and does not shrink for two-digit numbers.
    EXPECT_EQ(twelve[9 + 2 * 9], "BarCol10      = 'c10'");
    EXPECT_EQ(twelve[9 + 2 * 11 + 1], "BarName12     = 'n12'");
    // Three empty lines end the script, so the last plot line is fourth from the end. Bar 12 reads
    // columns 23 and 24.
    EXPECT_EQ(twelve[twelve.size() - 4], "'' using 23:24 title BarName12 linecolor rgb BarCol12 with boxes");

    // A single bar gives an empty script, just as a single curve does.
    EXPECT_TRUE(PlotBarsScript({1}, {"a"}, {"r"}, "Y", "p.png").empty());
    // Surplus names are ignored, but too few of them leave nothing to draw.
    EXPECT_TRUE(PlotBarsScript({1, 2}, {"a"}, {"r", "g"}, "Y", "p.png").empty());
}

// ---- matrix maps ----

// The axis lines that the one-matrix and the side-by-side maps share.
const GnuplotScript kMapAxes = {
    "#set size ratio -1",    "set size square",       "set autoscale xfix", "set autoscale yfix",
    "set autoscale cbfix",   "",                      "set xlabel 'X'",     "set ylabel 'Y'",
    "set cblabel 'Frames %'", "",
};

// Builds the expected one-matrix script. File names and labels are fixed, so a caller has to
// request m.dat, m.png and the labels in kMapAxes, and only the smoothing, colour range and
// palette vary.
GnuplotScript MatrixMapLines(bool smooth, const std::string& cbrange, const std::string& palette)
{
    GnuplotScript s = {"",
                       "",
                       "",
                       "reset",
                       "",
                       "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
                       "set output 'm.png'",
                       "",
                       "set lmargin at screen 0.1",
                       "set rmargin at screen 0.85",
                       "",
                       "set tics scale 0",
                       "",
                       "set xrange  [:]",
                       "set yrange  [:]",
                       cbrange,
                       ""};
    s.insert(s.end(), kMapAxes.begin(), kMapAxes.end());
    s.insert(s.end(), {"set palette model RGB",
                       palette,
                       "",
                       "set view map"});
    // Interpolation applies to pm3d surfaces, so this line appears only in the smooth form. It is
    // the one line by which the two forms differ in length.
    if (smooth) s.push_back("set pm3d interpolate 0,0");
    // Smooth maps are pm3d surfaces seen from above, which needs splot. The others are drawn cell
    // by cell as an image with plot.
    s.push_back(smooth ? "splot 'm.dat' matrix nonuniform with pm3d notitle"
                       : "plot 'm.dat' matrix nonuniform with image notitle");
    s.insert(s.end(), {"", "", ""});
    return s;
}

// Runs in one direction from white, for data without a symmetric range around zero.
const char* const kWhiteToRed =
    "set palette model RGB defined (0 \"white\", 1 \"yellow\", 2 \"dark-yellow\", 3 \"orange\", 4 \"dark-orange\", "
    "5 \"red\", 6 \"dark-red\")";
// White is stop 6 of 0 to 12, exactly the middle. On a range from -max to max it falls on zero,
// with purple below and orange above.
const char* const kPurpleToOrange =
    "set palette model RGB defined (0 \"#CD80FF\", 1 \"#D595FF\", 2 \"#DDAAFF\", 3 \"#E6BFFF\", 4 \"#EED4FF\", "
    "5 \"#F6E9FF\", 6 \"white\", 7 \"#FFE9D4\", 8 \"#FFD4AA\", 9 \"#FFBF7F\", 10 \"#FFAA55\", 11 \"#FF952A\", "
    "12 \"#FF8000\")";

TEST(MatrixMaps, OneMatrixPalettesAndRanges)
{
    struct Case {
        bool smooth;
        float max;
        // The expected range line in full. "[:]" leaves both ends to gnuplot.
        const char* cbrange;
        const char* palette;
    };
    // A maximum above zero selects the mirrored range and the two-sided palette: 2.5 gives
    // [-2.5:2.5]. Zero, negative values and NaN select the open range and the white-to-red
    // palette. NaN needs its own case because every ordered comparison with it is false.
    const Case cases[] = {
        {true, 0.0f, "set cbrange [:]", kWhiteToRed},
        {false, 0.0f, "set cbrange [:]", kWhiteToRed},
        {true, -3.0f, "set cbrange [:]", kWhiteToRed},
        {true, std::nanf(""), "set cbrange [:]", kWhiteToRed},
        {true, 2.5f, "set cbrange [-2.5:2.5]", kPurpleToOrange},
        {false, 100.0f, "set cbrange [-100:100]", kPurpleToOrange},
    };
    for (const Case& c : cases) {
        const GnuplotScript s = PlotMatrixMapScript("m.dat", "X", "Y", "Frames %", "m.png", c.smooth, c.max);
        EXPECT_EQ(s, MatrixMapLines(c.smooth, c.cbrange, c.palette)) << c.smooth << " " << c.max;
        // 17 opening lines, 10 axis lines, 4 for palette and view, one plot line and 3 empty ones
        // make 35, and the interpolation line makes 36.
        EXPECT_EQ(s.size(), c.smooth ? 36u : 35u);
    }
}

// Expected script for two maps in one picture. Both panels use the same colour range and palette,
// so equal colours mean equal values. The colour box is switched off for the left panel and on
// again before the right one, which leaves one scale for both.
GnuplotScript SideBySideLines(bool smooth)
{
    const std::string plot = smooth ? "splot '" : "plot '";
    const std::string with =
        smooth ? "' matrix nonuniform with pm3d notitle" : "' matrix nonuniform with image notitle";
    GnuplotScript s = {"",
                       "reset",
                       "",
                       "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
                       "set output 'two.png'",
                       "",
                       "",
                       "set tics scale 0",
                       "",
                       "set xrange  [:]",
                       "set yrange  [:]",
                       "set cbrange [0:12]",
                       ""};
    s.insert(s.end(), kMapAxes.begin(), kMapAxes.end());
    s.push_back("set view map");
    // The smooth form adds two lines here, the setting and an empty line, hence 44 lines against
    // 42.
    if (smooth) s.insert(s.end(), {"set pm3d interpolate 0,0", ""});
    // Commands up to "unset multiplot" draw into one picture. The layout command spans three
    // lines, so its first two must end in a backslash.
    s.insert(s.end(), {"set multiplot layout 1,2 \\",
                       smooth ? "              margins 0.08,0.88,0.13,0.98 \\"
                              : "              margins 0.1,0.88,0.13,1 \\",
                       "              spacing 0.1,0.13", "", "", "set palette model RGB", kWhiteToRed, "",
                       "unset colorbox", "set title 'net1' noenhanced", plot + "a.dat" + with, "", "set colorbox",
                       "set title 'net2' noenhanced", plot + "b.dat" + with, "", "unset multiplot", ""});
    return s;
}

TEST(MatrixMaps, TwoMatricesSideBySide)
{
    for (const bool smooth : {true, false}) {
        const GnuplotScript s = PlotTwoMatricesSideBySideScript("a.dat", "b.dat", "net1", "net2", {"X", "Y", "two.png"},
                                                                {"Frames %", 12.0f, smooth});
        EXPECT_EQ(s, SideBySideLines(smooth)) << smooth;
        EXPECT_EQ(s.size(), smooth ? 44u : 42u);
    }
    const GnuplotScript zero =
        PlotTwoMatricesSideBySideScript("a.dat", "b.dat", "n1", "n2", {"X", "Y", "two.png"}, {"Z", 0.0f, true});
    // Unlike the one-matrix map, a maximum of zero is written as given and does not switch to the
    // open range.
    EXPECT_EQ(zero[11], "set cbrange [0:0]");
}

TEST(MatrixMaps, TwoMatricesOverlaid)
{
    // The same matrix is drawn three times in a 1,1 layout, one pass over the other. The first two
    // passes place a red and a purple colour box side by side, and the third draws the map over -7
    // to 7 without a box. Its palette is the purple one reversed, joined to the red one at white,
    // stop 5 of 10. The NaN series draw no points but give the legend its entries: net1 for the
    // positive red end, net2 for the negative purple one.
    const GnuplotScript expected = {
        "",
        "reset",
        "",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
        "set output 'o.png'",
        "",
        "",
        "set tics scale 0",
        "",
        "set xrange  [:]",
        "set yrange  [:]",
        "",
        "set size square",
        "set autoscale xfix",
        "set autoscale yfix",
        "set autoscale cbfix",
        "",
        "set xlabel 'X'",
        "set ylabel 'Y'",
        "set cblabel 'CB'",
        "",
        "set termoption noenhanced",
        "set view map",
        "set pm3d interpolate 0,0",
        "",
        "set multiplot layout 1,1 \\",
        "              margins 0.015,0.78,0.13,0.98",
        "unset title",
        "set key right top",
        "set key Left",
        "set key samplen 2 spacing 1 font \",24\"",
        "",
        "set cbrange [0:7]",
        "set palette model RGB defined (0 \"#FFFFFF\", 1 \"#FFD2CC\", 2 \"#FFA499\", 3 \"#FF7765\", 4 \"#FF4A32\", "
        "5 \"#FF1E00\")",
        "set colorbox user origin 0.72,0.13 size 0.04,0.85",
        "unset cblabel",
        "splot 'o.dat' matrix nonuniform with pm3d notitle",
        "",
        "set cbrange [0:7]",
        "set palette model RGB defined (0 \"#FFFFFF\", 1 \"#F5D2FF\", 2 \"#EBA5FF\", 3 \"#E178FF\", 4 \"#D74BFF\", "
        "5 \"#CD1EFF\")",
        "set colorbox user origin 0.87,0.13 size 0.04,0.85",
        "set cblabel 'Frames %'",
        "splot 'o.dat' matrix nonuniform with pm3d notitle",
        "",
        "unset colorbox",
        "set cbrange [-7:7]",
        "set palette model RGB defined (0 \"#CD1EFF\", 1 \"#D74BFF\", 2 \"#E178FF\", 3 \"#EBA5FF\", 4 \"#F5D2FF\", "
        "5 \"#FFFFFF\", 6 \"#FFD2CC\", 7 \"#FFA499\", 8 \"#FF7765\", 9 \"#FF4A32\", 10 \"#FF1E00\")",
        "splot 'o.dat' matrix nonuniform with pm3d notitle, \\",
        "      NaN ls 7 lw 6 lc \"#FF1E00\"  with points title \"net1\", \\",
        "      NaN ls 7 lw 6 lc \"#CD1EFF\"  with points title \"net2\"",
        "",
        "unset multiplot",
        "",
    };
    EXPECT_EQ(PlotTwoMatricesOverlayScript("o.dat", "net1", "net2", "X", "Y", "CB", 7.0f, "o.png"), expected);

    // These names test the legend titles, which are double-quoted gnuplot strings and so follow
    // other rules than the single-quoted ones in the curve plots.
    const GnuplotScript odd =
        PlotTwoMatricesOverlayScript("o.dat", "a \"q\" `c` \\", "it's\n2", "X", "Y", "CB", 12.5f, "o.png");
    ASSERT_EQ(odd.size(), 53u);
    // Quotes and backslashes get a backslash in front. Backquotes are written as octal \140,
    // because gnuplot runs a backquoted text in a double-quoted string as a shell command.
    EXPECT_EQ(odd[48], "      NaN ls 7 lw 6 lc \"#FF1E00\"  with points title \"a \\\"q\\\" \\140c\\140 \\\\\", \\");
    // An apostrophe needs no change between double quotes. The line break becomes a blank, so the
    // title cannot split the splot command.
    EXPECT_EQ(odd[49], "      NaN ls 7 lw 6 lc \"#CD1EFF\"  with points title \"it's 2\"");
    // The range is mirrored around zero and keeps its fraction. Index 45 also shows that unusual
    // names do not shift the lines before the legend.
    EXPECT_EQ(odd[45], "set cbrange [-12.5:12.5]");
}

}  // namespace
