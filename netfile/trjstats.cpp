#include "netfile/trjstats.h"

#include <exception>
#include <new>
#include <iostream>
#include <algorithm>
#include <unordered_map>

#include "netfile/analysis_defaults.h"
#include "netfile/frame_stats.h"
#include "netfile/trj.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "lifecycle/process.h"
#include "util/smallfiles.h"

void TrjStatsWorkerResults::Resize(std::size_t n)
{
    vHubCounts.assign(n, {});
    vLigStat.assign(n, {});
    vRows.assign(n, {});
    viFramesRead.assign(n, 0);
    vErrors.assign(n, nullptr);
}

std::vector<int> TrjSampledFrames(int numOfFrames, int sampling)
{
    if (sampling < 1) sampling = 1;
    std::vector<int> frames;
    for (long long f = 1; f <= numOfFrames; f += sampling) frames.push_back(static_cast<int>(f));
    return frames;
}

std::vector<std::size_t> TrjStatsBlockStarts(std::size_t numSampled, int numThreads)
{
    std::vector<std::size_t> starts;
    if (numSampled == 0) return starts;
    std::size_t n = numThreads < 1 ? 1 : static_cast<std::size_t>(numThreads);
    if (n > numSampled) n = numSampled;
    auto fpt = static_cast<std::size_t>(static_cast<float>(numSampled) / static_cast<float>(n));
    for (std::size_t k = 0; k < n; ++k) starts.push_back(k * fpt);
    starts.push_back(numSampled);
    return starts;
}

void TrjStatsThreadFunc(std::string sTrjFile, std::string sLabFile, int k, int /*first*/, int /*last*/,
                        std::string sMergeMode, bool bGlyFlag, const std::map<std::string, std::string>& labels,
                        const std::vector<std::streamoff>& offsets, const VGRClass& net,
                        TrjStatsWorkerResults& results)
{
    const auto slot = static_cast<std::size_t>(k);
    TrjClass trj;
    trj.bStrict = true;
    if (!trj.OpenTrjWithLabels(sTrjFile, sLabFile, labels)) Fail(trj.sError);
    TakeResidueNames(trj.vgrFrame, net);
    int read = 0;
    FrameStatTally tally(trj.vgrFrame);
    for (std::streamoff offset : offsets) {
        trj.SeekOffset(offset);
        if (!trj.ReadTrjFrame(false, sMergeMode, bGlyFlag, true, true)) {
            Fail(!trj.sError.empty() ? trj.sError
                                     : "error: incomplete frame " + std::to_string(trj.iCurFrame) +
                                           " in trj file: " + sTrjFile);
        }
        tally.AddFrame();
        ++read;
    }
    std::map<std::string, float>& hubCounts = results.vHubCounts[slot];
    for (auto& [hub, frames] : tally.HubFrames()) hubCounts.emplace(std::move(hub), frames);
    results.viFramesRead[slot] = read;
    results.vLigStat[slot] = std::move(trj.vgrFrame.mTrjStatsLigStat);
    results.vRows[slot] = tally.TakeRows();
}

void TrjStatsThreadRun(TrjStatsThreadState state)
{
    const auto slot = static_cast<std::size_t>(state.k);
    try {
        TrjStatsThreadFunc(std::move(state.sTrjFile), std::move(state.sLabFile), state.k, state.iFirst, state.iLast,
                           std::move(state.sMergeMode), state.bGlyFlag, *state.pLabels, *state.pOffsets,
                           *state.pNet, *state.pResults);
    } catch (const FatalError&) {
        state.pResults->vErrors[slot] = std::current_exception();
    } catch (const std::bad_alloc&) {
        state.pResults->vErrors[slot] = std::current_exception();
    } catch (const std::exception& e) {
        state.pResults->vErrors[slot] =
            std::make_exception_ptr(FatalError(std::string("error: trajectory statistics failed: ") + e.what()));
    } catch (...) {
        state.pResults->vErrors[slot] = std::make_exception_ptr(FatalError("error: trajectory statistics failed"));
    }
}

