// The run-wide settings object and its defaults.
#pragma once

#include <string>
#include <vector>

// Run-wide settings: constructed empty before main, given their defaults by
// SetDefaultEnv and then the global options of the command line, and read by
// the command handlers afterwards. Only the meta-path step, which turns the
// "auto" colour and size modes into "rec", changes it later.
struct GlobalEnv {
    bool bDebugFlag = false;
    bool bWriteInfoFile = false;
    int iNumOfThreads = 0;
    float fCorrFloor = 0.0f;
    std::string sColorMode;
    std::string sSizeMode;
    std::string sPathSep;
    std::string sOutFormat;
    std::string sNet1Color;
    std::string sSharedColor;
    std::string sNet2Color;
    std::string sZendokPath;
    std::string sSharedLabsForce;
    std::vector<std::string> vsHexPalette;
    std::vector<std::string> vsRgbPalette;
    std::vector<std::string> vsUnitRgbPalette;
    std::vector<std::string> vsOut3DFormatVect;
};

extern GlobalEnv vgrenv;

// Gives every field of vgrenv its default.
void SetDefaultEnv();
