// A small hand-built network for the viewer-script and graph tests: a hub, an
// unmapped node, a node without a segment, a nucleotide atom with a prime in
// its name, a community numbered 70 and negative values.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

namespace scriptfix {

inline const std::string kD10 = "A:P:D10";
inline const std::string kK11 = "A:P:K11";   // hub
inline const std::string kL12 = "A::L12";    // no segment
inline const std::string kA20 = "B:P:A20";   // atom C1'
inline const std::string kS99 = "A:P:S99";   // not mapped
inline const std::string kE13 = "::E13";     // neither segment nor chain

// Files the attributes under the current net.sMapPdb, so that name must be set before the first
// call; changing it later leaves the entries under the old name.
inline void Map(VGRClass& net, const std::string& node, const std::string& seg, const std::string& chain,
                const std::string& pos, const std::string& atom)
{
    auto& attribs = net.mNodeAttribs[net.sMapPdb][node];
    attribs["seg"] = seg;
    attribs["chn"] = chain;
    attribs["pos"] = pos;
    attribs["atm"] = atom;
}

// S99 is listed as a node but never mapped, and E13 is mapped but has no link. Neither has an
// entry in the node value maps, so code using this network meets missing keys as well as odd
// values.
inline VGRClass MakeNetwork(const std::string& mapPdb = "fixture.pdb")
{
    VGRClass net;
    net.sName = "fixture";
    net.sBaseName = "fixture";
    net.sMapPdb = mapPdb;
    Map(net, kD10, "P", "A", "10", "CA");
    Map(net, kK11, "P", "A", "11", "CA");
    Map(net, kL12, "", "A", "12", "CA");
    Map(net, kA20, "P", "B", "20", "C1'");
    Map(net, kE13, "", "", "13", "CA");
    net.vsNodes = {kD10, kK11, kL12, kA20, kS99, kE13};
    net.vsHubs = {kK11};
    // The same key strings serve the link list and every link map below, so lookups match whatever
    // end order MakeLinkKey settles on.
    const std::string l1 = MakeLinkKey(kD10, kK11), l2 = MakeLinkKey(kK11, kL12), l3 = MakeLinkKey(kL12, kA20),
                      l4 = MakeLinkKey(kD10, kS99);
    net.vsLinks = {l1, l2, l3, l4};
    // Link l2 joins K11 in community 70 to L12 in community 3 and is itself counted to 70, so a
    // link's community can't be read from both its ends. The clusters repeat this with 1 and 2.
    net.mLinkComm = {{l1, 70}, {l2, 70}, {l3, 3}};
    net.mNodeComm = {{kD10, 70}, {kK11, 70}, {kL12, 3}, {kA20, 3}};
    net.mLinkCluster = {{l1, 1}, {l2, 1}, {l3, 2}};
    net.mNodeCluster = {{kD10, 1}, {kK11, 1}, {kL12, 2}, {kA20, 2}};
    net.mLinkForce = {{l1, 12.5f}, {l2, 4.25f}, {l3, 0.95f}, {l4, 3.0f}};
    // Each value is the sum of the forces of the node's links: D10 has 12.5 + 3.0 = 15.5 and K11
    // has 12.5 + 4.25 = 16.75. Keep the sums and the hub's copy in step when a link force changes.
    net.mNodeForce = {{kD10, 15.5f}, {kK11, 16.75f}, {kL12, 5.2f}, {kA20, 0.95f}};
    net.mHubForce = {{kK11, 16.75f}};
    net.mLinkFreq = {{l1, 100.0f}, {l2, 89.99f}, {l3, 40.0f}};
    net.mNodeFreq = {{kD10, 100.0f}, {kK11, 90.0f}, {kL12, 40.0f}, {kA20, 5.0f}};
    net.mLinkRec = {{l1, 80.0f}, {l2, 45.0f}, {l3, 10.0f}};
    net.mNodeRec = {{kD10, 80.0f}, {kK11, 100.0f}, {kL12, 55.0f}, {kA20, 0.0f}};
    net.mNodeOutVal = {{kD10, 4.5f}, {kK11, 9.4f}, {kL12, -35.0f}, {kA20, 9.5f}};
    net.mLinkOutVal = {{l1, 6.95f}, {l2, -12.8f}, {l3, -12.75f}};
    // Covers zero, a value just below it and, for A20, one above 100. Link l4 has an entry here
    // and in mLinkForce but in none of the other link maps.
    net.mLinkPert = {{l1, 25.0f}, {l2, -60.0f}, {l3, 0.0f}, {l4, -0.1f}};
    net.mNodePert = {{kD10, 25.0f}, {kK11, -35.0f}, {kL12, -60.0f}, {kA20, 150.0f}};
    net.mHubPert = {{kK11, -35.0f}};
    return net;
}

inline std::vector<std::string> Links(const VGRClass& net) { return net.vsLinks; }
inline std::vector<std::string> Nodes(const VGRClass& net) { return net.vsNodes; }

// A PDB file holding the mapped atoms of the network (and a few more).
inline void WritePdb(const std::string& path)
{
    std::ofstream out(path);
    // PDB fields are found by column, so the padding matters: the segment stands in column 73 and
    // is blank for residues 12 and 13, matching their node names. S99 has no atom here, and serial
    // 10 comes before 9.
    out << "ATOM      1  N   ASP A  10      10.000  10.000  10.000  1.00  0.00      P    N\n"
           "ATOM      2  CA  ASP A  10      11.000  10.500  10.000  1.00  0.00      P    C\n"
           "ATOM      3  N   LYS A  11      13.000  11.000  10.500  1.00  0.00      P    N\n"
           "ATOM      4  CA  LYS A  11      14.000  11.500  11.000  1.00  0.00      P    C\n"
           "ATOM      5  N   LEU A  12      16.000  12.000  11.500  1.00  0.00           N\n"
           "ATOM      6  CA  LEU A  12      17.000  12.500  12.000  1.00  0.00           C\n"
           "ATOM      7  P     A B  20      20.000  14.000  12.000  1.00  0.00      P    P\n"
           "ATOM      8  C1'   A B  20      21.000  15.000  13.000  1.00  0.00      P    C\n"
           "ATOM     10  CA  GLU    13      19.000  13.000  12.500  1.00  0.00           C\n"
           "HETATM    9 FE   HEM A 501      18.000  16.000  14.000  1.00  0.00      P   FE\n"
           "END\n";
}

// vgrenv with the settings the writers read, for the duration of a test.
struct EnvScope {
    // This initializer runs before the constructor body, so the copy is taken before the defaults
    // overwrite vgrenv.
    GlobalEnv saved = vgrenv;
    EnvScope()
    {
        SetDefaultEnv();
        // Set after the defaults so that this separator is the one that stays.
        vgrenv.sPathSep = "/";
    }
    // Runs on early exits from a test too, so a failed ASSERT does not pass these settings on to
    // the next test.
    ~EnvScope() { vgrenv = saved; }
};

}  // namespace scriptfix
