/*
 * Sorts a network into one of three kinds by its frame count and type text, and supplies the
 * loading and analysis defaults of that kind. The number from NetworkKindOf is what
 * DefaultOptionsOfKind switches on and what LogDefaultOptions prints beside the fields. The
 * functions share no state, and the options are returned by value, so changing a field affects the
 * caller's copy alone.
 */
#include "network/analysis_options.h"

#include <iostream>
#include <sstream>

int NetworkKindOf(int numOfFrames, const std::string& type)
{
    // The frame count is tested before the type: 1 frame with "CNS" gives 0, 20 frames with "CNS"
    // give 2. A count of 0 is judged by its type.
    if (numOfFrames == 1) return kSingleStructureNet;
    if (type == "CNS") return kConsensusNet;
    return kTrajectoryNet;
}

AnalysisOptions DefaultOptionsOfKind(int kind)
{
    AnalysisOptions o;
    o.bGlyFlag = true;
    o.iSeqStep = 1;
    o.iPairStep = 1;
    o.fMinCons = 0.0f;
    o.fSimRank = 100.0f;
    o.sCorrMode = "11t";
    o.sWeightType = "no";
    o.sMetaPathsType = "relrec";
    o.sMPSelMode = "link";
    // Only the three thresholds and the merge mode differ by kind; a new kind without its own case
    // gets the single-structure values.
    switch (kind) {
    case kTrajectoryNet:
        o.fMinFreq = 50.0f;
        o.fMinCorr = 0.8f;
        o.fMinRec = 20.0f;
        o.sMergeClust = "imin2";
        break;
    case kConsensusNet:
        o.fMinFreq = 0.0f;
        o.fMinCorr = 0.7f;
        o.fMinRec = 10.0f;
        o.sMergeClust = "imin";
        break;
    default:
        o.fMinFreq = 100.0f;
        o.fMinCorr = 0.7f;
        o.fMinRec = 10.0f;
        o.sMergeClust = "imin";
        break;
    }
    return o;
}

void LogDefaultOptions(const std::string& selector, int kind, const AnalysisOptions& o)
{
    // Floats are printed as doubles in the default stream format (100, 0.7).
    std::ostringstream s;
    s << "{GetDefaultOptions} Selector      : " << selector << '\n'
      << "{GetDefaultOptions} Single Frame  : " << kind << '\n'
      << "{GetDefaultOptions} bGlyFlag      : " << (o.bGlyFlag ? 1 : 0) << '\n'
      << "{GetDefaultOptions} iSeqStep      : " << o.iSeqStep << '\n'
      << "{GetDefaultOptions} iPairStep     : " << o.iPairStep << '\n'
      << "{GetDefaultOptions} fMinCons      : " << static_cast<double>(o.fMinCons) << '\n'
      << "{GetDefaultOptions} fMinFreq      : " << static_cast<double>(o.fMinFreq) << '\n'
      << "{GetDefaultOptions} fMinCorr      : " << static_cast<double>(o.fMinCorr) << '\n'
      << "{GetDefaultOptions} fMinRec       : " << static_cast<double>(o.fMinRec) << '\n'
      << "{GetDefaultOptions} fSimRank      : " << static_cast<double>(o.fSimRank) << '\n'
      << "{GetDefaultOptions} sMergeClust   : " << o.sMergeClust << '\n'
      << "{GetDefaultOptions} sCorrMode     : " << o.sCorrMode << '\n'
      << "{GetDefaultOptions} sWeightType   : " << o.sWeightType << '\n'
      << "{GetDefaultOptions} sMetaPathsType: " << o.sMetaPathsType << '\n'
      << "{GetDefaultOptions} sMPSelMode    : " << o.sMPSelMode << '\n';
    // The block is built first and written in one insertion.
    std::cerr << s.str() << std::flush;
}
