// Steps shared by the network loaders.
#pragma once

#include <string>

#include "network/vgrclass.h"

// True when the glycine rule applies to the network (GLY flag off, one source
// network) and the node's "mol3" attribute under the first PDB is "GLY". The
// lookup adds no empty attribute records.
bool IsGlyExcluded(const VGRClass& net, const std::string& node);

// The binary loader's steps after the options are stored: the stored hubs
// (with the glycine rule), the mapping PDB, the derived-structure rebuild
// (with the glycine filter of vsLinks), and iNumOfLinks set to the size of
// vsLinks.
void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb);

// The whole content of a network file for a loader. A file that does not open
// for reading, or a directory, throws FatalError(cannotOpenLine + ": " + the
// system's reason); one that opens but cannot be read "error: invalid or
// corrupted file: <name>" and the reason.
std::string ReadNetworkFileBytes(const std::string& fileName, const std::string& cannotOpenLine);

// Why content without the binary magic is not a binary network file, as the
// reason line of "invalid or corrupted file" (empty, only comments, Windows
// line ends, ...).
std::string WhyNotANetworkFile(const std::string& content);

// True for a network big enough that saving it takes a while: one million
// links and correlations together, or more.
bool IsBigNetwork(const VGRClass& net);

// Before a save that takes a while (IsBigNetwork), tells the user on standard
// output: "please wait, saving network file <name> ...".
void AnnounceSlowSave(const VGRClass& net, const std::string& fileName);

// Writes a network file's bytes through a temporary file renamed over the
// name. On failure throws FatalError "unable to write file: <name>: <reason>".
void WriteNetworkFile(const std::string& fileName, const std::string& bytes);
