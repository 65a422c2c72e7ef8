// Relabelling of a binary-loaded network after a labels file. Every renamed
// map is built anew from the old one in a single pass, so labels that swap or
// chain existing ids (A->B, B->A) lose nothing; where several old keys get one
// new key, the one that comes last in ascending order wins, and a value that an
// old key lacks arrives under its new key as the empty value.
#include "netfile/relabel.h"

#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/linkkey.h"
#include "util/strings.h"

namespace {

using Renames = std::map<std::string, std::string>;  // old key -> new key (only keys that change)

// The map with every key of `renames` moved to its new key.
template <class V>
std::map<std::string, V> Rekeyed(const std::map<std::string, V>& old, const Renames& renames)
{
    std::map<std::string, V> out;
    for (const auto& [k, v] : old) {
        if (renames.find(k) == renames.end()) out.emplace_hint(out.end(), k, v);
    }
    for (const auto& [from, to] : renames) {
        const auto it = old.find(from);
        out[to] = it != old.end() ? it->second : V{};
    }
    return out;
}

// The same for the correlations: the kept keys in order, then the moved ones
// in ascending order of their old keys, a later one replacing an earlier one.
CorrPairsMap Rekeyed(const CorrPairsMap& old, const Renames& renames)
{
    CorrPairsMap::Builder out(CorrPairsMap::Builder::Combine::Last);
    old.ForEachEntry([&](const std::string& k, float v) {
        if (renames.find(k) == renames.end()) out.AddKey(k, v);
    });
    for (const auto& [from, to] : renames) {
        const auto it = old.find(from);
        out.AddKey(to, it != old.end() ? it->second : 0.0f);
    }
    return out.Finish();
}

std::string MapEnd(const std::map<std::string, std::string>& labels, const std::string& id)
{
    const auto it = labels.find(id);
    return it == labels.end() ? id : it->second;
}

std::string RelabelledKey(const std::map<std::string, std::string>& labels, const std::string& key)
{
    const auto ends = SplitLink(key);
    if (ends.size() != 2) return key;
    return MakeLinkKey(MapEnd(labels, ends[0]), MapEnd(labels, ends[1]));
}

using Labels = std::map<std::string, std::string>;

// The nodes take their labels; a node the labels file lacks keeps its id, with
// a warning. Returns the ids that change.
Renames RelabelNodes(VGRClass& net, const Labels& labels, const std::string& labFile)
{
    Renames nodeRenames;
    for (auto& node : net.vsNodes) {
        const auto it = labels.find(node);
        if (it == labels.end()) {
            std::cerr << "warning: node " << node << " has not a label defined in passed labels file " << labFile
                      << '\n';
            continue;
        }
        if (it->second != node) nodeRenames[node] = it->second;
        node = it->second;
    }
    std::cerr.flush();
    return nodeRenames;
}

void RekeyNodeMaps(VGRClass& net, const Renames& nodeRenames)
{
    net.mNodeIsCharged = Rekeyed(net.mNodeIsCharged, nodeRenames);
    net.mNodeIsHydrophobic = Rekeyed(net.mNodeIsHydrophobic, nodeRenames);
    net.mNodeIsPolar = Rekeyed(net.mNodeIsPolar, nodeRenames);
    net.mNodeIsOther = Rekeyed(net.mNodeIsOther, nodeRenames);
    net.mHubFreq = Rekeyed(net.mHubFreq, nodeRenames);
    net.mHubCons = Rekeyed(net.mHubCons, nodeRenames);
}

// Node attributes, under every PDB of the network: the seven attributes of
// the old id move to the label (other attribute names are not carried).
void MoveNodeAttributes(VGRClass& net, const Renames& nodeRenames)
{
    static const char* const kAttribs[] = {"mol3", "mol1", "par", "chn", "seg", "pos", "atm"};
    std::set<std::string> donePdbs;
    for (const auto& pdb : net.vsPdbs) {
        if (!donePdbs.insert(pdb).second) continue;
        auto pdbIt = net.mNodeAttribs.find(pdb);
        if (pdbIt == net.mNodeAttribs.end()) continue;
        auto& old = pdbIt->second;
        std::map<std::string, std::map<std::string, std::string>> out;
        for (const auto& [id, rec] : old) {
            if (nodeRenames.find(id) == nodeRenames.end()) out.emplace_hint(out.end(), id, rec);
        }
        for (const auto& [from, to] : nodeRenames) {
            const auto it = old.find(from);
            if (it == old.end()) continue;
            std::map<std::string, std::string> rec;
            for (const char* a : kAttribs) {
                const auto v = it->second.find(a);
                rec[a] = v != it->second.end() ? v->second : std::string();
            }
            out[to] = std::move(rec);
        }
        old.swap(out);
    }
}

// The link list and the link-keyed maps.
void RelabelLinks(VGRClass& net, const Labels& labels)
{
    Renames linkRenames;
    for (auto& link : net.vsLinks) {
        std::string renamed = RelabelledKey(labels, link);
        if (renamed != link) {
            linkRenames[link] = renamed;
            link = std::move(renamed);
        }
    }
    net.mLinkFreq = Rekeyed(net.mLinkFreq, linkRenames);
    net.mLinkForce = Rekeyed(net.mLinkForce, linkRenames);
    net.mLinkCons = Rekeyed(net.mLinkCons, linkRenames);
    net.mLinkOwner = Rekeyed(net.mLinkOwner, linkRenames);
}

// Correlations: every stored key whose relabelled key differs.
void RelabelCorrelations(VGRClass& net, const Labels& labels)
{
    Renames corrRenames;
    net.mLinkCorr.ForEachEntry([&](const std::string& key, float) {
        std::string renamed = RelabelledKey(labels, key);
        if (renamed != key) corrRenames.emplace_hint(corrRenames.end(), key, std::move(renamed));
    });
    if (!corrRenames.empty()) net.mLinkCorr = Rekeyed(net.mLinkCorr, corrRenames);
}

// The statistic names of the relabelled ligands with the ligand id replaced
// by its label.
struct LigandStatRenames {
    std::map<std::string, std::string> statRenames;  // every statistic of a relabelled ligand
    std::vector<std::string> statsToMove;             // in the order of the ligand lists
};

// Renames the ligand lists of the trajectory statistics (a statistic name
// holds the ligand id) and returns the renamed statistics.
LigandStatRenames RelabelLigandLists(VGRClass& net, const Labels& labels)
{
    LigandStatRenames r;
    std::map<std::string, std::vector<std::string>> newLigLists;
    for (const auto& [ligand, stats] : net.mTrjStatsLigStat) {
        const auto lab = labels.find(ligand);
        if (lab == labels.end()) continue;
        std::vector<std::string> renamedList;
        for (const auto& s : stats) {
            const std::string renamed = ReplaceAll(s, ligand, lab->second);
            r.statRenames[s] = renamed;
            r.statsToMove.push_back(s);
            renamedList.push_back(renamed);
        }
        newLigLists[ligand] = std::move(renamedList);
    }
    if (!newLigLists.empty()) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& [ligand, stats] : net.mTrjStatsLigStat) {
            if (newLigLists.count(ligand) == 0) out.emplace_hint(out.end(), ligand, stats);
        }
        for (auto& [ligand, list] : newLigLists) out[MapEnd(labels, ligand)] = std::move(list);
        net.mTrjStatsLigStat.swap(out);
    }
    return r;
}

