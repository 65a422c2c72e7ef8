// The 2D shell command (-shell2d, also -shell2D).
#pragma once

#include <string>
#include <vector>

// words: the network file, then option words with their values (-root
// required).
int CmdShell2D(std::vector<std::string> words);

// The -radius value: a whole number from 0 up to the int range.
int ParseShellRadius(const std::string& value);
