// The -paths command.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "paths/calc_paths.h"
#include "paths/metapath.h"
#include "paths/path_options.h"

// The first steps of -paths, shared by -mpdet: scans the options on top of the
// defaults of the file's kind, loads the network words[0] once, settles the
// table rule and the pair stride, and runs the path search. Returns the
// accepted paths when the ranking needs them.
AcceptedPaths LoadAndSearchPaths(const std::vector<std::string>& words, VGRClass& net, PathsScan& scan,
                                 const PathsExtraOptions& extra = {});

// The paths-table switches of a run from the -writeptable mode ("true",
// "false" or "auto"): rows for "true", and for "auto" when bSmallNetwork
// (a network below 700 nodes); a ranked run (-simrank below 100) always gets
// them, with a notice on standard error when the mode left them out. Under
// "auto" without ranking the rows are bound in bytes; rows that "auto" leaves
// out for the size of the network are named on standard output by the search,
// as rows past the bound are.
void ChoosePathsTable(PathsSearchOptions& options, const std::string& tableMode, bool bSmallNetwork, bool bRanked);

// The meta-path outputs the global options ask for: their 3D formats, their
// colour and size modes ("auto" draws by recurrence) and the debug lines.
MetaPathOutput MetaPathOutputOfRun();

int CmdPaths(std::vector<std::string> words);
