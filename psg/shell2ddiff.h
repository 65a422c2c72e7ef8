// The shells around the same roots in two networks, drawn together and
// coloured by the network that holds each link and node.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"
#include "psg/shell2d.h"

// The colours of what both networks hold, what only network 1 holds and what
// only network 2 holds.
struct OwnerColours {
    std::string sShared, sNet1, sNet2;
};

// Network 1's selected links, then network 2's that network 1 lacks.
std::vector<std::string> JointLinkList(const VGRClass& net1, const VGRClass& net2);

// The drawing text ("graph s2d_diff") and the 19-column table of the layers.
std::string Shell2DDiffText(const VGRClass& net1, const VGRClass& net2, const ShellLayers& layers,
                            const std::string& commandText, const OwnerColours& colours);
std::string Shell2DDiffTable(const VGRClass& net1, const VGRClass& net2, const ShellLayers& layers);

// "<base>.png" through graphviz and "<base>.csv".
void WriteShell2DDiff(const VGRClass& net1, const VGRClass& net2, const std::vector<std::string>& vsRoots,
                      long long radius, const std::string& sBaseName, const OwnerColours& colours);
