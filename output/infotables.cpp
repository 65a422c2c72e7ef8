/*
 * Turns the maps and lists of one or two networks into tab-separated text tables, one row per link
 * or node. Each table is built in a string by the small Put helpers and handed to
 * psgtext::CommitText once its rows are complete. A row starts with node names and their triples;
 * the helpers for further fields put the tab in front, so the writers end a row with a bare
 * newline. Whether a value column holds frequencies or strengths is settled from the colour mode
 * or the frame counts before the rows are built.
 */
#include "output/infotables.h"

#include <algorithm>
#include <utility>

#include "output/tabletext.h"
#include "util/globalenv.h"
#include "util/linkkey.h"
#include "util/strings.h"

using psgtext::PutInt;
using psgtext::PutReal;
using psgtext::PutTriple;
using psgtext::ValueOr0;

namespace {

const char kOpenFail[] = "unable to open text file: ";

void PutTab(std::string& out) { out += '\t'; }

// No separator is put between the name and its triple here, so whatever divides them has to come
// from PutTriple.
void PutNode(std::string& out, const VGRClass& net, const std::string& node)
{
    out += node;
    PutTriple(out, net, node);
}

// Node 1 with its triple, node 2 with its triple.
void PutEnds(std::string& out, const VGRClass& net, const std::string& n1, const std::string& n2)
{
    PutNode(out, net, n1);
    PutTab(out);
    PutNode(out, net, n2);
}

void PutFlag(std::string& out, bool flag)
{
    PutTab(out);
    out += BoolToYesNo(flag);
}

void PutRealField(std::string& out, float value)
{
    PutTab(out);
    PutReal(out, value);
}

void PutIntField(std::string& out, long long value)
{
    PutTab(out);
    PutInt(out, value);
}

// Frequencies or strengths in the network tables and in the meta-path table.
bool NetTablesUseFreq(const VGRClass& net)
{
    const std::string& mode = vgrenv.sColorMode;
    if (mode == "freq") return true;
    // Auto mode tests for anything but exactly one frame, so a count of 0 gives frequencies here,
    // while MetaPathUsesFreq gives strengths for the same 0.
    if (mode == "auto") return net.iNumOfFrames != 1;
    // Modes not named above, "rec" among them, give strengths in these tables.
    return false;
}

bool MetaPathUsesFreq(const VGRClass& net)
{
    const std::string& mode = vgrenv.sColorMode;
    if (mode == "freq") return true;
    // Here "rec" follows the frame count just as "auto" does: 1 frame gives strengths, 2 or more
    // give frequencies.
    if (mode == "auto" || mode == "rec") return net.iNumOfFrames > 1;
    return false;
}

// The two ends of a link key, smaller first.
std::pair<std::string, std::string> Ends(const std::string& link)
{
    auto ends = SplitLink(link);
    // Makes both indexes below valid whatever the key holds: a key that splits into one part gets
    // an empty second end, and parts after the second are dropped.
    ends.resize(2);
    return {std::move(ends[0]), std::move(ends[1])};
}

// The column order is ends, value, two mNodeOutVal values, two hub flags, community. The links and
// hub links tables share it, so a change here alters both.
void PutLinkRow(std::string& out, const VGRClass& net, const std::string& link, bool useFreq)
{
    const auto [n1, n2] = Ends(link);
    PutEnds(out, net, n1, n2);
    PutRealField(out, ValueOr0(useFreq ? net.mLinkFreq : net.mLinkForce, link));
    PutRealField(out, ValueOr0(net.mNodeOutVal, n1));
    PutRealField(out, ValueOr0(net.mNodeOutVal, n2));
    PutFlag(out, net.IsHub(n1));
    PutFlag(out, net.IsHub(n2));
    PutIntField(out, ValueOr0(net.mLinkComm, link));
    out += '\n';
}

}  // namespace