namespace {

// The errors of the blocks, after every worker has been joined: one is
// rethrown as it is, several become one error of their lines in block order.
void RethrowBlockErrors(const std::vector<std::exception_ptr>& errors)
{
    std::vector<std::exception_ptr> failed;
    for (const auto& e : errors)
        if (e) failed.push_back(e);
    if (failed.empty()) return;
    if (failed.size() == 1) std::rethrow_exception(failed.front());
    std::string lines;
    for (const auto& e : failed) {
        try {
            std::rethrow_exception(e);
        } catch (const FatalError& error) {
            lines += (lines.empty() ? "" : "\n") + std::string(error.what());
        }
    }
    Fail(lines);
}

// The byte offset of every sampled frame of the trajectory file, after
// checking that every frame the file announces is there whole.
std::vector<std::streamoff> SampledFrameOffsets(const std::string& trjFile, const std::string& labFile,
                                                const std::map<std::string, std::string>& labels,
                                                const std::vector<int>& sampled)
{
    std::vector<TrjFrameEntry> index;
    {
        TrjClass trj;
        if (!trj.OpenTrjWithLabels(trjFile, labFile, labels)) Fail(trj.sError);
        index = trj.IndexFrames();
        const long long complete = CountCompleteFrames(index);
        if (complete < trj.iNumOfFrames)
            Fail(TrjFrameCountError(trjFile, complete, trj.iNumOfFrames));
    }
    std::unordered_map<int, const TrjFrameEntry*> byNumber;
    for (const TrjFrameEntry& e : index) byNumber.emplace(e.iFrame, &e);

    std::vector<std::streamoff> offsets;
    offsets.reserve(sampled.size());
    for (int f : sampled) {
        auto it = byNumber.find(f);
        if (it == byNumber.end() || !it->second->bComplete)
            Fail("error: frame " + std::to_string(f) + " is missing from trj file: " + trjFile);
        offsets.push_back(it->second->iOffset);
    }
    return offsets;
}

// The sampled frames cut into contiguous blocks, one per worker: the first
// and last frame number and the frame offsets of each block.
struct FrameBlocks {
    std::vector<int> viFirst, viLast;
    std::vector<std::vector<std::streamoff>> vOffsets;
    std::size_t Count() const { return vOffsets.size(); }
};

FrameBlocks CutIntoBlocks(const std::vector<int>& sampled, const std::vector<std::streamoff>& offsets,
                          const std::vector<std::size_t>& starts)
{
    const std::size_t blocks = starts.empty() ? 0 : starts.size() - 1;
    FrameBlocks cut;
    cut.viFirst.resize(blocks);
    cut.viLast.resize(blocks);
    cut.vOffsets.resize(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        cut.viFirst[k] = sampled[starts[k]];
        cut.viLast[k] = sampled[starts[k + 1] - 1];
        cut.vOffsets[k].assign(offsets.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                               offsets.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
    }
    return cut;
}

// The debug lines of a threaded run: the plan, then the range of each block.
void LogBlockPlan(const VGRClass& net, std::size_t numSampled, const std::vector<std::size_t>& starts,
                  const FrameBlocks& cut)
{
    const std::size_t blocks = cut.Count();
    std::size_t fpt = blocks > 0 ? starts[1] - starts[0] : 0;
    std::cerr << "{CalcTrjStats} Num Of Threads  " << blocks << '\n';
    std::cerr << "{CalcTrjStats} Num Of Frames   " << net.iNumOfFrames << '\n';
    std::cerr << "{CalcTrjStats} Frames 2 Process" << numSampled << '\n';
    std::cerr << "{CalcTrjStats} Frames x Thread " << fpt << '\n';
    for (std::size_t k = 0; k < blocks; ++k)
        std::cerr << "Thread #" << (k + 1) << " frame range: " << cut.viFirst[k] << ".." << cut.viLast[k] << '\n';
}

// Reads every block into its slot of the results, the blocks at the same
// time on worker threads when `threaded`, else one after the other; the
// errors of the blocks stay in their slots.
TrjStatsWorkerResults ReadBlocks(const VGRClass& net, const std::string& trjFile, const std::string& labFile,
                                 const std::map<std::string, std::string>& labels, const AnalysisOptions& options,
                                 const FrameBlocks& cut, bool threaded)
{
    const std::size_t blocks = cut.Count();
    TrjStatsWorkerResults results;
    results.Resize(blocks);
    auto stateOf = [&](std::size_t k) {
        TrjStatsThreadState s;
        s.sTrjFile = trjFile;
        s.sLabFile = labFile;
        s.k = static_cast<int>(k);
        s.iFirst = cut.viFirst[k];
        s.iLast = cut.viLast[k];
        s.sMergeMode = options.sMergeClust;
        s.bGlyFlag = options.bGlyFlag;
        s.pLabels = &labels;
        s.pOffsets = &cut.vOffsets[k];
        s.pNet = &net;
        s.pResults = &results;
        return s;
    };
    if (threaded && blocks > 1) {
        RunJobsInThreads(blocks, [&](std::size_t k) { TrjStatsThreadRun(stateOf(k)); });
    } else {
        for (std::size_t k = 0; k < blocks; ++k) TrjStatsThreadRun(stateOf(k));
    }
    return results;
}

// Sums the counts of the blocks into the network in block order and turns
// them into percentages and ranges over all frames read.
void MergeBlockResults(VGRClass& net, TrjStatsWorkerResults& results)
{
    const std::size_t blocks = results.viFramesRead.size();
    int framesRead = 0;
    for (std::size_t k = 0; k < blocks; ++k) framesRead += results.viFramesRead[k];

    net.mTrjStatsLigStat.clear();
    net.mTrjStatsRange.clear();
    net.mTrjStatsSingle.clear();
    net.mTrjStatsPair.clear();
    for (std::size_t k = 0; k < blocks; ++k) {
        for (const auto& [node, count] : results.vHubCounts[k]) net.mHubFreq[node] += count;
        // Every frame lists a ligand's names alike; the last block's list is
        // the list of the last frame read.
        for (auto& [ligand, names] : results.vLigStat[k]) net.mTrjStatsLigStat[ligand] = std::move(names);
    }
    AddFrameStatCounts(net, results.vRows);
    results.vRows.clear();
    const float frames = static_cast<float>(framesRead);
    for (auto& entry : net.mHubFreq) entry.second = framesRead > 0 ? entry.second / frames * 100.0f : 0.0f;

    const int numOfFrames = net.iNumOfFrames;
    net.iNumOfFrames = framesRead;
    AccumulateTrjStats(net);
    net.iNumOfFrames = numOfFrames;
}

// The whole run; `threaded` selects worker threads, `numThreads` of them at
// most; `debugLog` logs the defaults taken and, with threads, the block plan.
void RunTrjStatsBlocks(VGRClass& net, const std::string& labFile, int sampling, bool threaded, int numThreads,
                       bool debugLog)
{
    const AnalysisOptions options = GetDefaultOptions("trj", debugLog);
    if (options.sMergeClust == "freq") Fail("-mergeclust can not be freq with a trj frame");
    for (auto& entry : net.mHubFreq) entry.second = 0.0f;

    const std::string trjFile = net.sName + ".trj";
    std::map<std::string, std::string> labels;
    if (!labFile.empty() && labFile != "-") labels = LoadLabFile(labFile);

    const std::vector<int> sampled = TrjSampledFrames(net.iNumOfFrames, sampling);
    const std::vector<std::streamoff> offsets = SampledFrameOffsets(trjFile, labFile, labels, sampled);
    // Each block's reader holds the trajectory file open: under a low limit
    // of open files no more readers than the descriptors left allow, keeping
    // room for a program started beside them (the blocks' merge gives the
    // same tables on any number of them).
    const int threads = threaded ? std::max(1, std::min(numThreads, DescriptorRoom(kDescriptorsForAProgram))) : 1;
    const std::vector<std::size_t> starts = TrjStatsBlockStarts(sampled.size(), threads);
    const FrameBlocks cut = CutIntoBlocks(sampled, offsets, starts);
    if (threaded && debugLog) LogBlockPlan(net, sampled.size(), starts, cut);

    TrjStatsWorkerResults results = ReadBlocks(net, trjFile, labFile, labels, options, cut, threaded);
    RethrowBlockErrors(results.vErrors);
    MergeBlockResults(net, results);
}

}  // namespace

void VGRClass::RunTrjStats(std::string sLabFile, int iSampling, int iNumOfThreads)
{
    if (iNumOfThreads <= 1)
        CalcTrjStatsSingle(std::move(sLabFile), iSampling);
    else
        CalcTrjStats(std::move(sLabFile), iSampling, iNumOfThreads);
}

void VGRClass::CalcTrjStats(std::string sLabFile, int iSampling, int iNumOfThreads)
{
    RunTrjStatsBlocks(*this, sLabFile, iSampling, true, iNumOfThreads, vgrenv.bDebugFlag);
}

void VGRClass::CalcTrjStatsSingle(std::string sLabFile, int iSampling)
{
    RunTrjStatsBlocks(*this, sLabFile, iSampling, false, 1, vgrenv.bDebugFlag);
}
