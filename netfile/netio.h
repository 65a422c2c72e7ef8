// The two doors between a network in memory and a network file: the form of
// a file is told by its content, the form of a save by the output format the
// caller passes (the global -outformat).
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>

#include "netfile/loadparams.h"
#include "network/vgrclass.h"

// Loads a network file of either form into a network that the caller has just
// constructed or cleared, then rebuilds its derived structure. A file that
// cannot be opened: "unable to open vgr file: <name>"; a damaged file:
// "error: invalid or corrupted file: <name>" and the reason; both thrown as
// FatalError (status 1).
void LoadNetwork(VGRClass& net, const std::string& fileName, const LoadParams& params);

// Loads network-file content already in memory (either form), throwing
// FatalError on a damaged one as LoadNetwork does; `fileName` names it in
// messages.
void LoadNetworkFromMemory(VGRClass& net, const std::string& content, const std::string& fileName,
                           const LoadParams& params);

// The same on content the network may keep, so that a binary file's joint
// tables of the trajectory statistics, when larger than the load holds, stay
// in it and are read again when they are walked (LoadBinaryNetworkBytes).
void LoadNetworkFromMemory(VGRClass& net, std::shared_ptr<const std::string> content, const std::string& fileName,
                           const LoadParams& params);

// True when the content is in the text form: its first line that is neither
// empty nor begins with "#" is exactly "VGR 3.0".
bool IsTextNetworkContent(const std::string& content);

// The form of the network file a stream holds, which stands at its first
// byte, told as the loader tells it: the magic "VGR3X", or the text form as
// IsTextNetworkContent tells it. The stream is left after the magic for the
// binary form and at its first byte for the text form. `scanned`, when given,
// receives the lines read for a file of neither form, to tell why.
enum class NetworkForm { Binary, Text, Neither };
NetworkForm NetworkFormOfStream(std::istream& in, std::string* scanned = nullptr);

// The bytes of the network file in the form that outFormat names ("txt" or
// "bin"); "" for any other value.
std::string EncodeNetwork(const VGRClass& net, const std::string& outFormat);

// Writes the network into CompleteNetworkFileName(net) in the form that
// outFormat names ("txt" or "bin"); any other value writes nothing.
void SaveNetwork(const VGRClass& net, const std::string& outFormat, unsigned threads);

// Network names name every output file: a name given with `option` (-name,
// -chname, -vgrmod) must be a file base name, neither empty nor "." nor "..",
// without "/" or blanks, of at most kMaxNetworkNameBytes bytes; any other
// ends the step with a one-line message naming the option.
inline constexpr std::size_t kMaxNetworkNameBytes = 200;
void CheckNetworkName(const std::string& option, const std::string& name);
