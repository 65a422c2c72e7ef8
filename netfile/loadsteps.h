// Steps shared by the network loaders.
#pragma once

#include <string>

#include "network/vgrclass.h"

// True when the glycine rule applies to the network (GLY flag off, one source
// network) and the node's "mol3" attribute under the first PDB is "GLY". The
// lookup adds no empty attribute records.
bool IsGlyExcluded(const VGRClass& net, const std::string& node);

// The binary loader's steps after the options are stored: the stored hubs
// (with the glycine rule), the mapping PDB, the derived-structure rebuild
// (with the glycine filter of vsLinks), and iNumOfLinks set to the size of
// vsLinks.
void FinishLoadedNetwork(VGRClass& net, const std::string& mapPdb);
