/*
 * Measures how far the meta-path of a network changes when links are taken out of it. Links with a
 * recurrence of at least 1 are removed one at a time, then the most disruptive of them in
 * combinations; after each removal the search runs again in memory and its meta-path is compared
 * with the reference. Each phase is cut into contiguous jobs, every job working on its own copy of
 * the network and writing only the result slots of its own items. The network passed in must
 * already be scored, since reference and candidates are read from its recurrences. The outcome
 * becomes one CSV table.
 */
#include "paths/mpdet_driver.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <mutex>
#include <unordered_set>

#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/linkkey.h"
#include "util/numeric.h"
#include "lifecycle/process.h"
#include "util/progress.h"
#include "util/strings.h"
#include "util/format.h"

namespace {

// A link without an entry counts as 0 and so cannot become a candidate.
float ValueOf(const std::map<std::string, float>& m, const std::string& key)
{
    auto it = m.find(key);
    return it == m.end() ? 0.0f : it->second;
}

// Replaces every '\a' in the text, so it also serves a list of link keys joined with spaces.
std::string Dashed(std::string key)
{
    std::replace(key.begin(), key.end(), '\a', '-');
    return key;
}

std::string OutValText(const VGRClass& net, const std::string& node)
{
    auto it = net.mNodeOutVal.find(node);
    return it == net.mNodeOutVal.end() ? "-" : FloatToString(it->second);
}

// The selected links of `shared` without those of `removed`, in order.
std::vector<std::string> SeleLinksWithout(const VGRClass& shared, const std::vector<std::string>& removed)
{
    // Held as a set so that the pass over the selected links needs one lookup per link.
    const std::unordered_set<std::string> out(removed.begin(), removed.end());
    std::vector<std::string> kept;
    kept.reserve(shared.vsSeleLinks.size());
    for (const std::string& l : shared.vsSeleLinks)
        if (!out.count(l)) kept.push_back(l);
    return kept;
}

// Progress of one phase: a line when the first item starts and when each
// further tenth of the items has started, whichever worker takes it up. The
// count and its line go together under the lock, so the lines come in order
// (an item is a whole path search: the lock costs nothing beside it).
class PhaseProgress {
public:
    // The step is a tenth of the total rounded up: 25 items give 3, with lines at items 1, 4, 7
    // and so on to 25. The minimum of 1 keeps the remainder in Started defined when there are no
    // items. step_ reads total_, so total_ must be declared before it.
    PhaseProgress(const char* what, std::size_t total)
        : what_(what), total_(static_cast<std::int64_t>(total)), step_(std::max<std::int64_t>(1, (total_ + 9) / 10))
    {
    }
    void Started()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::int64_t i = ++started_;
        if ((i - 1) % step_ == 0)
            ProgressLine(std::string(what_) + " " + std::to_string(i) + " of " + std::to_string(total_) +
                         " in progress");
    }

private:
    // Only the pointer is kept, so the text must outlive the object; the callers pass string
    // literals.
    const char* what_;
    std::int64_t total_;
    std::int64_t step_;
    std::int64_t started_ = 0;
    std::mutex mutex_;
};

// What every removal of a phase is run on and measured against.
struct RemovalBase {
    // Holds references only, so the objects behind them must outlive the phase. All workers share
    // them and must not write to them.
    const VGRClass& net;
    const std::vector<std::string>& reference;
    const PathsFilter& filter;
    bool bDebug;
};

// One worker: items [job.iBeg, job.iEnd] of `items`, on one private copy of
// the shared network that every item of the job reuses.
void RunMPDetJob(const RemovalBase& base, const std::vector<std::vector<std::string>>& items, MPDetJob job,
                 std::vector<MPDetResult>& results, const char* debugLabel, PhaseProgress& progress)
{
    // iEnd is inclusive, so an empty range has iEnd below iBeg. Testing this first avoids copying
    // the network for nothing.
    if (job.iEnd < job.iBeg) return;
    // The search changes the network it runs on, so threads cannot share one. Copying once per job
    // and not once per item saves most of the copies.
    VGRClass net(base.net);
    for (std::int64_t k = job.iBeg; k <= job.iEnd; ++k) {
        progress.Started();
        const std::vector<std::string>& removed = items[static_cast<std::size_t>(k)];
        // Built from the shared network and not from the worker's copy, so the links removed for
        // one item are back for the next.
        net.vsSeleLinks = SeleLinksWithout(base.net, removed);
        MPDetResult r = CompareMetaPaths(base.reference, MetaPathInMemory(net, base.filter, base.bDebug));
        // Only removals that lose or add meta-path links are reported; for a set of several links
        // the name is left blank.
        if (base.bDebug && (r.iNumPertLinks > 0 || r.iNew > 0))
            std::cerr << debugLabel << k + 1 << "/" << items.size() << " : "
                      << (removed.size() == 1 ? removed[0] : std::string()) << " " << r.iNumPertLinks << " "
                      << r.iKept << " " << r.iNew << " " << static_cast<double>(r.fPertScore) << " \n";
        // The vector has its full size already and no two jobs share an index, so this write needs
        // no lock.
        results[static_cast<std::size_t>(k)] = std::move(r);
    }
}

