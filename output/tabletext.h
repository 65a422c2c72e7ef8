// Building blocks of the text tables (network tables, info tables, shells,
// comparisons): numbers in the default stream notation, map reads where an
// absent key reads 0, the mapping triple of a node, and the one way a
// finished table reaches its file.
#pragma once

#include <map>
#include <string>

#include "network/vgrclass.h"

namespace psgtext {

// A real in the default stream notation (%g, six significant digits). A
// value that is not finite is written as 0: no table holds "nan" or "inf".
void PutReal(std::string& out, float value);
void PutInt(std::string& out, long long value);

// The value of the key, or 0 when the map lacks it.
template <typename Map>
typename Map::mapped_type ValueOr0(const Map& map, const std::string& key)
{
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

// Segment, position and atom of the node in the mapping structure, each
// preceded by a tab; "NaN" three times when the structure does not hold it.
void PutTriple(std::string& out, const VGRClass& net, const std::string& node);

// The output stem of a network: its base name, or the base name (no
// directory part) of its NAME when none was set.
std::string StemOf(const VGRClass& net);

// Writes the text under a temporary name beside the file and renames it into
// place; on failure ends the step with `failPrefix`, the file name (as
// ShownFileName shows it), `failSuffix` and the system's reason, or with
// "unable to write file: <name>" and the reason when the file was made and
// its write failed (WriteFailureLine).
void CommitText(const std::string& fileName, const std::string& text, const std::string& failPrefix,
                const std::string& failSuffix = "");

}  // namespace psgtext
