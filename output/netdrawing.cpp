/*
 * Turns a network into script text by pairing lists by position. Colour and size classes are
 * fetched up front for the full link and node lists, and the loops then read entry k of each class
 * list for item k. One address book resolves atom names for both loops, and an item whose atoms
 * are not found leaves a skip line instead of a group. The pv side rows are appended in the same
 * loops, so they follow the order of the script.
 */
#include "output/netdrawing.h"

#include "output/class_lists.h"
#include "output/script_groups.h"
#include "util/linkkey.h"
#include "util/strings.h"

// Picks the value out of the class name by position between underscores. "color_num_7" splits into
// color, num and 7, so the third field gives "7"; names outside the two three-part families use
// the fourth field. Too few fields give "0".
std::string InfoValueOfClass(const std::string& colourClass)
{
    if (colourClass == "color_pert_zero") return "0";
    const std::vector<std::string> fields = Split(colourClass, "_");
    if (StrContains(colourClass, "color_num_") || StrContains(colourClass, "color_consurf_"))
        return fields.size() > 2 ? fields[2] : "0";
    return fields.size() > 3 ? fields[3] : "0";
}

NetDrawingText BuildNetDrawing(const std::string& outFile, const std::string& format, const VGRClass& network,
                               const std::vector<std::string>& links, const std::vector<std::string>& nodes,
                               const std::string& drawingColourMode, const std::string& sizeMode,
                               const ScriptSettings& settings)
{
    NetDrawingText text;
    const ScriptFormat fmt = ScriptFormatOf(format);
    // An unknown format leaves before any class lookup, with both texts empty.
    if (fmt == ScriptFormat::None) return text;
    const bool bInfo = fmt == ScriptFormat::Pv && settings.bInfoFile;
    const std::string& colourMode = drawingColourMode.empty() ? settings.sColourMode : drawingColourMode;

    std::vector<std::string> linkColours, linkSizes;
    if (!links.empty()) {
        linkColours = ColorClassList(links, network, "link", colourMode);
        linkSizes = SizeClassList(links, network, "link", sizeMode);
    }
    const auto nodeColours = ColorClassList(nodes, network, "node", colourMode);
    const auto nodeSizes = SizeClassList(nodes, network, "node", sizeMode);
    // A side file row keeps the real cluster or community number, also where
    // its colour wraps onto the palette.
    std::vector<long long> linkNumbers, nodeNumbers;
    if (bInfo) {
        linkNumbers = ColorNumberList(links, network, "link", colourMode);
        nodeNumbers = ColorNumberList(nodes, network, "node", colourMode);
    }
    // An empty number list sends the lookup back to the class name. A filled one must have an
    // entry for every item, because it is indexed by item position.
    auto infoValue = [](const std::vector<long long>& numbers, long long at, const std::string& colour) {
        return numbers.empty() ? InfoValueOfClass(colour) : std::to_string(numbers[static_cast<std::size_t>(at)]);
    };

    std::string& out = text.sScript;
    out = ScriptPreamble(fmt, network, outFile, settings.sPathSep);
    out.reserve(out.size() + 400 * (links.size() + nodes.size()));

    AddressBook addresses(network);
    long long n = 0;
    for (const std::string& key : links) {
        // Skipped links are counted too, which keeps n - 1 the right index into the class lists.
        // If the second of three links is skipped, the groups are numbered 1 and 3.
        ++n;
        const std::vector<std::string> ends = SplitLink(key);
        const AtomAddress* a1 = ends.size() == 2 ? addresses.Find(ends[0]) : nullptr;
        // A null a2 covers all three failures: a key without two ends, an unknown first atom and
        // an unknown second one. The first pointer is still used after this second lookup, so Find
        // must not invalidate it.
        const AtomAddress* a2 = a1 ? addresses.Find(ends[1]) : nullptr;
        if (!a2) {
            AppendLinkSkip(out, fmt, key, true);
            continue;
        }
        const std::string& colour = linkColours[n - 1];
        AppendLinkGroup(out, fmt, n, ends[0], ends[1], *a1, *a2, colour, linkSizes[n - 1]);
        if (bInfo) AppendTubeRow(text.sInfo, *a1, *a2, infoValue(linkNumbers, n - 1, colour));
    }
    long long i = 0;
    for (const std::string& node : nodes) {
        ++i;
        const AtomAddress* a = addresses.Find(node);
        if (!a) {
            AppendNodeSkip(out, fmt, node, true);
            continue;
        }
        const std::string& colour = nodeColours[i - 1];
        AppendNodeGroup(out, fmt, i, node, *a, colour, nodeSizes[i - 1]);
        if (bInfo) AppendSphereRow(text.sInfo, *a, infoValue(nodeNumbers, i - 1, colour));
    }
    return text;
}

void WriteNetDrawing(const std::string& outFile, const std::string& format, const VGRClass& network,
                     const std::vector<std::string>& links, const std::vector<std::string>& nodes,
                     const std::string& colourMode, const std::string& sizeMode, const ScriptSettings& settings)
{
    const NetDrawingText text =
        BuildNetDrawing(outFile, format, network, links, nodes, colourMode, sizeMode, settings);
    // This condition has to match bInfo in BuildNetDrawing, which decides whether the rows were
    // filled.
    WriteScriptFiles(outFile, text.sScript, ScriptFormatOf(format) == ScriptFormat::Pv && settings.bInfoFile,
                     text.sInfo);
}