// Runs the items over `jobs` contiguous jobs, one thread each.
std::vector<MPDetResult> RunPhase(const RemovalBase& base, const std::vector<std::vector<std::string>>& items,
                                  std::int64_t jobs, const char* jobLabel, const char* debugLabel,
                                  const char* progressWhat)
{
    // Sized before the threads start, because growing it while they write would move the slots.
    std::vector<MPDetResult> results(items.size());
    PhaseProgress progress(progressWhat, items.size());
    const std::vector<MPDetJob> split = SplitMPDetJobs(static_cast<std::int64_t>(items.size()), jobs);
    if (base.bDebug)
        for (std::size_t i = 0; i < split.size(); ++i)
            std::cerr << jobLabel << i << "; beg #" << split[i].iBeg << "; end #" << split[i].iEnd << '\n';
    // The lambda refers to locals of this function, so all jobs must have ended before the results
    // are returned.
    RunJobsInThreads(split.size(),
                     [&](std::size_t i) { RunMPDetJob(base, items, split[i], results, debugLabel, progress); });
    return results;
}

}  // namespace

std::vector<MPDetJob> SplitMPDetJobs(std::int64_t items, std::int64_t jobs)
{
    std::vector<MPDetJob> out;
    // Limiting the jobs to the number of items gives each job at least one item; without items or
    // jobs the list stays empty.
    jobs = std::min(jobs, items);
    if (jobs <= 0) return out;
    const std::int64_t chunk = items / jobs;
    const std::int64_t rem = items - chunk * jobs;
    std::int64_t beg = 0;
    for (std::int64_t i = 0; i < jobs; ++i) {
        MPDetJob job;
        job.iBeg = beg;
        // The last job takes the whole remainder. Ten items over four jobs give chunks of 2 and
        // the ranges 0-1, 2-3, 4-5 and 6-9.
        job.iEnd = beg + chunk - 1 + (i == jobs - 1 ? rem : 0);
        out.push_back(job);
        beg = job.iEnd + 1;
    }
    return out;
}

std::vector<std::size_t> ChooseComboLinks(const std::vector<MPDetResult>& results, int linkcmb)
{
    std::vector<std::size_t> order;
    // Links whose removal cost nothing are left out. The numbers kept are positions in results,
    // which are also positions in vsCandidates.
    for (std::size_t k = 0; k < results.size(); ++k)
        if (results[k].iNumPertLinks > 0) order.push_back(k);
    // Most lost links first; the stable sort leaves ties in candidate order, so the choice does
    // not depend on thread timing.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return results[a].iNumPertLinks > results[b].iNumPertLinks;
    });
    if (order.size() > static_cast<std::size_t>(std::max(linkcmb, 0))) order.resize(static_cast<std::size_t>(linkcmb));
    return order;
}

MPDetResult CompareMetaPaths(const std::vector<std::string>& reference, const std::vector<std::string>& found)
{
    MPDetResult r;
    // The sets only answer lookups. The loops walk the given vectors, which keeps vsLost in
    // reference order.
    const std::unordered_set<std::string> now(found.begin(), found.end());
    const std::unordered_set<std::string> ref(reference.begin(), reference.end());
    for (const std::string& l : reference)
        if (!now.count(l)) r.vsLost.push_back(l);
    for (const std::string& l : found)
        if (!ref.count(l)) ++r.iNew;
    r.iKept = static_cast<std::int64_t>(reference.size() - r.vsLost.size());
    // Past this point at least one reference link is lost, so reference is not empty and the
    // division below has a non-zero divisor.
    if (r.vsLost.empty()) return r;
    const float refCount = static_cast<float>(reference.size());
    const float kept = static_cast<float>(reference.size() - r.vsLost.size());
    r.iNumPertLinks = static_cast<std::int64_t>(r.vsLost.size());
    // The score is the change in percent and so is negative: 8 reference links with 2 lost give (6
    // - 8) / 8 * 100 = -25, and losing all gives -100. New links do not enter it.
    r.fPertScore = (kept - refCount) / refCount * 100.0f;
    return r;
}