void WriteNetInfoFiles(const VGRClass& net)
{
    const bool useFreq = NetTablesUseFreq(net);
    const std::string stem = psgtext::StemOf(net);
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // number and let the whole list through. The list size caps the rest: a count of 5 with 3 keys
    // gives 3, and -1 gives 0.
    const std::size_t nSele =
        std::min(static_cast<std::size_t>(std::max(net.iNumOfSeleLinks, 0)), net.vsSeleLinks.size());

    std::string links, hubLinks;
    for (std::size_t i = 0; i < nSele; ++i) {
        const std::string& link = net.vsSeleLinks[i];
        // Built once and appended to both strings, so a hub link has the same row in the two
        // files.
        std::string row;
        PutLinkRow(row, net, link, useFreq);
        links += row;
        if (net.IsHubLink(link)) hubLinks += row;
    }
    psgtext::CommitText(stem + "_links.info", links, kOpenFail);
    psgtext::CommitText(stem + "_hlinks.info", hubLinks, kOpenFail);

    std::string comm;
    // These links come from GetCommLinks and not from the selected ones, so nSele does not limit
    // them.
    for (const std::string& link : net.GetCommLinks()) {
        const auto [n1, n2] = Ends(link);
        PutEnds(comm, net, n1, n2);
        PutIntField(comm, ValueOr0(net.mLinkComm, link));
        comm += '\n';
    }
    psgtext::CommitText(stem + "_comm.info", comm, kOpenFail);

    std::string hubs;
    for (const std::string& hub : net.vsHubs) {
        PutNode(hubs, net, hub);
        PutRealField(hubs, ValueOr0(useFreq ? net.mHubFreq : net.mNodeForce, hub));
        PutIntField(hubs, ValueOr0(net.mNodeDegree, hub));
        PutIntField(hubs, ValueOr0(net.mNodeComm, hub));
        PutRealField(hubs, ValueOr0(net.mNodeOutVal, hub));
        hubs += '\n';
    }
    psgtext::CommitText(stem + "_hubs.info", hubs, kOpenFail);
}

void WriteMetaPathsInfo(const VGRClass& net)
{
    const bool useFreq = MetaPathUsesFreq(net);
    std::string out;
    for (const std::string& link : net.vsPathsLinks) {
        // Read once, as it both decides whether the row is written and fills its first value
        // column. With fMinRec at 0.5, a recurrence of 0.5 is kept and 0.49 is skipped.
        const float rec = ValueOr0(net.mLinkRec, link);
        if (!(rec >= net.fMinRec)) continue;  // also skips a recurrence that is not a number
        const auto [n1, n2] = Ends(link);
        PutEnds(out, net, n1, n2);
        PutRealField(out, rec);
        PutRealField(out, ValueOr0(useFreq ? net.mLinkFreq : net.mLinkForce, link));
        // From here the order differs from PutLinkRow: flags and community come before the two
        // mNodeOutVal values, not after them.
        PutFlag(out, net.IsHub(n1));
        PutFlag(out, net.IsHub(n2));
        PutIntField(out, ValueOr0(net.mLinkComm, link));
        PutRealField(out, ValueOr0(net.mNodeOutVal, n1));
        PutRealField(out, ValueOr0(net.mNodeOutVal, n2));
        out += '\n';
    }
    psgtext::CommitText(net.sBaseName + "_mpaths.info", out, kOpenFail);
}

