// The one way an analysis gets its network: the file is read once, its kind
// is taken from its header, the defaults of that kind are set, the command's
// own overrides are applied on top, and the network is loaded from the bytes
// already in memory. Also the single save of a freshly calculated network.
#pragma once

#include <functional>
#include <string>

#include "network/analysis_options.h"
#include "network/vgrclass.h"

struct LoadRequest {
    std::string sMapPdb;   // relabel the nodes from this PDB ("" = none)
    std::string sLabFile;  // labels file to apply ("" = none)
    // The command's overrides, applied after the defaults of the file's kind.
    std::function<void(AnalysisOptions&)> applyOverrides;
    // The debug flag: the defaults of the file's kind are logged on standard
    // error as GetDefaultOptions logs them.
    bool bDebug = false;
    // The joint tables of the trajectory statistics are loaded: only for a
    // command that reads them or saves the network (LoadParams::bTrjStatsPair).
    bool bTrjStatsPair = true;
};

// Loads fileName into net (cleared first) with the defaults of its kind and
// the request's overrides; returns the options the load used. Errors are the
// loader's own (unable to open, invalid or corrupted file), thrown as
// FatalError.
AnalysisOptions LoadAnalysisNetwork(VGRClass& net, const std::string& fileName, const LoadRequest& request = {});

// The same in two steps, for a command that must refuse an unreadable input
// before it looks at its own options: the file's bytes and the defaults of
// its kind are read first (the loader's open and header errors come here),
// the network is loaded from them later (the bytes are moved out).
struct AnalysisNetworkFile {
    std::string sFileName;
    std::string content;
    AnalysisOptions defaults;
};
AnalysisNetworkFile ReadAnalysisNetworkFile(const std::string& fileName, bool logDefaults);
AnalysisOptions LoadAnalysisNetwork(VGRClass& net, AnalysisNetworkFile&& file, const LoadRequest& request = {});

// Saves a freshly calculated single-structure network under net.sFileName in
// the form that outFormat names, with the frame statistics of the network
// taken as its own single frame: the content is that of SaveNetwork followed
// by RefreshNetworkFile, but the file is written once, complete. logDefaults
// logs the defaults of the reload.
void SaveNetworkRefreshed(const VGRClass& net, const std::string& outFormat, bool logDefaults, unsigned threads);

// The same for a network the caller gives up (its content is left
// unspecified): the saved file is identical, and large correlation tables are
// moved rather than copied.
void SaveNetworkRefreshed(VGRClass&& net, const std::string& outFormat, bool logDefaults, unsigned threads);
