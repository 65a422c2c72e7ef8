#include "calc/calc_pdb.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "calc/corrfile.h"
#include "netfile/loadsteps.h"
#include "calc/repatoms.h"
#include "calc/zendok_run.h"
#include "contacts/contacts.h"
#include "contacts/node_atoms.h"
#include "contacts/selection.h"
#include "netfile/analysis_loader.h"
#include "netfile/parallelzlib.h"
#include "network/vgrclass.h"
#include "params/norm_factors.h"
#include "params/param_tables.h"
#include "util/enm_size.h"
#include "structure/pdbfile.h"
#include "util/format.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

// One node id of the structure with its kept atoms.
struct NodeIdEntry {
    std::string sId;
    std::string sName;   // label or node id
    std::string sCode;   // one-letter code of the record that entered it
    float fFactor = 0.0f;
    std::string sChain, sSegment, sPos;
    std::vector<std::string> vsAtomNames;  // kept atoms, file order
    std::vector<ContactAtom> vAtoms;       // parallel
    std::string sRepAtom;
};

bool ListHas(const std::vector<std::string>& list, const std::string& s)
{
    for (const auto& x : list)
        if (x == s) return true;
    return false;
}

// Centroid of atoms (float sums in order, divided by the count as float).
ContactAtom Centroid(const std::vector<const std::vector<ContactAtom>*>& groups)
{
    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    std::size_t n = 0;
    for (const auto* g : groups)
        for (const auto& a : *g) {
            sx += a.x;
            sy += a.y;
            sz += a.z;
            ++n;
        }
    float cnt = static_cast<float>(n);
    return {sx / cnt, sy / cnt, sz / cnt};
}

// The elastic-network correlations are taken over modes 1..kEnmLastMode.
constexpr int kEnmLastMode = 10;

// Says why a structure's network is written without elastic-network
// correlations.
void WarnWithoutCorrelations(const std::string& pdbFile, const std::string& why)
{
    std::cerr << "warning: " << pdbFile << ": " << why << "; the network is written without correlations\n";
}

std::string ResidueCount(std::size_t n) { return std::to_string(n) + (n == 1 ? " residue" : " residues"); }

// The correlation step: -corrfile, or a zendok elastic-network run whose
// inputs and side files all stay in the scratch directory. A structure too
// small for the network's modes (fewer selected residues than they need, or
// pieces and floppy modes that leave too few, which only zendok sees) gets
// no correlations, with a warning that says why.
// `serials` are the representative atoms of the selected nodes
// (GetRepresentativeAtoms).
CorrPairsMap Correlations(const std::string& name, const PdbInput& input, const std::string& pdbFile,
                          const std::string& corrFile,
                          const std::map<std::string, std::string>& labels,
                          const std::vector<std::string>& serials, const PdbCalcSettings& settings)
{
    if (!corrFile.empty())
        return LoadCorrFile(corrFile, true, labels, settings.fCorrFloor, settings.sSharedLabsForce, settings.iThreads);

    const std::int64_t needed = EnmMinAtoms(kEnmLastMode);
    if (static_cast<std::int64_t>(serials.size()) < needed) {
        WarnWithoutCorrelations(pdbFile, ResidueCount(serials.size()) + (serials.size() == 1 ? " is" : " are") +
                                             " too few for the elastic network (it needs at least " +
                                             std::to_string(needed) + " atoms for " + std::to_string(kEnmLastMode) +
                                             " modes)");
        return {};
    }
    // zendok names its files after the title; the title is the network name
    // without any directory part, so that every file lands in the scratch
    // directory.
    std::string title = BaseName(name);
    std::string listFile = input.sScratchDir + "/" + title + "_enm_atoms_sele_list.txt";
    {
        std::ofstream out(listFile, std::ios::trunc);
        if (!out) Fail("unable to write file: " + listFile);
        for (const auto& s : serials) out << s << '\n';
        out.close();
        if (!out) Fail("unable to write file: " + listFile);
    }
    std::string pairsFile = input.sScratchDir + "/" + title + "-corrpairs_fr1.txt";
    ProgressLine("elastic network calculation in progress");
    std::vector<std::string> args = {"-nopbc", "-ia", "enm", "--TITLE", title, "--INTYPE", "kovacs", "--CORREL",
                                     "1-" + std::to_string(kEnmLastMode), "--PRINT", "--ABSCORR", "yes",
                                     "--RESCALECORR", "no", "--SELE", listFile, "-imol", input.sReadFile, "-itrj",
                                     input.sReadFile, "-otxt", "/dev/null", "--THREADS",
                                     ZendokThreadCount(settings.iThreads)};
    // zendok then says whether its factorisation runs on the BLAS tiles.
    if (settings.bDebug) args.push_back("-debug");
    const bool computed = RunZendokCheckedUnless(args, input.sScratchDir, {pairsFile}, kZendokTooFewModesStatus,
                                                 {{input.sReadFile, pdbFile}});
    if (!computed) {
        WarnWithoutCorrelations(pdbFile, "the elastic network of " + ResidueCount(serials.size()) +
                                             " has fewer internal modes than the " + std::to_string(kEnmLastMode) +
                                             " its correlations ask for");
        return {};
    }
    ProgressLine("reading elastic network correlations");
    return LoadScratchCorrFile(pairsFile, true, labels, settings.fCorrFloor, settings.sSharedLabsForce, settings.iThreads);
}

