/*
 * Runs the -mpdet command: it loads a network and searches its paths through the same call as
 * -paths, builds the metapath from the result, then passes the network to the determinants step.
 * The one option added here is -linkcmb, which is read while the shared scan runs.
 */
#include "paths/cmd_mpdet.h"

#include <cmath>
#include <iostream>

#include "netfile/analysis_loader.h"
#include "paths/calc_paths.h"
#include "paths/cmd_paths.h"
#include "paths/metapath.h"
#include "paths/mpdet_driver.h"
#include "paths/path_options.h"
#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/timers.h"

namespace {

// 2^c path searches for c combined links; refused above this.
constexpr int kMaxLinkCmb = 12;

int LinkCmbValue(const std::string& v)
{
    const std::string tooSmall = "error: -linkcmb needs an integer number > 1: ``" + v + "`` passed";
    // Truncation comes before the range tests, so 2.7 gives 2 and 12.9 gives 12, while 1.9 becomes
    // 1 and is refused.
    const double x = std::trunc(RealValue(v, tooSmall));
    if (x <= 1) Fail(tooSmall);
    if (x > kMaxLinkCmb)
        Fail("error: -linkcmb needs an integer number between 2 and " + std::to_string(kMaxLinkCmb) + ": ``" + v +
             "`` passed");
    return static_cast<int>(x);
}

}  // namespace

int CmdMPDet(std::vector<std::string> words)
{
    if (words.empty()) Fail("error: -mpdet needs at very least 1 argument, a .vgr file");
    VGRClass net;
    PathsScan scan;
    int linkcmb = 5;
    // The callback stores into the local linkcmb during the load below; without the option, 5
    // stands.
    const PathsExtraOptions extra = {{"-linkcmb", [&](const std::string& v) { linkcmb = LinkCmbValue(v); }}};
    const AcceptedPaths accepted = LoadAndSearchPaths(words, net, scan, extra);
    const PathsFilter& filter = scan.filter;
    const PathsRunSettings& s = scan.settings;

    const MetaPathOutput output = MetaPathOutputOfRun();
    net.WriteStoredPdb(net.sMapPdb, s.sNetFile);
    CalcMetaPath(net, filter.sMetaPathsType, filter.sMPSelMode, output);
    if (filter.fSimRank < 100.0f) PathsRecRank(net, filter, accepted, output);
    // The out-values reach the determinants table only.
    if (!s.sOutValFile.empty()) net.LoadNodeOutValues(s.sOutValFile, false);
    // The thread count is raised to at least 1.
    MPDeterminantsMT(net, std::max(1, vgrenv.iNumOfThreads), linkcmb, filter, vgrenv.bDebugFlag);
    return 0;
}
