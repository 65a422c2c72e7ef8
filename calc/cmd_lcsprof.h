// The -lcsprof command: the largest-cluster size of a stored network against
// Imin, written as "<name>_lcs_profile.csv".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Handler of -lcsprof: vgr_file first_imin last_imin step_imin.
int CmdLcsProf(std::vector<std::string> words);

// The Imin of every row: first + i * step for i = 0, 1, ... while not above
// last, each computed afresh (in double, then narrowed to float) so that no
// row carries the rounding of the rows before it. Empty when last < first;
// nullopt when the step cannot tell two successive rows apart: when it does
// not change the float, or when two rows would read the same as the table
// writes them (6 significant digits).
std::optional<std::vector<float>> LcsProfileImins(float first, float last, float step);

// Loads the network and returns (Imin, percentage) for the Imins of
// LcsProfileImins; with `write`, the table is written too.
std::vector<std::pair<float, float>> CalcLcsProfile(std::string vgrFile, bool write, float first, float last,
                                                    float step);

// The profile rows of given links (the computation of CalcLcsProfile); no
// rows for a step that LcsProfileImins refuses (CmdLcsProf refuses it first).
std::vector<std::pair<float, float>> LcsProfileRows(const std::vector<std::string>& links,
                                                    const std::map<std::string, float>& strengths,
                                                    int nodeCount, float first, float last, float step);

// Writes the table; a file that cannot be created ends the command with
// "unable to create the largest cluster size profile output file <name>:
// <reason>", one whose write fails with "unable to write file: <name>:
// <reason>".
void WriteLcsProfile(const std::string& fileName, const std::vector<std::pair<float, float>>& rows);
