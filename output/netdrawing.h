// Viewer scripts of one network: the preamble of the format, then one command
// group (or skip line) per listed link and per listed node, coloured and sized
// by their classes. For pv, with the info file setting on, also the side file
// "<outFile>.info" with one row per drawn item.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/script_groups.h"

// `format` is "pml", "vmd" or "pv" (any other word gives an empty script);
// `colourMode` and `sizeMode` are the resolved mode keys (an empty colour mode
// draws in the run's colour mode of `settings`). Throws FatalError as
// WriteScriptFiles does when a file cannot be written.
void WriteNetDrawing(const std::string& outFile, const std::string& format, const VGRClass& network,
                     const std::vector<std::string>& links, const std::vector<std::string>& nodes,
                     const std::string& colourMode, const std::string& sizeMode, const ScriptSettings& settings);

// The texts WriteNetDrawing writes: the script and the pv side file rows.
struct NetDrawingText {
    std::string sScript;
    std::string sInfo;
};
NetDrawingText BuildNetDrawing(const std::string& outFile, const std::string& format, const VGRClass& network,
                               const std::vector<std::string>& links, const std::vector<std::string>& nodes,
                               const std::string& colourMode, const std::string& sizeMode,
                               const ScriptSettings& settings);

// The value a pv side file row gives for a colour class name.
std::string InfoValueOfClass(const std::string& colourClass);
