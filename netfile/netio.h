// The two doors between a network in memory and a network file: the form of
// a file is told by its content, the form of a save by vgrenv.sOutFormat.
#pragma once

#include <string>

#include "network/vgrclass.h"

// Loads a network file of either form into a network that the caller has just
// constructed or cleared, then rebuilds its derived structure. A file that
// cannot be opened: "unable to open vgr file: <name>", exit status 1; a damaged
// file: "error: invalid or corrupted file: <name>" and the reason, exit status 1.
void LoadNetwork(VGRClass& net, std::string fileName, std::string mergeClust, bool glyFlag, std::string mapPdb,
                 std::string labFile, float minFreq, float minCons);

// As LoadNetwork, but raises NetFileError instead of ending the process for
// the file's own failures.
void TryLoadNetwork(VGRClass& net, const std::string& fileName, const std::string& mergeClust, bool glyFlag,
                    const std::string& mapPdb, const std::string& labFile, float minFreq, float minCons);

// Loads network-file content already in memory (either form), raising
// NetFileError on a damaged one; `fileName` names it in messages.
void TryLoadNetworkFromMemory(VGRClass& net, const std::string& content, const std::string& fileName,
                              const std::string& mergeClust, bool glyFlag, const std::string& mapPdb,
                              const std::string& labFile, float minFreq, float minCons);

// True when the content is in the text form: its first line that is neither
// empty nor begins with "#" is exactly "VGR 3.0".
bool IsTextNetworkContent(const std::string& content);

// Writes the network in the form that vgrenv.sOutFormat names ("txt" or "bin");
// any other value writes nothing.
void SaveNetwork(VGRClass& net);
