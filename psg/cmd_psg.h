// The structure-graph command (-psg, also -vgr).
#pragma once

#include <string>
#include <vector>

// words: the network file, then option words with their values.
int CmdPsg(std::vector<std::string> words);
