// The -pathsdiff command: the path analysis of two networks and the
// comparison of their meta-paths and path statistics.
#pragma once

#include <string>
#include <vector>

int CmdPathsDiff(std::vector<std::string> words);
