// The per-frame network run (-ia VGR): the residue interaction network of
// every frame of a trajectory, computed with the contact, strength and Imin
// code of the single-structure calculation (contacts/contacts.h, contacts/imin.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contacts/contacts.h"
#include "zendok/structure.h"
#include "zendok/zendok_cli.h"

int RunVgr(const ZdOptions& o);

// Nodes of the network: the node ids of the selected residues with kept atoms
// (alternate location blank or "A", and IsNodeAtomRecord of contacts/node_atoms.h:
// no hydrogens except in the residues HE, HF, HG, HO, HS, no backbone N, CA,
// C, O of amino acids and nucleotides except the CA of GLY), in the order of
// their first kept atom.
struct VgrNodes {
    std::vector<ContactNode> vNodes;               // name = node id, factor, atoms (coordinates of the PDB)
    std::vector<std::vector<std::size_t>> vAtomIdx; // structure atom index of each kept atom
    std::vector<std::string> vsChains;              // chain of each node
    std::vector<std::string> vsIds;                 // node ids
};

// `selected`: node ids to keep (every node when empty). `factors`: factor by
// residue name (missing names give 0).
VgrNodes BuildVgrNodes(const ZdStructure& s, const std::vector<std::string>& selected,
                       const std::map<std::string, float>& factors);

// The network of one frame: links as (i * numNodes + j, strength) in (i, j)
// order, and the frame's critical Imin.
struct VgrFrame {
    float fImin = 0.0f;
    std::vector<std::pair<uint64_t, float>> vLinks;
    std::string sTrjText;  // the frame block of the network trajectory (filled by the run)
};

// One frame's network from the coordinates of every structure atom; `work`
// is the caller's scratch copy of nodes.vNodes. Links whose two nodes lie in
// one of the `ignoreChains` are dropped before the Imin. The frame goes into
// `fr`, whose storage is used again (sTrjText is left as it is).
void ComputeVgrFrame(const VgrNodes& nodes, std::vector<ContactNode>& work, const std::vector<float>& xyz,
                     const std::set<std::string>& ignoreChains, VgrFrame& fr);

// The critical Imin (digits 2) of one frame's links, keyed as in VgrFrame:
// CalcIminCriticalById of contacts/imin.h on the decoded node indices.
float FastIminCritical(const std::vector<std::pair<uint64_t, float>>& links, uint64_t numNodes);

struct VgrSettings {
    std::string sTitle;            // output stem: <title>.trj and <title>.avg
    std::string sMolName;          // "# Mol Name" of the .trj
    bool bAvgImin = true;          // network Imin = mean of the frame values
    float fImin = 0.0f;            // the given network Imin when !bAvgImin
    std::set<std::string> ignoreChains;
    int iThreads = 1;
    bool bVerbose = false;
};

struct VgrSummary {
    int32_t iFrames = 0;
    float fImin = 0.0f;
    std::size_t nLinks = 0;   // links formed in at least one frame
    std::size_t nHubs = 0;
};

// Reads frame f (0-based, called from one thread, in increasing order within
// a pass) into xyz.
using VgrFrameReader = std::function<void(int32_t f, std::vector<float>& xyz)>;

// Computes every frame on `iThreads` threads and writes <title>.trj and
// <title>.avg; the files do not depend on the thread count.
VgrSummary RunVgrNetwork(const VgrNodes& nodes, int32_t numFrames, const VgrFrameReader& read, const VgrSettings& set);
