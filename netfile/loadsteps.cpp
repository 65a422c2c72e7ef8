#include "netfile/loadsteps.h"

#include <iostream>
#include <vector>

#include "netfile/netfile_error.h"
#include "network/rebuild.h"
#include "util/strings.h"

void ExitWithNetFileError(const NetFileError& error)
{
    std::cerr << error.what() << std::endl;
    std::exit(1);
}

bool IsGlyExcluded(const VGRClass& net, const std::string& node)
{
    return GlyRuleApplies(net) && IsGlyNode(net, node);
}

void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb)
{
    // Stored hubs: the hub values kept in the file decide which nodes count as
    // hubs while the cluster merge runs; the rebuild then recomputes the list.
    // As in the text loader, they are also the saved hubs of the network.
    SelectStoredHubs(net);
    net.vsSavedHubs = net.vsHubs;
    net.iNumOfSavedHubs = static_cast<int>(net.vsSavedHubs.size());
    net.iNumOfHubs = net.iNumOfSavedHubs;
    net.mHubOwner.clear();
    for (const auto& hub : net.vsHubs) net.mHubOwner[hub] = net.sName;

    // Mapping PDB.
    const std::string firstPdb = net.vsPdbs.empty() ? std::string() : net.vsPdbs.front();
    if (mapPdb.empty()) {
        net.sMapPdb = firstPdb;
    } else if (VecContains(net.vsPdbs, mapPdb)) {
        net.sMapPdb = mapPdb;
    } else {
        std::cerr << "mapping file " << mapPdb << " is not present in passed network, using " << firstPdb
                  << " instead" << std::endl;
        net.sMol = firstPdb;
        net.sMapPdb = firstPdb;
    }

    // Glycine link filter, selection, merge, means, clusters, communities, hubs.
    RebuildDerivedStructure(net, false);
    net.iNumOfLinks = static_cast<int>(net.vsLinks.size());
}
