// Trajectory statistics: hub frequencies and the four TRJSTATS tables of a
// trajectory network, computed from the sampled frames of "<sName>.trj" on
// one thread (VGRClass::CalcTrjStatsSingle) or on worker threads, one per
// contiguous block of sampled frames (VGRClass::CalcTrjStats).
// VGRClass::RunTrjStats picks the run by the thread count it is given.
//
// Both runs follow one plan: the main thread opens the trajectory, indexes
// the byte offset of every frame block and checks that every sampled frame is
// there; each worker opens the same file and seeks to the frames of its
// block, counting statistic values (not percentages); after the join the
// counts are summed in block order and turned into percentages and ranges
// once, over all sampled frames. Counts are whole numbers, so the sums are
// exact and any thread count gives the same tables as one thread. Workers
// never end the process: their errors are reported after the join.
#pragma once

#include <ios>
#include <map>
#include <string>
#include <exception>
#include <utility>
#include <vector>

#include "netfile/frame_stats.h"
#include "network/vgrclass.h"

// One slot per block; worker k writes slot k only. Every slot exists before
// the first worker starts and no vector is resized while workers run. The
// statistics of a block stay rows of values (one per frame) until the merge
// counts them into the network's tables.
struct TrjStatsWorkerResults {
    std::vector<std::map<std::string, float>> vHubCounts;                    // node -> frames as hub
    std::vector<std::map<std::string, std::vector<std::string>>> vLigStat;  // ligand -> statistic names
    std::vector<FrameStatRows> vRows;                                       // the statistics of every frame
    std::vector<int> viFramesRead;
    std::vector<std::exception_ptr> vErrors;  // null: the block was read whole

    void Resize(std::size_t n);
};

// The body of one worker: reads the frames of block k (at the given offsets of
// the .trj), their nodes named as `net` names them (TakeResidueNames), and
// fills slot k with its hub counts and statistics; a frame it cannot read
// throws FatalError.
void TrjStatsThreadFunc(std::string sTrjFile, std::string sLabFile, int k, int first, int last,
                        std::string sMergeMode, bool bGlyFlag, const std::map<std::string, std::string>& labels,
                        const std::vector<std::streamoff>& offsets, const VGRClass& net,
                        TrjStatsWorkerResults& results);

// The state handed to a worker thread: the arguments of TrjStatsThreadFunc by
// value, and references to the shared inputs and the result slots.
struct TrjStatsThreadState {
    std::string sTrjFile;
    std::string sLabFile;
    int k = 0;
    int iFirst = 0;
    int iLast = 0;
    std::string sMergeMode;
    bool bGlyFlag = false;
    const std::map<std::string, std::string>* pLabels = nullptr;
    const std::vector<std::streamoff>* pOffsets = nullptr;
    const VGRClass* pNet = nullptr;  // only read while the workers run
    TrjStatsWorkerResults* pResults = nullptr;
};

// The start routine of a worker thread: moves the strings out of the state
// and runs TrjStatsThreadFunc. Catches every exception into the block's
// error slot (a FatalError as it is, any other as a FatalError of its text).
void TrjStatsThreadRun(TrjStatsThreadState state);

// The sampled frames 1, 1 + s, 1 + 2 s ... not above numOfFrames.
std::vector<int> TrjSampledFrames(int numOfFrames, int sampling);

// Partition of N sampled frames into at most n contiguous blocks (one block
// per frame at most; no block when N is 0): the index of each block's first
// sampled frame, plus N at the end. The last block takes the remainder.
std::vector<std::size_t> TrjStatsBlockStarts(std::size_t numSampled, int numThreads);
