// The -paths command.
#pragma once

#include <string>
#include <vector>

int CmdPaths(std::vector<std::string> words);
