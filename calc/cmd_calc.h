// The -calc command (also -calcvgr): option checks, network name, structure
// conversion through zendok, then the single-structure or trajectory road.
#pragma once

#include <map>
#include <string>
#include <vector>

class ScratchDir;

// Handler of -calc / -calcvgr; returns 0, ends the process on every error.
int CmdCalc(std::vector<std::string> words);

// Converts the structure with "zendok -conv" without touching the user's
// file: the file is copied into the scratch directory and the copy is
// converted there. Returns the converted copy. A failing conversion ends the
// process ("Error while processing input molecule <file>", status 1).
std::string ConvertMolecule(const std::string& pdbFile, const ScratchDir& scratch);

// The frame step of a -trjstatsampling value: false when the value is not a
// number, not above 0, or gives a step beyond the 32-bit range.
bool TrjStatsSamplingStep(const std::string& value, int& step);

// The trajectory road is CalcTrjNetworkFrom (calc/calc_trj.h).
