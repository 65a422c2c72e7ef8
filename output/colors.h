// Colour and size classes: the band names that the viewer drawings and the
// meta-path graphs give every link and node. The preambles define each name
// once; the drawings refer to the names only.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "network/vgrclass.h"

// Colour class of every distinct item of `items` ("link" or "node" kind) by
// the colour mode key `mode` ("cls", "comm", "force", "hforce", "freq",
// "hfreq", "rec", "outval", "consurf", "lpert", "hpert"); a key that selects
// no values gives the lowest value band. Items without a value take 0. Numbers above
// the palette wrap onto it (1 + (n - 1) mod 62); values that fall in no band
// (negative, NaN) take the lowest band of their key.
std::map<std::string, std::string> GetColorClasses(const std::vector<std::string>& items, const VGRClass& network,
                                                   const std::string& kind, const std::string& mode);

// Size class of every distinct item by the size mode key: fixed sizes for
// "fix", "cls" and "comm" (hubs get "hub_fixed_size_value"), the magnitude of
// the item's value banded by tens otherwise.
std::map<std::string, std::string> GetSizeClasses(const std::vector<std::string>& items, const VGRClass& network,
                                                  const std::string& kind, const std::string& mode);
