/*
 * Fills an options record with its starting values and picks a pair stride that grows with the
 * node count.
 */
#include "paths/paths_filter.h"

#include <iostream>

void PathsFilter::SetDefaults()
{
    iSeqStep = 1;
    iPairStep = 1;
    fMinCorr = 0.7f;
    fMinScore = 0.0f;
    fMinHubs = 0.0f;
    fMinNoI = 0.0f;
    fSimRank = 100.0f;
    // Each selected mode below is the first entry of the list assigned just before it, so the
    // choice stays among the allowed values.
    vsCorrModes = {"11t", "12t", "a1t", "a2t", "lnk", "all", "pre"};
    sCorrMode = "11t";
    vsWeightTypes = {"no", "force", "freq", "cons", "corr", "forcecorr", "freqcorr"};
    sWeightType = "no";
    vsMetaPathsTypes = {"relrec", "realrec", "betcent", "clscent"};
    sMetaPathsType = "relrec";
    vsMPSelModes = {"link", "node", "both"};
    sMPSelMode = "link";
    vvsNodePairs.clear();
    vsTailNodes.clear();
    vsPairs.clear();
    vsPassNodes.clear();
}

int GetPathsFilterAutoPairStep(int iNumOfNodes, bool bDebug)
{
    int step = 320;
    // Limits are tested in rising order, so an upper bound is enough: 650 fails the first two and
    // takes 20.
    if (iNumOfNodes <= 499)
        step = 1;
    else if (iNumOfNodes <= 599)
        step = 10;
    else if (iNumOfNodes <= 699)
        step = 20;
    else if (iNumOfNodes <= 799)
        step = 40;
    else if (iNumOfNodes <= 899)
        step = 80;
    else if (iNumOfNodes <= 999)
        step = 160;
    if (bDebug)
        std::cerr << "{GetPathsFilterAutoPairStep} returning iPairStep to " << step << " from iNumOfNodes "
                  << iNumOfNodes << '\n';
    return step;
}
