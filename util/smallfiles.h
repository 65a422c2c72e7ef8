// Readers of small input files: labels files, node-value files, two-column
// files and plain text lists. A bad file ends the process with status 1.
#pragma once

#include <map>
#include <string>
#include <vector>

// Node id -> label. An empty file name gives an empty map.
std::map<std::string, std::string> LoadLabFile(const std::string& fileName);

// Node name -> value (mean of repeated entries). An empty file name gives an
// empty map. A line holding only a name marks it "no value": -999.999.
std::map<std::string, float> LoadOutValFile(const std::string& fileName, bool rescale);

// Word pairs in file order, each a list of exactly two strings.
std::vector<std::vector<std::string>> LoadTwoColsFile(const std::string& fileName);

// Every line of the file (trailing white space removed); with firstWord, a
// line holding a blank or a tab is cut to its first word.
std::vector<std::string> ReadTextFile(const std::string& fileName, bool firstWord);

// The text after the last "/".
std::string BaseName(const std::string& path);
