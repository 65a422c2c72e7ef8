/*
 * Draws the shells of two networks over their joint link list and tells by colour and shape what
 * each network holds. The layers are grown on the union of the links, so a path may switch from
 * one network to the other. LinkOwner sorts each drawn link, and the owners of the links in turn
 * decide the owner of each node. Layout, numbering and output are those of the single-network
 * shells; only the styling callbacks and the wider table are supplied here.
 */
#include "psg/shell2ddiff.h"

#include <unordered_set>

#include "output/tabletext.h"
#include "psg/nettables.h"
#include "util/linkkey.h"
#include "util/strings.h"

using psgtext::PutInt;
using psgtext::PutReal;
using psgtext::ValueOr0;

namespace {

// Used for links and nodes alike, though the owner is found differently: LinkOwner asks the
// networks, while Shell2DDiffText derives a node's owner from its drawn links.
enum class Owner { Shared, Net1, Net2 };

// Expects a link that at least one network has selected, as those of JointLinkList are. A link in
// neither would come out as Net2.
Owner LinkOwner(const VGRClass& net1, const VGRClass& net2, const std::string& link)
{
    const bool in1 = net1.IsSeleLink(link), in2 = net2.IsSeleLink(link);
    if (in1 && in2) return Owner::Shared;
    return in1 ? Owner::Net1 : Owner::Net2;
}

// Returns a reference into colours, so the result lives only as long as that object.
const std::string& OwnerColour(const OwnerColours& colours, Owner owner)
{
    switch (owner) {
    case Owner::Shared: return colours.sShared;
    case Owner::Net1: return colours.sNet1;
    default: return colours.sNet2;
    }
}

}  // namespace

// Links {p, q} and {q, r} give {p, q, r}. The order carries through to the layers and so to the
// places on the rings, with network 1 coming first.
std::vector<std::string> JointLinkList(const VGRClass& net1, const VGRClass& net2)
{
    std::vector<std::string> joint = net1.vsSeleLinks;
    std::unordered_set<std::string> seen(joint.begin(), joint.end());
    for (const std::string& link : net2.vsSeleLinks)
        if (seen.insert(link).second) joint.push_back(link);
    return joint;
}

// A node's owner follows from its drawn links, not from the whole networks. If A-B is only in
// network 1 and B-C only in network 2, A belongs to network 1, C to network 2, and B is shared
// although no link is.
std::string Shell2DDiffText(const VGRClass& net1, const VGRClass& net2, const ShellLayers& layers,
                            const std::string& commandText, const OwnerColours& colours)
{
    // The nodes that end links of each network among the drawn ones.
    std::unordered_set<std::string> nodes1, nodes2;
    for (const std::string& link : layers.vsDrawnLinks) {
        const Owner owner = LinkOwner(net1, net2, link);
        auto [a, b] = LinkEnds(link);
        // A shared link passes both tests and enters its ends in both sets.
        if (owner != Owner::Net2) nodes1.insert({std::string(a), std::string(b)});
        if (owner != Owner::Net1) nodes2.insert({std::string(a), std::string(b)});
    }
    return ShellDrawingText(
        "s2d_diff", layers, commandText,
        [&](const std::string& node) {
            const bool in1 = nodes1.count(node) > 0, in2 = nodes2.count(node) > 0;
            // The last case needs no check of its own: a drawn node ends at least one drawn link,
            // so it is in one of the sets.
            const Owner owner = in1 && in2 ? Owner::Shared : (in1 ? Owner::Net1 : Owner::Net2);
            // Hub status is asked of each network separately and does not depend on the owner. The
            // square says that one network has the hub, but not which one.
            const int hubs = (net1.IsHub(node) ? 1 : 0) + (net2.IsHub(node) ? 1 : 0);
            // Labels are black whatever the fill, so the owner colours given by the caller should
            // be light enough to read on.
            return ShellNodeStyle{OwnerColour(colours, owner), "#000000",
                                  hubs == 2 ? "pentagon" : (hubs == 1 ? "square" : "circle")};
        },
        [&](const std::string& link) { return OwnerColour(colours, LinkOwner(net1, net2, link)); });
}

// Writes 19 cells per drawn link, which must stay in step with the header line. Link values depend
// on which network selected the link; node values, communities and hub flags are looked up in both
// networks regardless.
std::string Shell2DDiffTable(const VGRClass& net1, const VGRClass& net2, const ShellLayers& layers)
{
    const auto layerOf = ShellLayerOf(layers);
    std::string out =
        "Node1,Node2,Owner,Net1LinkForce,Net2LinkForce,Net1LinkFreq,Net2LinkFreq,Comm1,Comm2,IsNode1HubInNet1?,"
        "IsNode1HubInNet2?,IsNode2HubInNet1?,IsNode2HubInNet2?,Node1ValueInNet1,Node1ValueInNet2,"
        "Node2ValueInNet1,Node2ValueInNet2,Node1Layer,Node2Layer\n";
    // Both helpers write the comma before the cell, so they can only follow a cell already in the
    // row.
    auto real = [&out](float v) {
        out += ',';
        PutReal(out, v);
    };
    auto flag = [&out](bool v) {
        out += ',';
        out += BoolToYesNo(v);
    };
    for (const std::string& link : layers.vsDrawnLinks) {
        auto [va, vb] = LinkEnds(link);
        const std::string a(va), b(vb);
        const bool in1 = net1.IsSeleLink(link), in2 = net2.IsSeleLink(link);
        out += CsvField(a) + "," + CsvField(b) + ",";
        // The owner is a network name or "Shared"; it is quoted like the node names because a name
        // may hold a comma.
        out += CsvField(in1 && in2 ? std::string("Shared") : (in1 ? net1.sName : net2.sName));
        // A network that did not select the link shows 0, even if its map has a value for it.
        real(in1 ? ValueOr0(net1.mLinkForce, link) : 0.0f);
        real(in2 ? ValueOr0(net2.mLinkForce, link) : 0.0f);
        real(in1 ? ValueOr0(net1.mLinkFreq, link) : 0.0f);
        real(in2 ? ValueOr0(net2.mLinkFreq, link) : 0.0f);
        out += ',';
        PutInt(out, ValueOr0(net1.mNodeComm, a));
        out += ',';
        PutInt(out, ValueOr0(net2.mNodeComm, a));
        flag(net1.IsHub(a));
        flag(net2.IsHub(a));
        flag(net1.IsHub(b));
        flag(net2.IsHub(b));
        real(ValueOr0(net1.mNodeOutVal, a));
        real(ValueOr0(net2.mNodeOutVal, a));
        real(ValueOr0(net1.mNodeOutVal, b));
        real(ValueOr0(net2.mNodeOutVal, b));
        out += ',';
        PutInt(out, ValueOr0(layerOf, a));
        out += ',';
        PutInt(out, ValueOr0(layerOf, b));
        out += '\n';
    }
    return out;
}

// The joint list is a temporary that lasts just long enough for BuildShellLayers, whose result
// owns copies of the strings it keeps.
void WriteShell2DDiff(const VGRClass& net1, const VGRClass& net2, const std::vector<std::string>& vsRoots,
                      long long radius, const std::string& sBaseName, const OwnerColours& colours)
{
    const ShellLayers layers = BuildShellLayers(JointLinkList(net1, net2), vsRoots, radius);
    RenderShells(
        layers, sBaseName,
        [&](const std::string& command) { return Shell2DDiffText(net1, net2, layers, command, colours); },
        Shell2DDiffTable(net1, net2, layers), "unable to create a shell2D diff representation");
}
