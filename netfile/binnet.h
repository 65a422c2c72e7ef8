// The binary network file: the magic "VGR3X" followed by one zlib stream of a
// cereal portable binary archive that holds the 35 stored members of VGRClass.
#pragma once

#include <istream>
#include <string>

#include <cereal/archives/portable_binary.hpp>

#include "network/vgrclass.h"

// Writes members 1 to 35 of the network, in stored order, into an archive whose
// byte-order byte has already been written.
void SaveNetworkArchive(const VGRClass& net, cereal::PortableBinaryOutputArchive& archive);

// Reads members 1 to 35 in stored order from an archive whose byte-order byte
// has been read. `stream` is the stream the archive reads from: every stored
// count is checked against the bytes left in it before anything is allocated,
// so a damaged count raises an error instead of a huge allocation. Raises
// cereal::Exception or std::runtime_error on a short or damaged archive.
void LoadNetworkArchive(VGRClass& net, cereal::PortableBinaryInputArchive& archive, std::istream& stream);

// The archive bytes of a network (byte-order byte, then members 1 to 35) and
// the reverse; ArchiveToNetwork raises as LoadNetworkArchive does.
std::string NetworkToArchive(const VGRClass& net);
void ArchiveToNetwork(VGRClass& net, const std::string& archive);

// Completes sFileName as both writers do: `sName` + ".vgr" when empty, ".vgr"
// appended when the name does not end in it; returns the final name.
std::string CompleteNetworkFileName(VGRClass& net);

// Writes the binary form into sFileName (completed first). A file that cannot be
// written gives "unable to write file: <name>" on standard error and exit
// status 1; the file is written under a temporary name and renamed, so a failed
// save leaves any earlier file of that name as it was.
void SaveBinaryNetwork(VGRClass& net);

// Loads a binary network file: clear, read, magic, inflation and archive,
// relabelling, counters, options, stored hubs, mapping PDB, derived structure.
// Ends the process on a bad file (see TryLoadBinaryNetwork).
void LoadBinaryNetwork(VGRClass& net, std::string fileName, std::string mergeClust, bool glyFlag,
                       std::string mapPdb, std::string labFile, float minFreq, float minCons);

// As LoadBinaryNetwork, but raises NetFileError instead of ending the process
// for the file's own failures ("error: unable to open file: ", "error: invalid
// or corrupted file: " with the layer's message on the next line).
void TryLoadBinaryNetwork(VGRClass& net, const std::string& fileName, const std::string& mergeClust,
                          bool glyFlag, const std::string& mapPdb, const std::string& labFile,
                          float minFreq, float minCons);

// The relabelling step of the binary loader on an already read network (sLab,
// labels, node ids, link keys and ligand statistics).
void RelabelNetwork(VGRClass& net, const std::string& labFile);

// The binary loader on file content already in memory (from step 1, the
// clearing, on); raises NetFileError as TryLoadBinaryNetwork does.
void LoadBinaryNetworkBytes(VGRClass& net, const std::string& bytes, const std::string& fileName,
                            const std::string& mergeClust, bool glyFlag, const std::string& mapPdb,
                            const std::string& labFile, float minFreq, float minCons);
