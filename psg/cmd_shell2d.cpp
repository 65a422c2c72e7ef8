/*
 * Draws the surroundings of chosen root nodes in one network. CmdShell2D adds -root and -radius to
 * the common network options by handing two callbacks to LoadNetworkWithOptions, then checks the
 * roots against the loaded nodes and passes everything to WriteShell2D.
 */
#include "psg/cmd_shell2d.h"

#include <climits>
#include <iostream>
#include <unordered_set>

#include "netfile/loadopts.h"
#include "psg/shell2d.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"

int ParseShellRadius(const std::string& value)
{
    // The bounds 0 and INT_MAX make the narrowing cast lossless.
    return static_cast<int>(
        IntegerValue(value, "error: -radius needs an integer number >= 0: ``" + value + "`` passed", 0, INT_MAX));
}

int CmdShell2D(std::vector<std::string> words)
{
    VGRClass vgrNet;
    if (words.size() < 2) Fail("error: -shell2D needs at very least 2 argument; a vgr file and a root node");
    std::vector<std::string> roots;
    int radius = 2;
    // Returning false hands the word on to the common options; a word claimed here does not reach
    // them.
    auto own = [&](const std::string& word, const std::string& value) {
        if (word == "-root") {
            // A value of "A,B" gives two roots, a value without a comma just one.
            roots = StrContains(value, ",") ? Split(value, ",") : std::vector<std::string>{value};
        } else if (word == "-radius") {
            radius = ParseShellRadius(value);
        } else {
            return false;
        }
        return true;
    };
    // Runs after all options are read, since -root may stand anywhere among them.
    auto check = [&] {
        if (roots.empty()) Fail("error: needs at least one root node defined with -root option, none passed");
    };
    const NetLoadSettings s = LoadNetworkWithOptions(vgrNet, words, own, check, vgrenv.bDebugFlag);

    const std::unordered_set<std::string> nodes(vgrNet.vsNodes.begin(), vgrNet.vsNodes.end());
    bool anyRoot = false;
    // One known root is enough; the unknown ones are still passed on to WriteShell2D.
    for (const std::string& r : roots) anyRoot = anyRoot || nodes.count(r) > 0;
    if (!anyRoot) Fail("no root node(s) in passed network");
    if (vgrenv.bDebugFlag) std::cerr << "[i] network loaded\n";

    // A NAME comes from inside the file: only its base name names outputs.
    vgrNet.sBaseName = s.sName.empty() ? BaseName(vgrNet.sName) + "_shell2d" : s.sName;
    if (!s.sOutVal.empty()) vgrNet.LoadNodeOutValues(s.sOutVal, false);
    const std::string colourMode = vgrenv.sColorMode == "auto" ? "force" : vgrenv.sColorMode;
    WriteShell2D(vgrNet, roots, radius, colourMode);
    return 0;
}
