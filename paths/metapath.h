// Recurrence scores of the path pool, the meta-path and its outputs, and the
// recurrence ranking of the accepted paths.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "output/script_groups.h"
#include "paths/calc_paths.h"
#include "paths/paths_filter.h"

// The links of vsPathsLinks, in order, whose recurrences reach fMinRec under
// the selection mode ("link", "node" or "both"). An empty result is reported
// on standard error.
std::vector<std::string> SelectMetaPathLinks(const VGRClass& net, const std::string& sMPSelMode);

// What the meta-path step writes and tells. With bWriteFiles: one viewer
// drawing per 3D format of vsFormats, in the colour and size modes, and the
// two meta-path tables (the ranking writes its ranked table too); with bDebug
// the steps of the ranking on standard error.
struct MetaPathOutput {
    bool bWriteFiles = true;
    std::vector<std::string> vsFormats;
    std::string sColorMode = "rec";
    std::string sSizeMode = "rec";
    bool bDebug = false;
    ScriptSettings script;  // of the viewer scripts
};

// Scores the pool by sMetaPathsType, selects the meta-path, fills an empty
// sBaseName from sName and writes what `output` asks for.
void CalcMetaPath(VGRClass& net, std::string sMetaPathsType, std::string sMPSelMode, const MetaPathOutput& output);

// Keeps the best fSimRank percent of the accepted paths by their mean link
// recurrence (stable: equal scores keep table order), writes them to
// "<sBaseName>_ranked_pathstable.csv" (with bWriteFiles), rebuilds the path
// pool from them and runs CalcMetaPath again. `paths` are the accepted paths
// of the run that filled the pool, in table order. The mapping structure is
// the caller's to write (once, before the first CalcMetaPath).
void PathsRecRank(VGRClass& net, PathsFilter filter, const AcceptedPaths& paths, const MetaPathOutput& output);

// Number of paths the ranking keeps of `count` at `simRank` percent: the
// share rounded down plus one, never more than count; 0 of none.
std::int64_t RankedPathsCount(float simRank, std::int64_t count);
