// Path determinants: how many links of a network's meta-path are lost when a
// link, or a set of the most disruptive links, is taken out of the network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "paths/paths_filter.h"

// Inclusive range of items handed to one worker; iEnd < iBeg is empty.
struct MPDetJob {
    std::int64_t iBeg = 0;
    std::int64_t iEnd = -1;
};

// What the removal of one item did to the reference meta-path.
struct MPDetResult {
    std::int64_t iNumPertLinks = 0;
    float fPertScore = 0.0f;
    std::vector<std::string> vsLost;  // lost reference links, reference order
    std::int64_t iKept = 0;           // reference links still in the meta-path
    std::int64_t iNew = 0;            // meta-path links not in the reference
};

// Contiguous ranges of `items` items over `jobs` jobs: the first jobs - 1
// take items / jobs each, the last takes the rest. No job for no items.
std::vector<MPDetJob> SplitMPDetJobs(std::int64_t items, std::int64_t jobs);

// The candidates of the combination phase: at most linkcmb indices, largest
// count first, index order within equal counts; a count of 0 is never taken.
std::vector<std::size_t> ChooseComboLinks(const std::vector<MPDetResult>& results, int linkcmb);

// Compares a new meta-path with the reference.
MPDetResult CompareMetaPaths(const std::vector<std::string>& reference, const std::vector<std::string>& found);

// Runs the path search, the meta-path and (with fSimRank below 100) the
// ranking on `net` in memory, and returns its meta-path. Nothing is written;
// with bDebug the ranking tells its steps on standard error.
std::vector<std::string> MetaPathInMemory(VGRClass& net, const PathsFilter& filter, bool bDebug);

// Everything the determinants table is made of.
struct MPDetOutcome {
    std::vector<std::string> vsCandidates;
    std::vector<MPDetResult> vCandidates;
    std::vector<std::vector<std::string>> vvsCombinations;
    std::vector<MPDetResult> vCombinations;
};

// Both phases on up to iNumOfThreads worker threads. An error in a worker is
// thrown after every worker has ended. With bDebug the jobs, the chosen links
// and every removal that changed the meta-path are told on standard error.
MPDetOutcome RunMPDeterminants(const VGRClass& net, int iNumOfThreads, int linkcmb, const PathsFilter& filter,
                               bool bDebug);

// The text of "<sBaseName>_mpdet.csv".
std::string BuildMPDetTable(const VGRClass& net, const MPDetOutcome& outcome);

// The determinants of the network's meta-path, written as
// "<sBaseName>_mpdet.csv". The network must hold the results of the path run
// under the same filter.
void MPDeterminantsMT(const VGRClass& net, int iNumOfThreads, int linkcmb, const PathsFilter& filter, bool bDebug);
