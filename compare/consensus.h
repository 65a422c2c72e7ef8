// Consensus networks: N network files averaged into one network of TYPE
// "CNS", saved as "<name>.vgr".
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "network/vgrclass.h"

// The run settings a consensus follows.
struct ConsensusSettings {
    float fCorrFloor = 0.0f;  // averaged correlations below it are dropped
    bool bDebug = false;      // "[i] Imin is <value>" on standard error
    bool bInfoFile = false;   // the information file "<sConsName>_cons.info"
    std::string sOutFormat = "bin";  // the network file: "bin" or "txt"
    int iThreads = 1;                // threads of the binary save (-tnum)
};

// Sums and counts of the input networks of one consensus, added one loaded
// network at a time, then turned into the consensus network.
//
// Every ordered list of the consensus (nodes, links, PDB names) has a hash
// index beside it, so adding a network costs time linear in its size. With
// the shared-nodes rule, nodes that some input lacks are dropped once, after
// the last input: a node's standing does not change from one input to the
// next, so dropping it and everything that touches it at the end leaves the
// same lists, in the same order, with the same sums, as skipping it in every
// input would.
class ConsensusAccumulator {
public:
    // `numOfNets` is N, the number of networks the consensus averages over.
    ConsensusAccumulator(const std::string& sConsName, std::int64_t numOfNets, const std::string& sIminMode,
                         bool bSharedNodes, const ConsensusSettings& settings);

    // Adds one loaded input network (the inputs in their order).
    void Add(const VGRClass& net);

    // Averages over N, the correlation floor, the consensus Imin, full
    // consensus of the links that reach it and the hub rows: the network to
    // save. With the debug setting it prints "[i] Imin is <value>". Call once.
    VGRClass Finish();

private:
    struct LinkSums {
        float fFreq = 0.0f;
        float fForce = 0.0f;
        float fCons = 0.0f;
        std::string sOwner;
    };
    struct NodeSums {
        float fHubFreq = 0.0f;
        float fHubCons = 0.0f;
        std::string sHubOwner;
        // Inputs counted as charged, hydrophobic, polar and other.
        std::array<int, 4> iClass{};
    };

    void AddPdbsAndAttribs(const VGRClass& net);
    void AddNodes(const VGRClass& net);
    void AddLinks(const VGRClass& net);
    void AddTrjStats(const VGRClass& net);
    void DropUnsharedNodes();

    VGRClass cns_;
    // The joint tables of the inputs, summed by key as they are walked at
    // the save (a sourced table set reads its file again).
    std::vector<TrjStatPairs> pairInputs_;
    std::int64_t iNumOfNets_ = 0;
    std::int64_t iAdded_ = 0;
    std::string sIminMode_;
    bool bSharedNodes_ = false;
    ConsensusSettings settings_;

    std::unordered_set<std::string> pdbSet_;
    std::unordered_map<std::string, std::size_t> nodeIndex_;  // position in cns_.vsNodes
    std::vector<NodeSums> nodeSums_;
    std::unordered_map<std::string, std::int64_t> nodeNetCount_;  // entries in the inputs' node lists
    std::unordered_map<std::string, std::size_t> linkIndex_;      // position in cns_.vsLinks
    std::vector<LinkSums> linkSums_;
};

// Residue class of a one-letter code: 0 charged, 1 hydrophobic, 2 polar,
// 3 other (the class tests taken in this order).
int ResidueClassOf(const std::string& code);

// The one-letter code of a node in a network: its "mol1" attribute under the
// mapping PDB, else under the first PDB that holds the node; false when no
// PDB does.
bool NodeCodeOf(const VGRClass& net, const std::string& node, std::string& code);

// Loads one input of a consensus into net: the labels file applied ("" for
// none), no cluster merge, the glycine flag on, no frequency or consensus
// minimum, so that the selection is the input's own Imin alone.
void LoadConsensusInput(VGRClass& net, const std::string& fileName, const std::string& labFile, bool bDebug);

// Loads the N network files (each with its labels file, "" for none), with no
// cluster merge, the glycine flag on and no frequency or consensus minimum,
// builds their consensus, writes "<sConsName>_cons.info" when the info file
// setting is on, saves "<sConsName>.vgr" in the form of vgrenv.sOutFormat and
// returns the network. Before anything is written it fails when an output
// would replace an input (network or labels file) or an input cannot be
// opened.
VGRClass CalcConsensusNetwork(const std::string& sConsName, const std::vector<std::string>& vsNetFiles,
                              const std::vector<std::string>& vsLabFiles, const std::string& sIminMode,
                              bool bSharedNodes, const ConsensusSettings& settings);
