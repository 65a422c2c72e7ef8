// The -mpdet command: the -paths run of one network followed by its path
// determinants.
#pragma once

#include <string>
#include <vector>

int CmdMPDet(std::vector<std::string> words);
