// What -vgrinfo tells of a network file, read without building the network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "network/vgrclass.h"

struct NetworkInfo {
    std::string sDate, sName, sType, sMol, sTrj, sSele, sLab;
    int iNumOfFrames = 0;
    float fImin = 0.0f;
    int iNumOfNodes = 0;
    std::vector<std::string> vsNets, vsPdbs;
    std::uint64_t iNumOfCorrs = 0;           // correlation pairs
    std::vector<std::string> vsStoredPdbs;   // names of the stored structures, ascending
    int iTrjStatsSampling = 0;
    std::vector<std::string> vsTrjStats;     // names of the single-value statistics, ascending
};

// The information of a network loaded whole.
NetworkInfo NetworkInfoOf(const VGRClass& net);

// The information of a network file as a load without labels, mapping PDB or
// merge would give it, read in one pass that keeps neither the correlation
// pairs nor the file: the binary form is inflated piece by piece and checked
// to the end of its stream, the text form read line by line with every check
// of the text reader, whose errors (FatalError) are those of the whole load.
// Returns false when this pass cannot vouch for the result: a file that does
// not open, is of neither form or is a damaged binary (the whole load then
// words the error), or one whose correlation pairs are not stored in
// ascending order, so that only the whole load can count the distinct ones.
bool ReadNetworkInfo(const std::string& fileName, NetworkInfo& info);
