/*
 * Turns caller texts into gnuplot strings, builds the distribution plot as a list of lines, and
 * runs such lists through the drawing runner. File names take two steps, first made harmless as
 * names and then quoted. The output line ties building to running: the script names the final
 * picture, and the run swaps that line for the file the runner hands over.
 */
#include "output/gnuplot.h"

#include <iostream>

#include "output/draw_runner.h"
#include "lifecycle/atomicfile.h"
#include "util/format.h"

std::string GnuplotSingleQuoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '\n') {
            out += ' ';
        } else if (c == '\'') {
            out += "''";
        } else {
            out += c;
        }
    }
    return out;
}

std::string GnuplotDoubleQuoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        // Each input character is handled once, so the backslashes added here are not escaped
        // again. The backquote needs its octal form because gnuplot runs backquoted text as a
        // command inside double quotes.
        switch (c) {
        case '\n': out += ' '; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '`': out += "\\140"; break;
        default: out += c;
        }
    }
    return out;
}

std::string GnuplotFileName(const std::string& fileName)
{
    const std::size_t first = fileName.find_first_not_of(" \t");
    // Leading blanks are looked past but kept, so "  -x" becomes "./  -x" and still names the same
    // file.
    const bool special = first != std::string::npos && (fileName[first] == '-' || fileName[first] == '<' ||
                                                        fileName[first] == '|' || fileName[first] == '$');
    return special ? "./" + fileName : fileName;
}

std::string GnuplotString(const std::string& text)
{
    // gnuplot reads a doubled quote as a quote only after a character that
    // is not itself a quote.
    std::string flat = text;
    for (char& c : flat)
        if (c == '\n') c = ' ';
    // Line breaks are flattened before this test, so it sees the text as it will be written. For
    // example it's becomes 'it''s', while a''b goes out as "a''b".
    if ((!flat.empty() && flat.front() == '\'') || flat.find("''") != std::string::npos)
        return "\"" + GnuplotDoubleQuoted(flat) + "\"";
    return "'" + GnuplotSingleQuoted(flat) + "'";
}

std::string GnuplotFileString(const std::string& fileName)
{
    // The "./" is added before quoting, so that it lands inside the quotes.
    return GnuplotString(GnuplotFileName(fileName));
}

std::string GnuplotInputText(const GnuplotScript& script)
{
    std::string text;
    for (const std::string& line : script) {
        text += line;
        text += '\n';
    }
    return text;
}

std::string GnuplotOutputLine(const std::string& pngFile) { return "set output " + GnuplotFileString(pngFile); }

bool RunGnuplotScript(const GnuplotScript& script, const std::string& pngFile)
{
    if (script.empty()) {
        // The last argument allows removal of an earlier picture only when nothing refuses its
        // replacement, so a protected one stays.
        DrawingFailed(pngFile, "gnuplot not run (nothing to plot)", ReplaceRefusal(pngFile).empty());
        return false;
    }
    return RunDrawingProgram("gnuplot", pngFile, [&](const std::string& drawInto) {
        // gnuplot draws into the runner's file: the script's output line names it.
        const std::string output = GnuplotOutputLine(pngFile);
        GnuplotScript lines = script;
        // The line is found by rebuilding it from pngFile, so the script must have been built with
        // the very same name; otherwise its output line stays unchanged and gnuplot does not draw
        // into the runner's file.
        for (std::string& line : lines)
            if (line == output) line = GnuplotOutputLine(drawInto);
        // The argument list is empty, so gnuplot takes its commands from standard input.
        return DrawingCall{{}, GnuplotInputText(lines)};
    });
}

GnuplotScript PlotDistributionScript(const std::string& csvFile, int xCol, int yCol, const std::string& xLabel,
                                     const std::string& yLabel, const std::string& pngFile)
{
    const std::string x = IntToString(xCol);
    const std::string y = IntToString(yCol);
    // The plot line ends in a continuation backslash, so the smoothing line must follow it
    // directly; its '' reuses the same data file. With xCol 1 and yCol 2 the boxes use
    // 2:xtic(int($0)%2==1 ? strcol(1):''), which leaves the label blank where the row index $0 is
    // even.
    return {
        "set style  data histogram",
        "set style  histogram cluster gap 0",
        "set style  fill solid 0.5 border -1",
        "set grid   ytics",
        "set key    noenhanced",
        "set xtics  nomirror rotate by 90 right",
        "set ytics  nomirror",
        "set yrange [0:]",
        "set xrange [0:]",
        "set ylabel " + GnuplotString(yLabel),
        "set datafile separator ','",
        "",
        "",
        "",
        "set terminal pngcairo size 1024,768 enhanced font 'Arial,18'",
        GnuplotOutputLine(pngFile),
        "set xlabel " + GnuplotString(xLabel),
        "plot " + GnuplotFileString(csvFile) + " using " + y + ":xtic(int($0)%2==1 ? strcol(" + x +
            "):'') with boxes notitle linecolor rgb 'gray',\\",
        "'' u " + y + " smooth mcspline notitle lw 3 linecolor rgb 'black'",
        "",
        "",
        "",
    };
}

void PlotDistribution(const std::string& csvFile, int xCol, int yCol, const std::string& xLabel,
                      const std::string& yLabel, const std::string& pngFile)
{
    // The result is dropped, since a failed drawing has already given its warning.
    RunGnuplotScript(PlotDistributionScript(csvFile, xCol, yCol, xLabel, yLabel, pngFile), pngFile);
}