// Goes through the steps of a normal run, namely search, meta-path and optional ranking, with
// files and plots off, and leaves its results in net.
std::vector<std::string> MetaPathInMemory(VGRClass& net, const PathsFilter& filter, bool bDebug)
{
    PathsSearchOptions options;
    options.bWriteFiles = false;
    options.bDrawPlots = false;
    // The workers already run side by side, one search each, so a search gets a single thread.
    options.iThreads = 1;
    options.bKeepPaths = filter.fSimRank < 100.0f;
    options.bDebug = bDebug;
    AcceptedPaths accepted = CalcPathsRun(net, filter, options);
    MetaPathOutput output;
    output.bWriteFiles = false;
    output.bDebug = bDebug;
    // Scores the pool first, because PathsRecRank fails on a link without a recurrence.
    CalcMetaPath(net, filter.sMetaPathsType, filter.sMPSelMode, output);
    if (filter.fSimRank < 100.0f) PathsRecRank(net, filter, accepted, output);
    // CalcMetaPath does not return its links, so they are selected again, after a ranking from the
    // scores of the kept paths.
    return SelectMetaPathLinks(net, filter.sMPSelMode);
}

MPDetOutcome RunMPDeterminants(const VGRClass& net, int iNumOfThreads, int linkcmb, const PathsFilter& filter,
                               bool bDebug)
{
    MPDetOutcome out;
    // Taken from the scores the network arrives with; no new search is made for the reference.
    const std::vector<std::string> reference = SelectMetaPathLinks(net, filter.sMPSelMode);
    // Each candidate costs a whole path search, and this threshold limits how many there are.
    for (const std::string& l : net.vsSeleLinks)
        if (ValueOf(net.mLinkRec, l) >= 1.0f) out.vsCandidates.push_back(l);
    const std::int64_t threads = std::max(1, iNumOfThreads);
    if (bDebug)
        std::cerr << " testing " << out.vsCandidates.size() << "/" << net.vsSeleLinks.size() << " on " << threads
                  << std::endl;
    if (reference.empty()) {
        std::cerr << "no meta-path in the reference network: nothing to perturb\n";
        // One default result per candidate keeps both vectors the same length, as BuildMPDetTable
        // reads them with one index.
        out.vCandidates.resize(out.vsCandidates.size());
        return out;
    }

    // A single link is wrapped as a set of one, so both phases can go through RunPhase.
    std::vector<std::vector<std::string>> singles;
    singles.reserve(out.vsCandidates.size());
    for (const std::string& l : out.vsCandidates) singles.push_back({l});
    const RemovalBase base{net, reference, filter, bDebug};
    out.vCandidates = RunPhase(base, singles, threads, "{MPDet} job #", "{MPDeterminantsThreadFunc} DL ",
                               "meta-path determinant");

    // Needs the finished first phase, since the links are chosen by how much each of them disrupts
    // alone.
    const std::vector<std::size_t> combo = ChooseComboLinks(out.vCandidates, linkcmb);
    if (bDebug)
        for (std::size_t i = 0; i < combo.size(); ++i)
            std::cerr << "{MPDeterminantsMT} Combo Links " << i << " " << out.vsCandidates[combo[i]] << '\n';
    const int c = static_cast<int>(combo.size());
    std::vector<std::vector<int>> sets;
    // With fewer than two links there is nothing to combine, and the second phase runs on an empty
    // list.
    if (c >= 2) Combinations(c, 2, c, sets);
    for (std::size_t m = 0; m < sets.size(); ++m) {
        std::vector<std::string> links;
        if (bDebug) std::cerr << "{MPDeterminantsMT} Links Combination " << m << " || ";
        for (int p : sets[m]) {
            // p is a position in combo, combo gives the position in vsCandidates, and that gives
            // the link.
            links.push_back(out.vsCandidates[combo[static_cast<std::size_t>(p)]]);
            if (bDebug) std::cerr << p << " " << links.back() << ", ";
        }
        if (bDebug) std::cerr << '\n';
        out.vvsCombinations.push_back(std::move(links));
    }
    // The results line up with vvsCombinations by index, which the table relies on.
    out.vCombinations = RunPhase(base, out.vvsCombinations, threads, "{MPDet} cmb job #",
                                 "{MPDeterminantsCombsThreadFunc} DL2 ", "link combination");
    return out;
}

