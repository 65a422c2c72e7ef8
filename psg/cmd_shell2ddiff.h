// The two-network 2D shell command (-shell2ddiff, also -shell2Ddiff).
#pragma once

#include <string>
#include <vector>

// words: option words with their values (-vgr1, -vgr2 and -root required).
int CmdShell2DDiff(std::vector<std::string> words);
