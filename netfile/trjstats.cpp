#include "netfile/trjstats.h"

#include <exception>
#include <new>
#include <iostream>
#include <algorithm>
#include <thread>
#include <unordered_map>

#include "netfile/analysis_defaults.h"
#include "netfile/frame_stats.h"
#include "netfile/trj.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"

void TrjStatsWorkerResults::Resize(std::size_t n)
{
    vHubCounts.assign(n, {});
    vLigStat.assign(n, {});
    vSingle.assign(n, {});
    vPair.assign(n, {});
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
                        const std::vector<std::streamoff>& offsets, TrjStatsWorkerResults& results)
{
    const auto slot = static_cast<std::size_t>(k);
    TrjClass trj;
    trj.bStrict = true;
    if (!trj.OpenTrjWithLabels(sTrjFile, sLabFile, labels)) Fail(trj.sError);
    std::map<std::string, float>& hubCounts = results.vHubCounts[slot];
    int read = 0;
    for (std::streamoff offset : offsets) {
        trj.SeekOffset(offset);
        if (!trj.ReadTrjFrame(false, sMergeMode, bGlyFlag, true, true)) {
            Fail(!trj.sError.empty() ? trj.sError
                                     : "error: incomplete frame " + std::to_string(trj.iCurFrame) +
                                           " in trj file: " + sTrjFile);
        }
        for (const std::string& hub : trj.vgrFrame.vsHubs) hubCounts[hub] += 1.0f;
        CalcFrameNetStats(trj.vgrFrame);
        ++read;
    }
    results.viFramesRead[slot] = read;
    results.vLigStat[slot] = std::move(trj.vgrFrame.mTrjStatsLigStat);
    results.vSingle[slot] = std::move(trj.vgrFrame.mTrjStatsSingle);
    results.vPair[slot] = std::move(trj.vgrFrame.mTrjStatsPair);
}