std::string BuildMPDetTable(const VGRClass& net, const MPDetOutcome& outcome)
{
    std::int64_t m = 0;
    // m is the largest number of lost links in either phase; it sets the number of affected-link
    // columns for the whole table.
    for (const MPDetResult& r : outcome.vCandidates) m = std::max(m, r.iNumPertLinks);
    for (const MPDetResult& r : outcome.vCombinations) m = std::max(m, r.iNumPertLinks);

    std::string t = "N,Link,IsNode1Hub?,IsNode2Hub?,Node1OutVal,Node2OutVal,Freq,Force,Rec,PertScore,NumPertLinks,";
    // Writes all but the last name: an m of 3 gives two here and one below. With an m of 0 the
    // header still has one such column.
    for (std::int64_t i = 1; i < m; ++i) t += "AffectedLinks,";
    t += "AffectedLinks\n";

    // Score, count and the affected links filled up to m entries with "-".
    auto tail = [m](const MPDetResult& r) {
        std::vector<std::string> cells;
        for (const std::string& l : r.vsLost) cells.push_back(Dashed(l));
        while (static_cast<std::int64_t>(cells.size()) < m) cells.push_back("-");
        return FloatToString(r.fPertScore) + "," + std::to_string(r.iNumPertLinks) + "," + JoinStrings(cells, ",") +
               "\n";
    };
    std::int64_t n = 0;
    for (std::size_t k = 0; k < outcome.vsCandidates.size(); ++k) {
        const MPDetResult& r = outcome.vCandidates[k];
        // A score of 0 means that no reference link was lost, so such a removal gets no row even
        // if new links appeared. n counts written rows only and runs on into the combinations.
        if (r.fPertScore == 0.0f) continue;
        const std::string& l = outcome.vsCandidates[k];
        auto [a, b] = LinkEnds(l);
        const std::string n1(a), n2(b);
        // Hubs, out-values and link scores come from the reference network, not from the run
        // without the link.
        t += std::to_string(++n) + "," + n1 + "-" + n2 + "," + BoolToYesNo(net.IsHub(n1)) + "," +
             BoolToYesNo(net.IsHub(n2)) + "," + OutValText(net, n1) + "," + OutValText(net, n2) + "," +
             FloatToString(ValueOf(net.mLinkFreq, l)) + "," + FloatToString(ValueOf(net.mLinkForce, l)) + "," +
             FloatToString(ValueOf(net.mLinkRec, l)) + "," + tail(r);
    }
    for (std::size_t k = 0; k < outcome.vvsCombinations.size(); ++k) {
        const MPDetResult& r = outcome.vCombinations[k];
        if (r.fPertScore == 0.0f) continue;
        // The seven dashes stand in for the hub, out-value, frequency, force and recurrence
        // columns, which describe a single link.
        t += std::to_string(++n) + "," + Dashed(JoinStrings(outcome.vvsCombinations[k], " ")) + ",-,-,-,-,-,-,-," +
             tail(r);
    }
    return t;
}

void MPDeterminantsMT(const VGRClass& net, int iNumOfThreads, int linkcmb, const PathsFilter& filter, bool bDebug)
{
    const MPDetOutcome outcome = RunMPDeterminants(net, iNumOfThreads, linkcmb, filter, bDebug);
    const std::string name = net.sBaseName + "_mpdet.csv";
    // The table is complete before the write begins. The callback picks the message, telling a
    // file that could not be created from one that failed later.
    WriteTextOrFail(name, BuildMPDetTable(net, outcome), [&](AtomicWrite status, const std::string& reason) {
        return status == AtomicWrite::CannotCreate ? "unable to open file: " + name + ": " + reason
                                                   : "error: unable to write text file: " + name + ": " + reason;
    });
}
