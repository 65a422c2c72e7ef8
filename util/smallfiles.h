// Readers of small input files: labels files, node-value files, two-column
// files and plain text lists. A bad file throws FatalError (status 1).
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Labels stand for nodes in link keys and path texts, which "-" joins, so a
// label may hold neither "-" nor "#": the rule -genlabs applies to the
// labels it makes and every labels file read here must keep.
inline constexpr char kLabelCharsRule[] = "labels can not contain minus '-' or hash '#' characters";
bool LabelBreaksCharsRule(const std::string& label);

// The one reader of labels files: hands every (node id, label) pair to take,
// in file order. A data line without a label refuses the file ("error:
// missing label in lab file: <name> at line: <n>"), and so does a label
// against kLabelCharsRule ("error: invalid label <label> in lab file: <name>
// at line: <n>: " and the rule), and so does a file that cannot be read
// ("unable to open lab file: <name>: <reason>"). An empty file name reads
// nothing.
void ReadLabFile(const std::string& fileName,
                 const std::function<void(const std::string& id, const std::string& label)>& take);

// Node id -> label (the last label given to an id). An empty file name gives
// an empty map.
std::map<std::string, std::string> LoadLabFile(const std::string& fileName);

// Node name -> value (mean of repeated entries). An empty file name gives an
// empty map. A line holding only a name marks it "no value": -999.999. A
// file that cannot be read ends the command with "unable to open outval
// file: <name>: <reason>".
std::map<std::string, float> LoadOutValFile(const std::string& fileName, bool rescale);

// Word pairs in file order, each a list of exactly two strings.
std::vector<std::vector<std::string>> LoadTwoColsFile(const std::string& fileName);

// Every line of the file (trailing white space removed); with firstWord, a
// line holding a blank or a tab is cut to its first word.
std::vector<std::string> ReadTextFile(const std::string& fileName, bool firstWord);

// Opens the file for reading into `in` and tells why it cannot be read: ""
// when it opened as a file, else the system's reason of the call that failed
// (the open, or the first read of a directory: "Is a directory").
std::string OpenToRead(std::ifstream& in, const std::string& fileName,
                       std::ios::openmode mode = std::ios::in);

// Why a file cannot be read: the system's reason when it does not open for
// reading ("No such file or directory", "Permission denied", ...), "Is a
// directory" for a directory; "" when it opens as a file.
std::string ReadOpenFault(const std::string& fileName);
// `line`, followed by ": " and the ReadOpenFault of the file when it has one.
std::string WithReadFault(const std::string& line, const std::string& fileName);
// Ends the command with `line`, ": " and the fault when the file has a
// ReadOpenFault.
void FailIfUnreadable(const std::string& fileName, const std::string& line);

// The text after the last "/".
std::string BaseName(const std::string& path);
