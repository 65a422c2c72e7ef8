/*
 * Assembles gnuplot scripts line by line and hands them to the gnuplot runner. Small helpers
 * append fixed blocks or return single lines, and the builders string them together in the order
 * gnuplot needs: settings, variables and data before the plot command that reads them. The curve
 * plots share one style block, the two- and three-bar charts are variants of one histogram
 * builder, and the maps share their axis and label lines. A builder's result depends on its
 * arguments alone, and the matching writer passes it on together with the picture's file name.
 */
#include "output/plots.h"

#include "util/format.h"

namespace {

// Curves and maps use the 18 point font, bar charts the 22 point one; the picture size is the
// same.
const char* const kTerminal18 = "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'";
const char* const kTerminal22 = "set terminal pngcairo size 1024,768 enhanced font 'Arial,22'";

void AddBlankLines(GnuplotScript& script, int count)
{
    for (int i = 0; i < count; ++i) script.emplace_back();
}

// ---- curves ----

// The lines that open every curve plot.
void AddCurveStyle(GnuplotScript& script)
{
    // The comma separator matches the csv input. Both ranges fix the lower end at 0 and leave the
    // upper end to gnuplot, so points below zero on either axis fall outside the picture. The
    // noenhanced key prints curve names literally, otherwise an underscore in a name would become
    // a subscript.
    script.insert(script.end(), {
                                    "set style fill transparent solid 0.5 noborder",
                                    "set datafile separator ','",
                                    "set auto x",
                                    "set grid   ytics",
                                    "set xtics  nomirror",
                                    "set key",
                                    "set key noenhanced",
                                    "set yrange [0:]",
                                    "set xrange [0:]",
                                });
}

void AddCurveOutput(GnuplotScript& script, const std::string& xLabel, const std::string& yLabel,
                    const std::string& pngFile)
{
    // The terminal is chosen before the output file is named, the order gnuplot expects, since the
    // file is opened for the current terminal.
    script.push_back(kTerminal18);
    script.push_back(GnuplotOutputLine(pngFile));
    script.push_back("set xlabel " + GnuplotString(xLabel));
    script.push_back("set ylabel " + GnuplotString(yLabel));
}

// "u x:y with line lt <lt> lw 3 lc rgb <colourVar> title "
std::string CurveUse(int xCol, int yCol, const std::string& lineType, const std::string& colorVar)
{
    // The colour arrives as the name of a gnuplot variable and is written without quotes, so the
    // script must define that variable earlier. The text ends right after "title " and the caller
    // appends the title. CurveUse(1, 2, "9", "CurveCol1") gives " u 1:2 with line lt 9 lw 3 lc rgb
    // CurveCol1 title ".
    return " u " + IntToString(xCol) + ":" + IntToString(yCol) + " with line lt " + lineType + " lw 3 lc rgb " +
           colorVar + " title ";
}

// Wraps two finished plot lines in the common frame. plot1 must end in a backslash, because plot2
// is pushed directly after it as the continuation of the same command; a line placed between them
// would break the plot. The CurveCol variables are defined first because both lines refer to them
// by name.
GnuplotScript TwoCurvesScript(const std::string& plot1, const std::string& plot2, const CurveLook& look1,
                              const CurveLook& look2, const PlotTexts& texts)
{
    GnuplotScript script;
    AddCurveStyle(script);
    script.push_back("NetName1 = " + GnuplotString(look1.title));
    script.push_back("NetName2 = " + GnuplotString(look2.title));
    script.push_back("CurveCol1  = " + GnuplotString(look1.color));
    script.push_back("CurveCol2  = " + GnuplotString(look2.color));
    AddBlankLines(script, 3);
    AddCurveOutput(script, texts.xLabel, texts.yLabel, texts.pngFile);
    script.push_back(plot1);
    script.push_back(plot2);
    AddBlankLines(script, 3);
    return script;
}

// ---- bars ----

// m + m / 3 in double precision, rounded to single precision.
std::string BarTop(float m)
{
    // gnuplot refuses an empty y range, so a chart whose bars are all 0 (or
    // below) gets the range 0..1 and is still drawn.
    if (!(m > 0.0f)) return "1";
    // Only a positive m arrives here; the negated test above also sends NaN to the 0..1 range. A
    // tallest bar of 3 gives 3 + 1 = 4 as the upper end, which leaves the top quarter of the chart
    // free for the key.
    const double wide = static_cast<double>(m);
    return FloatToString(static_cast<float>(wide + wide / 3.0));
}

// Defines a string variable such as BarCol1 or BarName1 that the plot lines later name without
// quotes. The numbers start at 1, so callers pass their index plus one. kind is wrapped in a
// std::string for the test because comparing the bare pointers would compare addresses, not
// characters.
void AddBarVariable(GnuplotScript& script, const char* kind, int number, const std::string& value)
{
    // The equals sign of "BarCol<i>" and "BarName<i>" stands in column 14 for
    // one-digit numbers.
    const std::string pad = std::string(kind) == "BarCol" ? "      = " : "     = ";
    script.push_back(kind + IntToString(number) + pad + GnuplotString(value));
}

// No x label is set: the charts blank their tick labels with an empty tick format, and the bars
// are named through the key instead.
void AddBarOutput(GnuplotScript& script, const std::string& yLabel, const std::string& pngFile)
{
    script.push_back(kTerminal22);
    script.push_back(GnuplotOutputLine(pngFile));
    script.push_back("set ylabel " + GnuplotString(yLabel));
}

// Stores the row as an inline data block named $data, so the bar charts need no data file. The
// closing EOD must stand alone on its line, and the block must come before the plot command that
// reads it.
void AddDataBlock(GnuplotScript& script, const std::string& row)
{
    script.push_back("$data << EOD");
    script.push_back(row);
    script.push_back("EOD");
}

// The layout of one of the clustered-histogram bar charts.
struct HistogramChart {
    // The callers fill this struct by position in a braced list, so adding or moving a field
    // shifts the meaning of the values after it.
    bool bErrorBars;       // the errorbars style line after the cluster line
    bool bBoxWidthFirst;   // "set boxwidth" before "set key" rather than after
    bool bColoursFirst;    // colour variables before name variables
    // Puts three empty lines between the output lines and the x range; it changes the text of the
    // script but not the picture.
    bool bBlanksBeforeRange;
    // The range with its brackets, written as it stands after "set xrange".
    const char* sXRange;
    // Needs at least one entry per name. An entry is a single column such as "1", or a value and
    // error pair such as "1:2" when bErrorBars is set.
    std::vector<const char*> vsColumns;  // "using" columns of each bar
};

// A histogram bar chart: one bar per name, its values in one data row, the
// y range up to m and a third.
GnuplotScript HistogramScript(const HistogramChart& chart, const std::vector<std::string>& names,
                              const std::vector<std::string>& colours, const std::string& yLabel,
                              const std::string& pngFile, float m, const std::vector<float>& row)
{
    GnuplotScript script{"set style    data histogram", "set style    histogram cluster gap 0"};
    // This has to follow the cluster line, since the later histogram style replaces the earlier
    // one. It also makes gnuplot expect an error column beside each value.
    if (chart.bErrorBars) script.push_back("set style    histogram errorbars gap 2 lw 2.5");
    script.push_back("set style    fill solid 0.5 border -1");
    if (chart.bBoxWidthFirst) script.push_back("set boxwidth 1.0");
    script.push_back("set key      noenhanced");
    if (!chart.bBoxWidthFirst) script.push_back("set boxwidth 1.0");
    script.insert(script.end(), {"set xtics    format ''", "set grid     ytics", "set xtics    nomirror"});
    const int bars = static_cast<int>(names.size());
    // Runs the same loop twice, once for colours and once for names. With bColoursFirst true the
    // passes are true, false, giving BarCol1, BarCol2, BarName1, BarName2; with false the two
    // groups swap. Either way both groups are complete before the plot lines use them.
    for (const bool colourPass : {chart.bColoursFirst, !chart.bColoursFirst}) {
        for (int i = 0; i < bars; ++i) {
            if (colourPass) {
                AddBarVariable(script, "BarCol", i + 1, colours[static_cast<std::size_t>(i)]);
            } else {
                AddBarVariable(script, "BarName", i + 1, names[static_cast<std::size_t>(i)]);
            }
        }
    }
    AddBarOutput(script, yLabel, pngFile);
    if (chart.bBlanksBeforeRange) AddBlankLines(script, 3);
    script.push_back(std::string("set xrange   ") + chart.sXRange);
    script.push_back("set yrange   [0:" + BarTop(m) + "]");
    std::string data;
    // Joins the values with single blanks and no blank at either end, so 3 and 5 become one row of
    // two columns. The single row forms one cluster, in which each plotted column is a bar.
    for (const float v : row) data += (data.empty() ? "" : " ") + FloatToString(v);
    AddDataBlock(script, data);
    // Writes one plot command spread over several lines. The first opens it with $data, later ones
    // use '' to reuse that source, and each line but the last ends in a comma and a backslash. For
    // two bars the first line ends "BarCol1,\" and the second ends at BarCol2.
    for (int i = 0; i < bars; ++i) {
        const std::string bar = IntToString(i + 1);
        script.push_back(std::string(i == 0 ? "plot $data" : "''") + " using " +
                         chart.vsColumns[static_cast<std::size_t>(i)] + " title BarName" + bar +
                         " linecolor rgb BarCol" + bar + (i + 1 < bars ? ",\\" : ""));
    }
    AddBlankLines(script, 3);
    return script;
}

// ---- maps ----

const char* const kUnsignedPalette =
    "set palette model RGB defined (0 \"white\", 1 \"yellow\", 2 \"dark-yellow\", 3 \"orange\", "
    "4 \"dark-orange\", 5 \"red\", 6 \"dark-red\")";
// Thirteen stops with white at stop 6, the exact middle. gnuplot stretches the stops over the
// colour range, so over a range from -max to max the value 0 is white, negative values turn purple
// and positive ones orange.
const char* const kSignedPalette =
    "set palette model RGB defined (0 \"#CD80FF\", 1 \"#D595FF\", 2 \"#DDAAFF\", 3 \"#E6BFFF\", "
    "4 \"#EED4FF\", 5 \"#F6E9FF\", 6 \"white\", 7 \"#FFE9D4\", 8 \"#FFD4AA\", 9 \"#FFBF7F\", "
    "10 \"#FFAA55\", 11 \"#FF952A\", 12 \"#FF8000\")";

// The command and the drawing style switch together, because pm3d surfaces belong to splot and
// flat images to plot. "matrix nonuniform" makes gnuplot take the first row and first column of
// the file as coordinates, not as cells.
std::string MatrixPlotLine(const std::string& matrixFile, bool smooth)
{
    return std::string(smooth ? "splot " : "plot ") + GnuplotFileString(matrixFile) + " matrix nonuniform with " +
           (smooth ? "pm3d" : "image") + " notitle";
}

// The lines from "set terminal" to "set yrange" shared by the two-matrix maps.
void AddTwoMapOpening(GnuplotScript& script, const std::string& pngFile)
{
    // The reset stands ahead of the settings because it would return anything set before it to the
    // defaults.
    script.insert(script.end(), {"", "reset", "", kTerminal18, GnuplotOutputLine(pngFile), "", "",
                                 "set tics scale 0", "", "set xrange  [:]", "set yrange  [:]"});
}

// The "fix" forms stop gnuplot from widening an automatic range to the next tick mark, so the map
// fills its frame without an empty border. sizeRatioComment adds a line that gnuplot reads as a
// comment, so the flag has no effect on the picture.
void AddAutoscaleAndLabels(GnuplotScript& script, bool sizeRatioComment, const std::string& xLabel,
                           const std::string& yLabel, const std::string& cbLabel)
{
    if (sizeRatioComment) script.push_back("#set size ratio -1");
    script.insert(script.end(), {"set size square", "set autoscale xfix", "set autoscale yfix",
                                 "set autoscale cbfix", "", "set xlabel " + GnuplotString(xLabel),
                                 "set ylabel " + GnuplotString(yLabel), "set cblabel " + GnuplotString(cbLabel), ""});
}

}  // namespace