// Node name -> attribute name -> text, of one structure.
using NodeAttribs = std::map<std::string, std::map<std::string, std::string>>;

// The node ids of one structure as the atom pass reads them.
struct NodeIdPass {
    std::vector<NodeIdEntry> ids;
    std::unordered_map<std::string, std::vector<std::string>> allNames;  // every alt-passing record
    std::unordered_map<std::string, std::size_t> idsPerName;
    std::unordered_map<std::string, std::size_t> idIndex;  // node id -> its entry of `ids`
};

// The atom pass: kept atoms of the selected residues grouped into node ids,
// node names, first attributes and zero degrees set on `net`.
NodeIdPass ReadNodeIds(const PdbStructure& structure, const std::vector<std::string>& selected,
                       const std::map<std::string, std::string>& labels, const std::map<std::string, float>& factors,
                       VGRClass& net, bool debug)
{
    const std::string pdbKey = net.sName + ".pdb";
    const std::unordered_set<std::string> selectedSet(selected.begin(), selected.end());
    NodeIdPass pass;
    std::vector<NodeIdEntry>& ids = pass.ids;
    std::unordered_map<std::string, std::size_t>& idIndex = pass.idIndex;
    std::unordered_set<std::string> nodeSet;
    auto& attribs = net.mNodeAttribs[pdbKey];

    for (const PdbAtom& atom : structure.Atoms()) {
        const PdbAtomRecord& rec = atom.rec;
        if (!atom.bAltLocPasses) {
            std::cout << "Skipping alt location: " << atom.sLine << '\n';
            continue;
        }
        const std::string code = ResName3to1(rec.sResName);
        const std::string id = MakeNodeId(rec.sChain, rec.sSegment, rec.sResName, rec.sResNum);
        pass.allNames[id].push_back(rec.sAtomName);
        if (IsHydrogenRecord(rec.sAtomName, rec.sResName)) {
            if (debug) std::cout << "Skipping hydrogen: " << atom.sLine << '\n';
            continue;
        }
        if (IsBackboneRecord(rec.sAtomName, code, rec.sResName)) {
            if (debug) std::cout << "Skipping bb atom: " << atom.sLine << '\n';
            continue;
        }
        auto lab = labels.find(id);
        const std::string nodeName = lab != labels.end() ? lab->second : id;
        if (!selectedSet.count(id)) continue;

        auto [it, fresh] = idIndex.try_emplace(id, ids.size());
        if (fresh) {
            NodeIdEntry e;
            e.sId = id;
            e.sName = nodeName;
            e.sCode = code;
            auto f = factors.find(rec.sResName);
            e.fFactor = f != factors.end() ? f->second : 0.0f;
            e.sChain = rec.sChain;
            e.sSegment = rec.sSegment;
            e.sPos = rec.sResNum;
            ids.push_back(std::move(e));
            ++pass.idsPerName[nodeName];
        }
        NodeIdEntry& e = ids[it->second];
        e.vsAtomNames.push_back(rec.sAtomName);
        e.vAtoms.push_back({rec.fX, rec.fY, rec.fZ});

        if (nodeSet.insert(nodeName).second) {
            net.vsNodes.push_back(nodeName);
            auto f = factors.find(rec.sResName);
            auto& a = attribs[nodeName];
            a["mol3"] = rec.sResName;
            a["mol1"] = code;
            a["par"] = FloatToString(f != factors.end() ? f->second : 0.0f);
            a["chn"] = rec.sChain;
            a["seg"] = rec.sSegment;
            a["pos"] = rec.sResNum;
            net.mNodeDegree[nodeName] = 0;
        }
    }
    net.iNumOfNodes = static_cast<int>(net.vsNodes.size());
    return pass;
}

