/*
 * Turns the pool of shortest paths of a network into its meta-path: the links whose recurrence, or
 * that of their end nodes, reaches a threshold. CalcMetaPath scores the pool, selects the links
 * and writes drawings and tables. PathsRecRank needs a scored pool: it ranks the accepted paths by
 * their link recurrences, rebuilds the pool from the best ones and calls CalcMetaPath again.
 * Scores and pool live in the VGRClass passed in, so a ranking replaces the earlier state and
 * writes its meta-path under the same file names.
 */
#include "paths/metapath.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>
#include <unordered_map>

#include "output/netdrawing.h"
#include "paths/path_pool.h"
#include "paths/text_out.h"
#include "util/error.h"
#include "util/smallfiles.h"
#include "util/format.h"
#include "util/linkkey.h"
#include "util/strings.h"

namespace {

// A missing key reads as 0 and adds no entry, so a link without a score fails any positive
// threshold.
float ValueOf(const std::map<std::string, float>& m, const std::string& key)
{
    auto it = m.find(key);
    return it == m.end() ? 0.0f : it->second;
}

// The dash tells a node without an out-value from one whose value is 0.
std::string OutValText(const VGRClass& net, const std::string& node)
{
    auto it = net.mNodeOutVal.find(node);
    return it == net.mNodeOutVal.end() ? "-" : FloatToString(it->second);
}

// One row of a meta-path table from its second field on, without line end.
std::string MetaPathRow(const VGRClass& net, const std::string& link)
{
    auto [a, b] = LinkEnds(link);
    std::string n1(a), n2(b);
    std::string row = n1 + "," + n2 + "," + OutValText(net, n1) + "," + OutValText(net, n2) + ",";
    row += JoinStrings({FloatToString(ValueOf(net.mLinkFreq, link)), FloatToString(ValueOf(net.mLinkForce, link)),
                        FloatToString(ValueOf(net.mLinkRec, link)), FloatToString(ValueOf(net.mNodeRec, n1)),
                        FloatToString(ValueOf(net.mNodeRec, n2)), BoolToYesNo(net.IsHub(n1)),
                        BoolToYesNo(net.IsHub(n2))},
                       ",");
    return row;
}

// The columns after N must keep the order of MetaPathRow; the callers write N themselves.
const char* kMetaPathHeader = "N,Node1,Node2,OutVal1,OutVal2,LinkFreq,LinkForce,LinkRec,Node1Rec,Node2Rec,IsNode1Hub,IsNode2Hub";
const char* kAllLinksHeader = "N,Node1,Node2,OutVal1,OutVal2,LinkFerq,LinkForce,LinkRec,Node1Rec,Node2Rec,IsNode1Hub,IsNode2Hub";

// Why the meta-path is empty: no path at all, or no link that passes the
// recurrence test of the selection mode.
std::string EmptyMetaPathWarning(const VGRClass& net, const std::string& sMPSelMode)
{
    // The first test separates a pool without links from one whose links all miss the threshold;
    // only the second case depends on the mode.
    const std::string lead = "warning: the meta-path of " + net.sName + " is empty: ";
    if (net.vsPathsLinks.empty()) return lead + "no shortest path was found";
    const std::string rec = FloatToString(net.fMinRec);
    if (sMPSelMode == "link")
        return lead + "no link of the shortest paths has a recurrence of at least " + rec + " (-rec)";
    if (sMPSelMode == "node")
        return lead + "no link of the shortest paths has two end nodes with a recurrence of at least " + rec +
               " (-rec)";
    if (sMPSelMode == "both")
        return lead + "no link of the shortest paths has a recurrence of at least " + rec +
               " (-rec) together with both its end nodes";
    // Reached by a mode name other than the three above, for which the selection is empty whatever
    // the scores are.
    return lead + "-mpselmode " + sMPSelMode + " selects no link";
}

}  // namespace

