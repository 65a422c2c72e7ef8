/*
 * Compares two networks and renders the results as comma-separated tables. ClassifyNetworks splits
 * links, nodes and hubs into those of one network alone and those shared, and the info, links and
 * hubs tables are built from these lists. The perturbation helpers turn pairs of value maps into
 * percent changes, average link values onto nodes and pick the items that reach a threshold; the
 * two perturbation tables read the maps stored in the networks. Tables grow by appending to one
 * string, so header and row code must list the same columns in the same order.
 */
#include "compare/vgrdiff_calc.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "output/tabletext.h"
#include "psg/nettables.h"
#include "topology/graphlets.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

using StringSet = std::unordered_set<std::string>;

StringSet SetOf(const std::vector<std::string>& list) { return StringSet(list.begin(), list.end()); }

// a's entries in b go to `both`, the others to `onlyA`; b's entries not in a
// go to `onlyB`. Each output keeps the order of its source list.
void SplitThree(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<std::string>& onlyA,
                std::vector<std::string>& both, std::vector<std::string>& onlyB)
{
    // For a = {x, y, z} and b = {z, w, x}, both gets {x, z}, onlyA {y} and onlyB {w}: shared items
    // follow a's order. Results are appended without clearing, so the outputs should start empty.
    const StringSet inA = SetOf(a);
    const StringSet inB = SetOf(b);
    for (const std::string& x : a) (inB.count(x) ? both : onlyA).push_back(x);
    for (const std::string& x : b)
        if (!inA.count(x)) onlyB.push_back(x);
}

void PutReal(std::string& out, float value) { psgtext::PutReal(out, value); }

void PutInt(std::string& out, long long value) { psgtext::PutInt(out, value); }

template <typename Map>
typename Map::mapped_type ValueOr0(const Map& map, const std::string& key)
{
    return psgtext::ValueOr0(map, key);
}

void PutRow(std::string& out, const std::string& label, float a, float b)
{
    out += label;
    PutReal(out, a);
    out += ',';
    PutReal(out, b);
    out += '\n';
}

// Counts must arrive as long long: with two int arguments this overload and the float one would
// fit equally well and the call would not compile.
void PutRow(std::string& out, const std::string& label, long long a, long long b)
{
    out += label;
    PutInt(out, a);
    out += ',';
    PutInt(out, b);
    out += '\n';
}

void PutRow(std::string& out, const std::string& label, float a)
{
    out += label;
    PutReal(out, a);
    out += '\n';
}

long long Size(const std::vector<std::string>& list) { return static_cast<long long>(list.size()); }

// A perturbation cell: the value, or "-" when the map has none.
void PutPertCell(std::string& out, const std::map<std::string, float>& map, const std::string& key)
{
    auto it = map.find(key);
    if (it == map.end())
        out += '-';
    else
        PutReal(out, it->second);
}

// Ownership comes from the two sets passed in, not from the selections of the networks, which only
// lend their names.
std::string Owner(const std::string& key, const StringSet& own1, const StringSet& own2, const VGRClass& net1,
                  const VGRClass& net2)
{
    const bool in1 = own1.count(key) != 0;
    const bool in2 = own2.count(key) != 0;
    if (in1 && in2) return "Shared";
    if (in1) return CsvField(net1.sName);
    if (in2) return CsvField(net2.sName);
    return "-";
}

}  // namespace

VgrDiffClasses ClassifyNetworks(const VGRClass& net1, const VGRClass& net2)
{
    VgrDiffClasses c;
    SplitThree(net1.vsSeleLinks, net2.vsSeleLinks, c.vsNet1Links, c.vsSharedLinks, c.vsNet2Links);
    SplitThree(net1.vsSeleNodes, net2.vsSeleNodes, c.vsNet1Nodes, c.vsSharedNodes, c.vsNet2Nodes);
    SplitThree(net1.vsHubs, net2.vsHubs, c.vsNet1Hubs, c.vsSharedHubs, c.vsNet2Hubs);
    return c;
}

namespace {

// Scaled by k and normalised to a sum of 1 (empty stays empty).
std::map<std::int64_t, float> NormalisedOrbit(const OrbitDistribution& d)
{
    // Dividing by k lowers the weight of large k before the scaling: counts {1: 2, 2: 4} become 2
    // and 2, then 0.5 and 0.5.
    std::map<std::int64_t, float> n;
    float total = 0.0f;
    for (const auto& [k, count] : d) {
        const float s = static_cast<float>(count) / static_cast<float>(k);
        n[k] = s;
        total += s;
    }
    for (auto& [k, v] : n) v = v / total;
    return n;
}

}  // namespace