// ---- curve plots ----------------------------------------------------------

GnuplotScript PlotTwoCurvesScript(const CurveColumns& columns1, const CurveColumns& columns2, const CurveLook& look1,
                                  const CurveLook& look2, const PlotTexts& texts)
{
    // The first line ends in a comma and a backslash so that the second file's line continues the
    // same plot command. The titles are quoted into the lines themselves, while the colours go in
    // by variable name.
    const std::string plot1 = "plot " + GnuplotFileString(columns1.csvFile) +
                              CurveUse(columns1.xCol, columns1.yCol, "9", "CurveCol1") + GnuplotString(look1.title) +
                              ", \\";
    const std::string plot2 = GnuplotFileString(columns2.csvFile) +
                              CurveUse(columns2.xCol, columns2.yCol, "10", "CurveCol2") + GnuplotString(look2.title);
    return TwoCurvesScript(plot1, plot2, look1, look2, texts);
}

void PlotTwoCurves(const CurveColumns& columns1, const CurveColumns& columns2, const CurveLook& look1,
                   const CurveLook& look2, const PlotTexts& texts)
{
    // The picture name goes in twice, through the script's output line and as the runner's own
    // argument, and both must name the same file.
    RunGnuplotScript(PlotTwoCurvesScript(columns1, columns2, look1, look2, texts), texts.pngFile);
}

