// The gnuplot frame shared by every plot writer, and the distribution plot.
//
// A plot writer builds its script as a list of lines with a pure builder
// function (texts in, lines out) and hands it to RunGnuplotScript, which
// sends the lines to gnuplot's standard input through the drawing runner and
// waits for the picture. Nothing goes through a shell and no script file is
// written: the lines are exactly what gnuplot reads.
//
// Caller texts (file names, labels, titles, colours) are written into the
// lines by GnuplotString and GnuplotFileString, so that each reaches gnuplot
// as plain text, whatever it holds.
#pragma once

#include <string>
#include <vector>

// The lines of one gnuplot picture, in order, none holding a line break.
using GnuplotScript = std::vector<std::string>;

// A caller text for between single quotes: a line break becomes a blank and
// each single quote is doubled.
std::string GnuplotSingleQuoted(const std::string& text);

// A caller text for between double quotes: a line break becomes a blank,
// each backslash and double quote gets a backslash before it and a backquote
// is written as the octal escape "\140".
std::string GnuplotDoubleQuoted(const std::string& text);

// A file name as it may stand in a plot, splot or set output command: a
// name that gnuplot would read as something other than a file ("-" inline
// data, "<cmd" an input pipe, "|cmd" an output pipe, "$name" a data block,
// also after leading blanks) is passed as "./name".
std::string GnuplotFileName(const std::string& fileName);

// A caller text as one gnuplot string, quotes included: between single
// quotes by GnuplotSingleQuoted, unless the text begins with a single quote
// or holds two in a row, which gnuplot cannot read back from doubled quotes;
// such a text goes between double quotes by GnuplotDoubleQuoted.
std::string GnuplotString(const std::string& text);

// A file name as one gnuplot string: GnuplotString of the name as
// GnuplotFileName passes it.
std::string GnuplotFileString(const std::string& fileName);

// The script line that sends the picture to `pngFile`: every script names its
// picture with it, and RunGnuplotScript finds it by it.
std::string GnuplotOutputLine(const std::string& pngFile);

// What gnuplot reads for a script: every line followed by a line feed.
std::string GnuplotInputText(const GnuplotScript& script);

// Runs gnuplot (found on PATH) on the script and waits for it. The script's
// line "set output <pngFile>" is handed over naming the drawing runner's
// temporary file, so the picture gets its name only once it is whole. A
// missing or failing gnuplot gives the drawing runner's one warning line on
// standard error and false, and so does an empty script (a writer given
// nothing it can plot); the caller goes on either way.
bool RunGnuplotScript(const GnuplotScript& script, const std::string& pngFile);

// The distribution plot: grey boxes of column yCol of a CSV file with a
// header line, every second box labelled with the text of column xCol, and a
// smoothed black curve through the box heights. Columns are 1-based.
GnuplotScript PlotDistributionScript(const std::string& csvFile, int xCol, int yCol, const std::string& xLabel,
                                     const std::string& yLabel, const std::string& pngFile);
void PlotDistribution(const std::string& csvFile, int xCol, int yCol, const std::string& xLabel,
                      const std::string& yLabel, const std::string& pngFile);
