// Writing a structure text kept inside a network back out as a file.
#pragma once

#include <string>

class VGRClass;

// Writes the structure stored in `net` under `sPdbName` (lacking it, the
// network's first stored structure, with a note on standard error) into the
// working directory as `sOutName`. An empty `sPdbName` writes nothing. A file
// that already exists under `sOutName` is never replaced: when it holds the
// stored structure (the stored text, or the same atom records: names, residues,
// chains, atom numbers and coordinates at the three decimals written, as in
// the structure file the network was calculated from) it is left silently,
// otherwise it is left with a one-line warning naming `sNetworkFile`, the
// network file the structure comes from.
void WriteStoredStructure(const VGRClass& net, const std::string& sPdbName, const std::string& sOutName,
                          const std::string& sNetworkFile);
