// The -lcsprof command: the largest-cluster size of a stored network against
// Imin, written as "<name>_lcs_profile.csv".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// Handler of -lcsprof: vgr_file first_imin last_imin step_imin.
int CmdLcsProf(std::vector<std::string> words);

// Loads the network and returns (Imin, percentage) for Imin = first, first +
// step, ... while not above last (float accumulation); with `write`, the table
// is written too.
std::vector<std::pair<float, float>> CalcLcsProfile(std::string vgrFile, bool write, float first, float last,
                                                    float step);

// The profile rows of given links (the computation of CalcLcsProfile).
std::vector<std::pair<float, float>> LcsProfileRows(const std::vector<std::string>& links,
                                                    const std::map<std::string, float>& strengths,
                                                    int nodeCount, float first, float last, float step);

// Writes the table; a file that cannot be written ends the command with
// "unable to create the largest cluster size profile output file".
void WriteLcsProfile(const std::string& fileName, const std::vector<std::pair<float, float>>& rows);
