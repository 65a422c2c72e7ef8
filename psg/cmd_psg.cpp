#include "psg/cmd_psg.h"

#include <iostream>

#include "netfile/loadopts.h"
#include "output/corrpairs.h"
#include "output/infotables.h"
#include "output/netdrawing.h"
#include "psg/nettables.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/smallfiles.h"

namespace {

// The mode of a links, hub-links or hubs script: the global one, or when it
// is left at "auto" the one that suits the network's frame count.
std::string ScriptMode(const std::string& globalMode, int frames, bool hubsSet)
{
    if (globalMode != "auto") return globalMode;
    if (frames > 1) return hubsSet ? "hfreq" : "freq";
    return "force";
}

}  // namespace

int CmdPsg(std::vector<std::string> words)
{
    VGRClass vgrNet;
    if (words.empty()) Fail("error: -vgr needs at very least 1 argument; a zendok vgr output file");
    const NetLoadSettings s = LoadNetworkWithOptions(vgrNet, words, {}, {}, vgrenv.bDebugFlag);
    if (vgrenv.bDebugFlag) std::cerr << "[i] network loaded\n";

    // A NAME comes from inside the file: only its base name names outputs.
    vgrNet.sBaseName = s.sName.empty() ? BaseName(vgrNet.sName) : s.sName;
    if (!s.sOutVal.empty()) vgrNet.LoadNodeOutValues(s.sOutVal, false);

    WriteNetTables(vgrNet);
    if (vgrenv.bWriteInfoFile) WriteNetInfoFiles(vgrNet);
    WriteCorrPairsDist(vgrNet, s.sName);
    // The structure the viewer scripts load; the user's own file of that name
    // is left as it is.
    vgrNet.WriteStoredPdb(vgrNet.sMapPdb, s.sFile);

    const std::vector<std::string> commLinks = vgrNet.GetCommLinks();
    const std::vector<std::string> commNodes = GetNodesFromLinks(commLinks);
    const std::vector<std::string> hubLinks = vgrNet.GetHubLinks();
    const std::vector<std::string> hubLinkNodes = GetNodesFromLinks(hubLinks);
    const int frames = vgrNet.iNumOfFrames;
    const std::string linkColour = ScriptMode(vgrenv.sColorMode, frames, false);
    const std::string linkSize = ScriptMode(vgrenv.sSizeMode, frames, false);
    const std::string hubColour = ScriptMode(vgrenv.sColorMode, frames, true);
    const std::string hubSize = ScriptMode(vgrenv.sSizeMode, frames, true);
    const std::string& B = vgrNet.sBaseName;
    const ScriptSettings script{vgrenv.bWriteInfoFile, vgrenv.sPathSep, vgrenv.sColorMode};
    for (const std::string& F : vgrenv.vsOut3DFormatVect) {
        WriteNetDrawing(B + "_comms." + F, F, vgrNet, commLinks, commNodes, "comm", "comm", script);
        WriteNetDrawing(B + "_links." + F, F, vgrNet, vgrNet.vsSeleLinks, vgrNet.vsSeleNodes, linkColour, linkSize,
                        script);
        WriteNetDrawing(B + "_hlinks." + F, F, vgrNet, hubLinks, hubLinkNodes, linkColour, linkSize, script);
        WriteNetDrawing(B + "_hubs." + F, F, vgrNet, {}, vgrNet.vsHubs, hubColour, hubSize, script);
    }
    return 0;
}