GnuplotScript PlotTwoCurvesOneFileScript(const std::string& csvFile, int xCol, int yCol1, int yCol2,
                                         const CurveLook& look1, const CurveLook& look2, const PlotTexts& texts)
{
    // Both curves read the same file and differ in the y column: with xCol 1, yCol1 2 and yCol2 3
    // they use "1:2" and "1:3". The five blanks that open the second line merely align it under
    // the text after "plot ".
    return TwoCurvesScript("plot " + GnuplotFileString(csvFile) + CurveUse(xCol, yCol1, "9", "CurveCol1") +
                               GnuplotString(look1.title) + ", \\",
                           "     " + GnuplotFileString(csvFile) + CurveUse(xCol, yCol2, "10", "CurveCol2") +
                               GnuplotString(look2.title),
                           look1, look2, texts);
}

void PlotTwoCurvesOneFile(const std::string& csvFile, int xCol, int yCol1, int yCol2, const CurveLook& look1,
                          const CurveLook& look2, const PlotTexts& texts)
{
    RunGnuplotScript(PlotTwoCurvesOneFileScript(csvFile, xCol, yCol1, yCol2, look1, look2, texts), texts.pngFile);
}

GnuplotScript PlotCurvesScript(const std::vector<std::string>& csvFiles, const std::vector<int>& xCols,
                               const std::vector<int>& yCols, const std::vector<std::string>& curveNames,
                               const std::vector<std::string>& colors, const std::string& xLabel,
                               const std::string& yLabel, const std::string& pngFile)
{
    const std::size_t n = csvFiles.size();
    // The loops below index all lists up to n, so this test has to come first. Lists longer than
    // csvFiles are accepted and their extra entries ignored.
    if (n < 2 || xCols.size() < n || yCols.size() < n || curveNames.size() < n || colors.size() < n) return {};
    GnuplotScript script;
    AddCurveStyle(script);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string num = IntToString(static_cast<int>(k + 1));
        script.push_back("CurveName" + num + " = " + GnuplotString(curveNames[k]));
        script.push_back("CurveCol" + num + " = " + GnuplotString(colors[k]));
    }
    AddBlankLines(script, 3);
    AddCurveOutput(script, xLabel, yLabel, pngFile);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string num = IntToString(static_cast<int>(k + 1));
        // Here the title is the variable CurveName<k>, unlike the two-curve plots, which quote the
        // title in place. All curves share line type 9, so the colour alone tells them apart.
        std::string line = (k == 0 ? "plot " : "") + GnuplotFileString(csvFiles[k]) +
                           CurveUse(xCols[k], yCols[k], "9", "CurveCol" + num) + "CurveName" + num;
        // The first line can always continue, since n is at least 2 here. With three files the
        // lines end in ", \", ",\" and nothing; a backslash on the last one would pull the
        // following line into the command.
        if (k == 0) {
            line += ", \\";
        } else if (k + 1 < n) {
            line += ",\\";
        }
        script.push_back(line);
    }
    AddBlankLines(script, 3);
    return script;
}

