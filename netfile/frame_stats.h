// Frame statistics: size measures of one frame network (links, hubs,
// communities and the neighbourhood of each ligand) counted over the frames of
// a trajectory, then turned into percentages of the frames.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "network/vgrclass.h"

// One frame's statistics, in list order.
using FrameStatList = std::vector<std::pair<std::string, float>>;

// True when the residue name is one of the water names (HOH, WAT, H2O, DOD,
// TIP, TIP3, TIP4, SOL, SPC, T3P).
bool IsWaterResName(const std::string& resName);

// The ligands of the per-ligand statistics, in vsNodes order: the nodes whose
// one-letter code ("mol1" under sMol) is "?" and whose residue name ("mol3")
// is not a water name.
std::vector<std::string> GetFrameLigands(const VGRClass& vgr);

// The 24 network statistics followed by the ten statistics of each ligand,
// computed from the current derived structure. Rebuilds the
// mTrjStatsLigStat list of each ligand. Does not touch the count tables.
FrameStatList MakeFrameStatList(VGRClass& vgr);

// Computes the frame's statistic list and adds it to mTrjStatsSingle (one
// count per statistic) and mTrjStatsPair (one count per pair of statistics,
// the earlier statistic of the list first).
void CalcFrameNetStats(VGRClass& vgr);

// CalcFrameNetStats for frame after frame of one network: the count tables
// of the statistics are looked up once while the frames give the same
// statistic names, and each table's counts are gathered by value in a hash
// table, to be added to it at Flush (and whenever the names change). After
// Flush the tables are as CalcFrameNetStats for each frame leaves them. The
// network's count tables must not lose entries while the tally is in use.
class FrameStatTally {
public:
    explicit FrameStatTally(VGRClass& vgr) : vgr_(vgr) {}
    void AddFrame();
    void Flush();

private:
    template <class Key>
    struct Slot {
        std::map<Key, float>* table = nullptr;
        // Value bits -> the value as first seen and its count so far.
        std::unordered_map<uint64_t, std::pair<Key, uint32_t>> pending;
        void Add(const Key& value);
        void Flush();
    };
    void Bind(const FrameStatList& stats);

    VGRClass& vgr_;
    std::vector<std::string> names_;
    std::vector<Slot<float>> single_;
    std::vector<Slot<std::pair<float, float>>> pairs_;
};

// Turns the counts into percentages of iNumOfFrames and rebuilds
// mTrjStatsRange (minimum, maximum, step of every statistic).
void AccumulateTrjStats(VGRClass& vgr);

void AddTrjStatValue(VGRClass& vgr, const std::string& name, float value);
void AddTrjStatPair(VGRClass& vgr, const std::pair<std::string, std::string>& names,
                    const std::pair<float, float>& values);
void SetTrjStatValue(VGRClass& vgr, const std::string& name, float key, float value);
void SetTrjStatPair(VGRClass& vgr, const std::pair<std::string, std::string>& names,
                    const std::pair<float, float>& keys, float value);