void WriteDiffLinksInfo(const VGRClass& refNet, const VGRClass& otherNet,
                        const std::vector<std::string>& vsRefOnly, const std::vector<std::string>& vsShared,
                        const std::vector<std::string>& vsOtherOnly, const std::string& sFileName, int iKind)
{
    // Frequencies need more than one frame in both networks. With 1 and 500 frames both columns
    // hold strengths, so the two values of a row can be compared.
    const bool useFreq = refNet.iNumOfFrames > 1 && otherNet.iNumOfFrames > 1;
    auto linkValue = [&](const VGRClass& x, const std::string& link) -> float {
        // A link outside the network's selection counts as 0 even if the maps hold a value for it.
        if (!x.IsSeleLink(link)) return 0.0f;
        if (iKind == 2) return ValueOr0(x.mLinkRec, link);
        return ValueOr0(useFreq ? x.mLinkFreq : x.mLinkForce, link);
    };
    // iKind has no say in node rows: they show frequencies or strengths for kind 2 as well.
    auto nodeValue = [&](const VGRClass& x, const std::string& node) -> float {
        return ValueOr0(useFreq ? x.mHubFreq : x.mNodeForce, node);
    };

    std::string out;
    const std::vector<std::string>* lists[3] = {&vsRefOnly, &vsShared, &vsOtherOnly};
    // Paired with lists by index: shared items are written second and get 3, which is 1 + 2.
    // Reordering one array means reordering the other.
    const int codes[3] = {1, 3, 2};
    for (int l = 0; l < 3; ++l) {
        for (const std::string& item : *lists[l]) {
            // A list may mix links and nodes, and the key separator tells them apart. The two row
            // shapes differ in their number of fields, but the set code ends both.
            if (StrContains(item, std::string(1, kLinkKeySep))) {
                const auto [n1, n2] = Ends(item);
                // Triples and mNodeOutVal values come from refNet even for items of otherNet
                // alone.
                PutEnds(out, refNet, n1, n2);
                PutRealField(out, linkValue(refNet, item));
                PutRealField(out, linkValue(otherNet, item));
                PutFlag(out, refNet.IsHub(n1));
                PutFlag(out, otherNet.IsHub(n1));
                PutFlag(out, refNet.IsHub(n2));
                PutFlag(out, otherNet.IsHub(n2));
                PutRealField(out, ValueOr0(refNet.mNodeOutVal, n1));
                PutRealField(out, ValueOr0(refNet.mNodeOutVal, n2));
            } else {
                PutNode(out, refNet, item);
                PutRealField(out, nodeValue(refNet, item));
                PutRealField(out, nodeValue(otherNet, item));
                PutIntField(out, ValueOr0(refNet.mNodeDegree, item));
                PutIntField(out, ValueOr0(otherNet.mNodeDegree, item));
                PutRealField(out, ValueOr0(refNet.mNodeOutVal, item));
            }
            PutIntField(out, codes[l]);
            out += '\n';
        }
    }
    psgtext::CommitText(sFileName, out, kOpenFail);
}

void WritePertInfo(const VGRClass& net1, const VGRClass& net2, const std::vector<std::string>& vsItems,
                   const std::map<std::string, float>& mPert, const std::string& sFileName)
{
    const bool useFreq = net1.iNumOfFrames > 1 && net2.iNumOfFrames > 1;
    std::string out;
    for (const std::string& item : vsItems) {
        const bool isLink = StrContains(item, std::string(1, kLinkKeySep));
        // A node's strength comes from mHubForce here, not from mNodeForce as in the hubs and
        // difference tables.
        const auto& values1 = isLink ? (useFreq ? net1.mLinkFreq : net1.mLinkForce)
                                     : (useFreq ? net1.mHubFreq : net1.mHubForce);
        const auto& values2 = isLink ? (useFreq ? net2.mLinkFreq : net2.mLinkForce)
                                     : (useFreq ? net2.mHubFreq : net2.mHubForce);
        // Declared outside the branch because the ends are needed again after the value columns;
        // for a node both stay empty and unused.
        std::pair<std::string, std::string> ends;
        if (isLink) {
            ends = Ends(item);
            PutEnds(out, net1, ends.first, ends.second);
        } else {
            PutNode(out, net1, item);
        }
        PutRealField(out, ValueOr0(values1, item));
        PutRealField(out, ValueOr0(values2, item));
        PutRealField(out, ValueOr0(mPert, item));
        if (isLink) {
            PutRealField(out, ValueOr0(net1.mNodeOutVal, ends.first));
            PutRealField(out, ValueOr0(net1.mNodeOutVal, ends.second));
        } else {
            PutRealField(out, ValueOr0(net1.mNodeOutVal, item));
        }
        out += '\n';
    }
    psgtext::CommitText(sFileName, out, kOpenFail);
}