void PlotCurves(const std::vector<std::string>& csvFiles, const std::vector<int>& xCols,
                const std::vector<int>& yCols, const std::vector<std::string>& curveNames,
                const std::vector<std::string>& colors, const std::string& xLabel, const std::string& yLabel,
                const std::string& pngFile)
{
    RunGnuplotScript(PlotCurvesScript(csvFiles, xCols, yCols, curveNames, colors, xLabel, yLabel, pngFile),
                     pngFile);
}

// ---- bar charts -----------------------------------------------------------

GnuplotScript PlotTwoBarsScript(const std::string& name1, const std::string& name2, const std::string& color1,
                                const std::string& color2, const std::string& yLabel, const std::string& pngFile,
                                float value1, float value2)
{
    // Values 2 and 6 give m = 6 and a y range up to 8. Each value is one column of the single data
    // row, which is why the chart reads columns "1" and "2".
    const float m = value1 > value2 ? value1 : value2;
    return HistogramScript({false, false, false, false, "[-0.265:0.765]", {"1", "2"}}, {name1, name2},
                           {color1, color2}, yLabel, pngFile, m, {value1, value2});
}

void PlotTwoBars(const std::string& name1, const std::string& name2, const std::string& color1,
                 const std::string& color2, const std::string& yLabel, const std::string& pngFile, float value1,
                 float value2)
{
    RunGnuplotScript(PlotTwoBarsScript(name1, name2, color1, color2, yLabel, pngFile, value1, value2), pngFile);
}