// The representative atom of one node id: the kept atom nearest to the
// centroid of another molecule, the CA of an amino acid (else its first kept
// atom), the N1 of a nucleotide (else its first atom).
std::string RepresentativeAtom(const NodeIdEntry& e, const std::vector<std::string>& every)
{
    if (e.sCode == "?") {
        ContactAtom c = Centroid({&e.vAtoms});
        std::size_t best = 0;
        float bestD = ContactDistance(c, e.vAtoms[0]);
        for (std::size_t a = 1; a < e.vAtoms.size(); ++a) {
            float d = ContactDistance(c, e.vAtoms[a]);
            if (d < bestD) {
                bestD = d;
                best = a;
            }
        }
        return e.vsAtomNames[best];
    }
    const std::string name3 = ResName1to3(e.sCode);
    if (ListHas(vsAminoAcids, name3)) return ListHas(every, "CA") ? std::string("CA") : e.vsAtomNames[0];
    if (ListHas(vsNucleotides, name3)) return ListHas(every, "N1") ? std::string("N1") : every[0];
    return e.sRepAtom;
}

// Representative atoms per node id, and the attributes of a node name that
// several node ids share; returns the node ids of each node name.
std::unordered_map<std::string, std::vector<std::size_t>> SetRepresentativeAtoms(
    NodeIdPass& pass, NodeAttribs& attribs)
{
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t k = 0; k < pass.ids.size(); ++k) {
        NodeIdEntry& e = pass.ids[k];
        e.sRepAtom = RepresentativeAtom(e, pass.allNames[e.sId]);
        groups[e.sName].push_back(k);
        auto& a = attribs[e.sName];
        if (pass.idsPerName[e.sName] >= 2) {
            a["mol3"] = "***";
            a["mol1"] = "*";
            a["par"] = "*******";
        }
        a["atm"] = e.sRepAtom;
    }
    return groups;
}

// A node name of several node ids takes chain, segment, position and
// representative atom from the node id holding the atom nearest to the
// centroid of all their atoms.
void SetLabelGroupPlaces(const std::vector<std::string>& nodeNames, const std::vector<NodeIdEntry>& ids,
                         std::unordered_map<std::string, std::vector<std::size_t>>& groups,
                         NodeAttribs& attribs)
{
    for (const auto& nodeName : nodeNames) {
        const auto& g = groups[nodeName];
        if (g.size() < 2) continue;
        std::vector<const std::vector<ContactAtom>*> atomLists;
        for (std::size_t k : g) atomLists.push_back(&ids[k].vAtoms);
        ContactAtom c = Centroid(atomLists);
        std::size_t bestId = g[0];
        float bestD = ContactDistance(c, ids[g[0]].vAtoms[0]);
        for (std::size_t k : g)
            for (const auto& atom : ids[k].vAtoms) {
                float d = ContactDistance(c, atom);
                if (d < bestD) {
                    bestD = d;
                    bestId = k;
                }
            }
        auto& a = attribs[nodeName];
        a["chn"] = ids[bestId].sChain;
        a["seg"] = ids[bestId].sSegment;
        a["pos"] = ids[bestId].sPos;
        a["atm"] = ids[bestId].sRepAtom;
    }
}

std::vector<ContactNode> ContactNodesOf(std::vector<NodeIdEntry>& ids)
{
    std::vector<ContactNode> nodes;
    nodes.reserve(ids.size());
    for (auto& e : ids) {
        ContactNode n;
        n.sName = e.sName;
        n.fNormFactor = e.fFactor;
        n.vAtoms = std::move(e.vAtoms);
        nodes.push_back(std::move(n));
    }
    return nodes;
}

}  // namespace

void SetupPdbNetwork(VGRClass& net, const std::string& name, const std::string& labFile, const std::string& sele)
{
    const std::string pdbKey = name + ".pdb";
    net.sName = name;
    net.sType = "VGR";
    net.sSourceFile = name + ".vgr";
    net.iNumOfNets = 1;
    net.iNumOfFrames = 1;
    net.sMol = pdbKey;
    net.sTrj = pdbKey;
    net.sLab = (labFile.empty() || labFile == "-") ? std::string("-") : BaseName(labFile);
    net.vsNets = {name};
    net.vsPdbs = {pdbKey};
    net.sSele = sele.empty() ? std::string("/*/*") : sele;
}

