// Statistics tables of distribution files.
//
// A distribution file is a CSV text: a header line (the first non-empty
// line, whatever it holds), then one line per bin with the value in field 1
// and its frequency (a percentage) in field 2, for a second series in field 3.
// A frequency f counts its value round(f) times (halves away from zero);
// lines that count nothing, and lines with too few fields, are skipped.
//
// The statistics table has eleven lines: "Statistic,Value" (or
// "Statistic,Net1,Net2"), then MinValue, AvgValue, StDevValue, MaxValue and
// the three most recurrent values with their share in percent. A series
// that counts nothing gives 0 everywhere.
#pragma once

#include <string>
#include <vector>

// One series (field 2). Throws FatalError "unable to read file: <dist>" or
// "unable to write to file: <table>: <reason>"; the table appears complete or
// not at all, and may replace the distribution file itself.
void WriteStatsTable(const std::string& tableFile, const std::string& distFile);

// Two series side by side (fields 2 and 3), series 1 first.
void WriteStatsTable2(const std::string& tableFile, const std::string& distFile);

// {minimum, maximum, mean, population standard deviation} of the values;
// four zeros for an empty list.
std::vector<float> CalcVectorStats(const std::vector<float>& values);