GnuplotScript PlotTwoBarsErrScript(const Bar& bar1, const Bar& bar2, const std::string& yLabel,
                                   const std::string& pngFile)
{
    // The range is taken from the upper ends of the error bars, not from the bar heights, so that
    // the error bars stay inside the chart. Bars of 5 with error 1 and 4 with error 5 reach 6 and
    // 9: the lower bar decides, and the range ends at 12.
    const float top1 = bar1.value + bar1.error;
    const float top2 = bar2.value + bar2.error;
    const float m = top1 > top2 ? top1 : top2;
    // The data row alternates value and error, which is what the column pairs "1:2" and "3:4" rely
    // on; change the two together.
    return HistogramScript({true, false, true, true, "[-0.135:0.385]", {"1:2", "3:4"}}, {bar1.name, bar2.name},
                           {bar1.color, bar2.color}, yLabel, pngFile, m,
                           {bar1.value, bar1.error, bar2.value, bar2.error});
}

void PlotTwoBarsErr(const Bar& bar1, const Bar& bar2, const std::string& yLabel, const std::string& pngFile)
{
    RunGnuplotScript(PlotTwoBarsErrScript(bar1, bar2, yLabel, pngFile), pngFile);
}

GnuplotScript PlotThreeBarsScript(const Bar& bar1, const Bar& bar2, const Bar& bar3, const std::string& yLabel,
                                  const std::string& pngFile)
{
    // Heights alone decide m, so an error set on one of these bars does not stretch the range.
    float m = bar1.value > bar2.value ? bar1.value : bar2.value;
    m = m > bar3.value ? m : bar3.value;
    return HistogramScript({false, true, true, true, "[-0.340:0.675]", {"1", "2", "3"}},
                           {bar1.name, bar2.name, bar3.name}, {bar1.color, bar2.color, bar3.color}, yLabel, pngFile,
                           m, {bar1.value, bar2.value, bar3.value});
}

