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

// The meta-path outputs the global options ask for: their 3D formats, their
// colour and size modes ("auto" draws by recurrence) and the debug lines.
MetaPathOutput MetaPathOutputOfRun();

int CmdPaths(std::vector<std::string> words);
