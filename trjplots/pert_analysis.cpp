// The whole-network and node-scope runs of the perturbation analysis.
#include "network/shells.h"
#include "trjplots/perturbations.h"
#include "trjplots/tsbins.h"

namespace {

// The eight outputs of one scope, kind by kind: distribution, then surface.
void WriteScopeOutputs(const std::string& prefix, const VGRClass& net, const PertMaps& maps,
                       const std::vector<std::string>& hubs, const std::vector<std::string>& links,
                       const std::vector<std::string>& hubLinks, bool bDebug)
{
    // The reference members point into the arguments of WriteScopeOutputs, so a Kind must not
    // outlive the call.
    struct Kind {
        const char* suffix;
        const char* title;
        const std::map<std::string, float>& values;
        const std::vector<std::string>& items;
        const std::map<std::string, float>& outValues;
    };
    // Each row keeps keys of one sort together: the two hub rows pair hub ids with node values,
    // the two link rows pair link ids with link values. Mixing them would make CalcAndPlotSurf
    // find no matching y value and skip the items. The items list also sets the whole for the
    // surface percentages.
    const Kind kinds[] = {
        {"_hubsfreqpert", "Hubs Freq Perturbation", maps.mHubsFreqPert, hubs, net.mNodeOutVal},
        {"_hubhlinkspert", "Hubs HLinks Perturbation", maps.mHubHLinksPert, hubs, net.mNodeOutVal},
        {"_hlinksfreqpert", "HLinks Freq Perturbation", maps.mHLinksFreqPert, hubLinks, net.mLinkOutVal},
        {"_linksfreqpert", "Links Freq Perturbation", maps.mLinksFreqPert, links, net.mLinkOutVal},
    };
    for (const Kind& kind : kinds) {
        const std::string stem = prefix + kind.suffix;
        WritePertDist(stem + "_dist.csv", stem + "_dist.png", kind.title, "%", kind.values);
        CalcAndPlotSurf(stem + "_vs_outval_surf.dat", stem + "_vs_outval_surf.png",
                        stem + "_vs_outval_surf_info.dat", kind.title, "External Values", "%", kind.items,
                        kind.values, kind.outValues, bDebug);
    }
}

// True for a node whose "mol1" attribute under the network's molecule is "?". A missing molecule,
// node or attribute gives false, so such a node gets no scope of its own.
bool IsNonStandardNode(const VGRClass& net, const std::string& node)
{
    const auto mol = net.mNodeAttribs.find(net.sMol);
    if (mol == net.mNodeAttribs.end()) return false;
    const auto attribs = mol->second.find(node);
    if (attribs == mol->second.end()) return false;
    const auto code = attribs->second.find("mol1");
    return code != attribs->second.end() && code->second == "?";
}

}  // namespace

// The external values are loaded first because WriteScopeOutputs reads them from the network for
// its y axes. The whole network is then written once, followed by one set of outputs per
// non-standard node.
void CalcPerturbations(const std::string& baseName, const std::string& outValFile, VGRClass& net,
                       const VGRClass& cmp, bool bDebug)
{
    net.LoadNodeOutValues(outValFile, false);
    std::vector<std::string> vsHubLinks;
    // The empty list is only a placeholder: with an output vector passed, the hub links are
    // collected from the selected links, and the writer below needs that collected list as its
    // items.
    const PertMaps whole = CalcScopePerturbations(net, cmp, net.vsHubs, net.vsSeleLinks, {}, &vsHubLinks);
    WriteScopeOutputs(baseName, net, whole, net.vsHubs, net.vsSeleLinks, vsHubLinks, bDebug);

    std::vector<std::string> vsNeighNodes, vsNeighLinks, vsNeighHubs, vsNeighHubLinks;
    for (const std::string& node : net.vsNodes) {
        if (!IsNonStandardNode(net, node)) continue;
        SplitLinksByNodeSets(node, net.vsSeleLinks, net.vsHubs, vsNeighNodes, vsNeighLinks, vsNeighHubs,
                             vsNeighHubLinks);
        // The null pointer selects the other mode: the neighbourhood's hub links were already
        // found by the split, and are used as given.
        const PertMaps scope = CalcScopePerturbations(net, cmp, vsNeighHubs, vsNeighLinks, vsNeighHubLinks, nullptr);
        // A node id may contain "/", which would otherwise be taken as a directory in the output
        // path.
        WriteScopeOutputs(baseName + "_" + FileNamePart(node), net, scope, vsNeighHubs, vsNeighLinks, vsNeighHubLinks,
                          bDebug);
    }
}