void PlotThreeBars(const Bar& bar1, const Bar& bar2, const Bar& bar3, const std::string& yLabel,
                   const std::string& pngFile)
{
    RunGnuplotScript(PlotThreeBarsScript(bar1, bar2, bar3, yLabel, pngFile), pngFile);
}

GnuplotScript PlotBarsScript(const std::vector<float>& values, const std::vector<std::string>& names,
                             const std::vector<std::string>& colors, const std::string& yLabel,
                             const std::string& pngFile)
{
    const std::size_t n = values.size();
    // Besides keeping the later indexing in bounds, this test makes the read of values[0] below
    // valid.
    if (n < 2 || names.size() < n || colors.size() < n) return {};
    // Starting from the first value rather than from 0 keeps m negative when all values are, and
    // BarTop then falls back to the 0..1 range.
    float m = values[0];
    for (const float v : values) {
        if (v > m) m = v;
    }
    GnuplotScript script;
    AddBlankLines(script, 3);
    script.insert(script.end(), {"set style    fill solid 0.5 border -1", "set boxwidth 1.0",
                                 "set xtics    format ''", "set grid     ytics", "set xtics    nomirror",
                                 "set key      noenhanced"});
    // Colour and name are written in turn for each bar, where the histogram charts write them in
    // two groups.
    for (std::size_t i = 0; i < n; ++i) {
        AddBarVariable(script, "BarCol", static_cast<int>(i + 1), colors[i]);
        AddBarVariable(script, "BarName", static_cast<int>(i + 1), names[i]);
    }
    AddBarOutput(script, yLabel, pngFile);
    script.push_back("set yrange   [0:" + BarTop(m) + "]");
    // Each value is preceded by its bar number, which serves as its x position: 4 and 7 become "1
    // 4 2 7 ". The histogram charts need no such column, because that style places the bars
    // itself.
    std::string row;
    for (std::size_t i = 0; i < n; ++i)
        row += IntToString(static_cast<int>(i + 1)) + " " + FloatToString(values[i]) + " ";
    AddDataBlock(script, row);
    AddBlankLines(script, 3);
    for (std::size_t i = 0; i < n; ++i) {
        const int bar = static_cast<int>(i + 1);
        // Picks the bar's pair out of the row: bar 1 reads columns 1:2, bar 2 reads 3:4, bar 3
        // reads 5:6. As the boxes are 1.0 wide and their positions 1 apart, neighbours touch.
        const std::string columns = IntToString(2 * bar - 1) + ":" + IntToString(2 * bar);
        std::string line = std::string(i == 0 ? "plot $data" : "''") + " using " + columns + " title BarName" +
                           IntToString(bar) + " linecolor rgb BarCol" + IntToString(bar) + " with boxes";
        if (i + 1 < n) line += ",\\";
        script.push_back(line);
    }
    AddBlankLines(script, 3);
    return script;
}

void PlotBars(const std::vector<float>& values, const std::vector<std::string>& names,
              const std::vector<std::string>& colors, const std::string& yLabel, const std::string& pngFile)
{
    RunGnuplotScript(PlotBarsScript(values, names, colors, yLabel, pngFile), pngFile);
}

// ---- matrix maps ----------------------------------------------------------

