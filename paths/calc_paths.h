// The shortest-path search of one network: path graph, node pairs, searches,
// acceptance, the path pool of the network, the paths table, its statistics
// and the five distributions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "paths/paths_filter.h"

// Measures of one accepted path (the columns of the paths table).
struct PathMeasures {
    float fAvgForce = 0.0f;
    float fCorrNodes = 0.0f;  // CorrNodes%
    float fMaxCorr = 0.0f;
    float fHubs = 0.0f;       // Hubs%
    int iNoI = 0;
    float fNoI = 0.0f;        // NoI%
};

// The accepted paths of a run, in table order, kept for the recurrence
// ranking: node indices into vsNodeIds.
struct AcceptedPaths {
    std::vector<std::string> vsNodeIds;
    std::vector<int> viNodes;                // all paths, one after the other
    std::vector<std::int64_t> vlStarts{0};   // path k is [vlStarts[k], vlStarts[k+1])
    std::vector<PathMeasures> vMeasures;

    std::size_t Count() const { return vMeasures.size(); }
};

// What the writer took from the search: the pieces handed over when they
// reached the hand-off size, before the end of their unit of pairs, and the
// most bytes of table rows one piece held.
struct HandOffTally {
    std::int64_t iFullPieces = 0;
    std::size_t iMostRowBytes = 0;
};

// The bound in bytes of a paths table under -writeptable auto.
inline constexpr std::int64_t kAutoPathsTableMaxBytes = std::int64_t{256} << 20;

struct PathsSearchOptions {
    bool bWritePathsTable = true;
    // -writeptable auto: the rows are written only while the whole table
    // stays within iTableMaxBytes. A row that would take it past that leaves
    // every row out: the table holds the blank notice, as with no rows, and a
    // line on standard output gives the number of paths.
    bool bBoundTable = false;
    std::int64_t iTableMaxBytes = kAutoPathsTableMaxBytes;
    // Why the table mode left the rows out (bWritePathsTable false), for the
    // line on standard output that gives the number of paths: "" says nothing.
    std::string sRowsLeftOutBecause;
    // false: no file at all (paths table, info table, distributions, plots);
    // the network's path pool and statistics are filled all the same.
    bool bWriteFiles = true;
    bool bDrawPlots = true;     // the distribution charts (with bWriteFiles)
    int iThreads = 1;           // pairs searched in blocks on this many threads
    bool bKeepPaths = false;    // fill the AcceptedPaths result
    // The search trees of all sources are kept (one search per source) when
    // they take at most this many bytes; else every pair is searched alone.
    std::size_t iTreeBytes = std::size_t{768} << 20;
    // A worker hands its accepted paths to the writer in pieces of about this
    // many bytes (tests make them small, so that a small search spans many).
    std::size_t iHandOffBytes = std::size_t{1} << 20;
    HandOffTally* pHandOffs = nullptr;  // when set (tests), the writer counts there what it takes
    bool bDebug = false;  // the path and pool sizes on the error stream
};

// The shortest-path search of the selected links of `net` with its switches:
// the path pool, statistics and files; returns the accepted paths when asked
// to keep them.
AcceptedPaths CalcPathsRun(VGRClass& net, PathsFilter filter, const PathsSearchOptions& options);

// One row of the paths table for path k of `paths`, numbered n, with its
// line end.
std::string PathsTableRow(const AcceptedPaths& paths, std::size_t k, std::int64_t n);

inline constexpr const char* kPathsTableHeader = "N,Path,Pair,AvgForce,Length,CorrNodes%,MaxCorr,Hubs%,Noi,NoI%,Cluster";
inline constexpr const char* kBlankTableNotice = "\n*** this file has been intentionally left blank ***\n\n";
