// Viewer scripts of two compared networks, drawn on the structure of the
// mapping network: first-only, shared and second-only items, each group in
// its fixed comparison colour and with the fixed sizes.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/netdrawing.h"

// Throws FatalError as WriteScriptFiles does when a file cannot be written.
void WriteDiff3DScript(const std::string& outFile, const std::string& format, const VGRClass& network,
                       const std::vector<std::string>& net1Links, const std::vector<std::string>& net1Nodes,
                       const std::vector<std::string>& sharedLinks, const std::vector<std::string>& sharedNodes,
                       const std::vector<std::string>& net2Links, const std::vector<std::string>& net2Nodes,
                       const ScriptSettings& settings);

// The texts WriteDiff3DScript writes.
NetDrawingText BuildDiff3DScript(const std::string& outFile, const std::string& format, const VGRClass& network,
                                 const std::vector<std::string>& net1Links, const std::vector<std::string>& net1Nodes,
                                 const std::vector<std::string>& sharedLinks,
                                 const std::vector<std::string>& sharedNodes,
                                 const std::vector<std::string>& net2Links, const std::vector<std::string>& net2Nodes,
                                 const ScriptSettings& settings);