GnuplotScript PlotMatrixMapScript(const std::string& matrixFile, const std::string& xLabel,
                                  const std::string& yLabel, const std::string& cbLabel,
                                  const std::string& pngFile, bool smooth, float colorMax)
{
    const bool isSigned = colorMax > 0.0f;  // false for NaN as well
    const std::string m = FloatToString(colorMax);
    // The left and right margins are fixed fractions of the picture, so the map keeps its place
    // whatever the width of the labels, and the strip right of 0.85 is left for the colour box. A
    // colorMax of 2 gives the range [-2:2], symmetric so that zero meets the white middle of the
    // signed palette.
    GnuplotScript script{"", "", "", "reset", "", kTerminal18, GnuplotOutputLine(pngFile), "",
                         "set lmargin at screen 0.1", "set rmargin at screen 0.85", "", "set tics scale 0", "",
                         "set xrange  [:]", "set yrange  [:]",
                         isSigned ? "set cbrange [-" + m + ":" + m + "]" : "set cbrange [:]", ""};
    AddAutoscaleAndLabels(script, true, xLabel, yLabel, cbLabel);
    script.push_back("set palette model RGB");
    // The palette follows the same flag as the colour range above; the signed palette over an
    // automatic range would no longer put white at zero.
    script.push_back(isSigned ? kSignedPalette : kUnsignedPalette);
    script.push_back("");
    script.push_back("set view map");
    // With 0,0 gnuplot chooses the interpolation steps itself. The line matters to pm3d surfaces,
    // so the flat image goes without it.
    if (smooth) script.push_back("set pm3d interpolate 0,0");
    script.push_back(MatrixPlotLine(matrixFile, smooth));
    AddBlankLines(script, 3);
    return script;
}

void PlotMatrixMap(const std::string& matrixFile, const std::string& xLabel, const std::string& yLabel,
                   const std::string& cbLabel, const std::string& pngFile, bool smooth, float colorMax)
{
    RunGnuplotScript(PlotMatrixMapScript(matrixFile, xLabel, yLabel, cbLabel, pngFile, smooth, colorMax), pngFile);
}

GnuplotScript PlotTwoMatricesSideBySideScript(const std::string& matrixFile1, const std::string& matrixFile2,
                                              const std::string& title1, const std::string& title2,
                                              const PlotTexts& texts, const MatrixScale& scale)
{
    const std::string& pngFile = texts.pngFile;
    const bool smooth = scale.smooth;
    GnuplotScript script;
    AddTwoMapOpening(script, pngFile);
    // The range is set once and holds for both panels, so equal colours mean equal values and one
    // colour box can serve the two maps.
    script.push_back("set cbrange [0:" + FloatToString(scale.colorMax) + "]");
    script.push_back("");
    AddAutoscaleAndLabels(script, true, texts.xLabel, texts.yLabel, scale.cbLabel);
    script.push_back("set view map");
    if (smooth) {
        script.push_back("set pm3d interpolate 0,0");
        script.push_back("");
    }
    // The layout, margins and spacing lines form one command joined by backslashes. The spacing
    // line ends it and therefore carries none.
    script.push_back("set multiplot layout 1,2 \\");
    script.push_back(smooth ? "              margins 0.08,0.88,0.13,0.98 \\"
                            : "              margins 0.1,0.88,0.13,1 \\");
    script.push_back("              spacing 0.1,0.13");
    // The colour box is switched off for the first panel and on again before the second, so it
    // appears once, at the right. Each title is set just before its own map, because a title holds
    // until it is replaced. The final unset closes the multiplot and completes the page.
    script.insert(script.end(), {"", "", "set palette model RGB", kUnsignedPalette, "", "unset colorbox",
                                 "set title " + GnuplotString(title1) + " noenhanced", MatrixPlotLine(matrixFile1, smooth),
                                 "", "set colorbox", "set title " + GnuplotString(title2) + " noenhanced",
                                 MatrixPlotLine(matrixFile2, smooth), "", "unset multiplot", ""});
    return script;
}