void TrjStatsThreadRun(TrjStatsThreadState state)
{
    const auto slot = static_cast<std::size_t>(state.k);
    try {
        TrjStatsThreadFunc(std::move(state.sTrjFile), std::move(state.sLabFile), state.k, state.iFirst, state.iLast,
                           std::move(state.sMergeMode), state.bGlyFlag, *state.pLabels, *state.pOffsets,
                           *state.pResults);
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

// Adds the counts of `src` to `dest` (both ordered by key) in one forward
// walk over both; `src` is consumed. Each sum is dest + src, as an insertion
// through operator[] would give.
template <class Map>
void AddCountsInto(Map& dest, Map& src)
{
    if (dest.empty()) {
        dest = std::move(src);
        return;
    }
    auto at = dest.begin();
    for (auto& [key, count] : src) {
        while (at != dest.end() && at->first < key) ++at;
        if (at != dest.end() && !(key < at->first))
            at->second += count;
        else
            at = dest.emplace_hint(at, key, count);
    }
}

// The same one level up: tables of counts keyed by statistic names.
template <class Map>
void AddTablesInto(Map& dest, Map& src)
{
    if (dest.empty()) {
        dest = std::move(src);
        return;
    }
    auto at = dest.begin();
    for (auto& [key, table] : src) {
        while (at != dest.end() && at->first < key) ++at;
        if (at != dest.end() && !(key < at->first))
            AddCountsInto(at->second, table);
        else
            at = dest.emplace_hint(at, key, std::move(table));
    }
}

// Merges the count tables of every block into `dest`, block by block in
// block order for each statistic (or pair). Statistics are independent of
// each other, so with several threads each thread merges its own share of
// them; a thread reads every block's table map but moves out of, and adds
// into, only the tables of its own statistics.
template <class Map>
void MergeBlockTables(Map& dest, std::vector<Map>& blocks, int numThreads)
{
    for (Map& block : blocks)
        for (auto& entry : block) dest[entry.first];
    std::vector<std::pair<const typename Map::key_type*, typename Map::mapped_type*>> work;
    work.reserve(dest.size());
    for (auto& entry : dest) work.emplace_back(&entry.first, &entry.second);
    auto mergeRange = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            for (Map& block : blocks) {
                auto it = block.find(*work[i].first);
                if (it != block.end()) AddCountsInto(*work[i].second, it->second);
            }
    };
    std::size_t n = numThreads < 1 ? 1 : static_cast<std::size_t>(numThreads);
    if (n > work.size()) n = work.size();
    if (n <= 1) {
        mergeRange(0, work.size());
        return;
    }
    std::vector<std::thread> threads;
    const std::size_t chunk = (work.size() + n - 1) / n;
    for (std::size_t t = 0; t < n; ++t) {
        std::size_t from = t * chunk, to = std::min(work.size(), from + chunk);
        if (from < to) threads.emplace_back(mergeRange, from, to);
    }
    for (std::thread& th : threads) th.join();
}

// The whole run; `threaded` selects worker threads (and their log lines).
void RunTrjStatsBlocks(VGRClass& net, const std::string& labFile, int sampling, bool threaded)
{
    const AnalysisOptions options = GetDefaultOptions("trj", vgrenv.bDebugFlag);
    if (options.sMergeClust == "freq") Fail("-mergeclust can not be freq with a trj frame");
    for (auto& entry : net.mHubFreq) entry.second = 0.0f;

    const std::string trjFile = net.sName + ".trj";
    std::map<std::string, std::string> labels;
    if (!labFile.empty() && labFile != "-") labels = LoadLabFile(labFile);

    // Index the frame blocks once and check that every sampled frame is there.
    std::vector<TrjFrameEntry> index;
    {
        TrjClass trj;
        if (!trj.OpenTrjWithLabels(trjFile, labFile, labels)) Fail(trj.sError);
        index = trj.IndexFrames();
        int complete = 0;
        for (const TrjFrameEntry& e : index)
            if (e.bComplete) ++complete;
        if (complete < trj.iNumOfFrames)
            Fail(TrjFrameCountError(trjFile, complete, trj.iNumOfFrames));
    }
    std::unordered_map<int, const TrjFrameEntry*> byNumber;
    for (const TrjFrameEntry& e : index) byNumber.emplace(e.iFrame, &e);

    const std::vector<int> sampled = TrjSampledFrames(net.iNumOfFrames, sampling);
    const std::size_t numSampled = sampled.size();
    std::vector<std::streamoff> offsets;
    offsets.reserve(numSampled);
    for (int f : sampled) {
        auto it = byNumber.find(f);
        if (it == byNumber.end() || !it->second->bComplete)
            Fail("error: frame " + std::to_string(f) + " is missing from trj file: " + trjFile);
        offsets.push_back(it->second->iOffset);
    }

    const std::vector<std::size_t> starts = TrjStatsBlockStarts(numSampled, threaded ? vgrenv.iNumOfThreads : 1);
    const std::size_t blocks = starts.empty() ? 0 : starts.size() - 1;
    if (threaded && vgrenv.bDebugFlag) {
        std::size_t fpt = blocks > 0 ? starts[1] - starts[0] : 0;
        std::cerr << "{CalcTrjStats} Num Of Threads  " << blocks << '\n';
        std::cerr << "{CalcTrjStats} Num Of Frames   " << net.iNumOfFrames << '\n';
        std::cerr << "{CalcTrjStats} Frames 2 Process" << numSampled << '\n';
        std::cerr << "{CalcTrjStats} Frames x Thread " << fpt << '\n';
    }

    std::vector<std::vector<std::streamoff>> blockOffsets(blocks);
    std::vector<int> firsts(blocks), lasts(blocks);
    for (std::size_t k = 0; k < blocks; ++k) {
        firsts[k] = sampled[starts[k]];
        lasts[k] = sampled[starts[k + 1] - 1];
        blockOffsets[k].assign(offsets.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                               offsets.begin() + static_cast<std::ptrdiff_t>(starts[k + 1]));
        if (threaded && vgrenv.bDebugFlag)
            std::cerr << "Thread #" << (k + 1) << " frame range: " << firsts[k] << ".." << lasts[k] << '\n';
    }

    TrjStatsWorkerResults results;
    results.Resize(blocks);
    auto stateOf = [&](std::size_t k) {
        TrjStatsThreadState s;
        s.sTrjFile = trjFile;
        s.sLabFile = labFile;
        s.k = static_cast<int>(k);
        s.iFirst = firsts[k];
        s.iLast = lasts[k];
        s.sMergeMode = options.sMergeClust;
        s.bGlyFlag = options.bGlyFlag;
        s.pLabels = &labels;
        s.pOffsets = &blockOffsets[k];
        s.pResults = &results;
        return s;
    };
    if (threaded && blocks > 1) {
        std::vector<std::thread> workers;
        workers.reserve(blocks);
        for (std::size_t k = 0; k < blocks; ++k) workers.emplace_back(TrjStatsThreadRun, stateOf(k));
        for (std::thread& t : workers) t.join();
    } else {
        for (std::size_t k = 0; k < blocks; ++k) TrjStatsThreadRun(stateOf(k));
    }

    RethrowBlockErrors(results.vErrors);
    int framesRead = 0;
    for (std::size_t k = 0; k < blocks; ++k) framesRead += results.viFramesRead[k];

    // Merge the counts in block order.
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
    MergeBlockTables(net.mTrjStatsSingle, results.vSingle, threaded ? vgrenv.iNumOfThreads : 1);
    MergeBlockTables(net.mTrjStatsPair, results.vPair, threaded ? vgrenv.iNumOfThreads : 1);
    const float frames = static_cast<float>(framesRead);
    for (auto& entry : net.mHubFreq) entry.second = framesRead > 0 ? entry.second / frames * 100.0f : 0.0f;

    // Percentages and ranges over all frames read.
    const int numOfFrames = net.iNumOfFrames;
    net.iNumOfFrames = framesRead;
    AccumulateTrjStats(net);
    net.iNumOfFrames = numOfFrames;
}

}  // namespace

void VGRClass::RunTrjStats(std::string sLabFile, int iSampling)
{
    if (vgrenv.iNumOfThreads <= 1)
        CalcTrjStatsSingle(std::move(sLabFile), iSampling);
    else
        CalcTrjStats(std::move(sLabFile), iSampling);
}

void VGRClass::CalcTrjStats(std::string sLabFile, int iSampling)
{
    RunTrjStatsBlocks(*this, sLabFile, iSampling, true);
}

void VGRClass::CalcTrjStatsSingle(std::string sLabFile, int iSampling)
{
    RunTrjStatsBlocks(*this, sLabFile, iSampling, false);
}
