// The global options: settings of vgrenv that may stand anywhere on the
// command line.
#pragma once

#include <string>
#include <vector>

// Applies every global option of argv[1..argc-1] to vgrenv and returns the
// other words in their order. Ends the process with status 1 on a missing or
// invalid value.
std::vector<std::string> ParseGlobalOptions(int argc, char** argv);
