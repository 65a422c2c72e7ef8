/*
 * Holds the steps around the plots: reading options into a request, loading a network with the
 * statistics that request needs, and checking names against it. ScanTsPlotsOption must have
 * collected the surface pairs before LoadStatsNetwork runs, since they decide whether joint tables
 * are requested and which are kept. CheckStatName works on the loaded network and ends in Fail for
 * an unknown name, whereas ReportEmptySurface only warns and lets the run go on.
 */
#include "trjplots/tscommon.h"

#include <iostream>
#include <set>

#include "netfile/analysis_loader.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/strings.h"

// Returns false for an option it does not know and leaves the request alone, so the caller can try
// its own. Repeated -dist and -surf options add up in the order given; for -name and -smoothsurf
// the last one wins.
bool ScanTsPlotsOption(const std::string& option, const std::string& value, TsPlotsRequest& request)
{
    if (option == "-name") {
        request.sName = value;
    } else if (option == "-smoothsurf") {
        const std::string message =
            "error: invalid value passed to -smoothsurf option, valid values are: yes, true, no and false; " + value +
            " passed";
        request.bSmoothSurf = YesNoValue(value, message);
    } else if (option == "-dist") {
        request.vsDistStats.push_back(value);
    } else if (option == "-surf") {
        if (!StrContains(value, ","))
            Fail("error: -surf needs a pair of stat names separated by a ',' character (e.g. -surf Links,Hubs); "
                 "-surf " +
                 value + " passed");
        const std::vector<std::string> names = Split(value, ",");
        // Names after the second are ignored, so "a,b,c" asks for the pair (a, b).
        request.vSurfStatPairs.emplace_back(names[0], names[1]);
    } else {
        return false;
    }
    return true;
}

void LoadStatsNetwork(VGRClass& net, const std::string& fileName, const std::string& labFile,
                      const std::vector<std::pair<std::string, std::string>>& surfPairs)
{
    LoadRequest request;
    request.bDebug = vgrenv.bDebugFlag;
    request.sLabFile = labFile;
    // Joint tables serve the surfaces alone, so a run with just -dist does not request them.
    request.bTrjStatsPair = !surfPairs.empty();
    request.applyOverrides = [](AnalysisOptions& opts) {
        opts.sMergeClust = "no";
        opts.bGlyFlag = false;
        opts.fMinFreq = 100.0f;
        opts.fMinCons = 100.0f;
    };
    LoadAnalysisNetwork(net, fileName, request);
    // The joint tables of the surfaces alone (stored either way round) are
    // kept: one walk over the stored tables.
    if (surfPairs.empty()) return;
    std::set<TrjStatPairs::Key> keys;
    for (const auto& [a, b] : surfPairs) {
        // Both orders are kept because FindStoredPair tries the pair as given and then swapped;
        // dropping one here would turn a swapped pair into a surface of zeros. The set absorbs
        // duplicates from repeated pairs.
        keys.emplace(a, b);
        keys.emplace(b, a);
    }
    net.mTrjStatsPair = net.mTrjStatsPair.Selected(keys);
}

void CheckStatName(const VGRClass& net, const std::string& stat, const std::string& lead, const std::string& option,
                   const std::string& fileName)
{
    // The single-statistic tables decide for -surf as well, so a name that occurs only in a joint
    // table is rejected.
    if (net.mTrjStatsSingle.count(stat) != 0) return;
    Fail(lead + stat + " passed to " + option + " option is not present in passed vgr file " + fileName +
         "\nYou can get a list of available stat name using the following command:\n  tarvelix -vgrinfo " +
         fileName);
}

void ReportEmptySurface(const std::string& matrixFile)
{
    std::cerr << "warning: the surface " << matrixFile << " has no cell: no basins table and no picture\n";
}