// For each orbit the two normalised distributions are compared by Euclidean distance, and 1 minus
// that distance is added up. {1: 0.5, 2: 0.5} against {1: 1} differs by -0.5 and 0.5, so the
// squares sum to 0.5 and the orbit adds 1 - 0.707 = 0.293.
float GraphletsSimilarityOfDistributions(const OrbitDistributions& d1, const OrbitDistributions& d2)
{
    float sum = 0.0f;
    static const OrbitDistribution kEmpty;
    for (int j = 0; j < kOrbitCount; ++j) {
        const auto n1 = NormalisedOrbit(j < static_cast<int>(d1.size()) ? d1[j] : kEmpty);
        const auto n2 = NormalisedOrbit(j < static_cast<int>(d2.size()) ? d2[j] : kEmpty);
        // An orbit that is empty on both sides adds 0, not 1, while the divisor at the end stays
        // the same.
        if (n1.empty() && n2.empty()) continue;
        // Only the keys present somewhere add to the distance: a k absent from
        // both adds 0, so walking the merged keys equals walking 1..K.
        float squared = 0.0f;
        auto a = n1.begin();
        auto b = n2.begin();
        // A merge of two sorted maps: the smaller k advances alone and counts against 0, equal
        // keys advance together. The end tests come before each comparison so that no end iterator
        // is read.
        while (a != n1.end() || b != n2.end()) {
            float v;
            if (b == n2.end() || (a != n1.end() && a->first < b->first)) {
                v = a->second;
                ++a;
            } else if (a == n1.end() || b->first < a->first) {
                v = -b->second;
                ++b;
            } else {
                v = a->second - b->second;
                ++a;
                ++b;
            }
            squared = static_cast<float>(static_cast<double>(squared) + static_cast<double>(v) * v);
        }
        sum += 1.0f - std::sqrt(squared);
    }
    return sum / 73.0f;
}

float CalcGraphletsSimilarity(const AdjacencyMap& adj1, const AdjacencyMap& adj2)
{
    return GraphletsSimilarityOfDistributions(CalcGraphletDegreeDistributions(adj1),
                                              CalcGraphletDegreeDistributions(adj2));
}

// The change from A to B is measured against the larger value, so for non-negative values it stays
// within -100 and 100: 2 to 4 gives 50, 4 to 2 gives -50, 0 to 3 gives 100. A missing key counts
// as 0, and when the larger value is not positive the result is 0.
std::map<std::string, float> CalcDeltaPercent(const std::vector<std::string>& keys,
                                              const std::map<std::string, float>& valuesA,
                                              const std::map<std::string, float>& valuesB)
{
    std::map<std::string, float> out;
    for (const std::string& k : keys) {
        const float a = ValueOr0(valuesA, k);
        const float b = ValueOr0(valuesB, k);
        float d = 0.0f;
        if (a < b) {
            if (b > 0.0f) d = (b - a) / b * 100.0f;
        } else if (a > 0.0f) {
            d = (a - b) / a * -100.0f;
        }
        out[k] = d == 0.0f ? 0.0f : d;  // equal values: 0, never "-0"
    }
    return out;
}

// Unlike CalcDeltaPercent this measures against A alone: 2 to 3 gives 50, and 2 to 5 gives 150,
// cut to 100. A start of 0 has no ratio and goes to the limit with the sign of b.
std::map<std::string, float> CalcDeltaPercentClamped(const std::vector<std::string>& keys,
                                                     const std::map<std::string, float>& valuesA,
                                                     const std::map<std::string, float>& valuesB)
{
    std::map<std::string, float> out;
    for (const std::string& k : keys) {
        const float a = ValueOr0(valuesA, k);
        const float b = ValueOr0(valuesB, k);
        float d;
        if (a == 0.0f)
            d = b > 0.0f ? 100.0f : (b < 0.0f ? -100.0f : 0.0f);
        else
            d = std::clamp((b - a) / a * 100.0f, -100.0f, 100.0f);
        out[k] = d;
    }
    return out;
}