std::vector<std::string> SelectMetaPathLinks(const VGRClass& net, const std::string& sMPSelMode)
{
    std::vector<std::string> links;
    const float min = net.fMinRec;
    // "both" switches on the two tests together, and a link must then pass each of them.
    const bool byLink = sMPSelMode == "link" || sMPSelMode == "both";
    const bool byNode = sMPSelMode == "node" || sMPSelMode == "both";
    if (byLink || byNode)
        for (const std::string& l : net.vsPathsLinks) {
            // Written as a negated >= so that a NaN recurrence is dropped too; a plain < would let
            // it through.
            if (byLink && !(ValueOf(net.mLinkRec, l) >= min)) continue;
            if (byNode) {
                auto [a, b] = LinkEnds(l);
                // Both ends have to pass. With a minimum of 0.5, ends of 0.8 and 0.3 drop the link
                // in "node" mode, whatever its own recurrence is.
                if (!(ValueOf(net.mNodeRec, std::string(a)) >= min) || !(ValueOf(net.mNodeRec, std::string(b)) >= min))
                    continue;
            }
            links.push_back(l);
        }
    if (links.empty()) std::cerr << EmptyMetaPathWarning(net, sMPSelMode) << '\n';
    return links;
}

namespace {

void WriteMetaPathTables(const VGRClass& net, const std::vector<std::string>& links)
{
    const std::string& base = net.sBaseName;
    std::string table = std::string(kMetaPathHeader) + "\n";
    std::int64_t n = 0;
    for (const std::string& l : links) {
        // The link's own recurrence and consistency are tested here under every mode, so the table
        // can be shorter than the drawn meta-path: a link chosen by its nodes is left out if its
        // own recurrence is low. Rows are numbered after the test and have no gaps.
        if (!(ValueOf(net.mLinkRec, l) >= net.fMinRec) || !(ValueOf(net.mLinkPathsCons, l) >= net.fMinCons)) continue;
        table += std::to_string(++n) + "," + MetaPathRow(net, l) + "\n";
    }
    WriteTableText(base + "_metapath.csv", table);

    // The same flag governs the header and the rows, which keeps the columns aligned.
    const bool bCons = net.iNumOfNets != 1;
    std::string all = std::string(kAllLinksHeader) + (bCons ? ",LinkCons,LinkOwnersList" : "") + "\n";
    // No threshold applies here: each link of the pool gets a row, numbered by its position in
    // vsPathsLinks.
    for (std::size_t k = 0; k < net.vsPathsLinks.size(); ++k) {
        const std::string& l = net.vsPathsLinks[k];
        all += std::to_string(k + 1) + "," + MetaPathRow(net, l);
        if (bCons) {
            // A link without an owner entry ends in an empty field, not in a dash.
            auto owner = net.mLinkOwner.find(l);
            all += "," + FloatToString(ValueOf(net.mLinkPathsCons, l)) + "," +
                   (owner == net.mLinkOwner.end() ? std::string() : owner->second);
        }
        all += "\n";
    }
    WriteTableText(base + "_metapath_alllinks.csv", all);
}

}  // namespace

void CalcMetaPath(VGRClass& net, std::string sMetaPathsType, std::string sMPSelMode, const MetaPathOutput& output)
{
    // A type that matches none of these names changes no score, and the selection works on what
    // the network already holds.
    if (sMetaPathsType == "relrec")
        net.CalcRelRec();
    else if (sMetaPathsType == "realrec")
        net.CalcRealRec();
    else if (sMetaPathsType == "betcent")
        net.CalcBetweennessCentrality();
    else if (sMetaPathsType == "clscent")
        net.CalcClosenessCentrality();
    std::vector<std::string> links = SelectMetaPathLinks(net, sMPSelMode);
    // Filled before the early return, so a run without files leaves a base name too; PathsRecRank
    // builds its file names from it.
    if (net.sBaseName.empty()) net.sBaseName = BaseName(net.sName);
    if (!output.bWriteFiles) return;
    const std::vector<std::string> nodes = GetNodesFromLinks(links);
    // Without formats nothing is drawn, but the tables are still written.
    for (const std::string& format : output.vsFormats)
        WriteNetDrawing(net.sBaseName + "_metapath." + format, format, net, links, nodes, output.sColorMode,
                        output.sSizeMode, output.script);
    WriteMetaPathTables(net, links);
}

std::int64_t RankedPathsCount(float simRank, std::int64_t count)
{
    if (count <= 0) return 0;
    // 10 percent of 25 paths is 2.5, cut to 2, plus one gives 3. At 100 percent the sum is 26 and
    // the limit below brings it back to 25; at 0 percent one path is still kept.
    std::int64_t kept = static_cast<std::int64_t>(std::trunc(static_cast<double>(simRank) / 100.0 * count)) + 1;
    return std::min(kept, count);
}

