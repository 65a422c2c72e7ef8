// Relabelling of a network read by the binary loader after a labels file.
#pragma once

#include <string>

#include "network/vgrclass.h"

// The relabelling step of the binary loader on an already read network: sLab,
// the nodes (a node the labels file lacks keeps its id, with a warning on
// standard error), the node-keyed maps and attributes, the link keys, the
// correlations and the trajectory statistics of ligands.
void RelabelNetwork(VGRClass& net, const std::string& labFile);
