/*
 * Writes the four text tables of a network: its properties, hubs, links and a report on its
 * communities. One builder per table assembles the whole text in a string from small field
 * helpers, and WriteNetTables passes the results to CommitText under a common stem. The network is
 * only read. CsvField quotes text for the CSV tables, while the community report pads its columns
 * with spaces instead.
 */
#include "psg/nettables.h"

#include <algorithm>
#include <string>
#include <vector>

#include "output/tabletext.h"
#include "util/linkkey.h"
#include "util/strings.h"

using psgtext::PutInt;
using psgtext::PutReal;
using psgtext::ValueOr0;

namespace {

const char kOpenFail[] = "unable to open text file: ";

// The comma comes before the value, so a row must start with a field written without this helper,
// here the running number.
void PutRealField(std::string& out, float value)
{
    out += ',';
    PutReal(out, value);
}

void PutIntField(std::string& out, long long value)
{
    out += ',';
    PutInt(out, value);
}

void PutTextField(std::string& out, const std::string& text)
{
    out += ',';
    out += CsvField(text);
}

// The value is written as it stands, so text that may hold commas or quotes must go through
// CsvField first.
void PutProperty(std::string& out, const char* key, const std::string& value)
{
    out += key;
    out += ',';
    out += value;
    out += '\n';
}

std::string Real(float value)
{
    std::string s;
    PutReal(s, value);
    return s;
}

std::string InfoTable(const VGRClass& net)
{
    std::string out = "Property,Value\n";
    PutProperty(out, "NetName", CsvField(net.sName));
    // The two rows about merged networks appear only when there is more than one.
    if (net.iNumOfNets > 1) {
        PutProperty(out, "NetNum", std::to_string(net.iNumOfNets));
        std::vector<std::string> names;
        names.reserve(net.vsNets.size());
        // Names are quoted one by one and then joined with bare commas, so the list spreads over
        // several columns: a row with two names has three fields.
        for (const std::string& n : net.vsNets) names.push_back(CsvField(n));
        PutProperty(out, "NetList", JoinStrings(names, ","));
    }
    PutProperty(out, "PDBFile", CsvField(net.sMol));
    PutProperty(out, "NetFile", CsvField(net.sSourceFile));
    PutProperty(out, "MinFreq", Real(net.fMinFreq));
    PutProperty(out, "MinCons", Real(net.fMinCons));
    PutProperty(out, "MergeClust", CsvField(net.sMergeClust));
    PutProperty(out, "Gly", BoolToYesNo(net.bGlyFlag));
    PutProperty(out, "Imin", Real(net.fImin));
    PutProperty(out, "LNodes", std::to_string(net.iNumOfSeleNodes));
    PutProperty(out, "Links", std::to_string(net.iNumOfSeleLinks));
    PutProperty(out, "Hubs", std::to_string(net.iNumOfHubs));
    PutProperty(out, "HLinks", std::to_string(net.iNumOfHubLinks));
    PutProperty(out, "Communities", std::to_string(net.iNumOfComms));
    PutProperty(out, "CommNodes", std::to_string(net.iNumOfCommNodes));
    PutProperty(out, "CommLinks", std::to_string(net.iNumOfCommLinks));
    return out;
}

std::string HubsTable(const VGRClass& net)
{
    // The same flag picks the heading and adds the value to the rows; both must change together or
    // the columns shift.
    const bool outVal = net.bOutValLoaded;
    std::string out = outVal ? "N,Hub,OutValue,Freq,Force,Clust,Comm\n" : "N,Hub,Freq,Force,Clust,Comm\n";
    long long n = 0;
    for (const std::string& hub : net.vsHubs) {
        PutInt(out, ++n);
        PutTextField(out, hub);
        if (outVal) PutRealField(out, ValueOr0(net.mNodeOutVal, hub));
        PutRealField(out, ValueOr0(net.mHubFreq, hub));
        PutRealField(out, ValueOr0(net.mHubForce, hub));
        PutIntField(out, ValueOr0(net.mNodeCluster, hub));
        PutIntField(out, ValueOr0(net.mNodeComm, hub));
        out += '\n';
    }
    return out;
}

std::string LinksTable(const VGRClass& net)
{
    const bool outVal = net.bOutValLoaded;
    std::string out = outVal ? "N,Node1,Node2,OutValue1,OutValue2,Freq,Force,IsNode1Hub?,IsNode2Hub?,Clust,Comm\n"
                             : "N,Node1,Node2,Freq,Force,IsNode1Hub?,IsNode2Hub?,Clust,Comm\n";
    long long n = 0;
    for (const std::string& link : net.vsSeleLinks) {
        auto ends = SplitLink(link);
        // A key that splits into fewer than two parts gets empty ids, so the accesses to ends[0]
        // and ends[1] stay in range.
        ends.resize(2);
        PutInt(out, ++n);
        PutTextField(out, ends[0]);
        PutTextField(out, ends[1]);
        if (outVal) {
            PutRealField(out, ValueOr0(net.mNodeOutVal, ends[0]));
            PutRealField(out, ValueOr0(net.mNodeOutVal, ends[1]));
        }
        // From here on the fields follow the heading's order: frequency, force, the two hub flags,
        // cluster, community.
        PutRealField(out, ValueOr0(net.mLinkFreq, link));
        PutRealField(out, ValueOr0(net.mLinkForce, link));
        PutTextField(out, BoolToYesNo(net.IsHub(ends[0])));
        PutTextField(out, BoolToYesNo(net.IsHub(ends[1])));
        PutIntField(out, ValueOr0(net.mLinkCluster, link));
        PutIntField(out, ValueOr0(net.mLinkComm, link));
        out += '\n';
    }
    return out;
}

// Right-aligned in 12 characters; a longer text is written whole.
void PutCell(std::string& out, const std::string& text, bool first)
{
    if (!first) out += "   ";
    // A text of 5 bytes gets 7 spaces. The size test is needed because 12 minus a larger unsigned
    // size would wrap to a huge count.
    if (text.size() < 12) out.append(12 - text.size(), ' ');
    out += text;
}

// Both numbers become float before the division; as integers, 3 over 4 would give 0 instead of
// 0.75.
void PutRatio(std::string& out, const char* label, long long part, long long whole)
{
    out += label;
    // A ratio over nothing is written as 0.
    PutReal(out, whole == 0 ? 0.0f : static_cast<float>(part) / static_cast<float>(whole));
    out += '\n';
}

std::string CommReport(const VGRClass& net)
{
    // Linked nodes by community number, counted once.
    std::vector<long long> nodes(static_cast<std::size_t>(std::max(net.iNumOfComms, 0)) + 1, 0);
    // Both vectors have one slot more than there are communities, so community c is counted at
    // index c and slot 0 stays unused. A negative community count is treated as 0.
    std::vector<long long> hubs(nodes.size(), 0);
    for (const std::string& node : net.vsSeleNodes) {
        const int c = ValueOr0(net.mNodeComm, node);
        // Skips nodes outside the numbered communities; their number could otherwise index past
        // the vectors.
        if (c < 1 || c > net.iNumOfComms) continue;
        ++nodes[static_cast<std::size_t>(c)];
        if (net.IsHub(node)) ++hubs[static_cast<std::size_t>(c)];
    }

    std::string out;
    for (int c = 1; c <= net.iNumOfComms; ++c) {
        // Community numbers start at 1 but the link lists at 0, so community 1 reads list 0. A
        // community without a list uses the static empty one, which keeps the reference valid.
        static const std::vector<std::string> kNoLinks;
        const std::vector<std::string>& links =
            static_cast<std::size_t>(c - 1) < net.vvsCommLinks.size() ? net.vvsCommLinks[static_cast<std::size_t>(c - 1)]
                                                                       : kNoLinks;
        const long long L = static_cast<long long>(links.size());
        const long long N = nodes[static_cast<std::size_t>(c)];
        const long long H = hubs[static_cast<std::size_t>(c)];
        long long HL = 0;
        for (const std::string& link : links)
            if (net.IsHubLink(link)) ++HL;

        out += "Comm       : " + std::to_string(c) + "\n";
        out += "Links      : " + std::to_string(L) + "\n";
        out += "Nodes      : " + std::to_string(N) + "\n";
        out += "Hubs       : " + std::to_string(H) + "\n";
        out += "HLinks     : " + std::to_string(HL) + "\n";
        // With 6 links, 5 nodes and 3 hub links, L/N is 1.2, HL/N is 0.6 and HL/L is 0.5.
        PutRatio(out, "L/N Ratio  : ", L, N);
        PutRatio(out, "H/N Ratio  : ", H, N);
        PutRatio(out, "HL/N Ratio : ", HL, N);
        PutRatio(out, "HL/L Ratio : ", HL, L);

        // Seven cells of 12 characters with three spaces between them make a line of 102. Rows use
        // the same PutCell, so they line up with the titles unless a text is longer than 12.
        bool first = true;
        for (const char* title : {"N", "Node1", "Node2", "Freq", "AvgInt", "IsNode1Hub?", "IsNode2Hub?"}) {
            PutCell(out, title, first);
            first = false;
        }
        out += '\n';
        long long n = 0;
        for (const std::string& link : links) {
            auto ends = SplitLink(link);
            ends.resize(2);
            PutCell(out, std::to_string(++n), true);
            PutCell(out, ends[0], false);
            PutCell(out, ends[1], false);
            PutCell(out, Real(ValueOr0(net.mLinkFreq, link)), false);
            PutCell(out, Real(ValueOr0(net.mLinkForce, link)), false);
            PutCell(out, BoolToYesNo(net.IsHub(ends[0])), false);
            PutCell(out, BoolToYesNo(net.IsHub(ends[1])), false);
            out += '\n';
        }
        // An empty line separates this community from the next.
        out += '\n';
    }
    return out;
}

}  // namespace

// Text without a comma, quote or line break is returned unchanged. Otherwise it is wrapped in
// quotes and inner quotes are doubled: a"b becomes "a""b".
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
    return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

void WriteNetTables(const VGRClass& net)
{
    // All four names share this stem, so the tables of one network stay together.
    const std::string stem = psgtext::StemOf(net);
    psgtext::CommitText(stem + "_info.csv", InfoTable(net), kOpenFail);
    psgtext::CommitText(stem + "_hubs.csv", HubsTable(net), kOpenFail);
    psgtext::CommitText(stem + "_links.csv", LinksTable(net), kOpenFail);
    psgtext::CommitText(stem + "_comm.txt", CommReport(net), kOpenFail);
}
