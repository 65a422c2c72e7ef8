// Frame statistics: size measures of one frame network (links, hubs,
// communities and the neighbourhood of each ligand) counted over the frames of
// a trajectory, then turned into percentages of the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "network/flat_index.h"
#include "network/vgrclass.h"
#include "structure/nodeid.h"  // IsWaterResName

// One frame's statistics, in list order.
using FrameStatList = std::vector<std::pair<std::string, float>>;

// The ligand rule of both roads: a node is a ligand of the per-ligand
// statistics when its one-letter code ("mol1" under sMol) is "?" and its
// residue name ("mol3") is not a water name. Ligands are taken in vsNodes
// order.
bool IsFrameLigand(const VGRClass& vgr, const std::string& node);

// The node map of a network trajectory gives its frame network the one-letter
// codes only. The frame takes the residue name ("mol3") of each of its nodes
// from `net`, the network of the trajectory, whose node attributes were read
// from the structure, so that both roads see the same ligands. Nodes the
// network does not hold keep no residue name.
void TakeResidueNames(VGRClass& frame, const VGRClass& net);

// The 24 network statistics followed by the ten statistics of each ligand,
// computed from the current derived structure. Rebuilds the
// mTrjStatsLigStat list of each ligand. Does not touch the count tables.
FrameStatList MakeFrameStatList(VGRClass& vgr);

// Computes the frame's statistics and adds them to mTrjStatsSingle (one
// count per statistic) and mTrjStatsPair (one count per pair of statistics,
// the earlier statistic of the list first).
void CalcFrameNetStats(VGRClass& vgr);

// CalcFrameNetStats for frame after frame of one network whose nodes and
// node attributes stay as they are (the frames of one network trajectory):
// the ligands and the statistic names are taken once, when the tally is made,
// and each frame adds one row of values, computed over integer node and link
// ids that persist from frame to frame. Flush adds the counts of the rows to
// the network's tables, leaving them as CalcFrameNetStats for each frame
// leaves them; TakeRows hands the rows on instead (AddFrameStatCounts).
class FrameStatTally {
public:
    explicit FrameStatTally(VGRClass& vgr);
    FrameStatTally(const FrameStatTally&) = delete;
    FrameStatTally& operator=(const FrameStatTally&) = delete;

    void AddFrame();
    void Flush();
    FrameStatRows TakeRows();

    // The nodes that were hubs, each with the number of its frames as a hub
    // (one per time vsHubs lists it), in the order first met.
    std::vector<std::pair<std::string, float>> HubFrames() const;

private:
    struct Link {
        std::int32_t a, b;
    };
    struct CommCounts {
        std::int32_t nodes = 0, hubs = 0, links = 0, hlinks = 0;
    };
    std::int32_t NodeId(std::string_view name);
    std::int32_t FindNode(std::string_view name) const;
    std::int32_t LinkId(const std::string& key);
    std::int32_t FindLink(std::string_view key) const;
    void Grow();
    void MarkFrame();
    CommCounts& CommOf(int c);
    CommCounts CommAt(int c) const;
    void CountCommunities(std::int32_t& commsHubs, std::int32_t& commsHLinks);
    void CountShell(std::int32_t lig, std::int32_t* out);

    VGRClass& vgr_;
    FrameStatRows rows_;
    bool ligStatDone_ = false;
    std::vector<std::string> ligandNames_;
    std::vector<std::int32_t> ligandIds_;
    // Node ids: the positions of vsNodes first, then link ends and hubs met
    // later; the link keys met so far.
    std::vector<std::string> nodeNames_, linkKeys_;
    FlatIndex nodeIndex_, linkIndex_;
    std::vector<std::int32_t> posId_;  // vsNodes position -> node id
    std::vector<Link> links_;           // link id -> ends
    std::vector<float> hubFrames_;      // node id -> frames as a hub
    std::vector<std::int32_t> hubOrder_;
    // Per frame, by stamp: hubs, community numbers of nodes and links.
    std::int32_t stamp_ = 0;
    std::vector<std::int32_t> hubStamp_, nodeCommStamp_, nodeComm_, linkCommStamp_, linkComm_;
    std::vector<std::int32_t> frameLinks_, hubIds_;  // the selected links and hubs of the frame, as ids
    std::vector<CommCounts> comm_;          // community number -> counts (0 <= c < size)
    std::vector<std::pair<int, CommCounts>> farComm_;  // numbers outside that range
    // The selected links at each node (CSR over node ids) and the shell sets.
    std::vector<std::int32_t> incStart_, incNext_, incLinks_;
    std::vector<std::int32_t> shellStamp_, linkSeen_, shell_;
    std::int32_t shellMark_ = 0;
};

// Adds the counts of runs of frames with the same statistic names (blocks of
// a trajectory, in block order) to the network's mTrjStatsSingle and
// mTrjStatsPair: one whole count per frame, so that the blocks sum as one run
// of all their frames. The pair tables keep the rows and are counted as they
// are walked. The blocks must list the same names.
void AddFrameStatCounts(VGRClass& net, const std::vector<FrameStatRows>& blocks);

// Turns the counts into percentages of iNumOfFrames and rebuilds
// mTrjStatsRange (minimum, maximum, step of every statistic).
void AccumulateTrjStats(VGRClass& vgr);

void AddTrjStatValue(VGRClass& vgr, const std::string& name, float value);
void SetTrjStatValue(VGRClass& vgr, const std::string& name, float key, float value);