void PathsRecRank(VGRClass& net, PathsFilter filter, const AcceptedPaths& paths, const MetaPathOutput& output)
{
    // Named in the debug output only; the paths themselves come from memory.
    const std::string tableName = net.sBaseName + "_pathstable.csv";
    const std::int64_t count = static_cast<std::int64_t>(paths.Count());
    const std::int64_t kept = RankedPathsCount(filter.fSimRank, count);
    if (output.bDebug) {
        std::cerr << "{PathsRecRank} counting paths from file " << tableName << '\n';
        std::cerr << "{PathsRecRank} loaded " << count << " paths from file " << tableName << '\n';
        std::cerr << "{PathsRecRank} with a requested " << static_cast<double>(filter.fSimRank)
                  << "% rank, will select " << kept << " paths" << '\n';
        std::cerr << "{PathsRecRank} calculating paths avg rec from file " << tableName << '\n';
    }
    // Mean link recurrence of every path.
    std::vector<float> scores(paths.Count(), 0.0f);
    for (std::size_t k = 0; k < paths.Count(); ++k) {
        // Path k fills viNodes from vlStarts[k] up to, but not including, vlStarts[k + 1], so
        // vlStarts needs one entry more than there are paths.
        const int* p = paths.viNodes.data() + paths.vlStarts[k];
        const int len = static_cast<int>(paths.vlStarts[k + 1] - paths.vlStarts[k]);
        float sum = 0.0f;
        for (int i = 0; i + 1 < len; ++i) {
            std::string key = MakeLinkKey(paths.vsNodeIds[p[i]], paths.vsNodeIds[p[i + 1]]);
            auto it = net.mLinkRec.find(key);
            // Unlike ValueOf, a missing recurrence stops the run here: it means that the paths and
            // the scored pool do not belong together.
            if (it == net.mLinkRec.end()) Fail("{PathsRecRank} error missing rec for link: " + key);
            sum += it->second;
        }
        // The mean is over links, one fewer than the nodes: three nodes with link recurrences 0.9
        // and 0.5 score 0.7. A path without links scores 0, which also avoids dividing by zero.
        scores[k] = len > 1 ? sum / static_cast<float>(len - 1) : 0.0f;
    }
    if (output.bDebug) std::cerr << "{PathsRecRank} ranking" << '\n';
    // Indices are sorted instead of paths, so the paths stay in table order for the rebuild.
    std::vector<std::size_t> order(paths.Count());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    std::vector<char> keep(paths.Count(), 0);
    // RankedPathsCount never exceeds the number of paths, so r stays inside order. The flags let
    // the loop below follow table order and not rank order.
    for (std::int64_t r = 0; r < kept; ++r) keep[order[r]] = 1;
    if (output.bDebug) std::cerr << "{PathsRecRank} retrieving ranked paths" << '\n';

    // The pool of the kept paths, in table order.
    ClearPathPool(net);
    // Stays null when no files are wanted, so each use below tests it first.
    std::unique_ptr<TextOut> ranked;
    if (output.bWriteFiles) {
        ranked = std::make_unique<TextOut>(net.sBaseName + "_ranked_pathstable.csv");
        *ranked << kPathsTableHeader << '\n';
    }
    PathPool pool(net, paths.vsNodeIds, filter.sMetaPathsType);
    for (std::size_t k = 0; k < paths.Count(); ++k) {
        if (!keep[k]) continue;
        // The row keeps its number from the full table, k + 1, so the numbers here can have gaps.
        if (ranked) *ranked << PathsTableRow(paths, k, static_cast<std::int64_t>(k) + 1);
        pool.Add(paths.viNodes.data() + paths.vlStarts[k], static_cast<int>(paths.vlStarts[k + 1] - paths.vlStarts[k]));
    }
    pool.Finish();
    if (ranked) ranked->Close();
    // The pool now holds the kept paths only, so recurrences and meta-path are worked out again
    // from that smaller set.
    CalcMetaPath(net, filter.sMetaPathsType, filter.sMPSelMode, output);
}
