/*
 * Builds and writes one viewer script that draws six item lists, two for each of the first-only,
 * shared and second-only groups. Each item is looked up in an address book made from the mapping
 * network; it is drawn when its addresses are found and gets a skip entry otherwise. The builder
 * only returns texts, and the writer passes them on to the file writing step.
 */
#include "output/diffdrawing.h"

#include "output/script_groups.h"
#include "util/linkkey.h"

NetDrawingText BuildDiff3DScript(const std::string& outFile, const std::string& format, const VGRClass& network,
                                 const std::vector<std::string>& net1Links, const std::vector<std::string>& net1Nodes,
                                 const std::vector<std::string>& sharedLinks,
                                 const std::vector<std::string>& sharedNodes,
                                 const std::vector<std::string>& net2Links, const std::vector<std::string>& net2Nodes,
                                 const ScriptSettings& settings)
{
    NetDrawingText text;
    const ScriptFormat fmt = ScriptFormatOf(format);
    // An unknown format returns both texts empty, before any address is looked up.
    if (fmt == ScriptFormat::None) return text;
    const bool bInfo = fmt == ScriptFormat::Pv && settings.bInfoFile;

    // The lists are borrowed by pointer from the caller's arguments and are not copied, so a Group
    // is good only during this call.
    struct Group {
        const std::vector<std::string>* pItems;
        bool bLinks;
        const char* colour;
        const char* owner;
    };
    // The order here is the order in the script, and within each pair the links come before the
    // nodes.
    const Group groups[6] = {
        {&net1Links, true, "net1_items_color", "1"},     {&net1Nodes, false, "net1_items_color", "1"},
        {&sharedLinks, true, "shared_items_color", "3"}, {&sharedNodes, false, "shared_items_color", "3"},
        {&net2Links, true, "net2_items_color", "2"},     {&net2Nodes, false, "net2_items_color", "2"},
    };

    std::string& out = text.sScript;
    out = ScriptPreamble(fmt, network, outFile, settings.sPathSep);
    AddressBook addresses(network);
    // One counter runs through all six groups. Skipped items use up no number: of three links
    // whose second has no address, the drawn ones get 1 and 2.
    long long number = 0;
    for (const Group& group : groups) {
        for (const std::string& item : *group.pItems) {
            if (group.bLinks) {
                const std::vector<std::string> ends = SplitLink(item);
                // An item that does not split into exactly two ends is skipped like one with an
                // unknown end. ends[1] is read only once a1 is set, which implies that both ends
                // exist.
                const AtomAddress* a1 = ends.size() == 2 ? addresses.Find(ends[0]) : nullptr;
                const AtomAddress* a2 = a1 ? addresses.Find(ends[1]) : nullptr;
                if (!a2) {
                    AppendLinkSkip(out, fmt, item, false);
                    continue;
                }
                AppendLinkGroup(out, fmt, ++number, ends[0], ends[1], *a1, *a2, group.colour,
                                "link_fixed_size_value");
                if (bInfo) AppendTubeRow(text.sInfo, *a1, *a2, group.owner);
            } else {
                const AtomAddress* a = addresses.Find(item);
                if (!a) {
                    AppendNodeSkip(out, fmt, item, false);
                    continue;
                }
                AppendNodeGroup(out, fmt, ++number, item, *a, group.colour, "node_fixed_size_value");
                if (bInfo) AppendSphereRow(text.sInfo, *a, group.owner);
            }
        }
    }
    return text;
}

void WriteDiff3DScript(const std::string& outFile, const std::string& format, const VGRClass& network,
                       const std::vector<std::string>& net1Links, const std::vector<std::string>& net1Nodes,
                       const std::vector<std::string>& sharedLinks, const std::vector<std::string>& sharedNodes,
                       const std::vector<std::string>& net2Links, const std::vector<std::string>& net2Nodes,
                       const ScriptSettings& settings)
{
    const NetDrawingText text = BuildDiff3DScript(outFile, format, network, net1Links, net1Nodes, sharedLinks,
                                                  sharedNodes, net2Links, net2Nodes, settings);
    // This condition has to stay the same as bInfo in the builder, or the info file would be asked
    // for without its rows, or the rows built for nothing.
    WriteScriptFiles(outFile, text.sScript, ScriptFormatOf(format) == ScriptFormat::Pv && settings.bInfoFile,
                     text.sInfo);
}
