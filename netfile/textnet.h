// The text form of the network file, "VGR 3.0".
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "netfile/loadparams.h"
#include "network/vgrclass.h"

// The program version written on the AGENT line of the header.
inline constexpr const char* kTextNetworkAgentVersion = "1.0.8055 - 2022-12-12";

// The text form of the network as one string (no file is touched); an empty
// sLab is written as "-", a missing map entry as 0 or an empty field. Throws
// FatalError when a stored structure text cannot be restored.
std::string FormatTextNetwork(const VGRClass& net);

// Writes the text form into CompleteNetworkFileName(net), through a temporary
// file renamed over the final name. A file that cannot be written gives
// "unable to write file: <name>: <reason>" (FatalError, status 1).
void WriteTextNetwork(const VGRClass& net);

// Parses text-form content already in memory and rebuilds the derived
// structure; `fileName` is what sSourceFile receives. A damaged text:
// "error: invalid or corrupted file: <name>" and the reason; an invalid
// mapping PDB: "invalid mapping pdb: ..."; both thrown as FatalError.
void ParseTextNetwork(VGRClass& net, const std::string& content, const std::string& fileName,
                      const LoadParams& params);

// Reads the text form from the stream as ParseTextNetwork reads it, with the
// same checks and errors, but keeps no correlation table and builds no
// derived structure: corrPairs receives the number of CORR rows. Returns
// false when those rows are not in strictly ascending key order (as every
// file this program writes has them): their count is then not known to be the
// number of correlation pairs, which only the whole load tells.
bool ScanTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                     std::uint64_t& corrPairs);
