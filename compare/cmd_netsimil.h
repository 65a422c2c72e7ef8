// The network similarity command, -netsimil: a network against a network or
// against every frame of a network trajectory.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "network/analysis_options.h"

// The options of one similarity run. The loading options of each input
// (index 0 the first, 1 the second) hold only what the command line set; the
// rest comes from the defaults of the input's kind.
struct NetSimilArgs {
    std::string sNetFile1, sNetFile2;
    std::string sNetSimilName;
    std::string sSimilType = "cos";
    std::string sTestMode = "both";
    std::string sValueType = "force";
    std::string sLinksFile;
    std::string sLabFile[2];
    bool bAllSim = false;
    bool bFrameImin = false;
    std::optional<float> fMinFreq[2];
    std::optional<float> fMinCons[2];
    std::optional<std::string> sMergeClust[2];
    std::optional<bool> bGlyFlag[2];

    // The options set on the command line for input i, over `opts`.
    void ApplyTo(int i, AnalysisOptions& opts) const;
};

// True when the name's last four characters are ".trj".
bool IsTrjName(const std::string& name);

// Reads and checks the words after the command word; the first bad option in
// byte order of the option words throws FatalError (status 1, an invalid
// -gly2 value status 2).
NetSimilArgs ParseNetSimilArgs(const std::vector<std::string>& words);

// Name of the result file: "netsimil.dat" or "<name>_netsimil.dat".
std::string NetSimilResultFileName(const std::string& sNetSimilName);

int CmdNetSimil(std::vector<std::string> words);
