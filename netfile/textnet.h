// The text form of the network file, "VGR 3.0".
#pragma once

#include <string>

#include "network/vgrclass.h"

// The program version written on the AGENT line of the header.
inline constexpr const char* kTextNetworkAgentVersion = "1.0.8055 - 2022-12-12";

// The text form of the network as one string (no file is touched). Raises
// NetFileError when a stored structure text cannot be restored. Changes the
// network as WriteTextNetwork does (sLab "-" when empty, empty entries).
std::string FormatTextNetwork(VGRClass& net);

// Writes the text form into sFileName (completed like the binary writer's
// name), through a temporary file renamed over the final name. A file that
// cannot be written gives "unable to write file: <name>", exit status 1.
void WriteTextNetwork(VGRClass& net);

// Reads a text network file and rebuilds the derived structure. Ends the
// process on an unreadable file or an invalid mapping PDB.
void ReadTextNetwork(VGRClass& net, std::string fileName, std::string mergeClust, bool glyFlag,
                     std::string mapPdb, std::string labFile, float minFreq, float minCons);

// As ReadTextNetwork, but raises NetFileError for the file's own failures.
void TryReadTextNetwork(VGRClass& net, const std::string& fileName, const std::string& mergeClust, bool glyFlag,
                        const std::string& mapPdb, const std::string& labFile, float minFreq, float minCons);

// Parses text-form content already in memory (what TryReadTextNetwork does
// after reading the file); `fileName` is what sSourceFile receives.
void ParseTextNetwork(VGRClass& net, const std::string& content, const std::string& fileName,
                      const std::string& mergeClust, bool glyFlag, const std::string& mapPdb,
                      const std::string& labFile, float minFreq, float minCons);

// Number text of the text form: six significant digits, general notation
// (as FloatToString writes it), made without a stream.
std::string TextNumber(float value);
