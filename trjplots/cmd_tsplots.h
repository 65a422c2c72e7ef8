// -tsplots and -tsdiffplots: the trajectory statistics stored in one or two
// network files as distribution tables, statistics tables, population
// surfaces, basins and pictures. Each handler takes the words after its
// command word and returns the exit status.
#pragma once

#include <string>
#include <vector>

int CmdTsPlots(std::vector<std::string> words);
int CmdTsDiffPlots(std::vector<std::string> words);