// Each node gets the mean over the listed links that end on it. With A-B at 2 and A-C at 4, A gets
// 3, B 2 and C 4. A link without a value still counts, as 0, and so draws the mean towards 0.
std::map<std::string, float> CalcNodeValuesFromLinks(const std::vector<std::string>& links,
                                                     const std::map<std::string, float>& linkValues)
{
    std::map<std::string, std::pair<float, int>> acc;
    for (const std::string& link : links) {
        const float v = ValueOr0(linkValues, link);
        for (const std::string& end : SplitLink(link)) {
            auto& [sum, count] = acc[end];
            sum += v;
            ++count;
        }
    }
    std::map<std::string, float> out;
    for (const auto& [node, sc] : acc) out.emplace_hint(out.end(), node, sc.first / static_cast<float>(sc.second));
    return out;
}

void SelectPerturbed(const std::vector<std::string>& own, const std::map<std::string, float>& pert, float minPert,
                     std::vector<std::string>& neg, std::vector<std::string>& pos, std::vector<std::string>& both)
{
    neg.clear();
    pos.clear();
    both.clear();
    for (const std::string& item : own) {
        const float p = ValueOr0(pert, item);
        // The limit is inclusive: with minPert 10, -10 and 12 pass and 9.5 does not. The separate
        // test for 0 drops unchanged and unknown items even when minPert is 0.
        if (p == 0.0f || std::fabs(p) < minPert) continue;
        (p < 0.0f ? neg : pos).push_back(item);
        both.push_back(item);
    }
}

// Keeps the order of vsPathsLinks. A link with no recorded value is read as 0, so it passes only
// when fMinRec is 0 or less.
std::vector<std::string> GetPathLinksAboveMinRec(const VGRClass& net)
{
    std::vector<std::string> out;
    for (const std::string& link : net.vsPathsLinks)
        if (ValueOr0(net.mLinkRec, link) >= net.fMinRec) out.push_back(link);
    return out;
}

// A network without links, nodes or hubs brings a whole of 0 here and shows 0 in the table in
// place of a division by zero.
float PercentOrZero(double part, double whole)
{
    if (whole == 0.0) return 0.0f;
    return Percent(static_cast<float>(part), static_cast<float>(whole));
}

// m.vfNeighbours must hold at least three values, in the order Jaccard, Otsuka, Ravasz; at()
// throws on fewer. Totals come from the networks' counters but class sizes from c, so c has to be
// built from the same two networks.
std::string VgrDiffInfoTableText(const VGRClass& net1, const VGRClass& net2, const VgrDiffClasses& c,
                                 const VgrDiffSharedMeasures& m)
{
    const long long links1 = net1.iNumOfSeleLinks, links2 = net2.iNumOfSeleLinks;
    const long long nodes1 = net1.iNumOfSeleNodes, nodes2 = net2.iNumOfSeleNodes;
    const long long hubs1 = net1.iNumOfHubs, hubs2 = net2.iNumOfHubs;
    std::string out = "Property," + CsvField(net1.sName) + "," + CsvField(net2.sName) + "\n";
    PutRow(out, "Freq,", net1.fMinFreq, net2.fMinFreq);
    PutRow(out, "Imin,", net1.fImin, net2.fImin);
    PutRow(out, "LNodes,", nodes1, nodes2);
    PutRow(out, "Links,", links1, links2);
    PutRow(out, "Hubs,", hubs1, hubs2);
    PutRow(out, "HLinks,", static_cast<long long>(net1.iNumOfHubLinks), static_cast<long long>(net2.iNumOfHubLinks));
    struct Group {
        const char* spec;
        const char* shared;
        const std::vector<std::string>& only1;
        const std::vector<std::string>& both;
        const std::vector<std::string>& only2;
        long long total1, total2;
    };
    const Group groups[] = {
        {"SpecLinks", "SharedLinks", c.vsNet1Links, c.vsSharedLinks, c.vsNet2Links, links1, links2},
        {"SpecNodes", "SharedNodes", c.vsNet1Nodes, c.vsSharedNodes, c.vsNet2Nodes, nodes1, nodes2},
        {"SpecHubs", "SharedHubs", c.vsNet1Hubs, c.vsSharedHubs, c.vsNet2Hubs, hubs1, hubs2},
    };
    // The shared count is the same in both columns, but its percentage is taken from each
    // network's own total and so can differ.
    for (const Group& g : groups) {
        const std::string spec = g.spec, shared = g.shared;
        PutRow(out, spec + ",", Size(g.only1), Size(g.only2));
        PutRow(out, spec + "%,", PercentOrZero(Size(g.only1), g.total1), PercentOrZero(Size(g.only2), g.total2));
        PutRow(out, shared + ",", Size(g.both), Size(g.both));
        PutRow(out, shared + "%,", PercentOrZero(Size(g.both), g.total1), PercentOrZero(Size(g.both), g.total2));
    }
    PutRow(out, "Avg%SharedNeighbours(Jaccard),", m.vfNeighbours.at(0));
    PutRow(out, "Avg%SharedNeighbours(Otsuka),", m.vfNeighbours.at(1));
    PutRow(out, "Avg%SharedNeighbours(Ravasz),", m.vfNeighbours.at(2));
    PutRow(out, "Avg%SharedCliques(k3-6),", m.fCliques);
    PutRow(out, "GraphletsSimilarity,", m.fGraphlets);
    return out;
}