void PlotTwoMatricesSideBySide(const std::string& matrixFile1, const std::string& matrixFile2,
                               const std::string& title1, const std::string& title2, const PlotTexts& texts,
                               const MatrixScale& scale)
{
    RunGnuplotScript(PlotTwoMatricesSideBySideScript(matrixFile1, matrixFile2, title1, title2, texts, scale),
                     texts.pngFile);
}

GnuplotScript PlotTwoMatricesOverlayScript(const std::string& matrixFile, const std::string& title1,
                                           const std::string& title2, const std::string& xLabel,
                                           const std::string& yLabel, const std::string& cbLabel, float colorMax,
                                           const std::string& pngFile)
{
    const std::string m = FloatToString(colorMax);
    // The same drawing command is used three times below, under different palettes and colour
    // ranges.
    const std::string splot = "splot " + GnuplotFileString(matrixFile) + " matrix nonuniform with pm3d notitle";
    GnuplotScript script;
    AddTwoMapOpening(script, pngFile);
    script.push_back("");
    AddAutoscaleAndLabels(script, false, xLabel, yLabel, cbLabel);
    // Draws the matrix three times on one spot, since the layout has a single cell. The first two
    // passes each provide a colour box, red at 0.72 and purple at 0.87, over 0 to max. The third
    // hides the box and covers both with the joined palette, whose white stop 5 of 0 to 10 falls
    // on zero: with a max of 50, -50 is full purple and 50 full red. The NaN entries draw no
    // points and exist for their legend lines, whose colours match the palette ends.
    script.insert(
        script.end(),
        // The legend names are network names: plain text, never markup.
        {"set termoption noenhanced", "set view map", "set pm3d interpolate 0,0", "", "set multiplot layout 1,1 \\",
         "              margins 0.015,0.78,0.13,0.98", "unset title", "set key right top", "set key Left",
         "set key samplen 2 spacing 1 font \",24\"", "", "set cbrange [0:" + m + "]",
         "set palette model RGB defined (0 \"#FFFFFF\", 1 \"#FFD2CC\", 2 \"#FFA499\", 3 \"#FF7765\", "
         "4 \"#FF4A32\", 5 \"#FF1E00\")",
         "set colorbox user origin 0.72,0.13 size 0.04,0.85", "unset cblabel", splot, "",
         "set cbrange [0:" + m + "]",
         "set palette model RGB defined (0 \"#FFFFFF\", 1 \"#F5D2FF\", 2 \"#EBA5FF\", 3 \"#E178FF\", "
         "4 \"#D74BFF\", 5 \"#CD1EFF\")",
         "set colorbox user origin 0.87,0.13 size 0.04,0.85", "set cblabel 'Frames %'", splot, "",
         "unset colorbox", "set cbrange [-" + m + ":" + m + "]",
         "set palette model RGB defined (0 \"#CD1EFF\", 1 \"#D74BFF\", 2 \"#E178FF\", 3 \"#EBA5FF\", "
         "4 \"#F5D2FF\", 5 \"#FFFFFF\", 6 \"#FFD2CC\", 7 \"#FFA499\", 8 \"#FF7765\", 9 \"#FF4A32\", "
         "10 \"#FF1E00\")",
         splot + ", \\",
         "      NaN ls 7 lw 6 lc \"#FF1E00\"  with points title \"" + GnuplotDoubleQuoted(title1) + "\", \\",
         "      NaN ls 7 lw 6 lc \"#CD1EFF\"  with points title \"" + GnuplotDoubleQuoted(title2) + "\"", "",
         "unset multiplot", ""});
    return script;
}

void PlotTwoMatricesOverlay(const std::string& matrixFile, const std::string& title1, const std::string& title2,
                            const std::string& xLabel, const std::string& yLabel, const std::string& cbLabel,
                            float colorMax, const std::string& pngFile)
{
    RunGnuplotScript(
        PlotTwoMatricesOverlayScript(matrixFile, title1, title2, xLabel, yLabel, cbLabel, colorMax, pngFile),
        pngFile);
}