std::vector<ContactNode> ReadPdbNodes(const PdbStructure& structure, const std::vector<std::string>& selected,
                                      const std::map<std::string, std::string>& labels,
                                      const std::map<std::string, float>& factors, VGRClass& net, bool debug,
                                      const PdbReadReport* report)
{
    NodeIdPass pass = ReadNodeIds(structure, selected, labels, factors, net, debug);
    if (report) {
        const auto isNode = [&pass](const std::string& id) { return pass.idIndex.count(id) > 0; };
        for (const std::string& warning : report->NetworkWarnings(isNode)) std::cerr << warning << '\n';
        std::cerr.flush();
    }
    auto& attribs = net.mNodeAttribs[net.sName + ".pdb"];
    auto groups = SetRepresentativeAtoms(pass, attribs);
    SetLabelGroupPlaces(net.vsNodes, pass.ids, groups, attribs);
    return ContactNodesOf(pass.ids);
}

std::vector<ContactNode> ReadPdbNodes(const std::string& readFile, const std::string& pdbFile,
                                      const std::vector<std::string>& selected,
                                      const std::map<std::string, std::string>& labels,
                                      const std::map<std::string, float>& factors, VGRClass& net, bool debug,
                                      const PdbReadReport* report)
{
    const PdbStructure structure = ReadCalcStructure(readFile, pdbFile);
    return ReadPdbNodes(structure, selected, labels, factors, net, debug, report);
}

PdbStructure ReadCalcStructure(const std::string& readFile, const std::string& pdbFile)
{
    return PdbStructure::ReadFile(readFile, pdbFile, PdbRecordCheck::Refuse, "unable to read file: " + pdbFile);
}

void ApplyContactNetwork(ContactNetwork cn, VGRClass& net)
{
    net.vsLinks = std::move(cn.vsLinks);
    net.mLinkForce = std::move(cn.mLinkForce);
    net.mLinkFreq = std::move(cn.mLinkFreq);
    net.mLinkCons = std::move(cn.mLinkCons);
    net.fImin = cn.fImin;
    net.mNodeDegree = std::move(cn.mNodeDegree);
    net.mHubFreq = std::move(cn.mHubFreq);
    net.mHubCons = std::move(cn.mHubCons);
}

int CalcPdbNetwork(const PdbInput& input, std::string name, std::string pdbFile, std::string sele,
                   std::string labFile, std::string corrFile, std::string paramDbFile,
                   std::map<std::string, float> overrides, const PdbCalcSettings& settings)
{
    VGRClass net;
    std::map<std::string, std::string> labels;
    if (!labFile.empty())
        labels = LoadLabFile(labFile);
    else
        labFile = "-";
    net.Clear();
    SetupPdbNetwork(net, name, labFile, sele);
    std::vector<std::string> selected, serials;
    std::vector<ContactNode> nodes;
    {
        // The structure is read once; each step takes its records.
        const PdbStructure structure = ReadCalcStructure(input.sReadFile, pdbFile);
        selected = SelectResidues(structure, net.sSele);
        const std::map<std::string, float> factors = GetNormFactorsFrom(paramDbFile, overrides, structure, pdbFile);
        nodes = ReadPdbNodes(structure, selected, labels, factors, net, settings.bDebug, input.pStructure);
        if (corrFile.empty()) serials = GetRepresentativeAtoms(structure, selected, "idx");
    }

    // Contacts, strengths, Imin, links and hubs.
    ContactNetwork cn = CalcContactNetwork(nodes, net.vsNodes, settings.sSharedLabsForce);
    nodes.clear();
    ApplyContactNetwork(std::move(cn), net);
    if (settings.bDebug) std::cout << "[i] Imin is " << static_cast<double>(net.fImin) << '\n';
    std::cout.flush();

    net.mLinkCorr = Correlations(name, input, pdbFile, corrFile, labels, serials, settings);
    KeepCorrelationsOfNodes(net, corrFile.empty() ? std::string("the elastic-network run") : corrFile);

    net.StorePdbFile(input.sReadFile);
    net.iTrjStatsSampling = 1;
    net.sFileName = name + ".vgr";
    SaveNetworkRefreshed(std::move(net), settings.sOutFormat, settings.bDebug, SaveThreads(settings.iThreads));
    return 0;
}
