#include "netfile/analysis_loader.h"

#include "netfile/analysis_defaults.h"
#include "netfile/netio.h"

AnalysisOptions LoadAnalysisNetwork(VGRClass& net, const std::string& fileName, const LoadRequest& request)
{
    AnalysisOptions opts = GetDefaultOptions(fileName);
    if (request.applyOverrides) request.applyOverrides(opts);
    net.Clear();
    LoadNetwork(net, fileName, opts.sMergeClust, opts.bGlyFlag, request.sMapPdb, request.sLabFile, opts.fMinFreq,
                opts.fMinCons);
    return opts;
}

void SaveNetworkRefreshed(const VGRClass& net)
{
    VGRClass copy = net;
    SaveNetwork(copy);
    RefreshNetworkFile(copy.sFileName);
}
