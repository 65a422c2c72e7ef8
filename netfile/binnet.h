// The binary network file: the magic "VGR3X" followed by one zlib stream of a
// cereal portable binary archive that holds the 35 stored members of VGRClass.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include <cereal/archives/portable_binary.hpp>

#include "netfile/loadparams.h"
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

// How far the archive of a binary file of fileSize bytes may grow when it is
// inflated: 64 times the file (at least 16 MiB), never above 4 GiB.
std::uint64_t InflationLimit(std::uint64_t fileSize);

// The name both writers write to: `sName` + ".vgr" when sFileName is empty,
// sFileName with ".vgr" appended when it does not end in it, else sFileName.
std::string CompleteNetworkFileName(const VGRClass& net);

// The bytes of the binary form: the magic, then the compressed archive. A
// failed encoding gives "unable to write file: <completed name>" (FatalError).
std::string EncodeBinaryNetwork(const VGRClass& net);
// NetworkToArchive for a writer: a failure other than running out of memory
// gives "unable to write file: <completed name>" (FatalError).
std::string ArchiveForWriting(const VGRClass& net);
// The same from the archive ArchiveForWriting gave for `net`, which is freed
// as soon as it is compressed.
std::string EncodeBinaryArchive(const VGRClass& net, std::string&& archive);

// Writes the binary form into the completed file name. A file that cannot be
// written gives "unable to write file: <name>: <reason>" (FatalError, status 1); the file
// is written under a temporary name and renamed, so a failed save leaves any
// earlier file of that name as it was.
void SaveBinaryNetwork(const VGRClass& net);

// Loads a binary network file: clear, read, magic, inflation and archive,
// relabelling, counters, options, stored hubs, mapping PDB, derived structure.
// A file that cannot be opened: "error: unable to open file: <name>"; a bad
// one: "error: invalid or corrupted file: <name>" with the layer's reason on
// the next line; both thrown as FatalError.
void LoadBinaryNetwork(VGRClass& net, const std::string& fileName, const LoadParams& params);

// The binary loader on file content already in memory (from step 1, the
// clearing, on); raises FatalError as LoadBinaryNetwork does.
void LoadBinaryNetworkBytes(VGRClass& net, const std::string& bytes, const std::string& fileName,
                            const LoadParams& params);

// The binary loader on the inflated archive (clearing, reading the archive and
// the steps after it); what LoadBinaryNetworkBytes does after the inflation.
void LoadBinaryArchive(VGRClass& net, const std::string& archive, const std::string& fileName,
                       const LoadParams& params);