// Rows run through net1's links, the shared ones, then net2's under a single running number.
// Values are looked up in both networks for every row, so a link owned by one still shows what the
// other has stored for it, or 0.
std::string VgrDiffLinksTableText(const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c)
{
    const std::string name1 = full1.sName, name2 = full2.sName;
    std::string out = "N,Node1,Node2,Owner,Freq1,Freq2,Force1,Force2," + CsvField(name1 + "OutVal1") + "," +
                      CsvField(name1 + "OutVal2") + "," + CsvField(name2 + "OutVal1") + "," +
                      CsvField(name2 + "OutVal2") + ",IsNode1HubInNet1,IsNode1HubInNet2,IsNode2HubInNet1,IsNode2HubInNet2\n";
    // The classes hold a hub as either specific or shared, so a network's full hub set is its
    // specific hubs plus the shared ones.
    StringSet hubs1 = SetOf(c.vsNet1Hubs), hubs2 = SetOf(c.vsNet2Hubs);
    for (const std::string& h : c.vsSharedHubs) {
        hubs1.insert(h);
        hubs2.insert(h);
    }
    long long n = 0;
    const std::pair<const std::vector<std::string>*, std::string> groups[] = {
        {&c.vsNet1Links, CsvField(name1)}, {&c.vsSharedLinks, "Shared"}, {&c.vsNet2Links, CsvField(name2)}};
    for (const auto& [links, owner] : groups) {
        for (const std::string& link : *links) {
            const auto ends = SplitLink(link);
            const std::string& a = ends.at(0);
            const std::string& b = ends.at(1);
            PutInt(out, ++n);
            out += "," + a + "," + b + "," + owner;
            // This order has to follow the header: frequencies, forces, then the out-values of
            // both ends in the first network before those in the second.
            for (float v : {ValueOr0(full1.mLinkFreq, link), ValueOr0(full2.mLinkFreq, link),
                            ValueOr0(full1.mLinkForce, link), ValueOr0(full2.mLinkForce, link),
                            ValueOr0(full1.mNodeOutVal, a), ValueOr0(full1.mNodeOutVal, b),
                            ValueOr0(full2.mNodeOutVal, a), ValueOr0(full2.mNodeOutVal, b)}) {
                out += ',';
                PutReal(out, v);
            }
            for (bool hub : {hubs1.count(a) != 0, hubs2.count(a) != 0, hubs1.count(b) != 0, hubs2.count(b) != 0})
                out += "," + BoolToYesNo(hub);
            out += '\n';
        }
    }
    return out;
}

// Degree, frequency and force read 0 for a network that has no entry for the hub, so a 0 here does
// not tell an absent entry from a stored 0.
std::string VgrDiffHubsTableText(const VGRClass& full1, const VGRClass& full2, const VgrDiffClasses& c)
{
    std::string out = "N,Hub,Owner,Degree1,Degree2,Freq1,Freq2,Force1,Force2\n";
    long long n = 0;
    const std::pair<const std::vector<std::string>*, std::string> groups[] = {
        {&c.vsNet1Hubs, CsvField(full1.sName)}, {&c.vsSharedHubs, "Shared"}, {&c.vsNet2Hubs, CsvField(full2.sName)}};
    for (const auto& [hubs, owner] : groups) {
        for (const std::string& hub : *hubs) {
            PutInt(out, ++n);
            out += "," + hub + "," + owner + ",";
            PutInt(out, ValueOr0(full1.mNodeDegree, hub));
            out += ',';
            PutInt(out, ValueOr0(full2.mNodeDegree, hub));
            for (float v : {ValueOr0(full1.mHubFreq, hub), ValueOr0(full2.mHubFreq, hub),
                            ValueOr0(full1.mHubForce, hub), ValueOr0(full2.mHubForce, hub)}) {
                out += ',';
                PutReal(out, v);
            }
            out += '\n';
        }
    }
    return out;
}

