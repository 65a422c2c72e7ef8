// Small networks with a mapping structure for the table writers.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "network/helpers.h"
#include "support/files.h"
#include "network/vgrclass.h"
#include "util/strings.h"

namespace psgtest {

// Nodes A..E; links A-B, A-C, A-D, A-E (A is a hub), B-C; selected all.
// A, B, C are in the mapping structure, D and E are not.
inline VGRClass StarNet()
{
    using nettest::K;
    using nettest::L;
    VGRClass net = nettest::Net({"A", "B", "C", "D", "E"},
                                {L{"A", "B", 10, 50}, L{"A", "C", 12.5f, 60}, L{"A", "D", 1234567, 70},
                                 L{"A", "E", 0.5f, 80}, L{"B", "C", 12.34567f, 90}});
    net.iNumOfFrames = 1;
    net.vsSeleLinks = net.vsLinks;
    net.iNumOfSeleLinks = static_cast<int>(net.vsSeleLinks.size());
    net.vsSeleNodes = {"A", "B", "C", "D", "E"};
    net.iNumOfSeleNodes = 5;
    net.vsHubs = {"A"};
    net.iNumOfHubs = 1;
    net.mHubFreq["A"] = 65;
    net.mNodeForce["A"] = 40;
    net.mNodeDegree["A"] = 4;
    net.mLinkComm[K("A", "B")] = 1;
    net.mLinkComm[K("A", "C")] = 1;
    net.mLinkComm[K("B", "C")] = 2;
    net.mNodeComm["A"] = 1;
    net.sMapPdb = "m.pdb";
    net.vsPdbs = {"m.pdb"};
    int pos = 1;
    for (const char* n : {"A", "B", "C"})
        net.mNodeAttribs["m.pdb"][n] = {{"seg", "S" + std::string(n)}, {"pos", std::to_string(pos++)}, {"atm", "CA"}};
    return net;
}

inline std::vector<std::vector<std::string>> Rows(const std::string& path, const std::string& sep)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(tvtest::ReadAll(path));
    std::string line;
    while (std::getline(in, line)) rows.push_back(Split(line, sep));
    return rows;
}

}  // namespace psgtest