// A statistics table with the renamed statistics moved to their new names.
template <class Table>
void MoveStatRows(Table& table, const std::vector<std::pair<std::string, std::string>>& ordered,
                  const std::set<std::string>& moved)
{
    Table out;
    for (const auto& [k, v] : table) {
        if (moved.count(k) == 0) out.emplace_hint(out.end(), k, v);
    }
    for (const auto& [from, to] : ordered) {
        const auto it = table.find(from);
        if (it != table.end()) out[to] = it->second;
    }
    table.swap(out);
}

// Pair tables: a key with a renamed name moves to the pair of new names; its
// values are stored into the table of the new key.
void MovePairStats(VGRClass& net, const std::map<std::string, std::string>& statRenames)
{
    auto renameStat = [&](const std::string& s) {
        const auto it = statRenames.find(s);
        return it == statRenames.end() ? s : it->second;
    };
    const TrjStatPairs::MapForm in = net.mTrjStatsPair.ToMap();
    TrjStatPairs::MapForm out;
    std::vector<std::pair<std::pair<std::string, std::string>, const std::map<std::pair<float, float>, float>*>>
        movedPairs;
    for (const auto& [key, table] : in) {
        const std::pair<std::string, std::string> to(renameStat(key.first), renameStat(key.second));
        if (to == key) {
            out.emplace_hint(out.end(), key, table);
        } else {
            movedPairs.emplace_back(to, &table);
        }
    }
    for (const auto& [to, table] : movedPairs) {
        auto& dest = out[to];
        for (const auto& [vp, pct] : *table) dest[vp] = pct;
    }
    net.mTrjStatsPair = TrjStatPairs::FromMap(out);
}

// The range, single and pair statistics of the renamed ligand statistics.
void MoveLigandStats(VGRClass& net, LigandStatRenames& r)
{
    if (r.statsToMove.empty()) return;
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const auto& s : r.statsToMove) {
        const std::string& to = r.statRenames[s];
        if (to != s) ordered.emplace_back(s, to);
    }
    std::set<std::string> moved;
    for (const auto& [from, to] : ordered) moved.insert(from);
    MoveStatRows(net.mTrjStatsRange, ordered, moved);
    MoveStatRows(net.mTrjStatsSingle, ordered, moved);
    MovePairStats(net, r.statRenames);
}

}  // namespace

void RelabelNetwork(VGRClass& net, const std::string& labFile)
{
    net.sLab = labFile;
    const Labels labels = net.LoadLabFile(labFile);
    const Renames nodeRenames = RelabelNodes(net, labels, labFile);
    RekeyNodeMaps(net, nodeRenames);
    MoveNodeAttributes(net, nodeRenames);
    RelabelLinks(net, labels);
    RelabelCorrelations(net, labels);
    LigandStatRenames ligandStats = RelabelLigandLists(net, labels);
    MoveLigandStats(net, ligandStats);
}