namespace {

// An out-value cell: the node's value, or "-" when it has none.
void PutOutValCell(std::string& out, const VGRClass& net, const std::string& node)
{
    out += ',';
    auto it = net.mNodeOutVal.find(node);
    if (it == net.mNodeOutVal.end())
        out += '-';
    else
        PutReal(out, it->second);
}

// A type other than "force" is labelled as frequency, the same test that the tables use to choose
// their value maps.
std::string ValueHeader(const std::string& pertType)
{
    return pertType == "force" ? "Force1,Force2,Delta1,Delta2\n" : "Freq1,Freq2,Delta1,Delta2\n";
}

// Value columns, then Delta1 (second network's perturbation) and Delta2.
void PutPertValues(std::string& out, const std::map<std::string, float>& values1,
                   const std::map<std::string, float>& values2, const std::map<std::string, float>& pert1,
                   const std::map<std::string, float>& pert2, const std::string& key)
{
    out += ',';
    PutReal(out, ValueOr0(values1, key));
    out += ',';
    PutReal(out, ValueOr0(values2, key));
    out += ',';
    PutPertCell(out, pert2, key);
    out += ',';
    PutPertCell(out, pert1, key);
    out += '\n';
}

}  // namespace

// The pointers in the input are dereferenced without a test, so networks, owner lists and keys
// must be set. Rows follow keys, one for each entry, with the owner decided by own1 and own2.
std::string PertHubsTableText(const PertTableInput& in)
{
    const VGRClass& n1 = *in.net1;
    const VGRClass& n2 = *in.net2;
    std::string out = "N,Hub,Owner,";
    // An out-value column exists only when its file name is given. The row loop tests the same
    // names, which keeps cells under their headings.
    for (const std::string* f : {&in.sOutValFile1, &in.sOutValFile2})
        if (!f->empty()) out += CsvField(*f) + ",";
    out += ValueHeader(in.sPertType);
    const bool force = in.sPertType == "force";
    const StringSet own1 = SetOf(*in.own1), own2 = SetOf(*in.own2);
    long long n = 0;
    for (const std::string& hub : *in.keys) {
        PutInt(out, ++n);
        out += "," + hub + "," + Owner(hub, own1, own2, n1, n2);
        if (!in.sOutValFile1.empty()) PutOutValCell(out, n1, hub);
        if (!in.sOutValFile2.empty()) PutOutValCell(out, n2, hub);
        PutPertValues(out, force ? n1.mHubForce : n1.mHubFreq, force ? n2.mHubForce : n2.mHubFreq, n1.mHubPert,
                      n2.mHubPert, hub);
    }
    return out;
}

std::string PertLinksTableText(const PertTableInput& in)
{
    const VGRClass& n1 = *in.net1;
    const VGRClass& n2 = *in.net2;
    std::string out = "N,Node1,Node2,Owner,";
    // Each file name yields two columns here, one for each end of the link.
    for (const std::string* f : {&in.sOutValFile1, &in.sOutValFile2})
        if (!f->empty()) out += CsvField(*f + "Node1") + "," + CsvField(*f + "Node2") + ",";
    out += ValueHeader(in.sPertType);
    const bool force = in.sPertType == "force";
    const StringSet own1 = SetOf(*in.own1), own2 = SetOf(*in.own2);
    long long n = 0;
    for (const std::string& link : *in.keys) {
        const auto ends = SplitLink(link);
        PutInt(out, ++n);
        out += "," + ends.at(0) + "," + ends.at(1) + "," + Owner(link, own1, own2, n1, n2);
        // The file name is chosen by comparing addresses, so net1 and net2 must be separate
        // objects for the second to use its own.
        for (const VGRClass* net : {&n1, &n2}) {
            const std::string& file = net == &n1 ? in.sOutValFile1 : in.sOutValFile2;
            if (file.empty()) continue;
            PutOutValCell(out, *net, ends.at(0));
            PutOutValCell(out, *net, ends.at(1));
        }
        PutPertValues(out, force ? n1.mLinkForce : n1.mLinkFreq, force ? n2.mLinkForce : n2.mLinkFreq,
                      n1.mLinkPert, n2.mLinkPert, link);
    }
    return out;
}
