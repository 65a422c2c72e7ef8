// The network difference command (-vgrdiff, also -psgdiff): two stored
// networks compared item by item, in topology and in perturbation.
#pragma once

#include <string>
#include <vector>

// words: option words with their values (-vgr1, -vgr2, ...).
int CmdVgrDiff(std::vector<std::string> words);

// The loading options of one of the two networks.
struct VgrDiffNetOptions {
    std::string sNetFile;
    float fMinFreq = 0.0f;
    float fMinCons = 0.0f;
    std::string sMergeClust;
    bool bGlyFlag = true;
    std::string sMapPdb;
    std::string sLabFile;
    std::string sOutValFile;
};

// Everything the options decide.
struct VgrDiffOptions {
    VgrDiffNetOptions net[2];
    std::string sDiffName = "vgrdiff";
    float fMinPert = 0.0f;
    std::string sPertType;  // empty: chosen from the first network's frames
    std::string sHubColorMode, sLinkColorMode, sHubSizeMode, sLinkSizeMode;
};

// The option words in ascending byte order: first the two network files,
// whose kinds give each network its defaults (`kindOf` returns the content of
// the file, read once, and sets the defaults), then every value. Bad values
// end the step with their message (status 1, or 2 for -gly2 and -perttype).
struct VgrDiffScan {
    VgrDiffOptions options;
    std::string sContent[2];  // the network files' bytes, read by the kind pass
    bool bRead[2] = {false, false};
};
VgrDiffScan ScanVgrDiffOptions(const std::vector<std::string>& words);
